// Branchement des outils CSV de la liste. L'export et l'import (format, correspondance des
// colonnes, messages) appartiennent au module CSV des documents ; tant qu'il n'est pas livré,
// les boutons répondent par un message sans rien écrire ni lire.
import type { DefinitionModule, Fiche } from '../../donnees/catalogue';

export const MESSAGE_IMPORT_REFUSE = 'Rôle Lecteur : import CSV refusé.';
export const MESSAGE_CSV_INDISPONIBLE = "L'export et l'import CSV ne sont pas encore disponibles dans cette version.";

export interface ResultatImportCsv {
  message: string;
  /** Au moins une fiche écrite : l'espace recharge et signale le changement de données. */
  ecrites: number;
}

export async function exporterCsvListe(_module: DefinitionModule, _fiches: readonly Fiche[]): Promise<string> {
  return MESSAGE_CSV_INDISPONIBLE;
}

export async function importerCsvFichier(
  _module: DefinitionModule,
  _fichier: File,
  _ecrire: (fiche: Fiche) => Promise<{ succes: boolean; message?: string }>,
): Promise<ResultatImportCsv> {
  return { message: MESSAGE_CSV_INDISPONIBLE, ecrites: 0 };
}
