// Verrouillage : politique d'inactivité et d'arrière-plan, raisons montrées sur l'écran de connexion.

const LIMITE_PROPRIETAIRE_MS = 900_000;
const LIMITE_COLLABORATEUR_MS = 300_000;
export const PERIODE_VERIFICATION_MS = 15_000;

export const RAISON_INACTIVITE = "Verrouillage automatique après 15 minutes d'inactivité.";
export const RAISON_ARRIERE_PLAN = 'Verrouillage automatique après 15 minutes en arrière-plan.';
export const MESSAGE_COLLAB_INACTIVITE = "Session Wi-Fi expirée après 5 minutes d'inactivité.";
export const MESSAGE_COLLAB_ARRIERE_PLAN = "Session Wi-Fi fermée après 5 minutes d'inactivité.";

function limite_inactivite(modeCollaborateur: boolean): number {
  return modeCollaborateur ? LIMITE_COLLABORATEUR_MS : LIMITE_PROPRIETAIRE_MS;
}

/** Vrai quand l'inactivité (ou le temps passé en arrière-plan) atteint la limite. */
export function delai_atteint(maintenant: number, depuis: number | null, modeCollaborateur: boolean): boolean {
  return depuis !== null && maintenant - depuis >= limite_inactivite(modeCollaborateur);
}

export const RAISON_DEMARRAGE = 'Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.';
export const RAISON_MANUELLE = 'Session verrouillée manuellement.';
