// Ce que la porte des écritures (copie.ts) et le démarrage (copie-demarrage.ts) partagent : clés de
// la copie dans `meta`, état de la copie pour cette page, verrou de l'origine, envoi d'un lot à
// l'hôte et reconstruction de la copie depuis la base.
//
// Verrou de l'origine : toute écriture de la base (porte des écritures) et toute remise d'accord de
// la base et de la copie (démarrage, copie qui ne suit plus) le tiennent, d'un bout à l'autre. Deux
// onglets de la même origine, ou un onglet qui s'ouvre pendant qu'un autre écrit, ne croisent
// jamais une reprise ou une reconstruction : sans lui, une écriture partie pendant qu'une reprise
// vidait une table reconstruisait la copie depuis une base à moitié reprise.

import { invoquer_hote, hote_present } from '../hote/hote';
import { ouvrir_base, structure_base } from './connexion';

/** Génération de la base locale (nombre de lots validés), dans `meta`, jamais copiée. */
export const CLE_GENERATION = 'copie_generation';
/** Identité du magasin de la page (UUID), dans `meta` et dans le stockage local de l'origine. */
export const CLE_IDENTITE = 'copie_identite';
export const CLE_IDENTITE_LOCALE = 'kaldra-copie-identite-v1';
/** Début du texte d'erreur de l'hôte pour un lot qui ne suit pas la copie. */
export const ERREUR_DISCONTINUE = 'Copie de sécurité à reconstruire';
/** Texte d'erreur de l'hôte pour un lot dont les envois par morceaux ont été annulés. */
export const ERREUR_ENVOI = 'Copie de sécurité : envoi du lot interrompu';
/** Nom du verrou de l'origine (Web Locks). */
const NOM_VERROU = 'kaldra-copie-durable';

/** Une écriture relevée : ranger (table, clé, JSON), supprimer (table, clé), vider (table). */
export type Operation = ['m', string, string, string] | ['s', string, string] | ['v', string];

export interface Lot {
  de: number;
  a: number;
  identite: string;
  operations: Operation[];
  reconstruction?: 'debut' | 'suite' | 'fin';
  /** Lot final d'un envoi par morceaux : son identifiant et le nombre de morceaux déjà rangés. */
  envoi?: { id: string; rangs: number };
}

export const CLES: ReadonlyMap<string, string> = new Map(structure_base().map((t) => [t.nom, t.cle]));

/** Clés de `meta` propres à la copie : ni relevées, ni copiées. */
export function cle_de_copie(table: string, cle: unknown): boolean {
  return table === 'meta' && (cle === CLE_GENERATION || cle === CLE_IDENTITE);
}

export function cle_texte(cle: unknown): string {
  return typeof cle === 'string' ? cle : JSON.stringify(cle);
}

export function generation_de(entree: unknown): number {
  const v = (entree as { valeur?: unknown } | undefined)?.valeur;
  return typeof v === 'number' && Number.isInteger(v) && v >= 0 ? v : 0;
}

// ——— État de la copie pour cette page ———

let identite: string | null = null;
/** Copie désactivée pour la session (hôte sans copie, ou sans dossier de données). */
let desactivee = false;

/** Vrai quand les écritures passent par la copie de l'hôte (page du propriétaire avec son hôte). */
export function copie_active(): boolean {
  return hote_present() && !desactivee;
}

/** Le démarrage fixe l'identité du magasin, ou désactive la copie (null). */
export function fixer_copie(id: string | null): void {
  identite = id;
  desactivee = id === null;
}

export function identite_copie(): string | null {
  return identite;
}

// ——— Base reprise de la copie ———

const apresReprise = new Set<() => void>();

/**
 * `rappel` est appelé chaque fois que la base de la page vient d'être reprise de la copie (au
 * démarrage, ou en cours de session quand un lot trouve la base en retard) : ce qui tient des
 * tables en mémoire les relit. Rend la fonction de désabonnement.
 */
export function apres_reprise_base(rappel: () => void): () => void {
  apresReprise.add(rappel);
  return () => apresReprise.delete(rappel);
}

export function signaler_reprise_base(): void {
  for (const rappel of [...apresReprise]) {
    try {
      rappel();
    } catch {
      /* un abonné défaillant ne prive pas les autres */
    }
  }
}

// ——— Verrou de l'origine ———

let file: Promise<unknown> = Promise.resolve();

/** Une seule à la fois dans cette page (repli sans Web Locks : rien à partager avec un autre onglet). */
function en_file<T>(travail: () => Promise<T>): Promise<T> {
  const suite = file.then(travail, travail);
  file = suite.catch(() => undefined);
  return suite;
}

interface Verrous {
  request<T>(nom: string, travail: () => Promise<T>): Promise<T>;
}

function verrous(): Verrous | null {
  const v = (globalThis.navigator as { locks?: Partial<Verrous> } | undefined)?.locks;
  return v && typeof v.request === 'function' ? (v as Verrous) : null;
}

/**
 * `travail` sous le verrou de l'origine (exclusif, accordé dans l'ordre des demandes). Jamais
 * demandé de l'intérieur d'un travail qui le tient déjà : il ne se reprend pas.
 */
export function sous_verrou<T>(travail: () => Promise<T>): Promise<T> {
  const v = verrous();
  return v ? v.request(NOM_VERROU, travail) : en_file(travail);
}

// ——— Lots ———

export async function envoyer_lot(lot: Lot): Promise<void> {
  await invoquer_hote('copie_appliquer', { lot });
}

const LOT_ENVOI = 2000;

/**
 * Refait toute la copie depuis la base (une lecture cohérente de toutes les tables), par lots
 * d'une transaction SQLite chacun ; la copie n'est dite complète qu'au dernier, à la génération de
 * la base (la base n'est pas réécrite). Verrou tenu par l'appelant.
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
