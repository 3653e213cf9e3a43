// Rôles et droits : fonctions pures du mot de rôle, rien n'est stocké.
import type { RoleCompte } from './comptes';
import { MESSAGES } from './fiches';

export interface Permissions {
  peutEcrire: boolean;
  peutSupprimer: boolean;
  peutGererEquipe: boolean;
  peutGererParametres: boolean;
  peutVoirAudit: boolean;
  /**
   * Écran des rapports : il additionne les cinq modules, il n'est donc ouvert qu'aux rôles qui les
   * lisent tous (aujourd'hui, chacun des quatre). Un rôle qui ne lirait pas l'un d'eux le perd ici.
   */
  peutVoirRapports: boolean;
  /** Passer les évaluations de la formation (la progression de l'apprenant, gardée sur son appareil). */
  peutSeFormer: boolean;
}

const TABLE_PERMISSIONS: Readonly<Record<RoleCompte, Readonly<Permissions>>> = {
  proprietaire: { peutEcrire: true, peutSupprimer: true, peutGererEquipe: true, peutGererParametres: true, peutVoirAudit: true, peutVoirRapports: true, peutSeFormer: true },
  gestionnaire: { peutEcrire: true, peutSupprimer: true, peutGererEquipe: false, peutGererParametres: false, peutVoirAudit: true, peutVoirRapports: true, peutSeFormer: true },
  operateur: { peutEcrire: true, peutSupprimer: false, peutGererEquipe: false, peutGererParametres: false, peutVoirAudit: false, peutVoirRapports: true, peutSeFormer: true },
  lecteur: { peutEcrire: false, peutSupprimer: false, peutGererEquipe: false, peutGererParametres: false, peutVoirAudit: false, peutVoirRapports: true, peutSeFormer: true },
};

const LIBELLES_ROLES: Readonly<Record<RoleCompte, string>> = {
  proprietaire: 'Propriétaire',
  gestionnaire: 'Gestionnaire',
  operateur: 'Opérateur',
  lecteur: 'Lecteur',
};

/** Texte des choix du formulaire de création de collaborateur (le propriétaire n'y figure pas). */
export const CHOIX_ROLES_COLLABORATEUR: ReadonlyArray<{ role: RoleCompte; texte: string }> = [
  { role: 'gestionnaire', texte: 'Gestionnaire (écriture + suppression + audit)' },
  { role: 'operateur', texte: 'Opérateur (saisie, sans suppression)' },
  { role: 'lecteur', texte: 'Lecteur (consultation seule)' },
];

/** Mot exact attendu ; tout le reste (vide, inconnu, majuscule initiale) est « lecteur ». */
export function normaliser_role(role: unknown): RoleCompte {
  return typeof role === 'string' && Object.prototype.hasOwnProperty.call(TABLE_PERMISSIONS, role)
    ? (role as RoleCompte)
    : 'lecteur';
}

/** Copie neuve : l'appelant peut la modifier sans toucher la table. */
export function permissions_role(role: unknown): Permissions {
  return { ...TABLE_PERMISSIONS[normaliser_role(role)] };
}

export function libelle_role(role: unknown): string {
  return LIBELLES_ROLES[normaliser_role(role)];
}

/**
 * Ce que le noyau écrit ou montre au nom d'un compte, et le droit que chaque action demande.
 * Les écrans posent la même question (`peut`) pour montrer ou cacher un bouton ; le noyau la repose
 * avant d'écrire et refuse avec le message de la table.
 */
export type ActionNoyau =
  | 'enregistrer'
  | 'supprimer'
  | 'importer'
  | 'paquets'
  | 'exemples'
  | 'restaurer'
  | 'parametres'
  | 'equipe'
  | 'journal'
  | 'conflits'
  | 'formation';

const DROIT_ACTION: Readonly<Record<ActionNoyau, keyof Permissions>> = {
  enregistrer: 'peutEcrire',
  supprimer: 'peutSupprimer',
  importer: 'peutEcrire',
  // Un paquet de synchronisation range des fiches en bloc : il s'importe depuis l'écran de l'équipe.
  paquets: 'peutGererEquipe',
  exemples: 'peutEcrire',
  restaurer: 'peutGererParametres',
  parametres: 'peutGererParametres',
  equipe: 'peutGererEquipe',
  journal: 'peutVoirAudit',
  // Le choix d'un conflit range une version de la fiche : c'est une écriture.
  conflits: 'peutEcrire',
  formation: 'peutSeFormer',
};

/** Message d'un refus du noyau, par action (les mêmes mots que les écrans montraient déjà). */
export const MESSAGES_REFUS: Readonly<Record<ActionNoyau, string>> = {
  enregistrer: MESSAGES.lecteurEnregistrement,
  supprimer: MESSAGES.suppressionInterdite,
  importer: 'Rôle Lecteur : import CSV refusé.',
  paquets: "Votre rôle ne permet pas d'importer un paquet de synchronisation.",
  exemples: 'Votre rôle ne permet pas de charger les exemples.',
  restaurer: 'Votre rôle ne permet pas de restaurer une sauvegarde.',
  parametres: 'Votre rôle ne permet pas de modifier les paramètres.',
  equipe: "Votre rôle ne permet pas de gérer l'équipe.",
  journal: "Votre rôle ne permet pas de consulter le journal d'audit.",
  conflits: 'Votre rôle ne permet pas de résoudre un conflit.',
  formation: 'Votre rôle ne permet pas de passer une évaluation.',
};

/** Le rôle permet-il l'action ? Un rôle inconnu est « lecteur ». */
export function peut(role: unknown, action: ActionNoyau): boolean {
  return TABLE_PERMISSIONS[normaliser_role(role)][DROIT_ACTION[action]];
}
