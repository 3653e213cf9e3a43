// Thème clair/sombre et préférences d'affichage des champs, par appareil et par compte.
import { ecrire_cle, lire_cle, stockage_local, type Magasin } from '../donnees/stockage';

export type Theme = 'clair' | 'sombre';

export interface PreferencesAffichage {
  hauteurChampPx: number;
  espacementLibellePx: number;
}

const CLE_THEME = 'kaldra-theme';
const CLE_AFFICHAGE = 'kaldra-form-affichage';
const CLE_AFFICHAGE_TELEPHONE = 'kaldra-form-affichage-android';

export const HAUTEUR_MIN = 40;
export const HAUTEUR_MAX = 56;
export const ECART_MIN = 2;
export const ECART_MAX = 16;

function cle_compte(cle: string, compteId: string | null | undefined): string | null {
  return compteId ? cle + '-' + compteId : null;
}

export function lire_theme(compteId: string | null | undefined, m: Magasin | null = stockage_local()): Theme {
  const cleCompte = cle_compte(CLE_THEME, compteId);
  if (cleCompte) {
    const v = lire_cle(m, cleCompte);
    if (v === 'sombre' || v === 'clair') return v;
  }
  return lire_cle(m, CLE_THEME) === 'sombre' ? 'sombre' : 'clair';
}

export function appliquer_theme(theme: Theme, compteId: string | null | undefined, m: Magasin | null = stockage_local()): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute('data-theme', theme);
  ecrire_cle(m, CLE_THEME, theme);
  const cleCompte = cle_compte(CLE_THEME, compteId);
  if (cleCompte) ecrire_cle(m, cleCompte, theme);
}

export function basculer_theme(theme: Theme): Theme {
  return theme === 'sombre' ? 'clair' : 'sombre';
}

export function defauts_affichage(telephone: boolean): PreferencesAffichage {
  return telephone ? { hauteurChampPx: 40, espacementLibellePx: 2 } : { hauteurChampPx: 44, espacementLibellePx: 8 };
}

function cle_affichage(telephone: boolean): string {
  return telephone ? CLE_AFFICHAGE_TELEPHONE : CLE_AFFICHAGE;
}

/** Valeur absente, nulle ou non numérique → défaut ; sinon bornée à [min, max]. */
function borner(valeur: unknown, defaut: number, min: number, max: number): number {
  const n = typeof valeur === 'number' ? valeur : typeof valeur === 'string' && valeur.trim() !== '' ? Number(valeur) : NaN;
  if (!Number.isFinite(n) || n === 0) return defaut;
  return Math.min(max, Math.max(min, Math.round(n)));
}

function borner_preferences(p: Partial<PreferencesAffichage>, telephone: boolean): PreferencesAffichage {
  const d = defauts_affichage(telephone);
  return {
    hauteurChampPx: borner(p.hauteurChampPx, d.hauteurChampPx, HAUTEUR_MIN, HAUTEUR_MAX),
    espacementLibellePx: borner(p.espacementLibellePx, d.espacementLibellePx, ECART_MIN, ECART_MAX),
  };
}

function ecrire_preferences(
  p: PreferencesAffichage,
  personnalise: boolean,
  compteId: string | null | undefined,
  telephone: boolean,
  m: Magasin | null,
): void {
  const texte = JSON.stringify({
    hauteurChampPx: p.hauteurChampPx,
    espacementLibellePx: p.espacementLibellePx,
    personnaliseParUtilisateur: personnalise,
    versionSchema: 2,
  });
  const cle = cle_affichage(telephone);
  ecrire_cle(m, cle, texte);
  const cleCompte = cle_compte(cle, compteId);
  if (cleCompte) ecrire_cle(m, cleCompte, texte);
}

function lire_brut(compteId: string | null | undefined, telephone: boolean, m: Magasin | null): string | null {
  const cle = cle_affichage(telephone);
  const cleCompte = cle_compte(cle, compteId);
  const v = cleCompte ? lire_cle(m, cleCompte) : null;
  return v !== null ? v : lire_cle(m, cle);
}

export function lire_preferences_affichage(
  compteId: string | null | undefined,
  telephone: boolean,
  m: Magasin | null = stockage_local(),
): PreferencesAffichage {
  const brut = lire_brut(compteId, telephone, m);
  if (brut === null) return defauts_affichage(telephone);
  let objet: Record<string, unknown>;
  try {
    const v: unknown = JSON.parse(brut);
    if (!v || typeof v !== 'object') return defauts_affichage(telephone);
    objet = v as Record<string, unknown>;
  } catch {
    return defauts_affichage(telephone);
  }
  const p = borner_preferences(objet as Partial<PreferencesAffichage>, telephone);
  // Ancien réglage « normal » jamais personnalisé : sur téléphone il devient le réglage compact.
  if (telephone && objet.personnaliseParUtilisateur !== true && p.hauteurChampPx === 44 && p.espacementLibellePx === 8) {
    const compact = defauts_affichage(true);
    ecrire_preferences(compact, false, compteId, true, m);
    return compact;
  }
  return p;
}

/** Drapeau « personnalisé » déjà stocké (clé du compte d'abord), faux à défaut. */
function personnalise_stocke(compteId: string | null | undefined, telephone: boolean, m: Magasin | null): boolean {
  const brut = lire_brut(compteId, telephone, m);
  if (brut === null) return false;
  try {
    const v: unknown = JSON.parse(brut);
    return !!v && typeof v === 'object' && (v as Record<string, unknown>).personnaliseParUtilisateur === true;
  } catch {
    return false;
  }
}

export function appliquer_preferences_affichage(
  p: Partial<PreferencesAffichage>,
  compteId: string | null | undefined,
  telephone: boolean,
  m: Magasin | null = stockage_local(),
): PreferencesAffichage {
  const bornees = borner_preferences(p, telephone);
  if (typeof document !== 'undefined') {
    const s = document.documentElement.style;
    s.setProperty('--kaldra-field-height', bornees.hauteurChampPx + 'px');
    s.setProperty('--kaldra-label-gap', bornees.espacementLibellePx + 'px');
  }
  ecrire_preferences(bornees, personnalise_stocke(compteId, telephone, m), compteId, telephone, m);
  return bornees;
}

/** Mesures de la fenêtre utiles au test de disposition téléphone. */
export interface MesuresFenetre {
  largeurInterieure?: number;
  largeurClient?: number;
  hauteurInterieure?: number;
  pointeurGrossier: boolean;
}

/** Une seule règle pour toute la page. */
export function est_disposition_telephone(f: MesuresFenetre): boolean {
  const largeur = f.largeurInterieure || f.largeurClient || 1024;
  const hauteur = f.hauteurInterieure || 800;
  return largeur <= 639 || (f.pointeurGrossier && hauteur <= 500 && largeur <= 920);
}

function mesures_fenetre(): MesuresFenetre {
  if (typeof window === 'undefined') return { pointeurGrossier: false };
  let grossier = false;
  try {
    grossier = typeof window.matchMedia === 'function' && window.matchMedia('(pointer: coarse)').matches;
  } catch {
    grossier = false;
  }
  return {
    largeurInterieure: window.innerWidth,
    largeurClient: document.documentElement?.clientWidth,
    hauteurInterieure: window.innerHeight,
    pointeurGrossier: grossier,
  };
}

export function disposition_telephone(): boolean {
  return est_disposition_telephone(mesures_fenetre());
}
