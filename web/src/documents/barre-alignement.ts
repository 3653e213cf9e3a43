// Modèle de la barre « Alignement » de la liste d'un module : cible, portée, boutons actifs
// et application d'un choix. La vue (espace de travail) affiche et enregistre aussitôt.
import {
  LIGNE_ENTETE,
  definir_densite_globale,
  definir_surcharge_cellule,
  definir_surcharge_colonne,
  nombre_personnalisations,
  resoudre_style_cellule,
  type AlignementH,
  type AlignementV,
  type Densite,
  type PreferencesAlignement,
  type StyleCellule,
} from './preferences';

export type PorteeAlignement = 'cellule' | 'colonne';

export interface CibleAlignement {
  /** Identifiant de la fiche, ou LIGNE_ENTETE pour l'en-tête. */
  idLigne: string;
  cleChamp: string;
  entete: boolean;
  libelleColonne: string;
  /** Rang affiché, à partir de 1 (sans objet pour l'en-tête). */
  numeroLigne: number;
}

export type ChoixAlignement = { h: AlignementH } | { v: AlignementV } | { pad: Densite };

export const LIBELLES_H: ReadonlyArray<[AlignementH, string]> = [
  ['left', 'Gauche'],
  ['center', 'Centré'],
  ['right', 'Droite'],
];
export const LIBELLES_V: ReadonlyArray<[AlignementV, string]> = [
  ['top', 'Haut'],
  ['middle', 'Milieu'],
  ['bottom', 'Bas'],
];
export const LIBELLES_MARGES: ReadonlyArray<[Densite, string]> = [
  ['compact', 'Compact'],
  ['normal', 'Normal'],
  ['confort', 'Confort'],
];

export const INFO_BOUTON_ALIGNEMENT =
  "Ajuster l'alignement horizontal, vertical et les marges de chaque cellule du tableau";
export const INFO_ENTETE_TRI = 'Cliquer pour trier (double-clic pour aligner)';
export const INFO_ENTETE_ALIGNEMENT = 'Cliquer pour aligner cette colonne';

export function libelle_bouton_alignement(prefs: PreferencesAlignement): string {
  const n = nombre_personnalisations(prefs);
  return n > 0 ? `Alignement (${n})` : 'Alignement';
}

export function libelle_cible(cible: CibleAlignement | null): string {
  if (!cible) return 'Cliquez sur une cellule du tableau';
  return cible.entete ? `En-tête · ${cible.libelleColonne}` : `Ligne ${cible.numeroLigne} · ${cible.libelleColonne}`;
}

export function libelle_portee(portee: PorteeAlignement): string {
  return portee === 'colonne' ? 'Colonne' : 'Cellule';
}

/** Cible d'un clic : en-tête → portée « Colonne », cellule du corps → portée « Cellule ». */
export function cible_du_clic(
  idLigne: string | null,
  cleChamp: string,
  libelleColonne: string,
  numeroLigne: number,
): { cible: CibleAlignement; portee: PorteeAlignement } {
  const entete = idLigne === null || idLigne === LIGNE_ENTETE;
  return {
    cible: { idLigne: entete ? LIGNE_ENTETE : idLigne, cleChamp, entete, libelleColonne, numeroLigne: entete ? 0 : numeroLigne },
    portee: entete ? 'colonne' : 'cellule',
  };
}

/** Styles montrés actifs : ceux de la cible, sinon gauche, milieu et la densité globale. */
export function style_affiche(
  prefs: PreferencesAlignement,
  cible: CibleAlignement | null,
  typeChamp: string | undefined,
): StyleCellule {
  if (!cible) return { h: 'left', v: 'middle', pad: prefs.densiteGlobale };
  return resoudre_style_cellule(prefs, cible.idLigne, cible.cleChamp, typeChamp);
}

/**
 * Applique un choix. Sans cible, seul « Marges » agit (densité globale) ; avec une cible,
 * la portée « Colonne » pose une surcharge de colonne, « Cellule » une surcharge de cellule
 * (pour l'en-tête : la cellule d'en-tête de cette colonne). Le résultat est à enregistrer.
 */
export function appliquer_choix(
  prefs: PreferencesAlignement,
  cible: CibleAlignement | null,
  portee: PorteeAlignement,
  choix: ChoixAlignement,
): PreferencesAlignement {
  if (!cible) return 'pad' in choix ? definir_densite_globale(prefs, choix.pad) : prefs;
  if (portee === 'colonne') return definir_surcharge_colonne(prefs, cible.cleChamp, choix);
  return definir_surcharge_cellule(prefs, cible.entete ? LIGNE_ENTETE : cible.idLigne, cible.cleChamp, choix);
}
