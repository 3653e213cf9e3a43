// Connexion et déverrouillage local : choix du compte, contrôles dans l'ordre, vérification du PIN,
// attente imposée après des PIN faux répétés (comme le serveur Wi-Fi pour ses connexions).
import { est_pin_valide } from './assistant';
import { verifier_secret } from './hachage';
import { ecrire_cle, lire_cle, stockage_local } from '../donnees/stockage';
import type { Compte } from '../donnees/comptes';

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

type ControleConnexion = { compte: Compte; erreur?: undefined } | { compte?: undefined; erreur: string };

/** Contrôles faits avant tout hachage, dans l'ordre ; un compte révoqué est refusé ici. */
function controler_connexion(comptes: readonly Compte[], identifiant: string, pin: string): ControleConnexion {
  const cherche = identifiant.trim().toLowerCase();
  if (cherche === '') return { erreur: ERREUR_IDENTIFIANT_VIDE };
  if (!est_pin_valide(pin)) return { erreur: ERREUR_PIN_INCOMPLET };
  const compte = comptes.find((c) => typeof c.identifiant === 'string' && c.identifiant.toLowerCase() === cherche);
  if (!compte) return { erreur: ERREUR_IDENTIFIANT_INCONNU };
  if (compte.actif !== true) return { erreur: ERREUR_COMPTE_REVOQUE };
  return { compte };
}

/** Échecs de PIN d'un compte : leur nombre d'affilée et la fin de l'attente en cours (ms depuis l'époque). */
export interface EchecsPin {
  echecs: number;
  bloqueJusquaMs: number;
}

/** Mémoire des échecs par identifiant (en minuscules) ; `null` efface l'entrée. */
export interface CompteurEchecs {
  lire(cle: string): EchecsPin | undefined;
  ecrire(cle: string, valeur: EchecsPin | null): void;
}

const ECHECS_AVANT_ATTENTE = 5;
const ATTENTE_INITIALE_MS = 30_000;
const ATTENTE_MAX_MS = 900_000;

/** Un échec de plus : à partir du cinquième, 30 s d'attente, doublées à chaque nouvel échec, 15 min au plus. */
function apres_echec(avant: EchecsPin | undefined, maintenant: number): EchecsPin {
  const echecs = (avant?.echecs ?? 0) + 1;
  if (echecs < ECHECS_AVANT_ATTENTE) return { echecs, bloqueJusquaMs: 0 };
  const doublements = Math.min(echecs - ECHECS_AVANT_ATTENTE, 5);
  return { echecs, bloqueJusquaMs: maintenant + Math.min(ATTENTE_INITIALE_MS * 2 ** doublements, ATTENTE_MAX_MS) };
}

/** Millisecondes d'attente restantes ; 0 quand une tentative est permise. */
function attente_restante(e: EchecsPin | undefined, maintenant: number): number {
  return e && e.bloqueJusquaMs > maintenant ? e.bloqueJusquaMs - maintenant : 0;
}

/** Durée lisible : secondes sous deux minutes, minutes au-delà (toujours arrondie vers le haut). */
function duree_attente(ms: number): string {
  const secondes = Math.max(1, Math.ceil(ms / 1000));
  if (secondes < 120) return secondes + (secondes > 1 ? ' secondes' : ' seconde');
  return Math.ceil(secondes / 60) + ' minutes';
}

export function message_attente(ms: number): string {
  return 'Trop de tentatives : réessayez dans ' + duree_attente(ms) + '.';
}

type ResultatConnexion =
  | { ok: true; compte: Compte }
  | { ok: false; erreur: string; viderPin: boolean; bloqueJusquaMs?: number };

/**
 * Tente la connexion : contrôles, attente en cours, puis PIN haché avec le sel du compte et
 * comparé à l'empreinte. Un calcul impossible (sel abîmé) vaut un PIN incorrect : le compte ne
 * s'ouvre jamais sans preuve. Pendant une attente, rien n'est haché.
 */
export async function tenter_connexion(
  comptes: readonly Compte[],
  identifiant: string,
  pin: string,
  verifier: (pin: string, sel: string, attendu: string) => Promise<boolean> = verifier_secret,
  compteur?: CompteurEchecs,
  horloge: () => number = Date.now,
): Promise<ResultatConnexion> {
  const controle = controler_connexion(comptes, identifiant, pin);
  if (controle.erreur !== undefined) return { ok: false, erreur: controle.erreur, viderPin: false };
  const cle = controle.compte.identifiant.toLowerCase();
  const attente = attente_restante(compteur?.lire(cle), horloge());
  if (attente > 0) return { ok: false, erreur: message_attente(attente), viderPin: true, bloqueJusquaMs: horloge() + attente };
  let bon = false;
  try {
    bon = await verifier(pin, controle.compte.sel_hex, controle.compte.pin_hash_hex);
  } catch {
    bon = false;
  }
  if (bon) {
    compteur?.ecrire(cle, null);
    return { ok: true, compte: controle.compte };
  }
  if (!compteur) return { ok: false, erreur: ERREUR_PIN_INCORRECT, viderPin: true };
  const maintenant = horloge();
  const apres = apres_echec(compteur.lire(cle), maintenant);
  compteur.ecrire(cle, apres);
  const attenteNouvelle = attente_restante(apres, maintenant);
  if (attenteNouvelle === 0) return { ok: false, erreur: ERREUR_PIN_INCORRECT, viderPin: true };
  return {
    ok: false,
    erreur: ERREUR_PIN_INCORRECT + ' ' + message_attente(attenteNouvelle),
    viderPin: true,
    bloqueJusquaMs: apres.bloqueJusquaMs,
  };
}

/** Échecs par identifiant, gardés sur l'appareil : recharger la page ne remet pas l'attente à zéro. */
const CLE_ECHECS = 'kaldra-pin-echecs-v1';

function lire_echecs(): Record<string, EchecsPin> {
  try {
    const v: unknown = JSON.parse(lire_cle(stockage_local(), CLE_ECHECS) ?? '{}');
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, EchecsPin>) : {};
  } catch {
    return {};
  }
}

export const COMPTEUR_APPAREIL: CompteurEchecs = {
  lire(cle) {
    const e = lire_echecs()[cle];
    return e && Number.isFinite(e.echecs) && Number.isFinite(e.bloqueJusquaMs) ? e : undefined;
  },
  ecrire(cle, valeur) {
    const tous = lire_echecs();
    if (valeur) tous[cle] = valeur;
    else delete tous[cle];
    ecrire_cle(stockage_local(), CLE_ECHECS, JSON.stringify(tous));
  },
};
