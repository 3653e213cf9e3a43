// Export et import des paquets de synchronisation, résolution des conflits sur l'appareil maître.
// Les fiches passent par la porte des données (la mémoire des listes suit chaque écriture).
import { CATALOGUE } from '../donnees/catalogue';
import type { Fiche } from '../donnees/types-catalogue';
import {
  exiger,
  type Acteur,
  appliquer_tombstones,
  est_table_module,
  lire_par_cle,
  lire_table,
  lire_tombstones,
  mettre_tels_quels,
  TABLES_MODULES,
} from '../donnees/noyau';
import { journaliser } from '../donnees/journal';
import { EchecEcritureSauvegarde, morceaux_paquet } from './arriere-plan';
import { action_journal_conflit, fiche_retenue, message_conflit_resolu, type ChoixConflit } from './conflits';
import {
  classer_fiches_distantes,
  construire_paquet,
  index_par_id,
  lire_paquet,
  message_export,
  nom_fichier_paquet,
  texte_paquet_par_tranches,
  TYPE_MEDIA_PAQUET,
  type BilanImport,
  type ItemConflit,
} from './paquets';

/** Écriture d'un fichier par morceaux (opération d'enregistrement des documents, fournie par l'écran). */
export interface Ecrivain {
  ecrire(octets: Uint8Array): Promise<void>;
  terminer(): Promise<{ succes: boolean; message: string }>;
  abandonner(): Promise<void>;
}
export type OuvrirEcrivain = (nomFichier: string, typeMedia: string) => Promise<Ecrivain>;

export interface PaquetPrepare {
  nomFichier: string;
  texte: string;
  nombreTombstones: number;
}

/** Le paquet de cet appareil : toutes les fiches hors formation, table par table, et les pierres tombales. */
export async function preparer_paquet_sync(appareil: string, maintenant: Date = new Date()): Promise<PaquetPrepare> {
  const tables: { table: string; fiches: Fiche[] }[] = [];
  for (const m of CATALOGUE) tables.push({ table: m.table, fiches: await lire_table<Fiche>(m.table) });
  const tombstones = await lire_tombstones();
  const paquet = construire_paquet(tables, tombstones, appareil, maintenant);
  const texte = await texte_paquet_par_tranches(paquet, ceder);
  return { nomFichier: nom_fichier_paquet(maintenant.getTime()), texte, nombreTombstones: tombstones.length };
}

/**
 * Écrit le paquet par morceaux (préparé dans un travailleur) ; rend le message à afficher : celui de
 * l'enregistrement seul quand le fichier n'a pas pu être écrit (rien ne reste alors sous son nom).
 * Ni la base ni le journal ne changent.
 */
export async function exporter_paquet_sync(
  appareil: string,
  ouvrir: OuvrirEcrivain,
  progression: (etape: string, fait?: number, total?: number) => void = () => undefined,
): Promise<string> {
  const maintenant = new Date();
  const tombstones = await lire_tombstones();
  let ecrivain: Ecrivain;
  try {
    ecrivain = await ouvrir(nom_fichier_paquet(maintenant.getTime()), TYPE_MEDIA_PAQUET);
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
  try {
    await morceaux_paquet(
      tombstones,
      appareil,
      maintenant.getTime(),
      async () => (await preparer_paquet_sync(appareil, maintenant)).texte,
      (octets) => ecrivain.ecrire(octets),
      progression,
    );
    const r = await ecrivain.terminer();
    return r.succes ? message_export(tombstones.length, r.message) : r.message;
  } catch (e) {
    await ecrivain.abandonner();
    if (e instanceof EchecEcritureSauvegarde) return e.message;
    const message = e instanceof Error ? e.message : String(e);
    // Échec de la fin (renommage) : le message de l'enregistrement, tel quel.
    if (message.startsWith("Échec d'enregistrement") || message.startsWith('Échec du téléchargement')) return message;
    throw e;
  }
}

export interface ResultatImport {
  bilan: BilanImport;
  /** Dans l'ordre des modules puis du fichier, à ajouter à la file des conflits. */
  conflits: ItemConflit[];
}

/** Progression d'un long import : fiches classées sur le total du fichier. */
export type Progression = (faites: number, total: number) => void;

/** Rend la main au navigateur (peinture, saisie) sans le délai minimal des minuteries imbriquées. */
export function ceder(): Promise<void> {
  return new Promise((fin) => {
    const canal = new MessageChannel();
    canal.port1.onmessage = () => {
      canal.port1.close();
      fin();
    };
    canal.port2.postMessage(null);
  });
}

const TRANCHE_MS = 25;
const PAS_CLASSEMENT = 500;

/**
 * Fusionne un paquet. Le fichier est d'abord contrôlé en entier : un fichier refusé (ErreurPaquet,
 * message « Fichier de synchronisation invalide. ») ne change rien. Puis les suppressions reçues,
 * avant toute fusion ; puis, module par module, une lecture de la table, le classement par `id`
 * et un rangement en bloc des fiches ajoutées puis remplaçantes, telles que reçues.
 */
export async function importer_paquet_sync(texte: string, acteur: Acteur, progression?: Progression): Promise<ResultatImport> {
  // Refusé avant toute lecture : rien n'est appliqué ni journalisé.
  exiger(acteur, 'paquets');
  const identifiant = acteur.identifiant;
  const paquet = lire_paquet(texte, TABLES_MODULES);
  const bilan: BilanImport = { ajoutes: 0, remplaces: 0, supprimes: 0, conflits: 0 };
  const conflits: ItemConflit[] = [];
  if (paquet.tombstones.length > 0) bilan.supprimes = await appliquer_tombstones(paquet.tombstones, identifiant);
  let total = 0;
  for (const liste of paquet.tables.values()) total += liste.length;
  let faites = 0;
  progression?.(0, total);
  for (const m of CATALOGUE) {
    const distantes = paquet.tables.get(m.table);
    if (!distantes) continue;
    const index = index_par_id(await lire_table<Fiche>(m.table));
    const ajoutes: Fiche[] = [];
    const remplaces: Fiche[] = [];
    let debut = 0;
    while (debut < distantes.length) {
      // Tranches bornées dans le temps : la page reste fluide et la progression s'affiche.
      const limite = performance.now() + TRANCHE_MS;
      do {
        const fin = Math.min(debut + PAS_CLASSEMENT, distantes.length);
        const c = classer_fiches_distantes(index, distantes.slice(debut, fin), m.table);
        ajoutes.push(...c.ajoutes);
        remplaces.push(...c.remplaces);
        conflits.push(...c.conflits);
        faites += fin - debut;
        debut = fin;
      } while (debut < distantes.length && performance.now() < limite);
      if (debut < distantes.length) {
        progression?.(faites, total);
        await ceder();
      }
    }
    if (ajoutes.length + remplaces.length > 0) await mettre_tels_quels(m.table, [...ajoutes, ...remplaces]);
    bilan.ajoutes += ajoutes.length;
    bilan.remplaces += remplaces.length;
  }
  progression?.(total, total);
  bilan.conflits = conflits.length;
  return { bilan, conflits };
}

/**
 * Choix fait sur l'appareil maître : la version retenue (version la plus haute + 1) remplace la fiche
 * locale (la mémoire des listes suit aussitôt : un export fait juste après emporte bien cette version),
 * puis l'entrée de journal, au nom de `acteur`. Un rangement qui échoue ne journalise rien ; un rôle qui
 * n'écrit pas est refusé avant tout. Rend le message de l'écran d'équipe.
 */
export async function resoudre_conflit_appareil(
  item: ItemConflit,
  choix: ChoixConflit,
  acteur: Acteur,
  maintenant: Date = new Date(),
): Promise<string> {
  exiger(acteur, 'conflits');
  if (!est_table_module(item.table)) throw new Error(`Table inconnue : « ${String(item.table)} ».`);
  // Posée sur la fiche stockée au moment du choix : une modification tirée pendant que le dialogue
  // était ouvert n'est pas écrasée.
  const stockee = await lire_par_cle(item.table, item.id);
  const actuelle = stockee && typeof stockee === 'object' ? (stockee as Fiche) : undefined;
  const fiche = fiche_retenue(item, choix, maintenant, undefined, actuelle);
  await mettre_tels_quels(item.table, fiche);
  await journaliser(acteur.identifiant, action_journal_conflit(choix), `${item.table}:${item.id}`, `version=${fiche.version_enregistrement}`);
  return message_conflit_resolu(item.id, choix);
}
