// Copie durable tenue par l'hôte (SQLite) : chaque transaction d'écriture de la base locale y part
// d'abord, en un seul lot, et n'est validée dans IndexedDB qu'une fois la copie sur le disque.
//
// Règle d'ordre (aucune écriture annoncée ne se perd) :
//   0. l'écriture tient le verrou de l'origine (copie-lot.ts), et la page a remis sa base et la copie
//      d'accord avant sa première écriture (copie-demarrage.ts) ;
//   1. la transaction IndexedDB fait ses lectures et ses écritures (rien n'est encore validé) ;
//   2. ses écritures, relevées au passage, partent à l'hôte en un lot, appliqué dans une seule
//      transaction SQLite (WAL, synchronous=FULL) — la transaction IndexedDB est tenue ouverte
//      pendant l'appel par de petites lectures ;
//   3. la copie validée, la transaction IndexedDB (durabilité stricte) porte la nouvelle génération
//      et se valide ; alors seulement l'écriture est annoncée.
// Un refus de l'hôte (disque plein, en lecture seule) annule la transaction IndexedDB : rien n'est
// écrit, l'erreur remonte. Une coupure entre 2 et 3 laisse la copie en avance d'un lot : le
// démarrage suivant la reprend. Chaque lot porte la génération dont il part ; un lot qui ne suit
// pas la copie est refusé, la base et la copie sont remises d'accord (la même décision qu'au
// démarrage), puis l'écriture est refaite une fois.
//
// Usage : transaction_ecriture(portee, travail) pour toute écriture (base.ts, journal.ts) ;
// attendre_dans(tx, promesse) pour attendre autre chose qu'une requête dans une transaction.

import { erreur_base, ouvrir_base } from './connexion';
import { lire_cle, stockageLocal } from './stockage';
import {
  CLE_GENERATION,
  CLE_IDENTITE,
  CLE_IDENTITE_LOCALE,
  CLES,
  ERREUR_DISCONTINUE,
  cle_de_copie,
  cle_texte,
  copie_active,
  envoyer_lot,
  fixer_copie,
  generation_de,
  identite_copie,
  reconstruire_copie,
  sous_verrou,
  type Lot,
  type Operation,
} from './copie-lot';
import { reaccorder_verrou_tenu, reconcilier_copie } from './copie-demarrage';
import type { IDBPTransaction } from 'idb';

export {
  CLE_GENERATION,
  CLE_IDENTITE,
  CLE_IDENTITE_LOCALE,
  ERREUR_DISCONTINUE,
  cle_de_copie,
  copie_active,
  fixer_copie,
  identite_copie,
  reconstruire_copie,
  type Lot,
  type Operation,
} from './copie-lot';

type TransactionEcriture = IDBPTransaction<unknown, string[], 'readwrite'>;

// ——— Relevé des écritures d'une transaction ———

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

/** Annulée sans bruit si elle est déjà finie. */
function abandonner(tx: { abort(): void }): void {
  try {
    tx.abort();
  } catch {
    // déjà validée ou abandonnée
  }
}

/** L'hôte a pris un lot que la base n'a pas gardé : la copie est refaite depuis la base. */
async function reconstruire_en_session(): Promise<void> {
  const db = await ouvrir_base();
  const [g, id] = (await Promise.all([db.get('meta', CLE_GENERATION), db.get('meta', CLE_IDENTITE)])) as { valeur?: unknown }[];
  const moi = (typeof id?.valeur === 'string' && id.valeur) || identite_copie() || lire_cle(stockageLocal(), CLE_IDENTITE_LOCALE);
  if (moi) await reconstruire_copie(moi, generation_de(g));
}

class CopieEnRetard extends Error {}

/**
 * Transaction d'écriture (durabilité stricte) sur `portee` : `travail` y fait ses requêtes ; avec
 * la copie active, le lot part à l'hôte avant la validation (règle d'ordre ci-dessus). La page a
 * remis sa base et la copie d'accord avant sa première écriture, et toute écriture tient le verrou
 * de l'origine. Une copie qui ne suit plus est remise d'accord (copie-demarrage.ts), puis
 * l'écriture est refaite une fois. Rejette une ErreurBase ('ecriture') ; rien n'est validé alors.
 */
export async function transaction_ecriture<T>(portee: readonly string[], travail: (tx: TransactionEcriture) => Promise<T>): Promise<T> {
  if (!copie_active()) return une_transaction(portee, travail, false);
  await reconcilier_copie(() => undefined);
  return sous_verrou(async () => {
    try {
      return await une_transaction(portee, travail, copie_active());
    } catch (e) {
      if (!(e instanceof CopieEnRetard)) throw e;
      try {
        await reaccorder_verrou_tenu();
      } catch (r) {
        throw erreur_base('ecriture', r);
      }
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
    if (copier && operations.length > 0) {
      // Identité fixée par la remise d'accord de cette page ; sans elle, rien ne s'écrit sans la copie.
      const moi = identite_copie();
      if (moi === null) throw new CopieEnRetard('Copie de sécurité sans identité');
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
