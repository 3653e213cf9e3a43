// Présentation d'un champ de formulaire : libellé court (avec la devise des paramètres),
// texte indicatif, aide, largeur estimée et compatibilité « demi-colonne » sur téléphone.
import { est_montant } from '../../donnees/catalogue-regles';
import { capitaliser, libelle_court, premiere_parenthese } from './libelles-courts';

/** Ce que la présentation lit d'une définition de champ du catalogue. */
export interface ChampPresentable {
  cle: string;
  libelle: string;
  type: string;
  obligatoire?: boolean;
  court?: boolean;
  options?: readonly string[];
  reference?: string;
  montant?: boolean;
}

export interface PresentationChamp {
  /** Libellé court affiché (suffixe monétaire compris, sans la marque d'obligation). */
  label: string;
  labelComplet: string;
  placeholder: string;
  hint: string;
  tooltip: string;
  largeurEmEstimee: number;
  compatibleDemiColonne: boolean;
}

export type ColonneTelephone = 'half' | 'full';

/** Exemple de numéro montré dans les champs de téléphone (format du Congo). */
const EXEMPLE_TELEPHONE = '+242 06 612 34 56';

const CODES_DEVISE = ['FCFA', 'XAF', 'XOF', 'CDF', 'USD', 'EUR', 'F CFA'];

function echapper_regex(texte: string): string {
  return texte.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
}

export function est_champ_telephone(cle: string): boolean {
  return /telephone|tel|whatsapp/i.test(cle);
}

/** Retire du libellé court toute mention monétaire entre parenthèses, puis ajoute la devise courante. */
function avec_suffixe_devise(court: string, monetaire: boolean, devise: string): string {
  let texte = court;
  const devise_courante = new RegExp('\\s*\\(\\s*' + echapper_regex(devise) + '\\s*\\)', 'gi');
  let avant: string;
  do {
    avant = texte;
    texte = texte.replace(devise_courante, '');
  } while (texte !== avant);
  texte = texte.replace(new RegExp('\\s*\\(\\s*(?:' + CODES_DEVISE.map(echapper_regex).join('|') + ')\\s*\\)', 'gi'), '');
  texte = texte.replace(/\s*\([^)]*(?:FCFA|XAF|XOF|CDF)[^)]*\)/gi, '');
  texte = texte.replace(/\s{2,}/g, ' ').trim();
  return monetaire ? texte + ' (' + devise + ')' : texte;
}

const MAJUSCULES = new Set('ABCDEFGHIJKLMNOPQRSTUVWXYZÀÂÄÇÉÈÊËÎÏÔÖÙÛÜ');
const ETROITS = new Set(['i', 'l', 'I', '1', '!', '.', ',', ';', ':', "'", '’', '|', '(', ')', '[', ']', ' ']);
const MI_ETROITS = new Set(['f', 'r', 't', 'j', '-', '/']);

/** Largeur approximative d'un texte en em, d'après des classes de glyphes. */
export function largeur_estimee(texte: string): number {
  let total = 0;
  for (const c of String(texte ?? '')) {
    if (c === 'M' || c === 'W' || c === '@' || c === '#' || c === '%') total += 0.92;
    else if (MAJUSCULES.has(c)) total += 0.68;
    else if (c === 'm' || c === 'w') total += 0.78;
    else if (ETROITS.has(c)) total += 0.32;
    else if (MI_ETROITS.has(c)) total += 0.42;
    else total += 0.56;
  }
  return Math.round(total * 100) / 100;
}

function compatible_demi_colonne(champ: ChampPresentable, largeur: number): boolean {
  if (champ.type === 'reference' || champ.reference || champ.type === 'textarea') return false;
  if (largeur > 8.6) return false;
  switch (champ.type) {
    case 'date':
    case 'montant':
    case 'entier':
    case 'decimal':
    case 'calcule':
    case 'statut':
      return true;
    case 'select':
      return (champ.options ?? []).every((o) => String(o).length <= 20);
    case 'texte':
      return champ.court === true;
    default:
      return false;
  }
}

function placeholder(champ: ChampPresentable, court: string): string {
  if (champ.type === 'montant') return 'Ex. 25 000';
  if (champ.type === 'entier') return 'Ex. 1';
  if (champ.type === 'decimal') return 'Ex. 10,5';
  if (est_champ_telephone(champ.cle)) return 'Ex. ' + EXEMPLE_TELEPHONE;
  if (champ.type === 'textarea') return 'Précisions ou notes (facultatif)';
  return 'Saisir ' + court.toLocaleLowerCase('fr');
}

function aide(champ: ChampPresentable, court: string): string {
  const parenthese = premiere_parenthese(String(champ.libelle ?? ''));
  if (parenthese && !/^(?:FCFA|XAF|XOF|CDF|auto)$/i.test(parenthese)) return capitaliser(parenthese);
  if (champ.type === 'montant') return 'Chiffres uniquement (espaces auto)';
  if (champ.type === 'calcule') return 'Calcul automatique en temps réel';
  if (champ.type === 'select' || champ.type === 'statut') return 'Choisir une option';
  if (champ.type === 'textarea') return 'Notes facultatives';
  return 'Renseigner : ' + court.toLocaleLowerCase('fr');
}

export function presentation(champ: ChampPresentable, devise = 'FCFA'): PresentationChamp {
  const labelComplet = String(champ.libelle ?? '');
  const court = avec_suffixe_devise(libelle_court(labelComplet, champ.cle), false, devise);
  const label = est_montant(champ) ? court + ' (' + devise + ')' : court;
  const largeurEmEstimee = largeur_estimee(label + (champ.obligatoire ? ' *' : ''));
  const hint = aide(champ, court);
  return {
    label,
    labelComplet,
    placeholder: placeholder(champ, court),
    hint,
    tooltip: labelComplet + ' — ' + hint,
    largeurEmEstimee,
    compatibleDemiColonne: compatible_demi_colonne(champ, largeurEmEstimee),
  };
}

/**
 * Colonnes sur téléphone : deux champs compatibles ne partagent une ligne que s'ils se suivent.
 */
export function colonnes_telephone(champs: readonly ChampPresentable[], devise = 'FCFA'): Map<string, ColonneTelephone> {
  const resultat = new Map<string, ColonneTelephone>();
  let en_attente: string | null = null;
  for (const champ of champs) {
    if (presentation(champ, devise).compatibleDemiColonne) {
      if (en_attente === null) en_attente = champ.cle;
      else {
        resultat.set(en_attente, 'half');
        resultat.set(champ.cle, 'half');
        en_attente = null;
      }
    } else {
      if (en_attente !== null) resultat.set(en_attente, 'full');
      en_attente = null;
      resultat.set(champ.cle, 'full');
    }
  }
  if (en_attente !== null) resultat.set(en_attente, 'full');
  return resultat;
}
