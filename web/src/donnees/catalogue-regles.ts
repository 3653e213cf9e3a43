// Règles du catalogue : lecture des nombres dans les formules, montants, numéros de dossier, indicateurs.
// (Valeurs initiales, complément et recalcul d'une fiche : fiches.ts.)
import type { DefinitionModule, Fiche } from './types-catalogue';

/**
 * Lecture d'une valeur dans une formule : absente, vide ou non numérique compte pour 0.
 * Une valeur texte (saisie ou import) est lue comme nombre décimal.
 */
export function nombre_formule(valeur: unknown): number {
  if (typeof valeur === 'number') return Number.isFinite(valeur) ? valeur : 0;
  if (typeof valeur === 'string') {
    const net = valeur.trim();
    if (net === '') return 0;
    const n = Number(net);
    return Number.isFinite(n) ? n : 0;
  }
  return 0;
}

/**
 * Règle unique des montants (cellules, tri, formulaire, fiche, documents, CSV, colonnes) : un champ
 * de type "montant", ou un calculé que le catalogue déclare monétaire.
 */
export function est_montant(champ: { readonly type: string; readonly montant?: boolean } | undefined): boolean {
  if (!champ) return false;
  return champ.type === 'montant' || (champ.type === 'calcule' && champ.montant === true);
}

/** Statut converti en texte pour une comparaison exacte ; absent = texte vide. */
export function statut_texte(fiche: Fiche): string {
  const s = fiche['statut'];
  return s === undefined || s === null ? '' : String(s);
}

/** Somme d'une clé sur les fiches, valeurs absentes ou vides à 0. */
export function somme(fiches: readonly Fiche[], cle: string, garder: (f: Fiche) => boolean = () => true): number {
  let total = 0;
  for (const f of fiches) if (garder(f)) total += nombre_formule(f[cle]);
  return total;
}

/** Nombre de fiches qui vérifient le prédicat. */
export function compter(fiches: readonly Fiche[], garder: (f: Fiche) => boolean = () => true): number {
  let n = 0;
  for (const f of fiches) if (garder(f)) n++;
  return n;
}

export const STATUT_ANNULEE = 'Annulée';

export function non_annulee(f: Fiche): boolean {
  return statut_texte(f) !== STATUT_ANNULEE;
}

/**
 * Numéro de dossier : préfixe, année locale, 4 derniers chiffres de l'horloge en millisecondes.
 * Il se répète toutes les dix secondes : l'identité d'une fiche reste son `id`.
 */
export function numero_reference(prefixe: string, maintenant: Date = new Date()): string {
  const ms = String(Math.trunc(maintenant.getTime())).padStart(4, '0');
  return `${prefixe}-${maintenant.getFullYear()}-${ms.slice(-4)}`;
}

/**
 * Fiches sur lesquelles portent les indicateurs : les exemples sont écartés,
 * sauf si toutes les fiches listées sont des exemples.
 */
export function fiches_pour_indicateurs(fiches: readonly Fiche[]): readonly Fiche[] {
  const reelles = fiches.filter((f) => f.est_exemple !== true);
  return reelles.length === 0 ? fiches : reelles;
}

/** Valeurs des quatre indicateurs d'un module, dans l'ordre du catalogue. */
export function evaluer_indicateurs(module: DefinitionModule, fiches: readonly Fiche[]): number[] {
  return module.indicateurs.map((ind) => ind.formule(fiches));
}
