// Copie durable tenue par l'hôte (SQLite) : chaque transaction d'écriture de la base locale y part
// d'abord, en un seul lot, et n'est validée dans IndexedDB qu'une fois la copie sur le disque.
//
// Règle d'ordre (aucune écriture annoncée ne se perd) :
//   1. la transaction IndexedDB fait ses lectures et ses écritures (rien n'est encore validé) ;
//   2. ses écritures, relevées au passage, partent à l'hôte en un lot, appliqué dans une seule
//      transaction SQLite (WAL, synchronous=FULL) — la transaction IndexedDB est tenue ouverte
//      pendant l'appel par de petites lectures ;
//   3. la copie validée, la transaction IndexedDB (durabilité stricte) porte la nouvelle génération
//      et se valide ; alors seulement l'écriture est annoncée.
// Un refus de l'hôte (disque plein, en lecture seule) annule la transaction IndexedDB : rien n'est
// écrit, l'erreur remonte. Une coupure entre 2 et 3 laisse la copie en avance d'un lot : le
// démarrage suivant la reprend (copie-demarrage.ts). Chaque lot porte la génération dont il part ;
// un lot qui ne suit pas la copie est refusé, et la copie est reconstruite depuis la base.
//
// Usage : transaction_ecriture(portee, travail) pour toute écriture (base.ts, journal.ts) ;
// copie_active(), lot_reconstruction(…), les clés de génération et d'identité pour le démarrage.

import { invoquerHote, hotePresent } from '../hote/hote';
import { erreur_base, ouvrir_base, structure_base } from './connexion';
import { lire_cle, stockageLocal } from './stockage';
import type { IDBPTransaction } from 'idb';

/** Génération de la base locale (nombre de lots validés), dans `meta`, jamais copiée. */
export const CLE_GENERATION = 'copie_generation';
/** Identité du magasin de la page (UUID), dans `meta` et dans le stockage local de l'origine. */
export const CLE_IDENTITE = 'copie_identite';
export const CLE_IDENTITE_LOCALE = 'kaldra-copie-identite-v1';
/** Début du texte d'erreur de l'hôte pour un lot qui ne suit pas la copie. */
export const ERREUR_DISCONTINUE = 'Copie de sécurité à reconstruire';

/** Une écriture relevée : ranger (table, clé, JSON), supprimer (table, clé), vider (table). */
export type Operation = ['m', string, string, string] | ['s', string, string] | ['v', string];

export interface Lot {
  de: number;
  a: number;
  identite: string;
  operations: Operation[];
  reconstruction?: 'debut' | 'suite' | 'fin';
}

type TransactionEcriture = IDBPTransaction<unknown, string[], 'readwrite'>;

const CLES: ReadonlyMap<string, string> = new Map(structure_base().map((t) => [t.nom, t.cle]));

/** Clés de `meta` propres à la copie : ni relevées, ni copiées. */
export function cle_de_copie(table: string, cle: unknown): boolean {
  return table === 'meta' && (cle === CLE_GENERATION || cle === CLE_IDENTITE);
}

// ——— État de la copie pour cette page ———

let identite: string | null = null;
/** Copie désactivée pour la session (hôte sans copie, ou sans dossier de données). */
let desactivee = false;
let preparation: Promise<void> | null = null;
let preparer: (() => Promise<void>) | null = null;

/** Vrai quand les écritures passent par la copie de l'hôte (page du propriétaire avec son hôte). */
export function copie_active(): boolean {
  return hotePresent() && !desactivee;
}

/** Le démarrage (copie-demarrage.ts) fixe l'identité du magasin, ou désactive la copie. */
export function fixer_copie(id: string | null): void {
  identite = id;
  desactivee = id === null;
}

export function identite_copie(): string | null {
  return identite;
}

/** Le démarrage se déclare ; toute écriture l'attend (jamais d'écriture avant la réconciliation). */
export function declarer_preparation(p: () => Promise<void>): void {
  preparer = p;
}

export function marquer_preparation(p: Promise<void>): void {
  preparation = p;
}

async function copie_prete(): Promise<void> {
  if (!preparation && preparer) preparation = preparer();
  if (preparation) await preparation.catch(() => undefined);
}

// ——— Une écriture à la fois (les lots partent dans l'ordre des validations) ———

let file: Promise<unknown> = Promise.resolve();

export function en_file<T>(travail: () => Promise<T>): Promise<T> {
  const suite = file.then(travail, travail);
  file = suite.catch(() => undefined);
  return suite;
}

// ——— Relevé des écritures d'une transaction ———

function cle_texte(cle: unknown): string {
  return typeof cle === 'string' ? cle : JSON.stringify(cle);
}

/** Enveloppe un magasin : put/add/delete/clear sont relevés dans `operations`. */
function magasin_suivi<M extends object>(magasin: M, table: string, operations: Operation[]): M {
  const chemin = CLES.get(table) ?? 'id';
  return new Proxy(magasin, {
    get(cible, nom) {
      const valeur: unknown = Reflect.get(cible, nom, cible);
      if (typeof valeur !== 'function') return valeur;
      const fonction = valeur as (...args: unknown[]) => unknown;
      if (nom === 'put' || nom === 'add') {
        return (enregistrement: unknown, ...reste: unknown[]) => {
          const resultat = fonction.call(cible, enregistrement, ...reste);
          const cle = (enregistrement as Record<string, unknown> | null)?.[chemin];
          if (!cle_de_copie(table, cle)) operations.push(['m', table, cle_texte(cle), JSON.stringify(enregistrement)]);
          return resultat;
        };
      }
      if (nom === 'delete') {
        return (cle: unknown) => {
          const resultat = fonction.call(cible, cle);
          operations.push(['s', table, cle_texte(cle)]);
          return resultat;
        };
      }
      if (nom === 'clear') {
        return () => {
          const resultat = fonction.call(cible);
          operations.push(['v', table]);
          return resultat;
        };
      }
      return fonction.bind(cible);
    },
  });
}

function transaction_suivie(tx: TransactionEcriture, operations: Operation[]): TransactionEcriture {
  return new Proxy(tx, {
    get(cible, nom) {
      if (nom === 'objectStore') {
        return (table: string) => magasin_suivi(cible.objectStore(table), table, operations);
      }
      if (nom === 'store') {
        const table = String(cible.objectStoreNames[0]);
        return magasin_suivi(cible.objectStore(table), table, operations);
      }
      const valeur: unknown = Reflect.get(cible, nom, cible);
      return typeof valeur === 'function' ? (valeur as (...a: unknown[]) => unknown).bind(cible) : valeur;
    },
  });
}

/**
 * Attend `promesse` sans laisser la transaction se valider d'elle-même (elle se valide dès
 * qu'aucune requête n'est en cours) : de petites lectures successives la tiennent ouverte.
 */
export async function attendre_dans(tx: IDBPTransaction<unknown, string[], 'readwrite'>, promesse: Promise<unknown>): Promise<void> {
  let fini = false;
  let erreur: unknown = null;
  promesse.then(
    () => {
      fini = true;
    },
    (e: unknown) => {
      erreur = e ?? new Error('Attente interrompue.');
      fini = true;
    },
  );
  const meta = tx.objectStore('meta');
  while (!fini) await meta.get(CLE_GENERATION);
  if (erreur !== null) throw erreur;
}

function generation_de(entree: unknown): number {
  const v = (entree as { valeur?: unknown } | undefined)?.valeur;
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : 0;
}

export async function envoyer_lot(lot: Lot): Promise<void> {
  await invoquerHote('copie_appliquer', { lot });
}

/** Annulée sans bruit si elle est déjà finie. */
function abandonner(tx: { abort(): void }): void {
  try {
    tx.abort();
  } catch {
    // déjà validée ou abandonnée
  }
}

// ——— Reconstruction de la copie depuis la base ———

const LOT_ENVOI = 2000;

/**
 * Refait toute la copie depuis la base (une lecture cohérente de toutes les tables), par lots
 * d'une transaction SQLite chacun ; la copie n'est dite complète qu'au dernier, à la génération de
 * la base (la base n'est pas réécrite).
 */
export async function reconstruire_copie(moi: string, generationPage: number): Promise<void> {
  const db = await ouvrir_base();
  const noms = [...CLES.keys()];
  const tx = db.transaction(noms, 'readonly');
  const contenus = await Promise.all(noms.map((t) => tx.objectStore(t).getAll()));
  const operations: Operation[] = [];
  noms.forEach((table, i) => {
    const chemin = CLES.get(table) ?? 'id';
    for (const v of contenus[i]) {
      const cle = (v as Record<string, unknown>)[chemin];
      if (!cle_de_copie(table, cle)) operations.push(['m', table, cle_texte(cle), JSON.stringify(v)]);
    }
  });
  // `de` : -1, la reconstruction ne suit aucune génération de la copie.
  const lot = (ops: Operation[], reconstruction: Lot['reconstruction']): Lot => ({ de: -1, a: generationPage, identite: moi, operations: ops, reconstruction });
  for (let i = 0; i < Math.max(1, operations.length); i += LOT_ENVOI) {
    await envoyer_lot(lot(operations.slice(i, i + LOT_ENVOI), i === 0 ? 'debut' : 'suite'));
  }
  await envoyer_lot(lot([], 'fin'));
}

/** La copie ne suit plus (fichier effacé, lot refusé, base qui n'a pas gardé un lot) : refaite. */
async function reconstruire_en_session(): Promise<void> {
  const db = await ouvrir_base();
  const [g, id] = (await Promise.all([db.get('meta', CLE_GENERATION), db.get('meta', CLE_IDENTITE)])) as { valeur?: unknown }[];
  const moi = (typeof id?.valeur === 'string' && id.valeur) || identite || lire_cle(stockageLocal(), CLE_IDENTITE_LOCALE);
  if (moi) await reconstruire_copie(moi, generation_de(g));
}

class CopieEnRetard extends Error {}

/**
 * Transaction d'écriture (durabilité stricte) sur `portee` : `travail` y fait ses requêtes ; avec
 * la copie active, le lot part à l'hôte avant la validation (règle d'ordre ci-dessus). Une copie
 * qui ne suit plus est reconstruite depuis la base, puis l'écriture est refaite une fois.
 * Rejette une ErreurBase ('ecriture') ; rien n'est validé alors.
 */
export async function transaction_ecriture<T>(portee: readonly string[], travail: (tx: TransactionEcriture) => Promise<T>): Promise<T> {
  if (!copie_active()) return une_transaction(portee, travail, false);
  await copie_prete();
  return en_file(async () => {
    try {
      return await une_transaction(portee, travail, copie_active());
    } catch (e) {
      if (!(e instanceof CopieEnRetard)) throw e;
      await reconstruire_en_session();
      return une_transaction(portee, travail, copie_active());
    }
  });
}

async function une_transaction<T>(portee: readonly string[], travail: (tx: TransactionEcriture) => Promise<T>, copier: boolean): Promise<T> {
  const tables = copier ? [...new Set([...portee, 'meta'])] : [...portee];
  const db = await ouvrir_base();
  const tx = db.transaction(tables, 'readwrite', { durability: 'strict' }) as TransactionEcriture;
  tx.done.catch(() => undefined);
  const operations: Operation[] = [];
  let lotValide = false;
  try {
    const resultat = await travail(copier ? transaction_suivie(tx, operations) : tx);
    // Identité fixée au démarrage de cette page ; à défaut (un autre point d'entrée sur la même
    // page), celle que le démarrage a rangée dans le stockage local de l'origine.
    const moi = identite ?? lire_cle(stockageLocal(), CLE_IDENTITE_LOCALE);
    if (copier && operations.length > 0 && moi !== null) {
      const meta = tx.objectStore('meta');
      const de = generation_de(await meta.get(CLE_GENERATION));
      const lot: Lot = { de, a: de + 1, identite: moi, operations };
      try {
        await attendre_dans(tx, envoyer_lot(lot));
        lotValide = true;
      } catch (e) {
        const texte = e instanceof Error ? e.message : String(e);
        if (texte.startsWith(ERREUR_DISCONTINUE)) throw new CopieEnRetard(texte, { cause: e });
        if (texte.startsWith('Commande inconnue')) {
          // Hôte sans copie : les écritures continuent, sans elle.
          fixer_copie(null);
        } else {
          throw e;
        }
      }
      await meta.put({ cle: CLE_GENERATION, valeur: de + 1 });
    }
    await tx.done;
    return resultat;
  } catch (e) {
    abandonner(tx);
    // La copie a pris un lot que la base n'a pas gardé (disque de la base plein…) : elle est refaite
    // depuis la base avant que l'échec ne soit dit, pour qu'une relance ne fasse pas revenir une
    // écriture annoncée manquée (au pire, une coupure d'ici là la fait revenir).
    if (lotValide) await reconstruire_en_session().catch(() => undefined);
    if (e instanceof CopieEnRetard) throw e;
    throw erreur_base('ecriture', e);
  }
}
