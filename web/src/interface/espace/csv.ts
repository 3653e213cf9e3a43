// Outils CSV de la liste : export des fiches affichées, import d'un fichier choisi. Le format et la
// lecture appartiennent aux documents ; l'écriture des fiches lues est confiée à l'appelant.
import { completer_fiche_importee, type DefinitionModule, type Fiche } from '../../donnees/catalogue';
import {
  doublons_csv,
  lire_csv,
  message_export_csv,
  message_import_csv_doublons,
  message_import_csv,
  MESSAGE_CSV_ILLISIBLE,
  nom_fichier_csv,
  texte_depuis_octets,
  texte_export_csv,
  TYPE_MEDIA_CSV,
} from '../../documents/csv';
import { enregistrerFichier, texteVersBase64 } from '../../documents/fichiers';

export { MESSAGE_IMPORT_ANNULE, MESSAGE_IMPORT_REFUSE } from '../../documents/csv';

export interface ResultatImportCsv {
  message: string;
  /** Au moins une fiche écrite : l'espace recharge et signale le changement de données. */
  ecrites: number;
}

/** Enregistre les fiches affichées (ordre de la liste) ; rend le message de l'espace. */
export async function exporterCsvListe(module: DefinitionModule, fiches: readonly Fiche[]): Promise<string> {
  if (fiches.length === 0) return '';
  const r = await enregistrerFichier(nom_fichier_csv(module), TYPE_MEDIA_CSV, texteVersBase64(texte_export_csv(module, fiches)), false);
  return r.succes ? message_export_csv(fiches.length, r.message) : r.message;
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
export async function lireImportCsv(
  module: DefinitionModule,
  fichier: Blob,
  existantes: readonly Fiche[],
): Promise<LectureImportCsv | { message: string }> {
  try {
    const lu = lire_csv(module, texte_depuis_octets(await fichier.arrayBuffer()));
    if (!lu.valide) return { message: lu.message };
    const doublons = doublons_csv(module, lu.fiches, existantes);
    return {
      lignes: lu.fiches.map((f) => completer_fiche_importee(module, f)),
      doublons,
      nbDoublons: doublons.filter(Boolean).length,
    };
  } catch {
    return { message: MESSAGE_CSV_ILLISIBLE };
  }
}

/**
 * Écrit les lignes lues par `ecrireLot` (qui rend le nombre de fiches écrites) : toutes, ou sans
 * les doublons quand `ignorerDoublons` (le choix par défaut).
 */
export async function ecrireImportCsv(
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
