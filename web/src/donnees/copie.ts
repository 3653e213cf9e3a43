// Copie durable tenue par l'hôte (SQLite) : chaque transaction d'écriture de la base locale y part
// en un seul lot ; l'écriture n'est annoncée que quand la base et la copie l'ont gardée toutes deux.
//
// Règle d'ordre (aucune écriture annoncée ne se perd) :
//   0. l'écriture tient le verrou de l'origine (copie-lot.ts), et la page a remis sa base et la copie
//      d'accord avant sa première écriture (copie-demarrage.ts) ;
//   1. la transaction IndexedDB fait ses lectures et ses écritures, relevées au passage, et porte la
//      génération g+1 ;
//   2. elle se valide (durabilité stricte) pendant que l'hôte applique le même lot, de g à g+1, dans
//      une seule transaction SQLite (WAL, synchronous=FULL) ;
//   3. les deux sur le disque, l'écriture est annoncée.
// L'hôte refuse (disque plein, en lecture seule) : la base est défaite depuis la copie, restée à g,
// et l'erreur remonte. Réponse perdue : la génération de la copie dit si elle a pris le lot. Hôte
// injoignable : la page garde un lot d'avance et n'écrit plus rien tant que la base et la copie ne
// sont pas remises d'accord. La base refuse alors que la copie a pris le lot : la copie est refaite
// depuis la base avant que l'échec ne soit dit. Une coupure entre les deux validations laisse l'une
// d'un lot en avance sur l'autre : le démarrage suivant reprend la base de la copie, ou refait la
// copie depuis la base. Un lot qui ne suit pas la copie fait remettre la base et la copie d'accord
// (la même décision qu'au démarrage).
//
// Usage : transaction_ecriture(portee, travail) pour toute écriture (base.ts, journal.ts) ; `travail`
// n'attend que des requêtes de sa transaction.

import { invoquer_hote } from '../hote/hote';
import { erreur_base, ouvrir_base } from './connexion';
import { nouvel_uuid } from './hex';
import { lire_cle, stockage_local } from './stockage';
import {
  CLE_GENERATION,
  CLE_IDENTITE,
  CLE_IDENTITE_LOCALE,
  CLES,
  ERREUR_DISCONTINUE,
  ERREUR_ENVOI,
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

type TransactionEcriture = IDBPTransaction<unknown, string[], 'readwrite'>;

// ——— Relevé des écritures d'une transaction ———

/** Écritures relevées, et la clé d'origine de chacune (pour défaire le lot dans la base). */
interface Releve {
  operations: Operation[];
  cles: unknown[];
  /** Gros lot : ses opérations partent à l'hôte pendant que la transaction écrit encore. */
  envoi?: EnvoiProgressif;
}

/** Au-delà de tant d'opérations relevées et pas encore parties, un morceau part à l'hôte. */
const SEUIL_ENVOI = 1000;
const MORCEAU_ENVOI = 2000;

/**
 * Envoi d'un gros lot par morceaux pendant que la base range encore ses écritures (import,
 * restauration…) : l'hôte range chaque morceau dans une transaction SQLite qu'il garde ouverte, et
 * seul le lot final (les dernières opérations, la génération) la valide. Un envoi refusé ou
 * interrompu n'annule rien : le lot final part alors entier, comme sans envoi. Les morceaux partent
 * l'un après l'autre, dans l'ordre des écritures.
 */
class EnvoiProgressif {
  private readonly id = nouvel_uuid();
  private envoyees = 0;
  private rangs = 0;
  private echec = false;
  private enCours: Promise<void> | null = null;

  constructor(
    private readonly operations: Operation[],
    private readonly de: Promise<number>,
    private readonly identite: string,
  ) {}

  /** Appelé à chaque écriture relevée. */
  signaler(): void {
    if (this.enCours || this.echec || this.operations.length - this.envoyees < SEUIL_ENVOI) return;
    this.enCours = this.envoyer().finally(() => {
      this.enCours = null;
    });
  }

  private async envoyer(): Promise<void> {
    try {
      const de = await this.de;
      while (!this.echec && this.operations.length - this.envoyees >= SEUIL_ENVOI) {
        const morceau = this.operations.slice(this.envoyees, this.envoyees + MORCEAU_ENVOI);
        const envoi = { id: this.id, rang: this.rangs, de, a: de + 1, identite: this.identite };
        await invoquer_hote('copie_envoyer', { envoi, operations: morceau });
        this.envoyees += morceau.length;
        this.rangs++;
      }
    } catch {
      // Refusé (copie qui ne suit pas, disque plein…) ou hôte injoignable : le lot final partira
      // entier et dira l'erreur.
      this.echec = true;
    }
  }

  private async attendre(): Promise<void> {
    while (this.enCours) await this.enCours;
  }

  /** Ce que le lot final porte : le reste des opérations et l'envoi à valider, ou tout le lot. */
  async terminer(): Promise<Pick<Lot, 'operations' | 'envoi'>> {
    await this.attendre();
    if (this.echec || this.rangs === 0) return { operations: this.operations };
    return { operations: this.operations.slice(this.envoyees), envoi: { id: this.id, rangs: this.rangs } };
  }

  /** La transaction de la base est abandonnée : l'hôte annule l'envoi (il le ferait de toute façon à la commande suivante). */
  abandonner(): void {
    this.echec = true; // plus aucun morceau ne part
    void this.attendre().then(() => {
      if (this.rangs > 0) return invoquer_hote('copie_abandonner_envoi', { id: this.id }).catch(() => undefined);
    });
  }
}

/** Le lot final ; des envois annulés entre-temps (hôte relancé…) : le lot repart entier. */
async function envoyer_lot_final(lot: Lot, complet: Lot): Promise<void> {
  try {
    await envoyer_lot(lot);
  } catch (e) {
    if (!lot.envoi || !texte_de(e).startsWith(ERREUR_ENVOI)) throw e;
    await envoyer_lot(complet);
  }
}

/** Enveloppe un magasin : put/add/delete/clear sont relevés. */
function magasin_suivi<M extends object>(magasin: M, table: string, releve: Releve): M {
  const { operations, cles } = releve;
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
          if (!cle_de_copie(table, cle)) {
            operations.push(['m', table, cle_texte(cle), JSON.stringify(enregistrement)]);
            cles.push(cle);
            releve.envoi?.signaler();
          }
          return resultat;
        };
      }
      if (nom === 'delete') {
        return (cle: unknown) => {
          const resultat = fonction.call(cible, cle);
          operations.push(['s', table, cle_texte(cle)]);
          cles.push(cle);
          releve.envoi?.signaler();
          return resultat;
        };
      }
      if (nom === 'clear') {
        return () => {
          const resultat = fonction.call(cible);
          operations.push(['v', table]);
          cles.push(undefined);
          return resultat;
        };
      }
      return fonction.bind(cible);
    },
  });
}

function transaction_suivie(tx: TransactionEcriture, releve: Releve): TransactionEcriture {
  return new Proxy(tx, {
    get(cible, nom) {
      if (nom === 'objectStore') {
        return (table: string) => magasin_suivi(cible.objectStore(table), table, releve);
      }
      if (nom === 'store') {
        const table = String(cible.objectStoreNames[0]);
        return magasin_suivi(cible.objectStore(table), table, releve);
      }
      const valeur: unknown = Reflect.get(cible, nom, cible);
      return typeof valeur === 'function' ? (valeur as (...a: unknown[]) => unknown).bind(cible) : valeur;
    },
  });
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
  const moi = (typeof id?.valeur === 'string' && id.valeur) || identite_copie() || lire_cle(stockage_local(), CLE_IDENTITE_LOCALE);
  if (moi) await reconstruire_copie(moi, generation_de(g));
}

const LOT_LECTURE = 2000;

/**
 * L'hôte n'a pas dit avoir pris un lot que la base a déjà validé (disque plein ou en lecture seule,
 * réponse perdue) : la copie dit sa génération. Restée à `generation` (celle d'avant le lot), chaque
 * enregistrement touché reprend dans la base sa valeur de la copie, une table vidée est reprise
 * entière, la génération revient à `generation` : 'defait'. Déjà à la suivante, la copie a pris le
 * lot (seule la réponse s'est perdue) : 'pris', rien à défaire. Sinon, rejette.
 */
async function defaire_dans_base(releve: Releve, generation: number): Promise<'defait' | 'pris'> {
  const parTable = new Map<string, { entiere: boolean; cles: Map<string, unknown> }>();
  releve.operations.forEach((op, i) => {
    const t = parTable.get(op[1]) ?? { entiere: false, cles: new Map<string, unknown>() };
    parTable.set(op[1], t);
    if (op[0] === 'v') t.entiere = true;
    else t.cles.set(op[2], releve.cles[i]);
  });
  const valeurs = new Map<string, { entiere: boolean; cles: unknown[]; valeurs: unknown[] }>();
  const { generation: dite } = await invoquer_hote<{ generation: number }>('copie_lire_cles', { table: 'meta', cles: [] });
  if (dite === generation + 1) return 'pris';
  if (dite !== generation) throw new Error(`Copie de sécurité à la génération ${dite}, ${generation} attendue`);
  for (const [table, t] of parTable) {
    if (t.entiere) {
      const toutes: unknown[] = [];
      for (let apres = '', fin = false; !fin; ) {
        const page = await invoquer_hote<{ valeurs: string; dernier: string; fin: boolean }>('copie_lire', { table, apres, limite: LOT_LECTURE });
        toutes.push(...(JSON.parse(page.valeurs) as unknown[]));
        apres = page.dernier;
        fin = page.fin;
      }
      valeurs.set(table, { entiere: true, cles: [], valeurs: toutes });
    } else {
      const textes = [...t.cles.keys()];
      const lues: unknown[] = [];
      for (let i = 0; i < textes.length; i += LOT_LECTURE) {
        const r = await invoquer_hote<{ valeurs: string }>('copie_lire_cles', { table, cles: textes.slice(i, i + LOT_LECTURE) });
        lues.push(...(JSON.parse(r.valeurs) as unknown[]));
      }
      valeurs.set(table, { entiere: false, cles: [...t.cles.values()], valeurs: lues });
    }
  }
  const db = await ouvrir_base();
  const tx = db.transaction([...new Set([...parTable.keys(), 'meta'])], 'readwrite', { durability: 'strict' });
  const requetes: Promise<unknown>[] = [];
  for (const [table, v] of valeurs) {
    const magasin = tx.objectStore(table);
    if (v.entiere) {
      requetes.push(magasin.clear());
      for (const e of v.valeurs) requetes.push(magasin.put(e));
    } else {
      v.valeurs.forEach((e, i) => requetes.push(e === null ? magasin.delete(v.cles[i] as IDBValidKey) : magasin.put(e)));
    }
  }
  requetes.push(tx.objectStore('meta').put({ cle: CLE_GENERATION, valeur: generation }));
  requetes.push(tx.done);
  await Promise.all(requetes);
  return 'defait';
}

/** Le lot ne suit pas la copie ; `garde` : la base a validé l'écriture (`resultat`). */
class CopieEnRetard extends Error {
  constructor(
    texte: string,
    public readonly garde: boolean,
    public readonly resultat?: unknown,
  ) {
    super(texte);
  }
}

/**
 * Un lot validé dans la base que la copie n'a ni pris ni pu défaire (hôte injoignable) : la page a
 * un lot d'avance. La prochaine écriture remet d'abord la base et la copie d'accord ; tant que
 * l'hôte ne répond pas, elle échoue sans rien écrire.
 */
let baseEnAvance = false;

async function reaccorder(): Promise<'rien' | 'restaurer' | 'reconstruire'> {
  try {
    const action = await reaccorder_verrou_tenu();
    baseEnAvance = false;
    return action;
  } catch (e) {
    throw erreur_base('ecriture', e);
  }
}

/**
 * Transaction d'écriture (durabilité stricte) sur `portee` : `travail` y fait ses requêtes ; avec
 * la copie active, la base et la copie valident le lot ensemble (règle d'ordre ci-dessus). La page
 * a remis sa base et la copie d'accord avant sa première écriture, et toute écriture tient le
 * verrou de l'origine. Un lot qui ne suit pas la copie fait remettre la base et la copie d'accord
 * (copie-demarrage.ts) ; l'écriture est refaite si la base a été reprise de la copie. Rejette une
 * ErreurBase ('ecriture') ; rien n'est gardé alors, ni dans la base ni dans la copie.
 */
export async function transaction_ecriture<T>(portee: readonly string[], travail: (tx: TransactionEcriture) => Promise<T>): Promise<T> {
  if (!copie_active()) return une_transaction(portee, travail, false);
  await reconcilier_copie(() => undefined);
  return sous_verrou(async () => {
    if (baseEnAvance && copie_active()) await reaccorder();
    for (let essai = 0; ; essai++) {
      try {
        return await une_transaction(portee, travail, copie_active());
      } catch (e) {
        if (!(e instanceof CopieEnRetard)) throw e;
        if (essai > 0) throw erreur_base('ecriture', e);
        const action = await reaccorder();
        // Base gardée et copie refaite depuis elle : l'écriture est dans les deux.
        if (e.garde && action !== 'restaurer') return e.resultat as T;
      }
    }
  });
}

function texte_de(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** Valide sans attendre la fin des rappels de la page (quand le moteur le permet). */
function valider(tx: { commit?: () => void }): void {
  try {
    tx.commit?.();
  } catch {
    // déjà en train de se valider
  }
}

async function une_transaction<T>(portee: readonly string[], travail: (tx: TransactionEcriture) => Promise<T>, copier: boolean): Promise<T> {
  const tables = copier ? [...new Set([...portee, 'meta'])] : [...portee];
  const db = await ouvrir_base();
  const tx = db.transaction(tables, 'readwrite', { durability: 'strict' }) as TransactionEcriture;
  tx.done.catch(() => undefined);
  const releve: Releve = { operations: [], cles: [] };
  // La génération est lue avant les requêtes de `travail` : un gros lot peut partir à l'hôte dès
  // ses premières écritures.
  const generation = copier ? tx.objectStore('meta').get(CLE_GENERATION).then(generation_de) : Promise.resolve(0);
  generation.catch(() => undefined);
  const moi = identite_copie();
  if (copier && moi !== null) releve.envoi = new EnvoiProgressif(releve.operations, generation, moi);
  let resultat: T;
  let de = 0;
  try {
    resultat = await travail(copier ? transaction_suivie(tx, releve) : tx);
    if (!copier || releve.operations.length === 0) {
      await tx.done;
      return resultat;
    }
    // Identité fixée par la remise d'accord de cette page ; sans elle, rien ne s'écrit sans la copie.
    if (moi === null) throw new CopieEnRetard('Copie de sécurité sans identité', false);
    de = await generation;
    tx.objectStore('meta').put({ cle: CLE_GENERATION, valeur: de + 1 }).catch(() => undefined);
  } catch (e) {
    abandonner(tx);
    releve.envoi?.abandonner();
    if (e instanceof CopieEnRetard) throw e;
    throw erreur_base('ecriture', e);
  }
  // La base valide (durabilité stricte) pendant que l'hôte applique le lot et le met sur le disque ;
  // l'écriture n'est annoncée que quand les deux l'ont gardée.
  valider(tx);
  const complet: Lot = { de, a: de + 1, identite: moi, operations: releve.operations };
  const lot = async (): Promise<Lot> => (releve.envoi ? { ...complet, ...(await releve.envoi.terminer()) } : complet);
  const [refusBase, refusCopie] = await Promise.all([
    tx.done.then(
      () => null,
      (e: unknown) => e ?? new Error('Transaction interrompue.'),
    ),
    lot().then((l) => envoyer_lot_final(l, complet)).then(
      () => null,
      (e: unknown) => e ?? new Error('Copie de sécurité injoignable.'),
    ),
  ]);
  if (refusBase === null && refusCopie === null) return resultat;
  if (refusBase === null) {
    const texte = texte_de(refusCopie);
    // La copie ne suit pas (effacée, refaite ailleurs…) : la base a gardé l'écriture, la copie sera
    // remise d'accord avec elle.
    if (texte.startsWith(ERREUR_DISCONTINUE)) throw new CopieEnRetard(texte, true, resultat);
    if (texte.startsWith('Commande inconnue')) {
      // Hôte sans copie : les écritures continuent, sans elle.
      fixer_copie(null);
      return resultat;
    }
    // Refus de l'hôte (disque plein, en lecture seule, hôte injoignable) : la base est remise comme
    // la copie, et rien n'est annoncé. Sans hôte pour la défaire, la page garde un lot d'avance, que
    // la prochaine remise d'accord portera dans la copie.
    try {
      if ((await defaire_dans_base(releve, de)) === 'pris') return resultat;
    } catch {
      baseEnAvance = true;
    }
    throw erreur_base('ecriture', refusCopie);
  }
  // La copie a pris un lot que la base n'a pas gardé (disque de la base plein…) : elle est refaite
  // depuis la base avant que l'échec ne soit dit, pour qu'une relance ne fasse pas revenir une
  // écriture annoncée manquée (au pire, une coupure d'ici là la fait revenir).
  if (refusCopie === null) await reconstruire_en_session().catch(() => undefined);
  throw erreur_base('ecriture', refusBase);
}
