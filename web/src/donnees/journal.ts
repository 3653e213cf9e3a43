// Journal d'audit chaîné par SHA-256 : chaque entrée porte l'empreinte de la précédente et la sienne.
// Les ajouts se font toujours dans une transaction en écriture sur `journal` (et `meta`, pour la
// séquence) : la base sérialise ces transactions, donc deux entrées ne s'accrochent jamais à la même tête.

import type { IDBPTransaction } from 'idb';
import { sha256 } from '@noble/hashes/sha2';
import { ouvrir_base, erreur_base } from './connexion';
import { nouvel_uuid, octets_vers_hex } from './hex';
import { transaction_ecriture } from './copie';
import { rang, tete_du_journal } from './journal-tete';

export const EMPREINTE_ORIGINE = '0'.repeat(64);
export const NOMBRE_ENTREES_RECENTES = 80;
/** Compteur des ajouts, dans `meta` : départage deux entrées de la même milliseconde. */
export const CLE_SEQUENCE_JOURNAL = 'journal_sequence';

export interface EntreeJournal {
  id: string;
  horodatage: string;
  utilisateur: string;
  action: string;
  cible: string;
  details: string;
  hash_precedent: string;
  hash_courant: string;
  /** Rang d'ajout ; seul l'ordre compte, hors empreinte. */
  sequence: number;
}

export interface ResultatVerification {
  intact: boolean;
  total: number;
  anomalieIndex?: number;
}

/** Transaction en écriture dont la portée contient au moins `journal` et `meta`. */
export type TransactionJournal = IDBPTransaction<unknown, string[], 'readwrite'>;

function subtle_disponible(): SubtleCrypto | null {
  const subtle = globalThis.crypto?.subtle;
  return subtle && typeof subtle.digest === 'function' ? subtle : null;
}

/** SHA-256 de l'UTF-8 du texte, 64 chiffres hexadécimaux minuscules. */
export async function empreinte_sha256(texte: string): Promise<string> {
  const octets = new TextEncoder().encode(texte);
  const subtle = subtle_disponible();
  // Pages des collaborateurs (HTTP simple) : pas de crypto.subtle, même calcul en JavaScript.
  if (!subtle) return octets_vers_hex(sha256(octets));
  return octets_vers_hex(await subtle.digest('SHA-256', octets));
}

/** Texte haché : les six champs dans l'ordre, convertis en texte, joints par "|". */
export function texte_empreinte(
  e: Pick<EntreeJournal, 'hash_precedent' | 'horodatage' | 'utilisateur' | 'action' | 'cible' | 'details'>,
): string {
  return [e.hash_precedent, e.horodatage, e.utilisateur, e.action, e.cible, e.details].map((v) => String(v)).join('|');
}

/**
 * SHA-256 calculé au milieu d'une transaction : en JavaScript (même calcul audité que sur les pages
 * des collaborateurs), d'un seul tenant. Une transaction IndexedDB se valide d'elle-même dès
 * qu'aucune requête n'est en cours ; attendre crypto.subtle obligeait à la garder ouverte par de
 * petites lectures à chaque entrée, ce qui coûtait des secondes sur un import de 10 000 lignes.
 */
function empreinte_dans_transaction(texte: string): string {
  return octets_vers_hex(sha256(new TextEncoder().encode(texte)));
}

/**
 * Entrées lues par l'index `horodatage` (ordre croissant) : à horodatage égal, l'index range par
 * identifiant aléatoire ; on rétablit l'ordre d'ajout par la séquence, sans toucher au reste.
 */
export function ordonner_entrees<T extends { horodatage: unknown }>(entrees: readonly T[]): T[] {
  const resultat: T[] = [];
  let groupe: T[] = [];
  const vider = () => {
    if (groupe.length > 1) groupe.sort((a, b) => rang(a) - rang(b));
    resultat.push(...groupe);
    groupe = [];
  };
  for (const e of entrees) {
    if (groupe.length > 0 && groupe[0].horodatage !== e.horodatage) vider();
    groupe.push(e);
  }
  vider();
  return resultat;
}

/** Tête de chaîne : la dernière entrée dans l'ordre du journal (toute transaction qui voit `journal`). */
export async function lire_tete(tx: IDBPTransaction<unknown, string[], IDBTransactionMode>): Promise<EntreeJournal | undefined> {
  return (await tete_du_journal(tx)) as EntreeJournal | undefined;
}

/** Ce qu'il faut lire avant d'ajouter : la tête de chaîne et le compteur d'ajouts. */
export interface PreparationJournal {
  tete: EntreeJournal | undefined;
  sequence: number;
}

/**
 * Lit la tête et le compteur (en parallèle). L'appelant peut la lancer en même temps que ses
 * propres lectures pour gagner des allers-retours ; elle ne vaut que dans cette transaction.
 */
export async function preparer_journal(tx: TransactionJournal): Promise<PreparationJournal> {
  const [tete, compteur] = await Promise.all([
    lire_tete(tx),
    tx.objectStore('meta').get(CLE_SEQUENCE_JOURNAL) as Promise<{ valeur?: unknown } | undefined>,
  ]);
  return { tete, sequence: Math.max(rang({ sequence: compteur?.valeur }), rang(tete)) + 1 };
}

/**
 * Ajoute une entrée dans la transaction de l'appelant (écriture ou suppression de fiches,
 * chargements en bloc) : l'entrée et le changement sont gardés ensemble ou pas du tout.
 * `horodatage` permet à l'appelant d'utiliser le même instant pour toute son opération ; il doit
 * alors l'avoir pris la transaction déjà en marche. Sans lui, l'instant est pris après la lecture de
 * la tête, jamais à l'appel : une transaction qui attend son tour ne doit pas dater d'avant la tête
 * écrite pendant son attente (elle serait rangée avant elle et la chaîne paraîtrait rompue).
 * Deux ajouts dans la même transaction s'attendent l'un l'autre (sinon ils liraient la même tête).
 */
export async function journaliser_dans(
  tx: TransactionJournal,
  utilisateur: unknown,
  action: unknown,
  cible: unknown,
  details: unknown,
  horodatage?: string,
  preparation?: Promise<PreparationJournal>,
): Promise<EntreeJournal> {
  const { tete, sequence } = await (preparation ?? preparer_journal(tx));
  const entree: EntreeJournal = {
    id: nouvel_uuid(),
    horodatage: horodatage ?? new Date().toISOString(),
    utilisateur: String(utilisateur),
    action: String(action),
    cible: String(cible),
    details: String(details),
    hash_precedent: tete ? String(tete.hash_courant) : EMPREINTE_ORIGINE,
    hash_courant: '',
    sequence,
  };
  entree.hash_courant = empreinte_dans_transaction(texte_empreinte(entree));
  // add et non put : une entrée existante n'est jamais remplacée.
  const ajout = tx.objectStore('journal').add(entree);
  const compteur = tx.objectStore('meta').put({ cle: CLE_SEQUENCE_JOURNAL, valeur: sequence });
  await Promise.all([ajout, compteur]);
  return entree;
}

/** Une entrée à ajouter : qui, quoi, sur quoi, détails. */
export interface EntreeAAjouter {
  utilisateur: unknown;
  action: unknown;
  cible: unknown;
  details: unknown;
}

/**
 * Comme `journaliser_dans` pour plusieurs entrées à la suite (import de milliers de lignes) :
 * chacune enchaînée à la précédente, toutes ajoutées d'un coup, le compteur écrit une fois à la
 * fin. Rend la dernière entrée (la tête), ou undefined sans entrée.
 */
export async function journaliser_lot_dans(
  tx: TransactionJournal,
  entrees: readonly EntreeAAjouter[],
  horodatage?: string,
  preparation?: Promise<PreparationJournal>,
): Promise<EntreeJournal | undefined> {
  if (entrees.length === 0) return undefined;
  let { tete, sequence } = await (preparation ?? preparer_journal(tx));
  const ajouts: Promise<unknown>[] = [];
  const journal = tx.objectStore('journal');
  for (const e of entrees) {
    const entree: EntreeJournal = {
      id: nouvel_uuid(),
      horodatage: horodatage ?? new Date().toISOString(),
      utilisateur: String(e.utilisateur),
      action: String(e.action),
      cible: String(e.cible),
      details: String(e.details),
      hash_precedent: tete ? String(tete.hash_courant) : EMPREINTE_ORIGINE,
      hash_courant: '',
      sequence,
    };
    entree.hash_courant = empreinte_dans_transaction(texte_empreinte(entree));
    // add et non put : une entrée existante n'est jamais remplacée.
    const ajout = journal.add(entree);
    ajout.catch(() => undefined);
    ajouts.push(ajout);
    tete = entree;
    sequence++;
  }
  ajouts.push(tx.objectStore('meta').put({ cle: CLE_SEQUENCE_JOURNAL, valeur: sequence - 1 }));
  await Promise.all(ajouts);
  return tete;
}

/** Abandonne une transaction qui a échoué (sans effet si elle est déjà terminée). */
export function abandonner(tx: { abort(): void }): void {
  try {
    tx.abort();
  } catch {
    // déjà validée ou déjà abandonnée
  }
}

/** Ajout isolé (paramètres, équipe, partage…) : l'action a déjà eu lieu, un échec laisse le journal intact. */
export async function journaliser(utilisateur: unknown, action: unknown, cible: unknown, details: unknown): Promise<EntreeJournal> {
  return transaction_ecriture(['journal', 'meta'], (tx) => journaliser_dans(tx, utilisateur, action, cible, details));
}

/** Relit toute la chaîne ; s'arrête à la première entrée fautive, ne modifie rien. */
export async function verifier_journal(): Promise<ResultatVerification> {
  const db = await ouvrir_base();
  let entrees: EntreeJournal[];
  try {
    entrees = ordonner_entrees((await db.getAllFromIndex('journal', 'horodatage')) as EntreeJournal[]);
  } catch (e) {
    throw erreur_base('lecture', e);
  }
  const total = entrees.length;
  let attendu = EMPREINTE_ORIGINE;
  for (let i = 0; i < total; i++) {
    const e = entrees[i];
    if (e.hash_precedent !== attendu) return { intact: false, total, anomalieIndex: i };
    if ((await empreinte_sha256(texte_empreinte(e))) !== e.hash_courant) {
      return { intact: false, total, anomalieIndex: i };
    }
    attendu = e.hash_courant;
  }
  return { intact: true, total };
}

/** Les `limite` entrées les plus récentes, la plus récente d'abord (écran du journal). */
export async function lire_journal_recent(limite: number = NOMBRE_ENTREES_RECENTES): Promise<EntreeJournal[]> {
  const db = await ouvrir_base();
  try {
    const tx = db.transaction('journal', 'readonly');
    const lues: EntreeJournal[] = [];
    let curseur = await tx.store.index('horodatage').openCursor(null, 'prev');
    while (curseur) {
      const e = curseur.value as EntreeJournal;
      // On lit un peu au-delà de la limite tant que l'horodatage ne change pas, pour départager les égalités.
      if (lues.length >= limite && e.horodatage !== lues[lues.length - 1].horodatage) break;
      lues.push(e);
      curseur = await curseur.continue();
    }
    await tx.done;
    return ordonner_entrees(lues.reverse()).reverse().slice(0, Math.max(0, limite));
  } catch (e) {
    throw erreur_base('lecture', e);
  }
}
