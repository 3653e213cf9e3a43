// Règles du catalogue : valeurs initiales, complément d'une fiche importée, champs calculés,
// lecture des nombres dans les formules et les indicateurs.
import type { DefinitionModule, Fiche } from './catalogue';
import { date_du_jour } from './dates';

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

function est_vide(v: unknown): boolean {
  return v === undefined || v === null || v === '';
}

/** Recalcule tous les champs calculés d'une fiche (copie ; les autres clés sont gardées telles quelles). */
export function calculer_champs(module: DefinitionModule, fiche: Fiche): Fiche {
  const resultat: Fiche = { ...fiche };
  for (const champ of module.champs) {
    // Les formules ne lisent que des champs non calculés : on lit la fiche d'origine.
    if (champ.type === 'calcule' && champ.calcule) resultat[champ.cle] = champ.calcule(fiche);
  }
  return resultat;
}

/** Valeurs d'une nouvelle fiche, dans l'ordre du catalogue, puis champs calculés. */
export function valeurs_initiales(module: DefinitionModule, maintenant: Date = new Date()): Fiche {
  const fiche: Fiche = {};
  for (const champ of module.champs) {
    if (champ.auto) fiche[champ.cle] = champ.auto(maintenant);
    else if (champ.type === 'date') fiche[champ.cle] = date_du_jour(maintenant);
    else if ((champ.type === 'select' || champ.type === 'statut') && champ.options && champ.options.length > 0) {
      fiche[champ.cle] = champ.options[0];
    } else if (champ.type === 'booleen') fiche[champ.cle] = true;
    else fiche[champ.cle] = '';
  }
  return calculer_champs(module, fiche);
}

/** Complète une fiche importée : calculés recalculés, valeurs automatiques là où rien n'a été importé. */
export function completer_fiche_importee(module: DefinitionModule, importee: Fiche, maintenant: Date = new Date()): Fiche {
  const fiche: Fiche = { ...importee };
  for (const champ of module.champs) {
    if (champ.type === 'calcule') {
      if (champ.calcule) fiche[champ.cle] = champ.calcule(importee);
    } else if (champ.auto && est_vide(fiche[champ.cle])) {
      fiche[champ.cle] = champ.auto(maintenant);
    }
  }
  return fiche;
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
