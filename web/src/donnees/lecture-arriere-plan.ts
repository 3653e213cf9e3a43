// Lecture des tables de modules dans un travailleur (chargement en arrière-plan) : la page reçoit
// les lots un par un, le travail d'IndexedDB et son ramasse-miettes restent sur le fil du
// travailleur. Un seul travailleur pour les cinq tables, gardé tant qu'on lui demande des tables et
// arrêté peu après la dernière. Sans travailleur (navigateur qui le refuse, essais sous Node) ou
// s'il échoue, rend « echec » : l'appelant continue sur le fil de la page à partir du dernier lot reçu.
import type { DemandeLecture, MessageLecture } from './lecture-travailleur';

/**
 * Fiches par lot, mesuré au banc du chargement (bench/espace_liste.mjs, 5 × 20 000, charge 5) : 1 000 →
 * 1,46 × les cinq getAll bruts, 2 500 → 1,42 ×, aucune tâche de la page au-delà de 50 ms dans les deux cas ;
 * un lot de 2 500 se désérialise en une trentaine de millisecondes.
 */
export const LOT_TRAVAILLEUR = 2500;
/** Un travailleur muet (ni base ouverte ni erreur) au-delà de ce délai est abandonné. */
const DELAI_DEMARRAGE_MS = 20_000;
/** Sans demande pendant ce délai, le travailleur est arrêté (sa mémoire rendue) ; les cinq tables se suivent de bien plus près. */
const DELAI_REPOS_MS = 250;

interface Demande {
  recevoir: (lot: unknown[]) => void;
  finir: (r: 'fini' | 'echec') => void;
  garde: ReturnType<typeof setTimeout>;
}

let travailleur: Worker | null = null;
let numero = 0;
const demandes = new Map<number, Demande>();
let repos: ReturnType<typeof setTimeout> | undefined;

/** Arrête le travailleur : les demandes en cours finissent en échec (l'appelant continue sur la page). */
function arreter(): void {
  const t = travailleur;
  travailleur = null;
  t?.terminate();
  for (const d of [...demandes.values()]) d.finir('echec');
}

function demarrer(): Worker | null {
  if (travailleur) return travailleur;
  if (typeof Worker !== 'function') return null;
  let t: Worker;
  try {
    t = new Worker(new URL('./lecture-travailleur.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  t.onmessage = (e: MessageEvent<MessageLecture>) => {
    const m = e.data;
    const d = demandes.get(m.numero);
    // Une erreur qui ne dit pas sa demande : le travailleur n'est plus sûr, tout repasse par la page.
    if (!d) return m.type === 'erreur' ? arreter() : undefined;
    if (m.type === 'pret') clearTimeout(d.garde);
    else if (m.type === 'lot') {
      try {
        d.recevoir(m.fiches);
      } catch {
        return d.finir('echec');
      }
      t.postMessage({ type: 'accuse' });
    } else if (m.type === 'fin') d.finir('fini');
    else d.finir('echec');
  };
  t.onerror = (e) => {
    e.preventDefault();
    arreter();
  };
  t.onmessageerror = () => arreter();
  travailleur = t;
  return t;
}

export function lire_par_travailleur(
  base: string,
  version: number,
  table: string,
  recevoir: (lot: unknown[]) => void,
): Promise<'fini' | 'echec'> {
  const t = demarrer();
  if (!t) return Promise.resolve('echec');
  clearTimeout(repos);
  return new Promise((ok) => {
    const n = ++numero;
    const d: Demande = {
      recevoir,
      garde: setTimeout(() => arreter(), DELAI_DEMARRAGE_MS),
      finir: (r) => {
        if (!demandes.delete(n)) return;
        clearTimeout(d.garde);
        // Un échec laisse le travailleur dans un état inconnu (lots en route) : il est arrêté.
        if (r === 'echec' && travailleur === t) arreter();
        if (demandes.size === 0 && travailleur) repos = setTimeout(arreter, DELAI_REPOS_MS);
        ok(r);
      },
    };
    demandes.set(n, d);
    const demande: DemandeLecture = { type: 'lire', numero: n, base, version, table, lot: LOT_TRAVAILLEUR };
    t.postMessage(demande);
  });
}
