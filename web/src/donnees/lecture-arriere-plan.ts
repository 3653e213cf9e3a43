// Lecture d'une table de module dans un travailleur (chargement en arrière-plan) : la page reçoit
// les lots un par un, le travail d'IndexedDB et son ramasse-miettes restent sur le fil du
// travailleur. Sans travailleur (navigateur qui le refuse, essais sous Node) ou s'il échoue, rend
// « echec » : l'appelant continue sur le fil de la page à partir du dernier lot reçu.
import type { DemandeLecture, MessageLecture } from './lecture-travailleur';

/** Un lot de 1 000 fiches se désérialise en une quinzaine de millisecondes sur le fil de la page. */
const LOT_TRAVAILLEUR = 1000;
/** Un travailleur muet (ni base ouverte ni erreur) au-delà de ce délai est abandonné. */
const DELAI_DEMARRAGE_MS = 20_000;

export function lire_par_travailleur(
  base: string,
  version: number,
  table: string,
  recevoir: (lot: unknown[]) => void,
): Promise<'fini' | 'echec'> {
  if (typeof Worker !== 'function') return Promise.resolve('echec');
  return new Promise((ok) => {
    let travailleur: Worker;
    try {
      travailleur = new Worker(new URL('./lecture-travailleur.ts', import.meta.url), { type: 'module' });
    } catch {
      ok('echec');
      return;
    }
    let fini = false;
    const finir = (r: 'fini' | 'echec') => {
      if (fini) return;
      fini = true;
      clearTimeout(garde);
      travailleur.terminate();
      ok(r);
    };
    const garde = setTimeout(() => finir('echec'), DELAI_DEMARRAGE_MS);
    travailleur.onmessage = (e: MessageEvent<MessageLecture>) => {
      const m = e.data;
      if (fini) return;
      if (m.type === 'pret') clearTimeout(garde);
      else if (m.type === 'lot') {
        try {
          recevoir(m.fiches);
        } catch {
          return finir('echec');
        }
        travailleur.postMessage({ type: 'accuse' });
      } else if (m.type === 'fin') finir('fini');
      else finir('echec');
    };
    travailleur.onerror = (e) => {
      e.preventDefault();
      finir('echec');
    };
    travailleur.onmessageerror = () => finir('echec');
    const demande: DemandeLecture = { type: 'lire', base, version, table, lot: LOT_TRAVAILLEUR };
    travailleur.postMessage(demande);
  });
}
