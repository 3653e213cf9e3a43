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

const STATUT_ANNULEE = 'Annulée';

export function non_annulee(f: Fiche): boolean {
  return statut_texte(f) !== STATUT_ANNULEE;
}

/**
 * Numéro de dossier provisoire, montré à la saisie : préfixe, année locale, « P » et 4 chiffres de
 * l'horloge. L'appareil maître le remplace par le numéro suivi du module quand la fiche lui
 * parvient (donnees/numerotation.ts) ; l'identité d'une fiche reste son `id`.
 */
export function numero_reference(prefixe: string, maintenant: Date = new Date()): string {
  const ms = String(Math.trunc(maintenant.getTime())).padStart(4, '0');
  return `${prefixe}-${maintenant.getFullYear()}-P${ms.slice(-4)}`;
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

/** Une ligne de totaux d'une liste : libellé, nombre de fiches comptées (aucun pour un solde), somme par clé. */
interface LigneTotaux {
  libelle: string;
  nombre: number | null;
  sommes: Record<string, number>;
}

/**
 * Lignes de totaux d'une liste affichée, sur les clés monétaires données, selon les règles des
 * indicateurs : exemples écartés (sauf s'il n'y a qu'eux), fiches « Annulée » écartées. Un module de
 * mouvements donne trois lignes (entrées, sorties, solde net) : additionner une dépense aux recettes
 * fausserait un document de clôture. Aucune ligne sans fiche ou sans clé monétaire.
 */
export function lignes_totaux(module: DefinitionModule, fiches: readonly Fiche[], clesMontant: readonly string[]): LigneTotaux[] {
  if (fiches.length === 0 || clesMontant.length === 0) return [];
  const base = fiches_pour_indicateurs(fiches).filter(non_annulee);
  const totaliser = (libelle: string, garder: (f: Fiche) => boolean): LigneTotaux => {
    const sommes: Record<string, number> = {};
    for (const cle of clesMontant) sommes[cle] = somme(base, cle, garder);
    return { libelle, nombre: compter(base, garder), sommes };
  };
  const estEntree = module.estEntree;
  if (!estEntree) return [totaliser('Total', () => true)];
  const entrees = totaliser('Entrées', estEntree);
  const sorties = totaliser('Sorties', (f) => !estEntree(f));
  const net: Record<string, number> = {};
  for (const cle of clesMontant) net[cle] = entrees.sommes[cle] - sorties.sommes[cle];
  return [entrees, sorties, { libelle: 'Solde net', nombre: null, sommes: net }];
}

/** Libellé de la première cellule d'une ligne de totaux : « Total (3) », « Solde net ». */
export function libelle_ligne_totaux(ligne: LigneTotaux): string {
  return ligne.nombre === null ? ligne.libelle : `${ligne.libelle} (${ligne.nombre})`;
}
