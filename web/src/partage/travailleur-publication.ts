// Travailleur de la publication au démarrage du partage : lit une table de module dans la base et
// en fait le texte JSON de ses fiches hors formation. Le texte d'une table de 20 000 fiches (une
// dizaine de Mo) tiendrait le fil de la page une centaine de millisecondes ; ici, celui du travailleur.
import { ouvrir_base_existante } from '../donnees/base-travailleur';

export interface DemandeTexteTable {
  numero: number;
  base: string;
  version: number;
  table: string;
}

export type ReponseTexteTable = { numero: number; texte: string } | { numero: number; erreur: string };

const portee = self as unknown as {
  onmessage: ((e: MessageEvent<DemandeTexteTable>) => void) | null;
  postMessage(m: ReponseTexteTable): void;
};

async function texte(d: DemandeTexteTable): Promise<string> {
  const db = await ouvrir_base_existante(d.base, d.version);
  try {
    const fiches = await new Promise<Array<{ est_formation?: unknown }>>((ok, ko) => {
      const r = db.transaction(d.table, 'readonly').objectStore(d.table).getAll();
      r.onsuccess = () => ok(r.result);
      r.onerror = () => ko(r.error);
    });
    // Les fiches de formation ne quittent jamais l'appareil.
    return JSON.stringify(fiches.filter((f) => f.est_formation !== true));
  } finally {
    db.close();
  }
}

portee.onmessage = (e) => {
  const d = e.data;
  texte(d).then(
    (t) => portee.postMessage({ numero: d.numero, texte: t }),
    (erreur: unknown) => portee.postMessage({ numero: d.numero, erreur: erreur instanceof Error ? erreur.message : String(erreur) }),
  );
};
