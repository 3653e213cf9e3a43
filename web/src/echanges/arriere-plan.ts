// Sauvegarde, restauration et export des paquets sans long travail sur le fil de la page : le travail
// lourd (lecture des tables, JSON, chiffrement, octets du fichier ; lecture du fichier choisi,
// déchiffrement, analyse) se fait dans un travailleur. Le fichier sort par morceaux (l'appelant les confie à l'hôte), la
// restauration reçoit les fiches par lots puis les remplace en une transaction (`restaurer_tables`).
//
// Sans travailleur capable de chiffrer (navigateur qui le refuse, essais sous Node), le même travail
// se fait sur le fil de la page par tranches, et le fichier sort par les mêmes morceaux.
import { CATALOGUE } from '../donnees/catalogue';
import { NOM_BASE, VERSION_BASE } from '../donnees/connexion';
import { exiger, type Acteur } from '../donnees/noyau';
import { preparer_sauvegarde, restaurer_sauvegarde, restaurer_tables, type Progression, type ResultatRestauration } from './restauration';
import { MESSAGE_PHRASE_SAUVEGARDE_COURTE, nom_fichier_sauvegarde, phrase_valide, type ContenuSauvegarde } from './sauvegarde';
import type { DemandeExport, DemandePaquet, DemandeRestauration, MessageSauvegarde } from './travailleur';

/** Un morceau de 4 Mo de fichier : une quinzaine de millisecondes de Base64 et d'envoi sur la page. */
const OCTETS_PAR_MORCEAU = 4 << 20;
/** Un lot de 1 000 fiches se désérialise en une quinzaine de millisecondes sur le fil de la page. */
const FICHES_PAR_LOT = 1000;
/** Un travailleur muet au-delà de ce délai (il n'a pas pu démarrer) est abandonné pour le fil de la page. */
const DELAI_DEMARRAGE_MS = 10_000;

const TABLES = CATALOGUE.map((m) => m.table);

/** Reçoit chaque morceau du fichier, dans l'ordre ; un rejet arrête tout. */
type EcrireMorceau = (octets: Uint8Array, fait: number, total: number) => Promise<void>;

/** Ce qui a échoué : l'écriture du fichier (message de l'enregistrement) ou la préparation. */
export class EchecEcritureSauvegarde extends Error {}

function rendre_la_main(): Promise<void> {
  return new Promise((ok) => setTimeout(ok, 0));
}

interface Canal {
  travailleur: Worker;
  /** Le message suivant du travailleur (un à la fois). */
  suivant(): Promise<MessageSauvegarde>;
}

/** Démarre le travailleur ; `null` quand il n'existe pas (ou ne sait pas chiffrer ici, quand il le faut). */
async function demarrer(chiffrer = true): Promise<Canal | null> {
  if (typeof Worker !== 'function') return null;
  let travailleur: Worker;
  try {
    travailleur = new Worker(new URL('./travailleur.ts', import.meta.url), { type: 'module' });
  } catch {
    return null;
  }
  const file: MessageSauvegarde[] = [];
  let attente: ((m: MessageSauvegarde) => void) | null = null;
  const pousser = (m: MessageSauvegarde) => {
    const a = attente;
    attente = null;
    if (a) a(m);
    else file.push(m);
  };
  travailleur.onmessage = (e: MessageEvent<MessageSauvegarde>) => pousser(e.data);
  travailleur.onerror = (e) => {
    e.preventDefault();
    pousser({ type: 'erreur', message: e.message || 'Travailleur de sauvegarde arrêté.' });
  };
  travailleur.onmessageerror = () => pousser({ type: 'erreur', message: 'Message du travailleur illisible.' });
  const canal: Canal = {
    travailleur,
    suivant: () => {
      const m = file.shift();
      return m ? Promise.resolve(m) : new Promise((ok) => (attente = ok));
    },
  };
  let garde: ReturnType<typeof setTimeout> | undefined;
  const pret = await Promise.race([
    canal.suivant(),
    new Promise<null>((ok) => (garde = setTimeout(() => ok(null), DELAI_DEMARRAGE_MS))),
  ]);
  clearTimeout(garde);
  if (!pret || pret.type !== 'pret' || (chiffrer && !pret.chiffrement)) {
    travailleur.terminate();
    return null;
  }
  return canal;
}

/** Morceaux d'un fichier déjà tout en mémoire (chemin du fil de la page). */
async function ecrire_par_morceaux(octets: Uint8Array, ecrire: EcrireMorceau): Promise<void> {
  for (let i = 0; i < octets.length || i === 0; i += OCTETS_PAR_MORCEAU) {
    const fin = Math.min(octets.length, i + OCTETS_PAR_MORCEAU);
    await ecrire(octets.subarray(i, fin), fin, octets.length);
    if (fin >= octets.length) break;
  }
}

/**
 * Exporte une sauvegarde : `ouvrir(nom)` reçoit le nom du fichier et rend l'écrivain de ses morceaux.
 * Un rejet de l'écrivain est rendu en `EchecEcritureSauvegarde` (son message est celui de
 * l'enregistrement) ; tout autre échec, tel quel.
 */
export async function exporter_sauvegarde(
  phrase: string,
  structure: unknown,
  ouvrir: (nom: string) => Promise<EcrireMorceau>,
  progression: Progression = () => undefined,
): Promise<{ nom: string }> {
  if (!phrase_valide(phrase)) throw new Error(MESSAGE_PHRASE_SAUVEGARDE_COURTE);
  const maintenantMs = Date.now();
  const nom = nom_fichier_sauvegarde(maintenantMs);
  const ecrireSur = async (ecrire: EcrireMorceau, octets: Uint8Array, fait: number, total: number) => {
    try {
      await ecrire(octets, fait, total);
    } catch (e) {
      throw new EchecEcritureSauvegarde(e instanceof Error ? e.message : String(e));
    }
  };
  const ouvrirSur = async () => {
    try {
      return await ouvrir(nom);
    } catch (e) {
      throw new EchecEcritureSauvegarde(e instanceof Error ? e.message : String(e));
    }
  };

  const canal = await demarrer();
  if (!canal) {
    const preparee = await preparer_sauvegarde(phrase, structure, async (etape) => {
      progression(etape);
      await rendre_la_main();
    });
    const ecrire = await ouvrirSur();
    await ecrire_par_morceaux(preparee.octets, async (o, fait, total) => {
      progression('Écriture du fichier…', Math.round(fait / 1048576), Math.round(total / 1048576));
      await ecrireSur(ecrire, o, fait, total);
      await rendre_la_main();
    });
    return { nom };
  }
  try {
    const demande: DemandeExport = { type: 'exporter', base: NOM_BASE, version: VERSION_BASE, tables: TABLES, structure, phrase, maintenantMs, morceau: OCTETS_PAR_MORCEAU };
    canal.travailleur.postMessage(demande);
    let ecrire: EcrireMorceau | null = null;
    for (;;) {
      const m = await canal.suivant();
      if (m.type === 'etape') progression(m.etape, m.fait, m.total);
      else if (m.type === 'morceau') {
        // Le fichier n'est ouvert qu'au premier morceau : un échec du chiffrement ne laisse rien.
        ecrire ??= await ouvrirSur();
        progression('Écriture du fichier…', Math.round(m.fait / 1048576), Math.round(m.total / 1048576));
        await ecrireSur(ecrire, m.octets, m.fait, m.total);
        canal.travailleur.postMessage({ type: 'accuse' });
      } else if (m.type === 'fin') return { nom };
      else if (m.type === 'erreur') throw new Error(m.message);
    }
  } finally {
    canal.travailleur.terminate();
  }
}

/**
 * Restaure le fichier choisi : lu et déchiffré dans le travailleur, puis toutes les tables
 * remplacées en une transaction (rien n'est écrit quand la lecture ou le déchiffrement échoue).
 */
export async function restaurer_sauvegarde_fichier(
  fichier: Blob,
  phrase: string,
  acteur: Acteur,
  progression: Progression = () => undefined,
): Promise<ResultatRestauration> {
  // Un rôle sans le droit de restaurer est refusé avant de lire ni de déchiffrer le fichier.
  exiger(acteur, 'restaurer');
  const canal = await demarrer();
  if (!canal) return restaurer_sauvegarde(await fichier.text(), phrase, acteur, progression);
  let contenu: ContenuSauvegarde;
  try {
    const demande: DemandeRestauration = { type: 'restaurer', fichier, phrase, tables: TABLES, lot: FICHES_PAR_LOT };
    canal.travailleur.postMessage(demande);
    const recues: Record<string, unknown[][]> = {};
    let recuesTotal = 0;
    for (;;) {
      const m = await canal.suivant();
      if (m.type === 'etape') progression(m.etape, m.fait, m.total);
      else if (m.type === 'lot') {
        (recues[m.table] ??= []).push(m.fiches);
        recuesTotal += m.fiches.length;
        progression(`Réception des fiches… ${recuesTotal}`);
        canal.travailleur.postMessage({ type: 'accuse' });
      } else if (m.type === 'fin') {
        contenu = { structure: m.structure };
        for (const t of m.listes ?? []) contenu[t] = (recues[t] ?? []).flat();
        break;
      } else if (m.type === 'erreur') throw new Error(m.message);
    }
  } finally {
    canal.travailleur.terminate();
  }
  return restaurer_tables(contenu, acteur, progression);
}

/**
 * Octets du paquet de synchronisation de cet appareil, par morceaux : lus et écrits dans le
 * travailleur (ou, sans lui, sur le fil de la page par tranches). `prepare` est le chemin du fil de
 * la page (le paquet tout en texte) ; rend le nombre de pierres tombales du paquet.
 */
export async function morceaux_paquet(
  tombstones: unknown[],
  appareil: string,
  maintenantMs: number,
  prepare: () => Promise<string>,
  ecrire: EcrireMorceau,
  progression: Progression = () => undefined,
): Promise<void> {
  const ecrireSur = async (octets: Uint8Array, fait: number, total: number) => {
    try {
      await ecrire(octets, fait, total);
    } catch (e) {
      throw new EchecEcritureSauvegarde(e instanceof Error ? e.message : String(e));
    }
  };
  const canal = await demarrer(false);
  if (!canal) {
    const octets = new TextEncoder().encode(await prepare());
    await ecrire_par_morceaux(octets, async (o, fait, total) => {
      await ecrireSur(o, fait, total);
      await rendre_la_main();
    });
    return;
  }
  try {
    const demande: DemandePaquet = { type: 'paquet', base: NOM_BASE, version: VERSION_BASE, tables: TABLES, tombstones, appareil, maintenantMs, morceau: OCTETS_PAR_MORCEAU };
    canal.travailleur.postMessage(demande);
    for (;;) {
      const m = await canal.suivant();
      if (m.type === 'etape') progression(m.etape, m.fait, m.total);
      else if (m.type === 'morceau') {
        await ecrireSur(m.octets, m.fait, m.total);
        canal.travailleur.postMessage({ type: 'accuse' });
      } else if (m.type === 'fin') return;
      else if (m.type === 'erreur') throw new Error(m.message);
    }
  } finally {
    canal.travailleur.terminate();
  }
}
