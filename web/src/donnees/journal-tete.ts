// Tête de la chaîne du journal, lue sans rien d'autre du journal : le démarrage de la copie la
// compare à celle de la copie de l'hôte avant toute écriture (journal.ts en dépend aussi).

import type { IDBPTransaction } from 'idb';

/** Rang d'ajout d'une entrée (0 sans séquence). */
export function rang(e: unknown): number {
  const s = (e as { sequence?: unknown } | null | undefined)?.sequence;
  return typeof s === 'number' && Number.isFinite(s) ? s : 0;
}

/**
 * La dernière entrée dans l'ordre du journal : la plus récente par l'index `horodatage`, à
 * horodatage égal celle de plus haut rang.
 */
export async function tete_du_journal(tx: IDBPTransaction<unknown, string[], IDBTransactionMode>): Promise<{ horodatage: unknown; hash_courant?: unknown } | undefined> {
  let curseur = await tx.objectStore('journal').index('horodatage').openCursor(null, 'prev');
  if (!curseur) return undefined;
  let tete = curseur.value as { horodatage: unknown };
  curseur = await curseur.continue();
  while (curseur && (curseur.value as { horodatage: unknown }).horodatage === tete.horodatage) {
    if (rang(curseur.value) > rang(tete)) tete = curseur.value as { horodatage: unknown };
    curseur = await curseur.continue();
  }
  return tete;
}
