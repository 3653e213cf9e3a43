// Outils CSV de la liste : export des fiches affichées, import d'un fichier choisi. Le format et la
// lecture appartiennent aux documents ; l'écriture des fiches lues est confiée à l'appelant.
import { completer_fiche } from '../../donnees/fiches';
import type { DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import {
  doublons_csv,
  lire_csv_par_tranches,
  morceaux_export_csv,
  message_export_csv,
  message_import_csv_doublons,
  message_import_csv,
  MESSAGE_CSV_ILLISIBLE,
  nom_fichier_csv,
  texte_depuis_octets,
  TYPE_MEDIA_CSV,
} from '../../documents/csv';
import { enregistrer_fichier, octets_vers_base64, ouvrir_ecriture_fichier, type EcritureFichier } from '../../documents/fichiers';
import { ceder } from '../../echanges/synchronisation';

interface ResultatImportCsv {
  message: string;
  /** Au moins une fiche écrite : l'espace recharge et signale le changement de données. */
  ecrites: number;
}

/** Au-delà, les octets déjà prêts partent à l'hôte (un morceau d'écriture). */
const OCTETS_PAR_ENVOI = 4 << 20;

/**
 * Enregistre les fiches affichées (ordre de la liste) ; rend le message de l'espace. Le texte est
 * fait par tranches de lignes et part à l'hôte par morceaux : jamais un long travail d'un tenant.
 */
export async function exporter_csv_liste(module: DefinitionModule, fiches: readonly Fiche[]): Promise<string> {
  if (fiches.length === 0) return '';
  const nom = nom_fichier_csv(module);
  const encodeur = new TextEncoder();
  const prets: Uint8Array[] = [];
  let taille = 0;
  let ecriture: EcritureFichier | null = null;
  const recoller = () => {
    const octets = new Uint8Array(taille);
    let p = 0;
    for (const o of prets) {
      octets.set(o, p);
      p += o.length;
    }
    prets.length = 0;
    taille = 0;
    return octets;
  };
  try {
    for (const morceau of morceaux_export_csv(module, fiches)) {
      const o = encodeur.encode(morceau);
      prets.push(o);
      taille += o.length;
      if (taille >= OCTETS_PAR_ENVOI) {
        ecriture ??= await ouvrir_ecriture_fichier(nom, TYPE_MEDIA_CSV, false);
        await ecriture.ecrire(recoller());
      }
      await ceder();
    }
    if (!ecriture) {
      // Un fichier qui tient en un morceau part en un seul appel.
      const r = await enregistrer_fichier(nom, TYPE_MEDIA_CSV, octets_vers_base64(recoller()), false);
      return r.succes ? message_export_csv(fiches.length, r.message) : r.message;
    }
    if (taille > 0) await ecriture.ecrire(recoller());
    const r = await ecriture.terminer();
    return message_export_csv(fiches.length, r.message);
  } catch (e) {
    await (ecriture as EcritureFichier | null)?.abandonner();
    return e instanceof Error ? e.message : String(e);
  }
}

/** Fichier lu, avant toute écriture : les lignes complétées et, pour chacune, si elle existe déjà. */
export interface LectureImportCsv {
  lignes: Fiche[];
  doublons: boolean[];
  /** Nombre de lignes qui existent déjà (même numéro, même contenu). */
  nbDoublons: number;
}

/**
 * Lit le fichier, complète chaque ligne (valeurs automatiques, champs calculés) et repère celles qui
 * existent déjà parmi `existantes`. Rend le message à montrer quand le fichier ne s'importe pas.
 */
export async function lire_import_csv(
  module: DefinitionModule,
  fichier: Blob,
  existantes: readonly Fiche[],
): Promise<LectureImportCsv | { message: string }> {
  try {
    const lu = await lire_csv_par_tranches(module, texte_depuis_octets(await fichier.arrayBuffer()), ceder);
    if (!lu.valide) return { message: lu.message };
    await ceder();
    const doublons = doublons_csv(module, lu.fiches, existantes);
    const lignes: Fiche[] = [];
    for (let i = 0; i < lu.fiches.length; i++) {
      lignes.push(completer_fiche(module, lu.fiches[i]));
      if (i % 1000 === 999) await ceder();
    }
    return { lignes, doublons, nbDoublons: doublons.filter(Boolean).length };
  } catch {
    return { message: MESSAGE_CSV_ILLISIBLE };
  }
}

/**
 * Écrit les lignes lues par `ecrireLot` (qui rend le nombre de fiches écrites) : toutes, ou sans
 * les doublons quand `ignorerDoublons` (le choix par défaut).
 */
export async function ecrire_import_csv(
  lecture: LectureImportCsv,
  ignorerDoublons: boolean,
  ecrireLot: (fiches: Fiche[]) => Promise<number>,
): Promise<ResultatImportCsv> {
  const lignes = ignorerDoublons ? lecture.lignes.filter((_, i) => !lecture.doublons[i]) : lecture.lignes;
  const ignorees = lecture.lignes.length - lignes.length;
  try {
    const ecrites = lignes.length > 0 ? await ecrireLot(lignes) : 0;
    return { message: ignorees > 0 ? message_import_csv_doublons(ecrites, ignorees) : message_import_csv(ecrites), ecrites };
  } catch {
    return { message: MESSAGE_CSV_ILLISIBLE, ecrites: 0 };
  }
}
