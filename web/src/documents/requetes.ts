// Requêtes de documents construites à partir des fiches d'un module : fiche individuelle,
// état récapitulatif (liste avec ligne de totaux) et fiche de saisie vierge.
import { est_montant, libelle_ligne_totaux, lignes_totaux } from '../donnees/catalogue-regles';
import type { DefinitionModule, Fiche } from '../donnees/types-catalogue';
import { date_du_jour } from '../donnees/dates';
import { formater_montant } from '../donnees/nombres';
import { numero_whatsapp } from '../donnees/pays';
import {
  LIGNE_ENTETE,
  charger_alignement,
  geometrie_page,
  orientation_pour,
  resoudre_style_cellule,
  type AlignementH,
  type Densite,
  type Orientation,
  type PreferencesAlignement,
  type StyleCellule,
} from './preferences';

/** Membres de l'identité du salon que lisent les documents (tous facultatifs : défauts sûrs). */
export interface IdentiteDocument {
  nomOrganisme?: string;
  niveaux?: readonly unknown[];
  devise?: string;
  mentionsDroite?: string;
  afficherLogo?: boolean;
  logoDataUrl?: string;
  villeSignature?: string;
  signataireFonction?: string;
  signataireTitre?: string;
  signataireNom?: string;
  apposerSignature?: boolean;
  signatureDataUrl?: string;
  apposerCachet?: boolean;
  cachetDataUrl?: string;
}

export interface RequeteDocument {
  titre: string;
  reference?: string;
  dateDocument: string;
  structure: IdentiteDocument;
  entetes: string[];
  lignes: string[][];
  /** Lignes de totaux ajoutées après le corps (une seule, ou entrées / sorties / solde net). */
  lignesTotaux?: string[][];
  alignements?: AlignementH[];
  alignementsEntetes?: StyleCellule[];
  alignementsCellules?: StyleCellule[][];
  densiteTableau?: Densite;
  largeursColonnes?: string[];
  signable: boolean;
  orientation?: Orientation;
  /** « fiche » ou « liste » (utile au visualiseur : colonnes de libellés en gras). */
  typeDocument?: 'fiche' | 'liste' | 'vierge';
}

function devise(structure: IdentiteDocument): string {
  return structure.devise || 'FCFA';
}

function texte_valeur(v: unknown): string {
  return v === undefined || v === null ? '' : String(v);
}

/** Valeur → nombre ; tout ce qui ne se lit pas comme un nombre fini compte 0. */
function en_nombre(v: unknown): number {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

function reference_de(fiche: Fiche, cle: string | undefined): string | undefined {
  const v = cle === undefined ? undefined : fiche[cle];
  const texte = v === undefined || v === null ? String(fiche.id ?? '').slice(0, 8) : String(v);
  return texte === '' ? undefined : texte;
}

export interface ParametresRequete {
  module: DefinitionModule;
  fiches: readonly Fiche[];
  titre: string;
  orientation: Orientation;
  type: 'fiche' | 'liste';
  structure: IdentiteDocument;
  signable?: boolean;
  /** Préférences d'alignement du module ; lues dans le stockage local si absentes. */
  alignement?: PreferencesAlignement;
  /** Date du document ; aujourd'hui par défaut. */
  dateDocument?: string;
}

/** Requête d'une fiche (type « fiche » et une seule fiche) ou d'un état (tous les autres cas). */
export function requete_depuis_fiches(p: ParametresRequete): RequeteDocument {
  if (p.type === 'fiche' && p.fiches.length === 1) return requete_fiche(p);
  return requete_liste(p);
}

function requete_fiche(p: ParametresRequete): RequeteDocument {
  const fiche = p.fiches[0];
  const paires: [string, string][] = p.module.champs.map((champ) => {
    const v = fiche[champ.cle];
    if (est_montant(champ)) return [champ.libelle, formater_montant(v ?? 0, devise(p.structure))];
    const texte = texte_valeur(v).trim();
    return [champ.libelle, texte === '' ? '—' : texte];
  });
  const base = {
    titre: p.titre,
    reference: reference_de(fiche, p.module.colonnes[0]),
    dateDocument: p.dateDocument ?? date_du_jour(),
    structure: p.structure,
    signable: p.signable ?? true,
    orientation: p.orientation,
    typeDocument: 'fiche' as const,
  };
  if (p.orientation === 'landscape') {
    const h = Math.ceil(paires.length / 2);
    const lignes: string[][] = [];
    for (let i = 0; i < h; i++) {
      const droite = paires[i + h] ?? ['', ''];
      lignes.push([paires[i][0], paires[i][1], droite[0], droite[1]]);
    }
    return {
      ...base,
      entetes: ['Rubrique', 'Information', 'Rubrique', 'Information'],
      lignes,
      largeursColonnes: ['19%', '31%', '19%', '31%'],
      alignements: ['left', 'left', 'left', 'left'],
    };
  }
  return {
    ...base,
    entetes: ['Rubrique', 'Information enregistrée'],
    lignes: paires.map(([l, v]) => [l, v]),
    largeursColonnes: ['34%', '66%'],
    alignements: ['left', 'left'],
  };
}

/** Colonnes d'un état : colonnes de liste, complétées en paysage par les autres champs (hors textarea). */
export function colonnes_etat(module: DefinitionModule, orientation: Orientation): string[] {
  const max = geometrie_page(orientation).maxColonnes;
  const colonnes = [...module.colonnes];
  if (orientation === 'landscape') {
    for (const champ of module.champs) {
      if (colonnes.length >= max) break;
      if (champ.type === 'textarea' || colonnes.includes(champ.cle)) continue;
      colonnes.push(champ.cle);
    }
  }
  return colonnes.slice(0, max);
}

function requete_liste(p: ParametresRequete): RequeteDocument {
  const { module, fiches } = p;
  const cles = colonnes_etat(module, p.orientation);
  const champs = cles.map((cle) => module.champs.find((c) => c.cle === cle));
  const prefs = p.alignement ?? charger_alignement(module.id);
  const monnaie = devise(p.structure);
  const estMontant = champs.map((c) => est_montant(c));

  const alignementsEntetes = cles.map((cle, i) => resoudre_style_cellule(prefs, LIGNE_ENTETE, cle, champs[i]?.type));
  const alignementsCellules = fiches.map((f) =>
    cles.map((cle, i) => resoudre_style_cellule(prefs, String(f.id ?? ''), cle, champs[i]?.type)),
  );
  const lignes = fiches.map((f) =>
    cles.map((cle, i) => (estMontant[i] ? formater_montant(en_nombre(f[cle]), monnaie) : texte_valeur(f[cle]))),
  );

  // Mêmes règles que les indicateurs : annulées et exemples (parmi des fiches réelles) hors des totaux.
  let lignesTotaux: string[][] | undefined;
  if (estMontant.some(Boolean) && fiches.length >= 2) {
    const totaux = lignes_totaux(module, fiches, cles.filter((_, i) => estMontant[i]));
    lignesTotaux = totaux.map((t) => {
      const ligne = cles.map((cle, i) => (estMontant[i] ? formater_montant(t.sommes[cle], monnaie) : ''));
      ligne[0] = libelle_ligne_totaux(t).toLocaleUpperCase('fr');
      return ligne;
    });
  }

  return {
    titre: p.titre,
    reference: fiches.length === 1 ? reference_de(fiches[0], cles[0]) : undefined,
    dateDocument: p.dateDocument ?? date_du_jour(),
    structure: p.structure,
    entetes: cles.map((cle, i) => champs[i]?.libelle ?? cle),
    lignes,
    lignesTotaux,
    alignements: alignementsEntetes.map((s) => s.h),
    alignementsEntetes,
    alignementsCellules,
    densiteTableau: prefs.densiteGlobale,
    signable: p.signable ?? true,
    orientation: p.orientation,
    typeDocument: 'liste',
  };
}

/** Fiche de saisie vierge : grille à remplir à la main, reportée plus tard dans l'application. */
export function requete_fiche_vierge(
  module: DefinitionModule,
  structure: IdentiteDocument,
  orientation?: Orientation,
  dateDocument?: string,
): RequeteDocument {
  const o = orientation ?? orientation_pour('vierge');
  const geo = geometrie_page(o);
  const champs = module.champs.filter((c) => c.type !== 'calcule').slice(0, geo.maxChampsVierge);
  const entetes = ['Repère', ...champs.map((c) => c.libelle), 'Reporté', 'Réf. app'];
  const nbLignes = o === 'landscape' ? 10 : 12;
  const lignes: string[][] = [];
  for (let i = 1; i <= nbLignes; i++) lignes.push([String(i), ...champs.map(() => ''), '[ ]', '']);
  return {
    titre: `Fiche de saisie vierge — ${module.nom}`,
    dateDocument: dateDocument ?? date_du_jour(),
    structure,
    entetes,
    lignes,
    alignements: entetes.map(() => 'left' as const),
    densiteTableau: 'normal',
    signable: false,
    orientation: o,
    typeDocument: 'vierge',
  };
}

/** Récapitulatif d'une fiche pour WhatsApp (gras entre astérisques sur la première ligne). */
export function recapitulatif_whats_app(module: DefinitionModule, fiche: Fiche, structure: IdentiteDocument): string {
  const lignes = [`*${structure.nomOrganisme ?? ''} — ${module.objetCentral}*`];
  for (const champ of module.champs) {
    const v = fiche[champ.cle];
    if (v === undefined || v === null || String(v).trim() === '') continue;
    const texte = est_montant(champ) ? formater_montant(v, devise(structure)) : String(v);
    lignes.push(`- ${champ.libelle} : ${texte}`);
  }
  return lignes.join('\n');
}

/**
 * Numéro WhatsApp d'une fiche : son premier champ téléphone, mis au format WhatsApp avec l'indicatif
 * du salon ; texte vide quand la fiche n'en a pas d'utilisable (l'écran demande alors un numéro).
 */
export function numero_whats_app_fiche(module: DefinitionModule, fiche: Fiche, indicatif: string): string {
  for (const champ of module.champs) {
    if (!champ.cle.includes('telephone')) continue;
    const numero = numero_whatsapp(texte_valeur(fiche[champ.cle]), indicatif);
    if (numero !== '') return numero;
  }
  return '';
}

/** Nom de fichier d'un export de l'espace de travail. */
export function nom_fichier_export(idModule: string, orientation: Orientation, maintenantMs = Date.now()): string {
  return `${idModule}-${orientation}-${maintenantMs}.pdf`;
}

export function nom_fichier_vierge(idModule: string, orientation: Orientation): string {
  return `fiche-vierge-${idModule}-${orientation}.pdf`;
}
