// Tables de modules gardées en mémoire : une carte id → fiche par table, et des vues triées
// (la dernière modifiée d'abord) recalculées seulement après un changement. Les fiches ne sont
// jamais modifiées en place : une écriture remplace l'objet, ce qui garde valides les caches
// par fiche des écrans (texte de recherche, clés de tri).
import type { Fiche } from './types-catalogue';

/** Vues d'une table : fiches de formation, fiches réelles (lues comme booléen), hors formation (`!== true`). */
export type GenreVue = 'formation' | 'reelles' | 'hors_formation';

function garder(genre: GenreVue, f: Fiche): boolean {
  // Lu comme booléen pour l'espace de travail : une valeur vraie non booléenne (importée telle quelle)
  // compte comme formation ; les compteurs, paquets et l'instantané n'écartent que `true`.
  if (genre === 'formation') return Boolean(f.est_formation);
  if (genre === 'reelles') return !f.est_formation;
  return f.est_formation !== true;
}

/** Dernière modification d'abord (comparaison de textes ISO), ordre d'entrée gardé à égalité. */
export function ordonner_par_modification(fiches: readonly Fiche[]): Fiche[] {
  const indices = fiches.map((_, i) => i);
  const cles = fiches.map((f) => (typeof f.modifie_le === 'string' ? f.modifie_le : f.modifie_le == null ? '' : String(f.modifie_le)));
  indices.sort((i, j) => (cles[i] < cles[j] ? 1 : cles[i] > cles[j] ? -1 : i - j));
  return indices.map((i) => fiches[i]);
}

export class TableEnMemoire {
  private readonly parId = new Map<string, Fiche>();
  private readonly vues = new Map<GenreVue, readonly Fiche[]>();
  /** Ids changés par une écriture pendant le chargement : un lot lu avant elle ne les écrase pas. */
  private touchees: Set<string> | null = null;
  /** Grandit à chaque changement. */
  revision = 0;

  constructor(fiches: readonly Fiche[] = []) {
    for (const f of fiches) this.parId.set(String(f.id), f);
  }

  /** Début d'un chargement par lots : les écritures faites d'ici la fin l'emportent sur les lots lus. */
  commencer_chargement(): void {
    this.touchees = new Set();
  }

  /** Un lot lu de la base ; les fiches changées depuis le début du chargement sont ignorées. */
  ajouter_lot(lot: readonly Fiche[]): void {
    for (const f of lot) {
      const id = String(f.id);
      if (!this.touchees?.has(id)) this.parId.set(id, f);
    }
    this.changer();
  }

  finir_chargement(): void {
    this.touchees = null;
  }

  poser(fiche: Fiche): void {
    const id = String(fiche.id);
    this.touchees?.add(id);
    this.parId.set(id, fiche);
    this.changer();
  }

  retirer(id: string): void {
    this.touchees?.add(id);
    if (this.parId.delete(id)) this.changer();
  }

  vider(): void {
    this.parId.clear();
    this.changer();
  }

  fiche(id: string): Fiche | undefined {
    return this.parId.get(id);
  }

  get taille(): number {
    return this.parId.size;
  }

  /** Toutes les fiches, dans l'ordre d'insertion (copie). */
  toutes(): Fiche[] {
    return Array.from(this.parId.values());
  }

  /** Vue triée, gelée ; le même tableau tant que la table ne change pas. */
  vue(genre: GenreVue): readonly Fiche[] {
    let v = this.vues.get(genre);
    if (!v) {
      const gardees: Fiche[] = [];
      for (const f of this.parId.values()) if (garder(genre, f)) gardees.push(f);
      v = Object.freeze(ordonner_par_modification(gardees));
      this.vues.set(genre, v);
    }
    return v;
  }

  /** Nombre de fiches d'une vue, sans la trier. */
  compter(genre: GenreVue): number {
    const v = this.vues.get(genre);
    if (v) return v.length;
    let n = 0;
    for (const f of this.parId.values()) if (garder(genre, f)) n++;
    return n;
  }

  private changer(): void {
    this.revision++;
    this.vues.clear();
  }
}
