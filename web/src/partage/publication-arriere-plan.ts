// Textes des tables à publier, faits dans un travailleur (voir travailleur-publication.ts). Un seul
// travailleur pour les cinq tables, arrêté peu après la dernière. `null` quand il n'y a pas de
// travailleur ou qu'il échoue : l'appelant fait alors le texte lui-même, depuis la mémoire.
import { NOM_BASE, VERSION_BASE } from '../donnees/connexion';
import type { DemandeTexteTable, ReponseTexteTable } from './travailleur-publication';

const DELAI_REPOS_MS = 1_000;
const DELAI_MAX_MS = 60_000;

let travailleur: Worker | null = null;
let numero = 0;
const attentes = new Map<number, (texte: string | null) => void>();
let repos: ReturnType<typeof setTimeout> | undefined;

function arreter(): void {
  travailleur?.terminate();
  travailleur = null;
  for (const a of [...attentes.values()]) a(null);
  attentes.clear();
}

function demarrer(): Worker | null {
  if (travailleur) return travailleur;
  if (typeof Worker !== 'function') return null;
  try {
    travailleur = new Worker(new URL('./travailleur-publication.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  travailleur.onmessage = (e: MessageEvent<ReponseTexteTable>) => {
    const r = e.data;
    const a = attentes.get(r.numero);
    attentes.delete(r.numero);
    a?.('texte' in r ? r.texte : null);
  };
  travailleur.onerror = (e) => {
    e.preventDefault();
    arreter();
  };
  travailleur.onmessageerror = () => arreter();
  return travailleur;
}

/** Texte JSON des fiches hors formation de la table, lu dans la base par le travailleur ; null sans lui. */
export function texte_table_par_travailleur(table: string): Promise<string | null> {
  const t = demarrer();
  if (!t) return Promise.resolve(null);
  clearTimeout(repos);
  return new Promise((ok) => {
    const n = ++numero;
    const garde = setTimeout(() => {
      attentes.delete(n);
      ok(null);
    }, DELAI_MAX_MS);
    attentes.set(n, (texte) => {
      clearTimeout(garde);
      if (attentes.size === 0) repos = setTimeout(arreter, DELAI_REPOS_MS);
      ok(texte);
    });
    const demande: DemandeTexteTable = { numero: n, base: NOM_BASE, version: VERSION_BASE, table };
    t.postMessage(demande);
  });
}
