// Outils CSV de la liste : export des fiches affichées, import d'un fichier choisi. Le format et la
// lecture appartiennent aux documents ; l'écriture des fiches lues est confiée à l'appelant.
import { completer_fiche_importee, type DefinitionModule, type Fiche } from '../../donnees/catalogue';
import {
  lire_csv,
  message_export_csv,
  message_import_csv,
  MESSAGE_CSV_ILLISIBLE,
  nom_fichier_csv,
  texte_depuis_octets,
  texte_export_csv,
  TYPE_MEDIA_CSV,
} from '../../documents/csv';
import { enregistrerFichier, texteVersBase64 } from '../../documents/fichiers';

export { MESSAGE_IMPORT_REFUSE } from '../../documents/csv';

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

/**
 * Lit le fichier, complète chaque ligne (valeurs automatiques, champs calculés) et confie le lot à
 * `ecrireLot`, qui rend le nombre de fiches écrites.
 */
export async function importerCsvFichier(
  module: DefinitionModule,
  fichier: Blob,
  ecrireLot: (fiches: Fiche[]) => Promise<number>,
): Promise<ResultatImportCsv> {
  try {
    const lu = lire_csv(module, texte_depuis_octets(await fichier.arrayBuffer()));
    if (!lu.valide) return { message: lu.message, ecrites: 0 };
    const ecrites = await ecrireLot(lu.fiches.map((f) => completer_fiche_importee(module, f)));
    return { message: message_import_csv(ecrites), ecrites };
  } catch {
    return { message: MESSAGE_CSV_ILLISIBLE, ecrites: 0 };
  }
}
