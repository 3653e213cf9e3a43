// Travailleur de lecture des tables de modules, pour le chargement en arrière-plan : lire des
// dizaines de milliers de fiches dans IndexedDB laisse au fil qui lit un gros ramasse-miettes du
// navigateur (des centaines de millisecondes d'un seul tenant) ; ici il tombe sur le fil du
// travailleur. La page ne fait que recevoir les lots (un message chacun). Un seul travailleur sert
// les cinq tables, l'une après l'autre, dans l'ordre des demandes.
//
// Protocole : la page envoie `DemandeLecture` (numérotée) ; le travailleur répond `pret` une fois la
// base ouverte, puis un `lot` par tranche (par clé croissante), puis `fin` ; `erreur` à tout échec ;
// chaque réponse porte le numéro de sa demande. Au plus deux lots sont en route sans accusé
// (`accuse` de la page), pour ne pas noyer la page.
import { ouvrir_base_existante } from './base-travailleur';

/** Ce que la page demande : une table entière, par lots de `lot` fiches. */
export interface DemandeLecture {
  type: 'lire';
  numero: number;
  base: string;
  version: number;
  table: string;
  lot: number;
}

export type MessageLecture =
  | { type: 'pret'; numero: number }
  | { type: 'lot'; numero: number; fiches: unknown[] }
  | { type: 'fin'; numero: number }
  | { type: 'erreur'; numero: number; message: string };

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
    portee.postMessage({ type: 'pret', numero: d.numero });
    // La table d'un coup (une lecture, ici, ne coûte rien à la page), puis envoyée par lots.
    const fiches = await requete(db.transaction(d.table, 'readonly').objectStore(d.table).getAll());
    for (let i = 0; i < fiches.length; i += d.lot) {
      while (enVol >= EN_VOL_MAX) await new Promise<void>((ok) => (reveil = ok));
      enVol++;
      portee.postMessage({ type: 'lot', numero: d.numero, fiches: fiches.slice(i, i + d.lot) });
    }
    portee.postMessage({ type: 'fin', numero: d.numero });
  } finally {
    db.close();
  }
}

let file: Promise<void> = Promise.resolve();

portee.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'accuse') {
    enVol = Math.max(0, enVol - 1);
    const r = reveil;
    reveil = null;
    r?.();
    return;
  }
  // Une table après l'autre : la suivante attend la fin de la précédente.
  file = file.then(() =>
    lire(m).catch((erreur: unknown) => {
      portee.postMessage({ type: 'erreur', numero: m.numero, message: erreur instanceof Error ? erreur.message : String(erreur) });
    }),
  );
};
