// Outils communs aux essais de la base : base neuve à chaque essai, horloge maîtrisée.
import 'fake-indexeddb/auto';
import { deleteDB } from 'idb';
import { afterEach, beforeEach, vi } from 'vitest';
import { fermer_base, NOM_BASE, ouvrir_base } from '../../src/donnees/base';
import { ordonner_entrees, type EntreeJournal } from '../../src/donnees/journal';
import { brancher_collaborateur, oublier_tables } from '../../src/donnees/noyau';

export function base_neuve_a_chaque_essai(): void {
  beforeEach(async () => {
    // Base neuve : la mémoire du noyau et une source collaborateur d'un essai précédent sont oubliées.
    brancher_collaborateur(null);
    oublier_tables();
    await fermer_base();
    await deleteDB(NOM_BASE);
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
    vi.unstubAllGlobals();
  });
}

/** Fige l'horloge (Date seulement : les minuteries de la fausse base continuent de tourner). */
export function regler_horloge(instant: string): void {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(instant));
}

/** Entrées stockées du journal, dans l'ordre du journal (horodatage puis ordre d'ajout). */
export async function entrees_brutes(): Promise<EntreeJournal[]> {
  const db = await ouvrir_base();
  return ordonner_entrees((await db.getAllFromIndex('journal', 'horodatage')) as EntreeJournal[]);
}
