// Travailleur des échanges de fichiers. Sauvegarde chiffrée : lecture des tables, texte JSON,
// chiffrement et octets du fichier à l'export ; lecture du fichier choisi par blocs, déchiffrement et
// analyse du contenu à la restauration. Paquet de synchronisation : lecture des tables et texte du
// paquet. Sur 5 × 20 000 fiches, chacune de ces étapes tiendrait le fil de la page des
// centaines de millisecondes d'un seul tenant ; ici elles tiennent le fil du travailleur.
//
// La page reste la seule à écrire : elle reçoit les morceaux du fichier (qu'elle confie à l'hôte)
// ou les fiches par lots (qu'elle remplace en une transaction par la porte d'écriture de la base).
// Au plus deux messages sont en route sans accusé de la page (`accuse`), pour ne pas la noyer.
import { ouvrir_base_existante } from '../donnees/base-travailleur';
import type { Fiche } from '../donnees/types-catalogue';
import { construire_paquet, texte_paquet_par_tranches } from './paquets';
import {
  chiffrer_sauvegarde,
  construire_contenu,
  dechiffrer_octets_sauvegarde,
  deriver_cle_sauvegarde,
  ITERATIONS_SAUVEGARDE,
  lire_fichier_sauvegarde_par_blocs,
  morceaux_fichier_sauvegarde,
  octets_de_liste,
  taille_fichier_sauvegarde,
  type SourceOctets,
} from './sauvegarde';

export interface DemandeExport {
  type: 'exporter';
  base: string;
  version: number;
  tables: string[];
  structure: unknown;
  phrase: string;
  maintenantMs: number;
  /** Taille d'un morceau du fichier, en octets. */
  morceau: number;
}

export interface DemandePaquet {
  type: 'paquet';
  base: string;
  version: number;
  tables: string[];
  /** Lues par la page (une seule entrée de la base, au plus 2 000 éléments). */
  tombstones: unknown[];
  appareil: string;
  maintenantMs: number;
  morceau: number;
}

export interface DemandeRestauration {
  type: 'restaurer';
  fichier: Blob;
  phrase: string;
  tables: string[];
  /** Fiches par lot envoyé à la page. */
  lot: number;
}

export type MessageSauvegarde =
  | { type: 'pret'; chiffrement: boolean }
  | { type: 'etape'; etape: string; fait?: number; total?: number }
  | { type: 'morceau'; octets: Uint8Array; fait: number; total: number }
  | { type: 'lot'; table: string; fiches: unknown[] }
  | { type: 'fin'; listes?: string[]; structure?: unknown }
  | { type: 'erreur'; message: string };

const portee = self as unknown as {
  onmessage: ((e: MessageEvent<DemandeExport | DemandePaquet | DemandeRestauration | { type: 'accuse' }>) => void) | null;
  postMessage(m: MessageSauvegarde, transfert?: Transferable[]): void;
};

const EN_VOL_MAX = 2;
let enVol = 0;
let reveil: (() => void) | null = null;

async function envoyer_attendu(m: MessageSauvegarde, transfert: Transferable[] = []): Promise<void> {
  while (enVol >= EN_VOL_MAX) await new Promise<void>((ok) => (reveil = ok));
  enVol++;
  portee.postMessage(m, transfert);
}

function etape(etape: string, fait?: number, total?: number): void {
  portee.postMessage({ type: 'etape', etape, fait, total });
}

/** Toutes les tables d'une seule transaction de lecture : un état de la base, pas cinq. */
async function lire_tables(d: { base: string; version: number; tables: string[] }): Promise<Record<string, unknown[]>> {
  const db = await ouvrir_base_existante(d.base, d.version);
  try {
    const tx = db.transaction(d.tables, 'readonly');
    const lectures = d.tables.map(
      (t) =>
        new Promise<unknown[]>((ok, ko) => {
          const r = tx.objectStore(t).getAll();
          r.onsuccess = () => ok(r.result);
          r.onerror = () => ko(r.error);
        }),
    );
    const listes = await Promise.all(lectures);
    return Object.fromEntries(d.tables.map((t, i) => [t, listes[i]]));
  } finally {
    db.close();
  }
}

async function exporter(d: DemandeExport): Promise<void> {
  etape('Lecture des fiches…');
  let tables: Record<string, unknown[]> | null = await lire_tables(d);
  etape('Préparation et chiffrement des fiches…');
  const fichier = await chiffrer_sauvegarde(construire_contenu(d.structure, tables, new Date(d.maintenantMs)), d.phrase);
  tables = null;
  const total = taille_fichier_sauvegarde(fichier);
  let fait = 0;
  for (const m of morceaux_fichier_sauvegarde(fichier, d.morceau)) {
    fait += m.length;
    await envoyer_attendu({ type: 'morceau', octets: m, fait, total }, [m.buffer]);
  }
  portee.postMessage({ type: 'fin' });
}

async function envoyer_octets(octets: Uint8Array, morceau: number): Promise<void> {
  const total = octets.length;
  for (let i = 0; i < total; i += morceau) {
    // Une copie par morceau : elle part sans copie de plus (transférée) et libère la page du tout.
    const m = octets.slice(i, Math.min(total, i + morceau));
    await envoyer_attendu({ type: 'morceau', octets: m, fait: Math.min(total, i + morceau), total }, [m.buffer]);
  }
  portee.postMessage({ type: 'fin' });
}

async function exporter_paquet(d: DemandePaquet): Promise<void> {
  etape('Lecture des fiches…');
  const tables = await lire_tables(d);
  etape('Préparation du paquet…');
  const paquet = construire_paquet(
    d.tables.map((t) => ({ table: t, fiches: tables[t] as Fiche[] })),
    d.tombstones,
    d.appareil,
    new Date(d.maintenantMs),
  );
  const texte = await texte_paquet_par_tranches(paquet, async () => undefined);
  await envoyer_octets(new TextEncoder().encode(texte), d.morceau);
}

const BLOC_LECTURE = 4 << 20;

/** Le fichier choisi, bloc par bloc : lecture synchrone dans le travailleur quand elle existe. */
async function source_fichier(fichier: Blob): Promise<SourceOctets> {
  let position = 0;
  const Synchrone = (self as unknown as { FileReaderSync?: new () => { readAsArrayBuffer(b: Blob): ArrayBuffer } }).FileReaderSync;
  if (Synchrone) {
    const lecteur = new Synchrone();
    return () => {
      if (position >= fichier.size) return null;
      const b = new Uint8Array(lecteur.readAsArrayBuffer(fichier.slice(position, position + BLOC_LECTURE)));
      position += b.length;
      return b.length > 0 ? b : null;
    };
  }
  const tout = new Uint8Array(await fichier.arrayBuffer());
  return () => {
    if (position >= tout.length) return null;
    const b = tout.subarray(position, position + BLOC_LECTURE);
    position += b.length;
    return b;
  };
}

async function restaurer(d: DemandeRestauration): Promise<void> {
  const taille = d.fichier.size;
  const Mo = (n: number) => Math.round(n / 1048576);
  etape('Lecture du fichier…', 0, Mo(taille));
  // La dérivation (600 000 tours) part dès que le sel est lu, et tourne pendant la lecture de la suite.
  let iterations: number = ITERATIONS_SAUVEGARDE;
  let derivation: { sel: Uint8Array; iterations: number; cle: Promise<CryptoKey> } | null = null;
  const fichier = lire_fichier_sauvegarde_par_blocs(
    await source_fichier(d.fichier),
    taille,
    (position) => etape('Lecture du fichier…', Mo(position), Mo(taille)),
    (cle, valeur) => {
      if (cle === 'iterations') iterations = Number(valeur) || ITERATIONS_SAUVEGARDE;
      if (cle === 'sel' && valeur instanceof Uint8Array) {
        const cle_derivee = deriver_cle_sauvegarde(d.phrase, valeur, iterations);
        cle_derivee.catch(() => undefined);
        derivation = { sel: valeur, iterations, cle: cle_derivee };
      }
    },
  );
  etape('Déchiffrement AES-256-GCM…');
  const sel = octets_de_liste(fichier.sel, 'sel');
  const finale = Number(fichier.iterations) || ITERATIONS_SAUVEGARDE;
  const deja = derivation as { sel: Uint8Array; iterations: number; cle: Promise<CryptoKey> } | null;
  const cle = deja && deja.sel === sel && deja.iterations === finale ? await deja.cle : await deriver_cle_sauvegarde(d.phrase, sel, finale);
  let contenu: Record<string, unknown> | null = await dechiffrer_octets_sauvegarde(fichier, cle);
  const listes: string[] = [];
  for (const t of d.tables) {
    const liste = contenu[t];
    if (!Array.isArray(liste)) continue;
    listes.push(t);
    for (let i = 0; i < liste.length; i += d.lot) await envoyer_attendu({ type: 'lot', table: t, fiches: liste.slice(i, i + d.lot) });
  }
  const structure = contenu.structure;
  contenu = null;
  portee.postMessage({ type: 'fin', listes, structure });
}

portee.onmessage = (e) => {
  const m = e.data;
  if (m.type === 'accuse') {
    enVol = Math.max(0, enVol - 1);
    const r = reveil;
    reveil = null;
    r?.();
    return;
  }
  const travail = m.type === 'exporter' ? exporter(m) : m.type === 'paquet' ? exporter_paquet(m) : restaurer(m);
  travail.catch((erreur: unknown) => {
    portee.postMessage({ type: 'erreur', message: erreur instanceof Error ? erreur.message : String(erreur) });
  });
};

// La page sait dès le départ si ce travailleur peut chiffrer (WebCrypto y manque hors contexte sûr).
portee.postMessage({ type: 'pret', chiffrement: typeof globalThis.crypto?.subtle?.encrypt === 'function' });
