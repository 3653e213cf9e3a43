// Ouverture de la base locale et sa structure (tables, clés, index).
// Séparé de base.ts pour que le journal et les fiches partagent la connexion sans s'importer l'un l'autre.

import { openDB, type IDBPDatabase } from 'idb';
import { IDENTIFIANT_PAQUET } from './application';
import { CATALOGUE } from './catalogue';
import type { DefinitionModule } from './types-catalogue';
import { ecrire_cle, lire_cle, stockage_local, supprimer_cle } from './stockage';

/** "kaldra_" + identifiant de paquet, chaque caractère hors lettre ou chiffre ASCII remplacé par "_". */
export const NOM_BASE = 'kaldra_' + IDENTIFIANT_PAQUET.replace(/[^A-Za-z0-9]/g, '_');
export const VERSION_BASE = 1;

export type Base = IDBPDatabase<unknown>;

interface DefinitionTable {
  nom: string;
  cle: string;
  index: readonly string[];
}

const TABLES_FIXES: readonly DefinitionTable[] = [
  { nom: 'comptes', cle: 'id', index: ['identifiant', 'role', 'actif'] },
  { nom: 'parametres', cle: 'cle', index: [] },
  { nom: 'journal', cle: 'id', index: ['horodatage', 'action', 'cible'] },
  { nom: 'meta', cle: 'cle', index: [] },
  { nom: 'formation', cle: 'id', index: ['apprenant_id', 'module_id', 'etat'] },
];

/** Index d'une table de module : les quatre fixes puis les quatre premières colonnes, sans vide ni doublon. */
export function index_table_module(module: Pick<DefinitionModule, 'colonnes'>): string[] {
  const noms = ['id', 'cree_le', 'est_exemple', 'est_formation', ...module.colonnes.slice(0, 4)];
  const vus = new Set<string>();
  return noms.filter((nom) => {
    if (!nom || vus.has(nom)) return false;
    vus.add(nom);
    return true;
  });
}

/** Toutes les tables de la base, dans l'ordre : tables fixes puis tables de modules (ordre du catalogue). */
export function structure_base(catalogue: readonly Pick<DefinitionModule, 'table' | 'colonnes'>[] = CATALOGUE): DefinitionTable[] {
  return [
    ...TABLES_FIXES,
    ...catalogue.map((m) => ({ nom: m.table, cle: 'id', index: index_table_module(m) })),
  ];
}

export const TABLES_MODULES: readonly string[] = CATALOGUE.map((m) => m.table);
const TABLES_BASE: ReadonlySet<string> = new Set(structure_base().map((t) => t.nom));

export function est_table_module(nom: unknown): nom is string {
  return typeof nom === 'string' && TABLES_MODULES.includes(nom);
}

export function est_table_base(nom: unknown): nom is string {
  return typeof nom === 'string' && TABLES_BASE.has(nom);
}

/** Erreur de la base, avec un code stable pour que chaque écran la formule à sa façon. */
export class ErreurBase extends Error {
  constructor(
    public readonly code: 'table_inconnue' | 'table_protegee' | 'ouverture' | 'ecriture' | 'lecture',
    message: string,
    options?: { cause?: unknown },
  ) {
    super(message, options);
    this.name = 'ErreurBase';
  }
}

/** Causes que l'utilisateur peut traiter lui-même, dites en français ; les autres gardent le texte du navigateur. */
const CAUSES_LISIBLES: Readonly<Record<string, string>> = {
  QuotaExceededError: "espace de stockage insuffisant sur cet appareil. Libérez de la place sur le disque, puis réessayez ; rien n'a été écrit.",
};

/** Enveloppe une erreur d'IndexedDB (quota, contrainte, clonage…) sans perdre la cause. */
export function erreur_base(code: 'ouverture' | 'ecriture' | 'lecture', e: unknown): ErreurBase {
  if (e instanceof ErreurBase) return e;
  const nom = (e as { name?: unknown } | null)?.name;
  const lisible = typeof nom === 'string' ? CAUSES_LISIBLES[nom] : undefined;
  const detail = lisible ?? (e instanceof Error ? e.message || e.name : String(e));
  const libelle =
    code === 'ouverture'
      ? 'Ouverture de la base locale impossible : '
      : code === 'ecriture'
        ? 'Écriture dans la base locale impossible : '
        : 'Lecture de la base locale impossible : ';
  return new ErreurBase(code, libelle + detail, { cause: e });
}

let connexion: Promise<Base> | null = null;

/** Instant de la création de la base sur cet appareil, gardé hors d'elle (stockage local de l'origine). */
const CLE_BASE_CREEE = 'kaldra-base-creee-v1';
const MESSAGE_BASE_PERDUE =
  "La base locale de cet appareil a disparu depuis la dernière ouverture : le navigateur l'a recréée vide " +
  '(par exemple après une coupure de courant). Vos fiches ne sont plus sur cet appareil. Restaurez votre ' +
  'dernière sauvegarde chiffrée (ou importez un paquet de synchronisation) avant de saisir de nouvelles données.';
/** Instant de la perte constatée, gardé jusqu'à ce que l'appareil reparte (compte du propriétaire créé). */
const CLE_BASE_PERDUE = 'kaldra-base-perdue-v1';

/**
 * Message quand la base a été recréée vide alors qu'elle existait déjà sur cet appareil (le
 * navigateur l'a effacée, par exemple jugée abîmée après un arrêt brutal) ; null sinon. Gardé
 * d'une ouverture à l'autre : sans cela, la page repartirait en silence sur une base vide.
 */
export function perte_base(): string | null {
  return lire_cle(stockage_local(), CLE_BASE_PERDUE) !== null ? MESSAGE_BASE_PERDUE : null;
}

/** L'appareil repart de zéro en connaissance de cause (compte du propriétaire créé). */
export function oublier_perte_base(): void {
  supprimer_cle(stockage_local(), CLE_BASE_PERDUE);
}

/** Connexion unique de la page ; créée à la première demande, avec toutes les tables vides. */
export function ouvrir_base(): Promise<Base> {
  if (!connexion) {
    const promesse = openDB(NOM_BASE, VERSION_BASE, {
      upgrade(db, ancienne, _nouvelle, _transaction, evenement) {
        if (ancienne < 1) {
          // Chromium signale lui-même une base effacée parce qu'abîmée (dataLoss « total »).
          const signal = (evenement as { dataLoss?: unknown } | undefined)?.dataLoss;
          if (signal === 'total' || lire_cle(stockage_local(), CLE_BASE_CREEE) !== null) {
            ecrire_cle(stockage_local(), CLE_BASE_PERDUE, new Date().toISOString());
          }
          for (const table of structure_base()) {
            const magasin = db.createObjectStore(table.nom, { keyPath: table.cle });
            for (const index of table.index) magasin.createIndex(index, index);
          }
        }
      },
      // Une autre page demande une version plus récente : on lui cède la place.
      blocking() {
        void promesse.then((db) => db.close());
        connexion = null;
      },
      terminated() {
        connexion = null;
      },
    });
    connexion = promesse;
    void promesse.then(
      () => {
        if (lire_cle(stockage_local(), CLE_BASE_CREEE) === null) ecrire_cle(stockage_local(), CLE_BASE_CREEE, new Date().toISOString());
      },
      () => undefined,
    );
    // Un échec d'ouverture n'est pas gardé : l'appel suivant réessaie.
    promesse.catch(() => {
      if (connexion === promesse) connexion = null;
    });
  }
  return connexion.catch((e: unknown) => {
    throw erreur_base('ouverture', e);
  });
}

/** Ferme la connexion (tests, effacement complet). */
export async function fermer_base(): Promise<void> {
  const courante = connexion;
  connexion = null;
  if (courante) {
    try {
      (await courante).close();
    } catch {
      // déjà fermée ou jamais ouverte
    }
  }
}
