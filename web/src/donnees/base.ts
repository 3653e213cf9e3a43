// Base locale : écriture et suppression des fiches, pierres tombales, accès direct aux tables.
// Toute écriture de fiche tient en une transaction sur la table du module, `journal` et `meta` :
// fiche, pierres tombales et entrée du journal sont gardées ensemble ou pas du tout.
//
// Usage :
//   ecrire_fiche(table, valeurs, identifiant, formation?)   → la fiche stockée
//   supprimer_fiches(table, ids, identifiant)                → nombre d'ids donnés
//   lire_tombstones() / fusionner_tombstones(liste) / appliquer_tombstones(liste, identifiant)
//   lire_table(table), lire_par_cle(table, cle), compter_table(table)
//   mettre_tels_quels(table, objet | objets), supprimer_par_cles(table, cles), vider_table(table)
//   ecrire_en_bloc(tables, async (tx) => …)  : plusieurs écritures + journaliser_dans(tx, …), tout ou rien
// Les échecs arrivent en rejets ErreurBase (code 'table_inconnue', 'table_protegee', 'ouverture',
// 'ecriture', 'lecture'), la cause d'origine dans `cause` ; chaque écran les formule à sa façon.

import type { Fiche } from './types-catalogue';
import {
  ErreurBase,
  erreur_base,
  est_table_base,
  est_table_module,
  ouvrir_base,
  TABLES_MODULES,
  type Base,
} from './connexion';
import { journaliser_dans, preparer_journal, type TransactionJournal } from './journal';
import { nouvel_uuid } from './hex';
import { transaction_ecriture } from './copie';

export {
  ErreurBase,
  NOM_BASE,
  VERSION_BASE,
  TABLES_MODULES,
  est_table_base,
  est_table_module,
  fermer_base,
  index_table_module,
  ouvrir_base,
} from './connexion';

/** Transaction d'`ecrire_en_bloc` : ses magasins, et `journaliser_dans` pour l'entrée du journal. */
export type TransactionEnBloc = TransactionJournal;

export const CLE_TOMBSTONES = 'tombstones_sync';
export const MAX_TOMBSTONES = 2000;

/** Une fiche supprimée, gardée pour la synchronisation. */
export interface Tombstone {
  table: string;
  id: string;
  deleted_at: string;
  deleted_by: string;
}

/** Entrée des tables clé-valeur `parametres` et `meta`. */
export interface EntreeCleValeur<V = unknown> {
  cle: string;
  valeur: V;
}

function table_module(table: unknown): string {
  if (!est_table_module(table)) {
    throw new ErreurBase('table_inconnue', `Table inconnue : « ${String(table)} ».`);
  }
  return table;
}

function table_connue(table: unknown): string {
  if (!est_table_base(table)) {
    throw new ErreurBase('table_inconnue', `Table inconnue : « ${String(table)} ».`);
  }
  return table;
}

/** Le journal ne s'écrit que par ses propres ajouts : aucune écriture directe, aucune suppression. */
function table_modifiable(table: unknown): string {
  const nom = table_connue(table);
  if (nom === 'journal') {
    throw new ErreurBase('table_protegee', 'Le journal d’audit ne se modifie pas directement.');
  }
  return nom;
}

/** Identité ou opération : le texte donné, sinon un UUID neuf (une valeur vide compte comme absente). */
function texte_ou_uuid(valeur: unknown): string {
  return valeur === undefined || valeur === null || valeur === '' ? nouvel_uuid() : String(valeur);
}

function version_de(fiche: Fiche | undefined): number {
  const v = Number(fiche?.version_enregistrement);
  return Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

function cle_tombstone(e: { table?: unknown; id?: unknown }): string {
  return `${String(e.table)}|${String(e.id)}`;
}

function liste_tombstones(valeur: unknown): Tombstone[] {
  return Array.isArray(valeur) ? (valeur as Tombstone[]) : [];
}

/**
 * Fusion sans doublon : une entrée déjà connue (même table et id) est remplacée à sa place,
 * une nouvelle va à la fin ; on garde les MAX_TOMBSTONES dernières.
 */
export function fusionner_liste_tombstones(stockee: unknown, entrees: readonly unknown[]): Tombstone[] {
  const liste = [...liste_tombstones(stockee)];
  const positions = new Map<string, number>();
  liste.forEach((e, i) => positions.set(cle_tombstone(e ?? {}), i));
  for (const e of entrees) {
    // Une entrée qui n'est pas un objet ferait tomber tous les lecteurs de la liste.
    if (!e || typeof e !== 'object') continue;
    const t = e as Tombstone;
    const cle = cle_tombstone(t);
    const position = positions.get(cle);
    if (position === undefined) {
      positions.set(cle, liste.length);
      liste.push(t);
    } else {
      liste[position] = t;
    }
  }
  return liste.length > MAX_TOMBSTONES ? liste.slice(liste.length - MAX_TOMBSTONES) : liste;
}

async function lire_tombstones_dans(tx: TransactionJournal): Promise<Tombstone[]> {
  const entree = (await tx.objectStore('meta').get(CLE_TOMBSTONES)) as EntreeCleValeur | undefined;
  return liste_tombstones(entree?.valeur);
}

async function ecrire_tombstones_dans(tx: TransactionJournal, liste: Tombstone[]): Promise<void> {
  await tx.objectStore('meta').put({ cle: CLE_TOMBSTONES, valeur: liste });
}

/**
 * Lance une requête par élément sans attendre chacune. Si une requête échoue dès son envoi
 * (clé absente, valeur non clonable), celles déjà lancées seront rejetées par l'abandon :
 * leurs rejets sont pris en charge ici.
 */
function en_lot<T, R>(elements: readonly T[], demande: (e: T) => Promise<R>): Promise<R[]> {
  const promesses: Promise<R>[] = [];
  try {
    for (const e of elements) {
      const p = demande(e);
      p.catch(() => undefined);
      promesses.push(p);
    }
  } catch (e) {
    return Promise.reject(e);
  }
  return Promise.all(promesses);
}

/**
 * Transaction en écriture sur `tables` plus `journal` et `meta`, validée quand `travail` se termine,
 * annulée entièrement s'il échoue. `travail` ne doit attendre que des requêtes de cette transaction
 * (et `journaliser_dans`) : toute autre attente la laisserait se valider en route.
 */
export async function ecrire_en_bloc<T>(tables: readonly string[], travail: (tx: TransactionJournal) => Promise<T>): Promise<T> {
  const portee = [...new Set([...tables.map(table_connue), 'journal', 'meta'])];
  try {
    return await transaction_ecriture(portee, travail);
  } finally {
    ecrituresFinies++;
  }
}

let ecrituresFinies = 0;

/**
 * Grandit à la fin de chaque écriture faite ici (validée ou non) : fiches, comptes, paramètres,
 * méta, pierres tombales (seul l'ajout isolé au journal passe ailleurs). Qui a lu des réglages
 * quand ce nombre valait n n'a rien à relire tant qu'il vaut encore n.
 */
export function compteur_ecritures(): number {
  return ecrituresFinies;
}

/**
 * Modification refusée : la fiche stockée n'est plus la version sur laquelle la saisie est partie
 * (`stockee` : sa version actuelle, ou null quand elle a été supprimée entre-temps).
 */
export class ErreurVersion extends ErreurBase {
  constructor(
    public readonly attendue: number,
    public readonly stockee: number | null,
  ) {
    super(
      'ecriture',
      stockee === null
        ? `Fiche supprimée depuis la version ${attendue}.`
        : `Version ${stockee} enregistrée, version ${attendue} attendue.`,
    );
    this.name = 'ErreurVersion';
  }
}

/**
 * Écrit une fiche : création (version 1) ou nouvelle version de la fiche de même `id`.
 * Une opération rejouée (même `op_uuid` que la fiche stockée) rend la fiche stockée sans rien écrire.
 * Avec `versionAttendue` (modification d'une fiche ouverte à cette version), l'écriture est refusée
 * par une ErreurVersion quand la fiche stockée a changé de version ou n'existe plus : une saisie
 * partie d'une ancienne version n'écrase jamais la nouvelle, ni ne ressuscite une fiche supprimée.
 */
export async function ecrire_fiche(
  table: string,
  valeurs: Record<string, unknown>,
  identifiant: string,
  formation = false,
  versionAttendue?: number,
): Promise<Fiche> {
  const nom = table_module(table);
  const id = texte_ou_uuid(valeurs.id);
  const op_uuid = texte_ou_uuid(valeurs.op_uuid);
  return ecrire_en_bloc([nom], async (tx) => {
    const magasin = tx.objectStore(nom);
    // Lectures lancées ensemble : la fiche, la liste des pierres tombales, la tête du journal.
    const preparation = formation ? undefined : preparer_journal(tx);
    preparation?.catch(() => undefined);
    const [stockee, tombstones] = await Promise.all([
      magasin.get(id) as Promise<Fiche | undefined>,
      formation ? Promise.resolve([]) : lire_tombstones_dans(tx),
    ]);
    // L'instant est pris une fois la transaction en marche, pas à l'appel : une écriture qui a attendu
    // son tour ne doit pas dater d'avant la tête du journal écrite pendant son attente.
    const maintenant = new Date().toISOString();
    if (stockee && stockee.op_uuid !== undefined && String(stockee.op_uuid) === op_uuid) {
      await preparation;
      return stockee;
    }
    if (versionAttendue !== undefined) {
      // Une fiche sans version se lit comme la version 1, ainsi que le fait le formulaire.
      const actuelle = stockee ? Math.max(1, version_de(stockee)) : null;
      if (actuelle !== versionAttendue) throw new ErreurVersion(versionAttendue, actuelle);
    }
    const version = version_de(stockee) + 1;
    const cree_le = stockee?.cree_le ? stockee.cree_le : maintenant;
    const fiche: Fiche = {
      ...(stockee ?? {}),
      ...valeurs,
      id,
      op_uuid,
      version_enregistrement: version,
      cree_le,
      modifie_le: maintenant,
      est_formation: formation === true,
    };
    // Chaque fiche porte ses deux indicateurs ; une création sans précision n'est pas un exemple.
    if (fiche.est_exemple === undefined) fiche.est_exemple = false;
    const ecritures: Promise<unknown>[] = [magasin.put(fiche)];
    if (!formation) {
      const restantes = tombstones.filter((t) => !(t && t.table === nom && String(t.id) === id));
      if (restantes.length !== tombstones.length) ecritures.push(ecrire_tombstones_dans(tx, restantes));
      ecritures.push(
        journaliser_dans(tx, identifiant, stockee ? 'MODIFICATION' : 'CREATION', `${nom}:${id}`, `version=${version}`, maintenant, preparation),
      );
    }
    await Promise.all(ecritures);
    return fiche;
  });
}

/** Supprime des fiches, laisse une pierre tombale par identifiant donné (même inconnu) ; rend leur nombre. */
export async function supprimer_fiches(table: string, ids: readonly unknown[], identifiant: string): Promise<number> {
  if (!Array.isArray(ids) || ids.length === 0) return 0;
  const nom = table_module(table);
  const cles = ids.map((id) => String(id));
  return ecrire_en_bloc([nom], async (tx) => {
    const magasin = tx.objectStore(nom);
    const preparation = preparer_journal(tx);
    preparation.catch(() => undefined);
    const [, stockees] = await Promise.all([en_lot(cles, (cle) => magasin.delete(cle)), lire_tombstones_dans(tx)]);
    // Instant pris la transaction en marche (voir ecrire_fiche).
    const maintenant = new Date().toISOString();
    const entrees: Tombstone[] = cles.map((cle) => ({ table: nom, id: cle, deleted_at: maintenant, deleted_by: String(identifiant) }));
    await Promise.all([
      ecrire_tombstones_dans(tx, fusionner_liste_tombstones(stockees, entrees)),
      journaliser_dans(tx, identifiant, 'SUPPRESSION_GROUPEE', nom, `nb=${cles.length}`, maintenant, preparation),
    ]);
    return cles.length;
  });
}

/** La liste des pierres tombales, la plus ancienne d'abord (vide si absente ou illisible). */
export async function lire_tombstones(): Promise<Tombstone[]> {
  const entree = (await lire_par_cle('meta', CLE_TOMBSTONES)) as EntreeCleValeur | undefined;
  return liste_tombstones(entree?.valeur);
}

/** Fusionne des pierres tombales reçues dans la liste stockée (lecture et écriture dans une transaction). */
export async function fusionner_tombstones(entrees: readonly unknown[]): Promise<Tombstone[]> {
  try {
    return await transaction_ecriture(['meta'], async (tx) => {
      const magasin = tx.objectStore('meta');
      const entree = (await magasin.get(CLE_TOMBSTONES)) as EntreeCleValeur | undefined;
      const liste = fusionner_liste_tombstones(entree?.valeur, Array.isArray(entrees) ? entrees : []);
      await magasin.put({ cle: CLE_TOMBSTONES, valeur: liste });
      return liste;
    });
  } finally {
    ecrituresFinies++;
  }
}

/**
 * Applique les pierres tombales d'un paquet : chaque fiche locale nommée est supprimée, quelle que soit
 * sa version. Tout se fait en une transaction (suppressions, liste, journal) : pas de demi-application.
 */
export async function appliquer_tombstones(entrees: readonly unknown[], identifiant: string): Promise<number> {
  if (!Array.isArray(entrees) || entrees.length === 0) return 0;
  // Fiches visées, sans doublon : une même pierre tombale reçue deux fois ne compte qu'une fois.
  const visees = new Map<string, { table: string; cle: string }>();
  for (const e of entrees) {
    if (!e || typeof e !== 'object') continue;
    const { table, id } = e as { table?: unknown; id?: unknown };
    if (!est_table_module(table) || id === undefined || id === null || String(id) === '') continue;
    visees.set(cle_tombstone({ table, id }), { table, cle: String(id) });
  }
  return ecrire_en_bloc(TABLES_MODULES, async (tx) => {
    const liste = [...visees.values()];
    const presentes = await en_lot(liste, (v) => tx.objectStore(v.table).getKey(v.cle));
    const a_supprimer = liste.filter((_, i) => presentes[i] !== undefined);
    const [, stockees] = await Promise.all([
      en_lot(a_supprimer, (v) => tx.objectStore(v.table).delete(v.cle)),
      lire_tombstones_dans(tx),
    ]);
    const ecritures: Promise<unknown>[] = [ecrire_tombstones_dans(tx, fusionner_liste_tombstones(stockees, entrees))];
    if (a_supprimer.length > 0) {
      ecritures.push(journaliser_dans(tx, identifiant, 'SYNC_TOMBSTONES', 'sync_locale', `nb=${a_supprimer.length}`));
    }
    await Promise.all(ecritures);
    return a_supprimer.length;
  });
}

// ——— Accès direct, pour les chemins qui déplacent des fiches telles quelles ———
// (exemples, fusion de paquets, conflits, restauration). Ils posent eux-mêmes leurs métadonnées
// et leur entrée de journal.

async function lire<T>(travail: (db: Base) => Promise<T>): Promise<T> {
  const db = await ouvrir_base();
  try {
    return await travail(db);
  } catch (e) {
    throw erreur_base('lecture', e);
  }
}

/** Un enregistrement par sa clé (undefined s'il n'existe pas). */
export async function lire_par_cle(table: string, cle: string): Promise<unknown> {
  const nom = table_connue(table);
  return lire((db) => db.get(nom, cle));
}

/** Toute une table (les listes chargent tout et filtrent en mémoire). */
export async function lire_table<T = Fiche>(table: string): Promise<T[]> {
  const nom = table_connue(table);
  return lire((db) => db.getAll(nom) as Promise<T[]>);
}

/** Nombre d'enregistrements d'une table. */
export async function compter_table(table: string): Promise<number> {
  const nom = table_connue(table);
  return lire((db) => db.count(nom));
}

/** Range un ou plusieurs enregistrements tels quels, tous ou aucun ; rend leur nombre. */
export async function mettre_tels_quels(table: string, enregistrements: unknown | readonly unknown[]): Promise<number> {
  const nom = table_modifiable(table);
  const liste = Array.isArray(enregistrements) ? enregistrements : [enregistrements];
  if (liste.length === 0) return 0;
  return ecrire_en_bloc([nom], async (tx) => {
    const magasin = tx.objectStore(nom);
    await en_lot(liste, (e) => magasin.put(e));
    return liste.length;
  });
}

/** Supprime des enregistrements par clé, sans pierre tombale ; tous ou aucun. */
export async function supprimer_par_cles(table: string, cles: readonly string[]): Promise<number> {
  const nom = table_modifiable(table);
  if (cles.length === 0) return 0;
  return ecrire_en_bloc([nom], async (tx) => {
    const magasin = tx.objectStore(nom);
    await en_lot(cles, (cle) => magasin.delete(cle));
    return cles.length;
  });
}

/** Vide une table. */
export async function vider_table(table: string): Promise<void> {
  const nom = table_modifiable(table);
  await ecrire_en_bloc([nom], (tx) => tx.objectStore(nom).clear());
}
