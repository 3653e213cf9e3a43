// Préférences de mise en page des documents, propres à l'appareil (stockage local) :
// orientation par type de document, géométrie de page, densité et alignement des tableaux.
// Ni journalisées, ni synchronisées, ni sauvegardées : un stockage absent ou plein ne bloque rien.

export type Orientation = 'portrait' | 'landscape';
export type TypeDocument = 'fiche' | 'liste' | 'vierge' | 'contrat';
export type Densite = 'compact' | 'normal' | 'confort';
export type AlignementH = 'left' | 'center' | 'right';
export type AlignementV = 'top' | 'middle' | 'bottom';

export const ORIENTATIONS: readonly Orientation[] = ['portrait', 'landscape'];
export const DENSITES: readonly Densite[] = ['compact', 'normal', 'confort'];
export const ALIGNEMENTS_H: readonly AlignementH[] = ['left', 'center', 'right'];
export const ALIGNEMENTS_V: readonly AlignementV[] = ['top', 'middle', 'bottom'];

export const CLE_ORIENTATIONS = 'kaldra-doc-orientation-v1';
export const CLE_ALIGNEMENTS = 'kaldra-table-align-v1';
/** Identifiant de ligne réservé à la ligne d'en-tête. */
export const LIGNE_ENTETE = '__header__';

// ---------- Accès au stockage local, toujours protégé ----------

function stockage(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage;
  } catch {
    return null;
  }
}

function lire_entree(cle: string): string | null {
  try {
    return stockage()?.getItem(cle) ?? null;
  } catch {
    return null;
  }
}

function ecrire_entree(cle: string, valeur: string): void {
  try {
    stockage()?.setItem(cle, valeur);
  } catch {
    /* stockage plein ou refusé : on n'insiste pas */
  }
}

function supprimer_entree(cle: string): void {
  try {
    stockage()?.removeItem(cle);
  } catch {
    /* idem */
  }
}

function lire_json(cle: string): unknown {
  const texte = lire_entree(cle);
  if (texte === null) return undefined;
  try {
    return JSON.parse(texte);
  } catch {
    return undefined;
  }
}

function est_objet(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

// ---------- Orientation ----------

export interface PreferencesOrientation {
  fiche: Orientation;
  liste: Orientation;
  vierge: Orientation;
  contrat: Orientation;
  derniere: Orientation;
}

const CLES_ORIENTATION = ['fiche', 'liste', 'vierge', 'contrat', 'derniere'] as const;

export function orientations_par_defaut(): PreferencesOrientation {
  return { fiche: 'portrait', liste: 'landscape', vierge: 'landscape', contrat: 'portrait', derniere: 'portrait' };
}

export function est_orientation(v: unknown): v is Orientation {
  return v === 'portrait' || v === 'landscape';
}

export function orientation_recommandee(type: string): Orientation {
  return type === 'liste' || type === 'vierge' ? 'landscape' : 'portrait';
}

export function libelle_orientation(o: string): string {
  return o === 'landscape' ? 'Paysage (A4 horizontal)' : 'Portrait (A4 vertical)';
}

export function libelle_court_orientation(o: string): string {
  return o === 'landscape' ? 'Paysage' : 'Portrait';
}

export function lire_orientations(): PreferencesOrientation {
  const defauts = orientations_par_defaut();
  const stocke = lire_json(CLE_ORIENTATIONS);
  if (!est_objet(stocke)) return defauts;
  const resultat = { ...defauts };
  for (const cle of CLES_ORIENTATION) {
    const v = stocke[cle];
    if (est_orientation(v)) resultat[cle] = v;
  }
  return resultat;
}

export function orientation_pour(type: TypeDocument): Orientation {
  return lire_orientations()[type];
}

export function enregistrer_orientation(type: TypeDocument, orientation: Orientation): PreferencesOrientation {
  const o: Orientation = orientation === 'landscape' ? 'landscape' : 'portrait';
  const nouvelles = { ...lire_orientations(), [type]: o, derniere: o };
  ecrire_entree(CLE_ORIENTATIONS, JSON.stringify(nouvelles));
  return nouvelles;
}

export function reinitialiser_orientations(): PreferencesOrientation {
  supprimer_entree(CLE_ORIENTATIONS);
  return orientations_par_defaut();
}

// ---------- Géométrie de page ----------

export interface GeometriePage {
  largeurPt: number;
  hauteurPt: number;
  largeurUtilePt: number;
  margePt: number;
  margeCssMm: number;
  maxColonnes: number;
  maxChampsVierge: number;
  taillePolicePt: number;
}

const GEOMETRIE_PAYSAGE: GeometriePage = {
  largeurPt: 841.89,
  hauteurPt: 595.28,
  largeurUtilePt: 786,
  margePt: 28,
  margeCssMm: 10,
  maxColonnes: 9,
  maxChampsVierge: 8,
  taillePolicePt: 8.5,
};

const GEOMETRIE_PORTRAIT: GeometriePage = {
  largeurPt: 595.28,
  hauteurPt: 841.89,
  largeurUtilePt: 539,
  margePt: 28,
  margeCssMm: 12,
  maxColonnes: 6,
  maxChampsVierge: 5,
  taillePolicePt: 9,
};

export function geometrie_page(o: string | undefined): GeometriePage {
  return { ...(o === 'landscape' ? GEOMETRIE_PAYSAGE : GEOMETRIE_PORTRAIT) };
}

// ---------- Densité ----------

export const MARGES_ECRAN: Readonly<Record<Densite, string>> = {
  compact: '6px 9px',
  normal: '10px 12px',
  confort: '14px 16px',
};

export const MARGES_PDF: Readonly<Record<Densite, { h: number; v: number }>> = {
  compact: { h: 3.5, v: 3 },
  normal: { h: 5, v: 4.8 },
  confort: { h: 7.5, v: 7.2 },
};

export function est_densite(v: unknown): v is Densite {
  return v === 'compact' || v === 'normal' || v === 'confort';
}

export function marge_ecran(d: string | undefined): string {
  return MARGES_ECRAN[est_densite(d) ? d : 'normal'];
}

// ---------- Alignement des cellules ----------

export interface StyleCellule {
  h: AlignementH;
  v: AlignementV;
  pad: Densite;
}

export type SurchargeCellule = Partial<StyleCellule>;

export interface PreferencesAlignement {
  densiteGlobale: Densite;
  colonnes: Record<string, SurchargeCellule>;
  cellules: Record<string, SurchargeCellule>;
}

export function alignement_par_defaut(): PreferencesAlignement {
  return { densiteGlobale: 'normal', colonnes: {}, cellules: {} };
}

export function cle_cellule(idLigne: string, cleChamp: string): string {
  return `${idLigne}::${cleChamp}`;
}

function normaliser_surcharge(v: unknown): SurchargeCellule | null {
  if (!est_objet(v)) return null;
  const s: SurchargeCellule = {};
  if ((ALIGNEMENTS_H as readonly unknown[]).includes(v.h)) s.h = v.h as AlignementH;
  if ((ALIGNEMENTS_V as readonly unknown[]).includes(v.v)) s.v = v.v as AlignementV;
  if (est_densite(v.pad)) s.pad = v.pad;
  return Object.keys(s).length > 0 ? s : null;
}

function normaliser_carte(v: unknown): Record<string, SurchargeCellule> {
  const carte: Record<string, SurchargeCellule> = {};
  if (!est_objet(v)) return carte;
  for (const [cle, surcharge] of Object.entries(v)) {
    const s = normaliser_surcharge(surcharge);
    if (s) carte[cle] = s;
  }
  return carte;
}

export function normaliser_alignement(v: unknown): PreferencesAlignement {
  if (!est_objet(v)) return alignement_par_defaut();
  return {
    densiteGlobale: est_densite(v.densiteGlobale) ? v.densiteGlobale : 'normal',
    colonnes: normaliser_carte(v.colonnes),
    cellules: normaliser_carte(v.cellules),
  };
}

function lire_toutes_les_preferences(): Record<string, PreferencesAlignement> {
  const stocke = lire_json(CLE_ALIGNEMENTS);
  const resultat: Record<string, PreferencesAlignement> = {};
  if (!est_objet(stocke)) return resultat;
  for (const [module, prefs] of Object.entries(stocke)) resultat[module] = normaliser_alignement(prefs);
  return resultat;
}

export function charger_alignement(idModule: string): PreferencesAlignement {
  const toutes = lire_toutes_les_preferences();
  return Object.prototype.hasOwnProperty.call(toutes, idModule) ? toutes[idModule] : alignement_par_defaut();
}

export function enregistrer_alignement(idModule: string, prefs: unknown): PreferencesAlignement {
  const normalisees = normaliser_alignement(prefs);
  const toutes = lire_toutes_les_preferences();
  toutes[idModule] = normalisees;
  ecrire_entree(CLE_ALIGNEMENTS, JSON.stringify(toutes));
  return normalisees;
}

export function reinitialiser_alignement(idModule: string): PreferencesAlignement {
  return enregistrer_alignement(idModule, alignement_par_defaut());
}

function fusionner(
  carte: Record<string, SurchargeCellule>,
  cle: string,
  partielle: SurchargeCellule,
): Record<string, SurchargeCellule> {
  const fusion = normaliser_surcharge({ ...(carte[cle] ?? {}), ...partielle });
  const copie = { ...carte };
  if (fusion) copie[cle] = fusion;
  else delete copie[cle];
  return copie;
}

export function definir_surcharge_cellule(
  prefs: PreferencesAlignement,
  idLigne: string,
  cleChamp: string,
  partielle: SurchargeCellule,
): PreferencesAlignement {
  return { ...prefs, cellules: fusionner(prefs.cellules, cle_cellule(idLigne, cleChamp), partielle) };
}

export function definir_surcharge_colonne(
  prefs: PreferencesAlignement,
  cleChamp: string,
  partielle: SurchargeCellule,
): PreferencesAlignement {
  return { ...prefs, colonnes: fusionner(prefs.colonnes, cleChamp, partielle) };
}

export function definir_densite_globale(prefs: PreferencesAlignement, densite: Densite): PreferencesAlignement {
  return { ...prefs, densiteGlobale: est_densite(densite) ? densite : 'normal' };
}

export function nombre_personnalisations(prefs: PreferencesAlignement): number {
  return (
    Object.keys(prefs.cellules).length +
    Object.keys(prefs.colonnes).length +
    (prefs.densiteGlobale !== 'normal' ? 1 : 0)
  );
}

const MOTS_NUMERIQUES_CALCULE = [
  'total', 'reste', 'valeur', 'montant', 'cout', 'recette', 'solde', 'net', 'brut', 'prix', 'part',
  'ecart', 'arriere', 'avance', 'moyenne', 'note', 'taux', 'qte', 'quantite', 'nb', 'nombre',
];
const MOTS_NUMERIQUES_AUTRES = [
  'montant', 'prix', 'total', 'reste', 'solde', 'tarif', 'cout', 'recette', 'salaire', 'frais',
  'ecolage', 'acompte', 'versement', 'qte', 'quantite', 'moyenne',
];
const MOTIF_CODE = /^(code|ref|reference|numero|num|matricule|immatriculation|prefixe|identifiant|id\b)/i;

function contient_un(cle: string, mots: readonly string[]): boolean {
  return mots.some((m) => cle.includes(m));
}

export function alignement_par_defaut_colonne(cleChamp: string, typeChamp: string | undefined): AlignementH {
  const cle = String(cleChamp ?? '').toLowerCase();
  const type = String(typeChamp ?? '').toLowerCase();
  const numerique =
    type === 'montant' ||
    type === 'decimal' ||
    type === 'entier' ||
    (type === 'calcule' ? contient_un(cle, MOTS_NUMERIQUES_CALCULE) : contient_un(cle, MOTS_NUMERIQUES_AUTRES));
  if (numerique) return 'right';
  const codeLike = MOTIF_CODE.test(String(cleChamp ?? '').trim());
  if (type === 'date' || type === 'statut' || codeLike || contient_un(cle, ['date', 'statut', 'etat'])) return 'center';
  return 'left';
}

export function resoudre_style_cellule(
  prefs: PreferencesAlignement,
  idLigne: string,
  cleChamp: string,
  typeChamp: string | undefined,
): StyleCellule {
  const cellule = prefs.cellules[cle_cellule(idLigne, cleChamp)] ?? {};
  const colonne = prefs.colonnes[cleChamp] ?? {};
  return {
    h: cellule.h ?? colonne.h ?? alignement_par_defaut_colonne(cleChamp, typeChamp),
    v: cellule.v ?? colonne.v ?? 'middle',
    pad: cellule.pad ?? colonne.pad ?? prefs.densiteGlobale ?? 'normal',
  };
}
