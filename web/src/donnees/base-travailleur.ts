// Ouverture de la base de la page depuis un travailleur : la base doit exister telle que la page
// l'a ouverte, elle n'est jamais créée ni changée d'ici.
export function ouvrir_base_existante(nom: string, version: number): Promise<IDBDatabase> {
  return new Promise((ok, ko) => {
    const r = indexedDB.open(nom, version);
    r.onupgradeneeded = () => r.transaction?.abort();
    r.onsuccess = () => ok(r.result);
    r.onerror = () => ko(r.error ?? new Error('Ouverture de la base refusée.'));
    r.onblocked = () => ko(new Error('Ouverture de la base bloquée.'));
  });
}
