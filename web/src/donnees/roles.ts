// Rôles et droits : fonctions pures du mot de rôle, rien n'est stocké.
import type { RoleCompte } from './comptes';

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
}

const TABLE_PERMISSIONS: Readonly<Record<RoleCompte, Readonly<Permissions>>> = {
  proprietaire: { peutEcrire: true, peutSupprimer: true, peutGererEquipe: true, peutGererParametres: true, peutVoirAudit: true, peutVoirRapports: true },
  gestionnaire: { peutEcrire: true, peutSupprimer: true, peutGererEquipe: false, peutGererParametres: false, peutVoirAudit: true, peutVoirRapports: true },
  operateur: { peutEcrire: true, peutSupprimer: false, peutGererEquipe: false, peutGererParametres: false, peutVoirAudit: false, peutVoirRapports: true },
  lecteur: { peutEcrire: false, peutSupprimer: false, peutGererEquipe: false, peutGererParametres: false, peutVoirAudit: false, peutVoirRapports: true },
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
 * Une mutation envoyée par un collaborateur est-elle permise à son rôle ? Même table que les écrans :
 * « upsert » demande `peutEcrire`, « delete » `peutSupprimer` ; un rôle inconnu est « lecteur ».
 */
export function peut_muter(role: unknown, type: 'upsert' | 'delete'): boolean {
  const p = TABLE_PERMISSIONS[normaliser_role(role)];
  return type === 'delete' ? p.peutSupprimer : p.peutEcrire;
}
