// Règles pures de navigation : table des écrans, droits, historique, chaîne du retour.
import type { Permissions } from '../../donnees/roles';
import type { Ecran, EntreeHistorique } from './types';

interface DefinitionEcran {
  ecran: Ecran;
  titreDefaut: string;
  estSecondaire: boolean;
  afficherBarreContextuelle: boolean;
  afficherBarreInferieure: boolean;
  afficherBoutonAccueil: boolean;
}

function ligne(ecran: Ecran, titreDefaut: string, principal: boolean, boutonAccueil: boolean): DefinitionEcran {
  return {
    ecran,
    titreDefaut,
    estSecondaire: !principal,
    afficherBarreContextuelle: !principal,
    afficherBarreInferieure: principal,
    afficherBoutonAccueil: boutonAccueil,
  };
}

export const TABLE_ECRANS: Readonly<Record<Ecran, DefinitionEcran>> = {
  accueil: ligne('accueil', 'Tableau de bord', true, false),
  agenda: ligne('agenda', 'Agenda', false, true),
  module: ligne('module', 'Module métier', true, true),
  parametres: ligne('parametres', 'Paramètres', false, true),
  equipe: ligne('equipe', 'Équipe & Wi-Fi local', false, true),
  journal: ligne('journal', "Journal d'audit SHA-256", false, true),
  formation: ligne('formation', 'Formation hors ligne', false, true),
  aide: ligne('aide', 'Aide interactive', false, true),
  apropos: ligne('apropos', 'À propos', false, true),
  rapports: ligne('rapports', 'Rapports', false, true),
};

const TAILLE_MAX_HISTORIQUE = 40;

/** Écrans réservés : le droit requis, jamais offerts en mode collaborateur. */
const DROIT_REQUIS: Partial<Record<Ecran, keyof Permissions>> = {
  equipe: 'peutGererEquipe',
  journal: 'peutVoirAudit',
  parametres: 'peutGererParametres',
};

/** Écrans réservés à un droit, offerts aussi aux collaborateurs qui l'ont (rapports sur un téléphone). */
const DROIT_REQUIS_PARTOUT: Partial<Record<Ecran, keyof Permissions>> = {
  rapports: 'peutVoirRapports',
};

export function ecran_autorise(ecran: Ecran, permissions: Permissions, modeCollaborateur: boolean): boolean {
  const partout = DROIT_REQUIS_PARTOUT[ecran];
  if (partout) return permissions[partout];
  const droit = DROIT_REQUIS[ecran];
  if (!droit) return true;
  return !modeCollaborateur && permissions[droit];
}

export function entrees_egales(a: EntreeHistorique, b: EntreeHistorique): boolean {
  return a.ecran === b.ecran && (a.moduleId ?? '') === (b.moduleId ?? '');
}

export function entree_courante(ecran: Ecran, moduleCourant: string): EntreeHistorique {
  return ecran === 'module' ? { ecran, moduleId: moduleCourant } : { ecran };
}

/** Empile l'entrée de départ `de` quand on va vers une entrée différente ; garde les 40 dernières. */
export function empiler(historique: readonly EntreeHistorique[], de: EntreeHistorique, vers: EntreeHistorique): EntreeHistorique[] {
  if (entrees_egales(de, vers)) return [...historique];
  const suite = [...historique, { ...de }];
  return suite.length > TAILLE_MAX_HISTORIQUE ? suite.slice(suite.length - TAILLE_MAX_HISTORIQUE) : suite;
}

/** Entrée précédente et historique restant ; null quand il n'y a nulle part où revenir. */
export function depiler(
  historique: readonly EntreeHistorique[],
  ecranCourant: Ecran,
): { precedent: EntreeHistorique; historique: EntreeHistorique[] } | null {
  if (historique.length > 0) {
    return { precedent: { ...historique[historique.length - 1] }, historique: historique.slice(0, -1) };
  }
  if (ecranCourant !== 'accueil') return { precedent: { ecran: 'accueil' }, historique: [] };
  return null;
}

/**
 * Profondeur de navigation : le nombre de « Retour » qui ramènent à l'accueil sans historique,
 * une sous-vue ouverte du module (formulaire, fiche) comptant pour un. Le navigateur garde autant
 * d'entrées d'historique au-dessus de celle de la page, pour que son bouton Précédent reste dans
 * l'application.
 */
export function profondeur_navigation(historique: readonly EntreeHistorique[], ecran: Ecran, sousVueOuverte: boolean): number {
  const fond = historique.length > 0 ? historique[0].ecran : ecran;
  return historique.length + (fond !== 'accueil' ? 1 : 0) + (ecran === 'module' && sousVueOuverte ? 1 : 0);
}

/** Espace de travail sur une sous-vue (formulaire, fiche) : attribut posé à son rendu. */
export const SELECTEUR_SOUS_VUE_OUVERTE = '.espace-module[data-vue]:not([data-vue="liste"])';

/**
 * « Quitter sans enregistrer » du dialogue de protection : le formulaire ouvert oublie le brouillon
 * de sa modification, comme avec son propre « Abandonner ».
 */
export const EVENEMENT_ABANDON_FORMULAIRE = 'kaldra-abandon-formulaire';

/** Dialogue de la sauvegarde chiffrée : la chaîne du retour le repère ainsi et le ferme par cet événement. */
export const SELECTEUR_DIALOGUE_SAUVEGARDE = '[data-testid="modal-sauvegarde"]';
export const EVENEMENT_RETOUR_SAUVEGARDE = 'kaldra-back-sauvegarde';

/** Ce qui est ouvert au moment d'un « Retour », dans l'ordre où la chaîne le ferme. */
export interface EtatRetour {
  calendrierOuvert: boolean;
  protectionOuverte: boolean;
  sauvegardeOuverte: boolean;
  conflitsEnAttente: boolean;
  tiroirOuvert: boolean;
}

type EtapeRetour =
  | 'calendrier'
  | 'fermer-protection'
  | 'fermer-sauvegarde'
  | 'vider-conflits'
  | 'fermer-tiroirs'
  /** Demander à l'espace de travail (événement annulable), puis dépiler s'il ne l'a pas annulé. */
  | 'module-puis-depiler';

export function etape_retour(e: EtatRetour): EtapeRetour {
  if (e.calendrierOuvert) return 'calendrier';
  if (e.protectionOuverte) return 'fermer-protection';
  if (e.sauvegardeOuverte) return 'fermer-sauvegarde';
  if (e.conflitsEnAttente) return 'vider-conflits';
  if (e.tiroirOuvert) return 'fermer-tiroirs';
  return 'module-puis-depiler';
}
