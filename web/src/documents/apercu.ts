// Règles du visualiseur A4 : découpage en pages d'aperçu, taille de la feuille et zoom.
import type { Orientation } from './preferences';

export const ZOOM_MIN = 0.2;
export const ZOOM_MAX = 2;
export const PAS_ZOOM = 0.12;

export type ModeZoom = 'largeur' | 'page' | 'manuel';

/** Lignes par page d'aperçu : 16 en portrait, 10 en paysage ; toujours au moins une page. */
export function decouper_pages<T>(lignes: readonly T[], orientation: Orientation | undefined): T[][] {
  const parPage = orientation === 'landscape' ? 10 : 16;
  if (lignes.length <= parPage) return [[...lignes]];
  const pages: T[][] = [];
  for (let i = 0; i < lignes.length; i += parPage) pages.push(lignes.slice(i, i + parPage));
  return pages;
}

/** Feuille A4 à 96 pixels par pouce. */
export function taille_feuille(orientation: Orientation | undefined): { largeur: number; hauteur: number } {
  return orientation === 'landscape' ? { largeur: 1123, hauteur: 794 } : { largeur: 794, hauteur: 1123 };
}

function borner(z: number): number {
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, z));
}

/** Zoom d'ajustement à la largeur ou à la page, d'après la taille intérieure de la scène. */
export function zoom_ajuste(
  mode: 'largeur' | 'page',
  scene: { largeur: number; hauteur: number },
  feuille: { largeur: number; hauteur: number },
): number {
  const dispoL = Math.max(240, scene.largeur - 20);
  const dispoH = Math.max(240, scene.hauteur - 20);
  let z = Math.min(1, dispoL / feuille.largeur);
  if (mode === 'page') z = Math.min(z, dispoH / feuille.hauteur);
  return borner(Math.round(z * 10000) / 10000);
}

/** « − » et « + » : pas de 0,12, arrondi à trois décimales, borné entre 20 % et 200 %. */
export function zoom_pas(zoom: number, sens: 1 | -1): number {
  return borner(Math.round((zoom + sens * PAS_ZOOM) * 1000) / 1000);
}

/** Un zoom recalculé ne remplace l'actuel que s'il s'en écarte de plus de 0,004. */
export function zoom_a_remplacer(actuel: number, recalcule: number): boolean {
  return Math.abs(actuel - recalcule) > 0.004;
}

export function pourcentage_zoom(zoom: number): string {
  return `${Math.round(zoom * 100)} %`;
}
