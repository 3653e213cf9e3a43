// Démarrage : la base locale et la copie de l'hôte sont comparées avant l'écran de connexion, à peu
// de frais (génération, identité du magasin, nombre d'enregistrements par table, longueur et tête
// du journal), puis remises d'accord :
// - base vide ou en retard (le navigateur l'a recréée vide, ou une coupure a pris la validation
//   IndexedDB après celle de la copie) → la base est reprise de la copie, table par table, par lots
//   d'une transaction chacun, le journal tel quel (sa chaîne se vérifie toujours) ;
// - copie absente, en retard ou incomplète → la copie est reconstruite depuis la base
//   (reconstruire_copie, copie.ts) ;
// - copie d'un autre magasin, ou qui ne dit pas la même chose à génération égale → mise de côté sous
//   un nom daté (jamais effacée, jamais lue pour écraser la base), puis reconstruite.
// Une copie abîmée ou d'un autre schéma est mise de côté par l'hôte lui-même à l'ouverture.
// La remise d'accord tient le verrou de l'origine (copie-lot.ts) d'un bout à l'autre : aucune
// écriture, d'aucun onglet, ne la croise.
//
// Usage : reconcilier_copie(progression, quandMessage) → { message } (une phrase pour la
// propriétaire, ou null), une fois par page ; reaccorder_verrou_tenu() quand un lot est refusé en
// cours de session (sa phrase va à quandMessage).

import { invoquer_hote, hote_present } from '../hote/hote';
import { oublier_perte_base, ouvrir_base, structure_base, TABLES_MODULES } from './connexion';
import {
  CLE_GENERATION,
  CLE_IDENTITE,
  CLE_IDENTITE_LOCALE,
  cle_de_copie,
  fixer_copie,
  reconstruire_copie,
  signaler_reprise_base,
  sous_verrou,
} from './copie-lot';
import { nouvel_uuid } from './hex';
import { tete_du_journal } from './journal-tete';
import { ecrire_cle, lire_cle, stockage_local } from './stockage';

/** Ce que la page sait d'elle-même, lu en une transaction. */
export interface ResumePage {
  /** Identité lue dans la base (null quand la base l'a perdue) ; sinon celle du stockage local. */
  identite: string | null;
  identiteLocale: string | null;
  generation: number;
  /** Enregistrements par table (`meta` sans les clés de la copie). */
  tables: Record<string, number>;
  journal: { longueur: number; empreinte: string };
}

/** Réponse de `copie_etat`. */
export interface EtatCopie {
  existe: boolean;
  complete?: boolean;
  identite?: string;
  generation?: number;
  tables?: Record<string, number>;
  journal?: { longueur: number; empreinte: string };
  mise_de_cote?: { raison: string; fichier: string };
  /** Le contrôle d'intégrité de la copie tournait encore quand l'état a été lu. */
  controle_en_cours?: boolean;
}

export type RaisonMiseDeCote = 'etrangere' | 'divergente';

export interface Decision {
  action: 'rien' | 'restaurer' | 'reconstruire';
  mettreDeCote?: RaisonMiseDeCote;
}

export function total_page(page: Pick<ResumePage, 'tables'>): number {
  return Object.values(page.tables).reduce((a, b) => a + b, 0);
}

/** La page et la copie disent-elles la même chose (nombres par table, journal) ? */
export function meme_contenu(page: ResumePage, copie: EtatCopie): boolean {
  const tables = new Set([...Object.keys(page.tables), ...Object.keys(copie.tables ?? {})]);
  for (const t of tables) if ((page.tables[t] ?? 0) !== (copie.tables?.[t] ?? 0)) return false;
  const j = copie.journal ?? { longueur: 0, empreinte: '' };
  return j.longueur === page.journal.longueur && (j.longueur === 0 || j.empreinte === page.journal.empreinte);
}

/**
 * Que faire au démarrage. Une copie n'est reprise que si elle est celle de ce magasin (même
 * identité) : un profil de navigateur neuf sur le même port n'hérite jamais de la copie d'un autre.
 */
export function decider(page: ResumePage, copie: EtatCopie): Decision {
  const vide = total_page(page) === 0;
  const moi = page.identite ?? page.identiteLocale;
  const apres_mise_de_cote = (raison: RaisonMiseDeCote): Decision => ({ action: vide ? 'rien' : 'reconstruire', mettreDeCote: raison });
  if (!copie.existe) return { action: vide ? 'rien' : 'reconstruire' };
  const sienne = copie.identite ?? '';
  if (sienne === '') return { action: vide ? 'rien' : 'reconstruire' };
  if (sienne !== moi) {
    // Copie vide d'un autre magasin : rien à garder de côté.
    return total_page({ tables: copie.tables ?? {} }) === 0 ? { action: vide ? 'rien' : 'reconstruire' } : apres_mise_de_cote('etrangere');
  }
  const generation = copie.generation ?? 0;
  if (copie.complete === false) return { action: vide ? 'restaurer' : 'reconstruire' };
  if (generation > page.generation) return { action: 'restaurer' };
  if (generation < page.generation) return { action: 'reconstruire' };
  if (meme_contenu(page, copie)) return { action: 'rien' };
  return vide ? { action: 'restaurer' } : apres_mise_de_cote('divergente');
}

function pluriel(n: number, un: string, plusieurs: string): string {
  return `${n.toLocaleString('fr-FR')} ${n > 1 ? plusieurs : un}`;
}

/** La phrase dite à la propriétaire après une reprise. */
export function message_reprise(fiches: number, base_vide: boolean): string {
  const revenues = fiches > 1 ? 'sont revenues' : 'est revenue';
  return base_vide
    ? `Le navigateur avait effacé la base de cet appareil (par exemple après une coupure de courant) : ` +
        `elle a été reprise de la copie gardée par l'application sur ce PC, ${pluriel(fiches, 'fiche', 'fiches')} ${revenues}, ` +
        'avec les comptes, les réglages et le journal.'
    : `Les dernières écritures interrompues par une coupure ont été reprises de la copie gardée par l'application ` +
        `sur ce PC (${pluriel(fiches, 'fiche', 'fiches')} en tout).`;
}

const RAISONS: Readonly<Record<string, string>> = {
  abimee: 'était abîmée',
  schema: "n'était pas au format de cette version",
  etrangere: "venait d'une autre base",
  divergente: 'ne correspondait plus à la base de cet appareil',
};

export function message_mise_de_cote(raison: string, fichier: string): string {
  return (
    `La copie de sécurité gardée sur ce PC ${RAISONS[raison] ?? 'était inutilisable'} : elle a été mise de côté ` +
    `(${fichier}) et refaite depuis la base de cet appareil ; vos fiches n'ont pas changé.`
  );
}

// ——— Lecture de la page ———

const TABLES: readonly string[] = structure_base().map((t) => t.nom);

export async function lire_resume_page(): Promise<ResumePage> {
  const db = await ouvrir_base();
  const tx = db.transaction([...TABLES], 'readonly');
  const autres = TABLES.filter((t) => t !== 'meta');
  const [comptes, clesMeta, generation, identite, tete] = await Promise.all([
    Promise.all(autres.map((t) => tx.objectStore(t).count())),
    tx.objectStore('meta').getAllKeys(),
    tx.objectStore('meta').get(CLE_GENERATION) as Promise<{ valeur?: unknown } | undefined>,
    tx.objectStore('meta').get(CLE_IDENTITE) as Promise<{ valeur?: unknown } | undefined>,
    tete_du_journal(tx),
  ]);
  await tx.done;
  const tables: Record<string, number> = {};
  autres.forEach((t, i) => (tables[t] = comptes[i]));
  tables.meta = clesMeta.filter((c) => !cle_de_copie('meta', c)).length;
  const g = generation?.valeur;
  return {
    identite: typeof identite?.valeur === 'string' && identite.valeur ? identite.valeur : null,
    identiteLocale: lire_cle(stockage_local(), CLE_IDENTITE_LOCALE),
    generation: typeof g === 'number' && Number.isInteger(g) && g >= 0 ? g : 0,
    tables,
    journal: { longueur: tables.journal ?? 0, empreinte: tete ? String(tete.hash_courant) : '' },
  };
}

/** Génération et identité posées dans la base (transaction brute : rien ne part à la copie). */
async function poser_generation(generation: number, identite: string): Promise<void> {
  const db = await ouvrir_base();
  const tx = db.transaction('meta', 'readwrite', { durability: 'strict' });
  await Promise.all([
    tx.store.put({ cle: CLE_GENERATION, valeur: generation }),
    tx.store.put({ cle: CLE_IDENTITE, valeur: identite }),
    tx.done,
  ]);
  ecrire_cle(stockage_local(), CLE_IDENTITE_LOCALE, identite);
}

// ——— Reprise depuis la copie ———

const LOT_LECTURE = 2000;

interface PageCopie {
  valeurs: string;
  dernier: string;
  fin: boolean;
}

function lire_page_copie(table: string, apres: string): Promise<PageCopie> {
  return invoquer_hote<PageCopie>('copie_lire', { table, apres, limite: LOT_LECTURE });
}

/**
 * Remplace le contenu de la base par celui de la copie : une transaction par lot lu ; le lot
 * suivant est demandé à l'hôte pendant que le précédent s'écrit. Rend le nombre de fiches reprises.
 * Interrompue, elle se refait entière au démarrage suivant (la génération n'est posée qu'à la fin).
 */
export async function restaurer_depuis_copie(copie: EtatCopie, progression: (fraction: number) => void): Promise<number> {
  const total = Math.max(1, total_page({ tables: copie.tables ?? {} }));
  const db = await ouvrir_base();
  let faits = 0;
  let fiches = 0;
  progression(0);
  for (const table of TABLES) {
    let premier = true;
    let suivante = lire_page_copie(table, '');
    for (;;) {
      const page = await suivante;
      if (!page.fin) suivante = lire_page_copie(table, page.dernier);
      const valeurs = JSON.parse(page.valeurs) as unknown[];
      const tx = db.transaction(table, 'readwrite', { durability: 'strict' });
      const requetes: Promise<unknown>[] = [];
      if (premier) requetes.push(tx.store.clear());
      for (const v of valeurs) requetes.push(tx.store.put(v));
      requetes.push(tx.done);
      await Promise.all(requetes);
      premier = false;
      faits += valeurs.length;
      if (TABLES_MODULES.includes(table)) fiches += valeurs.length;
      progression(Math.min(1, faits / total));
      if (page.fin) break;
    }
  }
  await poser_generation(copie.generation ?? 0, String(copie.identite));
  return fiches;
}

// ——— Le démarrage ———

export interface BilanDemarrage {
  /** Phrase pour la propriétaire (reprise, copie mise de côté), ou null. */
  message: string | null;
  /** La copie n'a pas pu être tenue (hôte sans dossier, erreur) : texte de l'hôte. */
  erreur?: string;
  /** Ce qui a été fait : rien, base reprise de la copie, copie refaite depuis la base. */
  action?: Decision['action'];
}

let bilan: Promise<BilanDemarrage> | null = null;
const misesDeCoteDites = new Set<string>();

/** La remise d'accord elle-même ; le verrou de l'origine est tenu par l'appelant. */
async function reconcilier(progression: (fraction: number) => void, enSession = false): Promise<BilanDemarrage> {
  let etat: EtatCopie;
  try {
    etat = await invoquer_hote<EtatCopie>('copie_etat');
  } catch (e) {
    // En session, un hôte injoignable fait échouer l'écriture qui attendait, rien de plus.
    if (enSession) throw e;
    // Hôte sans copie (ancienne version, aucun dossier de données) : la page marche sans elle.
    fixer_copie(null);
    return { message: null, erreur: e instanceof Error ? e.message : String(e) };
  }
  const page = await lire_resume_page();
  const decision = decider(page, etat);
  const messages: string[] = [];
  // L'hôte redit la mise de côté à chaque état : elle n'est dite qu'une fois.
  if (etat.mise_de_cote && !misesDeCoteDites.has(etat.mise_de_cote.fichier)) {
    misesDeCoteDites.add(etat.mise_de_cote.fichier);
    messages.push(message_mise_de_cote(etat.mise_de_cote.raison, etat.mise_de_cote.fichier));
  }
  if (decision.mettreDeCote) {
    const fichier = await invoquer_hote<string>('copie_mettre_de_cote', { raison: decision.mettreDeCote });
    if (decision.action === 'reconstruire') messages.push(message_mise_de_cote(decision.mettreDeCote, fichier));
  }
  let identite = page.identite ?? page.identiteLocale ?? nouvel_uuid();
  if (decision.action === 'restaurer') {
    const vide = total_page(page) === 0;
    const fiches = await restaurer_depuis_copie(etat, progression);
    identite = String(etat.identite);
    oublier_perte_base();
    signaler_reprise_base();
    messages.push(message_reprise(fiches, vide));
  } else {
    if (decision.action === 'reconstruire') await reconstruire_copie(identite, page.generation);
    if (page.identite !== identite || page.identiteLocale !== identite) await poser_generation(page.generation, identite);
  }
  fixer_copie(identite);
  if (!enSession && etat.controle_en_cours === true) suivre_controle();
  return { message: messages.length > 0 ? messages.join(' ') : null, action: decision.action };
}

// ——— Ce qui se dit en cours de session ———

const ecouteurs = new Set<(message: string) => void>();

/** La phrase d'une remise d'accord faite en cours de session, dite à la propriétaire. */
function dire(message: string | null): void {
  if (!message) return;
  for (const rappel of [...ecouteurs]) {
    try {
      rappel(message);
    } catch {
      /* un écouteur défaillant ne prive pas les autres */
    }
  }
}

/** Entre deux demandes de l'état du contrôle d'intégrité de la copie. */
const ATTENTE_CONTROLE_MS = 500;

/**
 * Le contrôle d'intégrité de la copie tournait encore au démarrage : la page en demande la fin.
 * Une copie qui s'y révèle abîmée est mise de côté par l'hôte, refaite depuis la base sous le
 * verrou de l'origine, et la propriétaire le lit tout de suite (pas au démarrage suivant).
 */
function suivre_controle(): void {
  const demander = async (): Promise<void> => {
    let r: { fini: boolean; abimee?: boolean };
    try {
      r = await invoquer_hote<{ fini: boolean; abimee?: boolean }>('copie_controle');
    } catch {
      return; // hôte sans cette commande, ou injoignable : la prochaine écriture trouvera la copie mise de côté
    }
    if (!r.fini) {
      setTimeout(() => void demander(), ATTENTE_CONTROLE_MS);
      return;
    }
    if (r.abimee !== true) return;
    const b = await sous_verrou(() => reconcilier(() => undefined, true)).catch(() => null);
    dire(b?.message ?? null);
  };
  setTimeout(() => void demander(), ATTENTE_CONTROLE_MS);
}

/**
 * Remet la base et la copie d'accord ; une seule fois par page (les appels suivants rendent le
 * même bilan). Sans hôte, rien à faire. Une erreur (disque, copie illisible) est rendue dans le
 * bilan et la page continue sur sa base. `quandMessage` reçoit ensuite la phrase de chaque remise
 * d'accord faite en cours de session (base reprise de la copie, copie abîmée mise de côté).
 */
export function reconcilier_copie(progression: (fraction: number) => void, quandMessage?: (message: string) => void): Promise<BilanDemarrage> {
  if (quandMessage) ecouteurs.add(quandMessage);
  if (!hote_present()) return Promise.resolve({ message: null });
  if (!bilan) {
    bilan = sous_verrou(() => reconcilier(progression)).catch((e: unknown) => {
      fixer_copie(null);
      return { message: null, erreur: e instanceof Error ? e.message : String(e) };
    });
  }
  return bilan;
}

/**
 * Un lot refusé en cours de session (la copie ne suit plus la base de cette page) : même décision
 * qu'au démarrage, sur l'état lu maintenant, jamais une reconstruction à l'aveugle — une base en
 * retard sur la copie est reprise de la copie, une copie en retard est refaite depuis la base.
 * Le verrou de l'origine est tenu par l'appelant (la porte des écritures).
 */
export async function reaccorder_verrou_tenu(): Promise<Decision['action']> {
  const b = await reconcilier(() => undefined, true);
  dire(b.message);
  return b.action ?? 'rien';
}
