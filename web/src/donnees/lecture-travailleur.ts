// Travailleur de lecture d'une table de module, pour le chargement en arrière-plan : lire des
// dizaines de milliers de fiches dans IndexedDB laisse au fil qui lit un gros ramasse-miettes du
// navigateur (des centaines de millisecondes d'un seul tenant) ; ici il tombe sur le fil du
// travailleur. La page ne fait que recevoir les lots (un message chacun).
//
// Protocole : la page envoie `DemandeLecture` ; le travailleur répond `pret` une fois la base
// ouverte, puis un `lot` par tranche (par clé croissante), puis `fin` ; `erreur` à tout échec. Au
// plus deux lots sont en route sans accusé (`accuse` de la page), pour ne pas noyer la page.

import { ouvrir_base_existante } from './base-travailleur';

/** Ce que la page demande : une table entière, par lots de `lot` fiches. */
export interface DemandeLecture {
  type: 'lire';
  base: string;
  version: number;
  table: string;
  lot: number;
}

export type MessageLecture = { type: 'pret' } | { type: 'lot'; fiches: unknown[] } | { type: 'fin' } | { type: 'erreur'; message: string };

const portee = self as unknown as {
  onmessage: ((e: MessageEvent<DemandeLecture | { type: 'accuse' }>) => void) | null;
  postMessage(m: MessageLecture): void;
};

const EN_VOL_MAX = 2;
let enVol = 0;
let reveil: (() => void) | null = null;

function requete<T>(r: IDBRequest<T>): Promise<T> {
  return new Promise((ok, ko) => {
    r.onsuccess = () => ok(r.result);
    r.onerror = () => ko(r.error);
  });
}

async function lire(d: DemandeLecture): Promise<void> {
  const db = await ouvrir_base_existante(d.base, d.version);
  db.onversionchange = () => db.close();
  try {
    portee.postMessage({ type: 'pret' });
    let apres: IDBValidKey | undefined;
    for (;;) {
      const portee_cles = apres === undefined ? undefined : IDBKeyRange.lowerBound(apres, true);
      const lot = await requete(db.transaction(d.table, 'readonly').objectStore(d.table).getAll(portee_cles, d.lot));
      while (enVol >= EN_VOL_MAX) await new Promise<void>((ok) => (reveil = ok));
      enVol++;
      portee.postMessage({ type: 'lot', fiches: lot });
      if (lot.length < d.lot) break;
      apres = (lot[lot.length - 1] as { id: IDBValidKey }).id;
    }
    portee.postMessage({ type: 'fin' });
  } finally {
    db.close();
  }
}

portee.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'accuse') {
    enVol = Math.max(0, enVol - 1);
    const r = reveil;
    reveil = null;
    r?.();
    return;
  }
  lire(m).catch((erreur: unknown) => {
    portee.postMessage({ type: 'erreur', message: erreur instanceof Error ? erreur.message : String(erreur) });
  });
};
