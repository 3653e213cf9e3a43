// Assistant d'initialisation du propriétaire : brouillon, contrôles, identité de départ,
// création du compte. Le PIN ne passe jamais par le brouillon.
import { nouvel_uuid } from '../donnees/hex';
import { creer_premier_proprietaire } from '../donnees/noyau';
import { pays_par_code } from '../donnees/pays';
import type { Structure } from '../donnees/identite';
import { hacher_secret, nouveau_sel } from './hachage';
import type { Compte } from '../donnees/comptes';

export const CLE_BROUILLON_ASSISTANT = 'kaldra-assistant-draft-v1';

export const ERREUR_IDENTIFIANT_OBLIGATOIRE = "L'identifiant Propriétaire est obligatoire.";
export const ERREUR_PIN_ASSISTANT = 'Le code PIN doit comporter exactement 6 chiffres.';
const ERREUR_CREATION = "Impossible d'enregistrer le compte sur cet appareil. Réessayez.";
export const ERREUR_PROPRIETAIRE_EXISTANT = 'Un compte Propriétaire existe déjà sur cet appareil.';

/** Ce que le brouillon garde d'une visite à l'autre (jamais le PIN). */
export interface BrouillonAssistant {
  etape: 1 | 2;
  identifiant: string;
  nomOrganisme: string;
  paysCode: string;
  villeSignature: string;
  signataireNom: string;
  signataireFonction: string;
}

export function brouillon_par_defaut(): BrouillonAssistant {
  return {
    etape: 1,
    identifiant: 'proprietaire',
    nomOrganisme: '',
    paysCode: 'CG',
    villeSignature: 'Brazzaville',
    signataireNom: '',
    signataireFonction: 'Le Directeur',
  };
}

const MEMBRES_TEXTE = ['identifiant', 'nomOrganisme', 'paysCode', 'villeSignature', 'signataireNom', 'signataireFonction'] as const;

/**
 * Lit le texte stocké : chaque membre du bon type (nombre pour l'étape, texte pour les autres)
 * remplace le défaut ; un texte absent ou illisible laisse les défauts.
 */
export function lire_brouillon(texte: string | null): BrouillonAssistant {
  const b = brouillon_par_defaut();
  if (texte === null) return b;
  let v: unknown;
  try {
    v = JSON.parse(texte);
  } catch {
    return b;
  }
  if (!v || typeof v !== 'object' || Array.isArray(v)) return b;
  const o = v as Record<string, unknown>;
  // Seules deux étapes existent : tout autre nombre ramène à la première.
  if (typeof o.etape === 'number') b.etape = o.etape === 2 ? 2 : 1;
  for (const m of MEMBRES_TEXTE) {
    const valeur = o[m];
    if (typeof valeur === 'string') b[m] = valeur;
  }
  return b;
}

/** Texte à stocker : uniquement les membres du brouillon, quoi que contienne l'objet reçu. */
export function texte_brouillon(b: BrouillonAssistant): string {
  return JSON.stringify({
    etape: b.etape,
    identifiant: b.identifiant,
    nomOrganisme: b.nomOrganisme,
    paysCode: b.paysCode,
    villeSignature: b.villeSignature,
    signataireNom: b.signataireNom,
    signataireFonction: b.signataireFonction,
  });
}

/** Garde les chiffres seulement, six au plus (saisie du PIN). */
export function filtrer_pin(texte: string): string {
  return String(texte).replace(/[^0-9]/g, '').slice(0, 6);
}

export function est_pin_valide(pin: string): boolean {
  return /^[0-9]{6}$/.test(pin);
}

/** Un message à la fois : l'identifiant d'abord, puis le PIN. Null quand tout va bien. */
export function controler_assistant(identifiant: string, pin: string): string | null {
  if (identifiant.trim() === '') return ERREUR_IDENTIFIANT_OBLIGATOIRE;
  if (!est_pin_valide(pin)) return ERREUR_PIN_ASSISTANT;
  return null;
}

/** Mentions d'en-tête d'un pays : nom, puis « Devise : FCFA (XAF) ». */
function mentions_pays(code: string): string {
  const p = pays_par_code(code);
  return p.nom + '\nDevise : ' + p.deviseAffichee + ' (' + p.devise + ')';
}

/** Identité du salon tirée du brouillon (textes nettoyés, valeurs de repli). */
export function structure_assistant(b: BrouillonAssistant): Structure {
  const pays = pays_par_code(b.paysCode);
  return {
    nomOrganisme: b.nomOrganisme.trim() || 'Mon Entreprise',
    niveaux: [],
    paysCode: pays.code,
    devise: pays.deviseAffichee,
    mentionsDroite: mentions_pays(pays.code),
    villeSignature: b.villeSignature.trim() || 'Brazzaville',
    signataireTitre: '',
    signataireNom: b.signataireNom.trim(),
    signataireFonction: b.signataireFonction.trim() || 'Le Responsable',
    afficherLogo: false,
    apposerSignature: false,
    apposerCachet: false,
  };
}

/** Fiche du compte propriétaire, sel et empreinte du PIN déjà calculés. */
function fiche_proprietaire(identifiant: string, structure: Structure, sel: string, pinHash: string, maintenant: Date): Compte {
  return {
    id: nouvel_uuid(),
    identifiant,
    nom_affiche: identifiant,
    nom_complet: structure.signataireNom || identifiant,
    role: 'proprietaire',
    sel_hex: sel,
    pin_hash_hex: pinHash,
    actif: true,
    cree_le: maintenant.toISOString(),
  };
}

/**
 * Crée le compte propriétaire, range l'identité et journalise « INITIALISATION », le tout dans une
 * seule transaction : jamais de compte sans identité ni l'inverse. Refuse s'il existe déjà un
 * propriétaire (assistant ouvert dans deux onglets). La suite (marqueur de session, déverrouillage,
 * accueil) revient à la coquille.
 */
export async function creer_compte_proprietaire(identifiant: string, pin: string, structure: Structure): Promise<Compte> {
  const sel = nouveau_sel();
  const pinHash = await hacher_secret(pin, sel);
  const compte = fiche_proprietaire(identifiant, structure, sel, pinHash, new Date());
  if (!(await creer_premier_proprietaire(compte, structure))) throw new Error(ERREUR_PROPRIETAIRE_EXISTANT);
  return compte;
}

/** Message montré par l'assistant quand la création échoue. */
export function message_echec_creation(e: unknown): string {
  const cause = e instanceof Error && e.cause instanceof Error ? e.cause : e;
  return cause instanceof Error && cause.message === ERREUR_PROPRIETAIRE_EXISTANT ? ERREUR_PROPRIETAIRE_EXISTANT : ERREUR_CREATION;
}
