// Connexion et déverrouillage local : choix du compte, contrôles dans l'ordre, vérification du PIN.
import { filtrer_pin, est_pin_valide } from './assistant';
import { verifier_secret } from './hachage';
import type { Compte } from './types';

export { filtrer_pin };

export const RAISON_PAR_DEFAUT = 'Session verrouillée — Déverrouillage local par PIN';
export const ERREUR_IDENTIFIANT_VIDE = 'Sélectionnez ou saisissez votre identifiant.';
export const ERREUR_PIN_INCOMPLET = 'Saisissez votre code PIN personnel à 6 chiffres.';
export const ERREUR_IDENTIFIANT_INCONNU = 'Identifiant introuvable sur cet appareil.';
export const ERREUR_COMPTE_REVOQUE = 'Ce compte a été révoqué par le Propriétaire.';
export const ERREUR_PIN_INCORRECT = 'Code PIN incorrect. Veuillez réessayer.';

export function comptes_actifs(comptes: readonly Compte[]): Compte[] {
  return comptes.filter((c) => c.actif === true);
}

/** Valeur de départ du champ « Compte » : premier compte actif, sinon premier compte, sinon vide. */
export function identifiant_initial(comptes: readonly Compte[]): string {
  const actif = comptes.find((c) => c.actif === true);
  return (actif ?? comptes[0])?.identifiant ?? '';
}

/** Libellé d'un compte dans la liste : « Nom complet (identifiant) ». */
export function libelle_compte(c: Compte): string {
  return c.nom_complet + ' (' + c.identifiant + ')';
}

/** Texte sous les six points du PIN. */
export function statut_pin(nombreChiffres: number, verification: boolean): string {
  if (verification) return 'Vérification sécurisée…';
  if (nombreChiffres <= 0) return 'Saisissez vos 6 chiffres';
  if (nombreChiffres >= 6) return 'PIN complet — prêt à déverrouiller';
  return nombreChiffres + ' / 6 chiffres saisis';
}

export type ControleConnexion = { compte: Compte; erreur?: undefined } | { compte?: undefined; erreur: string };

/** Contrôles faits avant tout hachage, dans l'ordre ; un compte révoqué est refusé ici. */
export function controler_connexion(comptes: readonly Compte[], identifiant: string, pin: string): ControleConnexion {
  const cherche = identifiant.trim().toLowerCase();
  if (cherche === '') return { erreur: ERREUR_IDENTIFIANT_VIDE };
  if (!est_pin_valide(pin)) return { erreur: ERREUR_PIN_INCOMPLET };
  const compte = comptes.find((c) => typeof c.identifiant === 'string' && c.identifiant.toLowerCase() === cherche);
  if (!compte) return { erreur: ERREUR_IDENTIFIANT_INCONNU };
  if (compte.actif !== true) return { erreur: ERREUR_COMPTE_REVOQUE };
  return { compte };
}

export type ResultatConnexion = { ok: true; compte: Compte } | { ok: false; erreur: string; viderPin: boolean };

/**
 * Tente la connexion : contrôles, puis PIN haché avec le sel du compte et comparé à l'empreinte.
 * Un calcul impossible (sel abîmé) vaut un PIN incorrect : le compte ne s'ouvre jamais sans preuve.
 */
export async function tenter_connexion(
  comptes: readonly Compte[],
  identifiant: string,
  pin: string,
  verifier: (pin: string, sel: string, attendu: string) => Promise<boolean> = verifier_secret,
): Promise<ResultatConnexion> {
  const controle = controler_connexion(comptes, identifiant, pin);
  if (controle.erreur !== undefined) return { ok: false, erreur: controle.erreur, viderPin: false };
  let bon = false;
  try {
    bon = await verifier(pin, controle.compte.sel_hex, controle.compte.pin_hash_hex);
  } catch {
    bon = false;
  }
  return bon ? { ok: true, compte: controle.compte } : { ok: false, erreur: ERREUR_PIN_INCORRECT, viderPin: true };
}
