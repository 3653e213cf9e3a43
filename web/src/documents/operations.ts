// Opérations sur une requête de document : rendu pour l'aperçu, export PDF, impression,
// fiche vierge ; et les messages que l'espace de travail affiche dans sa barre d'information.
import type { DefinitionModule } from '../donnees/catalogue';
import { construireDefinition, type DefinitionPdf } from './definition';
import { enregistrerFichier } from './fichiers';
import { construirePageImpression, imprimerHtml } from './impression';
import { identitePourPdf, rendrePdf } from './moteur';
import { libelleOrientation, type Orientation } from './preferences';
import { nomFichierExport, nomFichierVierge, requeteFicheVierge, type IdentiteDocument, type RequeteDocument } from './requetes';

export interface ResultatRendu {
  succes: boolean;
  base64: string;
  definition: DefinitionPdf;
}

export interface ResultatExport {
  succes: boolean;
  chemin: string;
  message: string;
  definition: DefinitionPdf;
}

export interface ResultatImpressionDocument {
  succes: boolean;
  message: string;
}

/** Définition prête pour le moteur (images converties ou omises). */
async function definitionPourMoteur(r: RequeteDocument): Promise<DefinitionPdf> {
  return construireDefinition({ ...r, structure: await identitePourPdf(r.structure) });
}

export async function rendreRequete(r: RequeteDocument): Promise<ResultatRendu> {
  const definition = await definitionPourMoteur(r);
  const base64 = await rendrePdf(definition);
  return { succes: true, base64, definition };
}

/** Exporte la requête en PDF sous ce nom (suffixe « .pdf » ajouté au besoin). */
export async function exporterPdf(r: RequeteDocument, nomFichier: string, ouvrirApres = false): Promise<ResultatExport> {
  const nom = nomFichier.toLowerCase().endsWith('.pdf') ? nomFichier : `${nomFichier}.pdf`;
  const { base64, definition } = await rendreRequete(r);
  const sauve = await enregistrerFichier(nom, 'application/pdf', base64, ouvrirApres);
  return { succes: sauve.succes, chemin: sauve.chemin, message: sauve.message, definition };
}

export function imprimerRequete(r: RequeteDocument): ResultatImpressionDocument {
  const requete = { ...r, orientation: r.orientation ?? 'portrait' };
  return imprimerHtml(construirePageImpression(requete));
}

export async function exporterFicheVierge(
  module: DefinitionModule,
  structure: IdentiteDocument,
  orientation?: Orientation,
): Promise<ResultatExport> {
  const r = requeteFicheVierge(module, structure, orientation);
  return exporterPdf(r, nomFichierVierge(module.id, r.orientation ?? 'landscape'), false);
}

function texteErreur(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// ---------- Actions de l'espace de travail : elles rendent le message d'information ----------

/** Export depuis l'espace de travail ou le visualiseur (« Enregistrer PDF », « Externe »). */
export async function actionExporterPdf(r: RequeteDocument, idModule: string, ouvrirApres = false): Promise<string> {
  const o = r.orientation ?? 'portrait';
  const libelle = libelleOrientation(o);
  try {
    const res = await exporterPdf(r, nomFichierExport(idModule, o), ouvrirApres);
    if (res.message) return `${res.message} (${libelle})`;
    return res.succes ? `Export PDF terminé (${libelle}).` : "Échec de l'export PDF.";
  } catch (e) {
    return `Erreur export PDF : ${texteErreur(e)}`;
  }
}

export function actionImprimer(r: RequeteDocument): string {
  const libelle = libelleOrientation(r.orientation ?? 'portrait');
  try {
    const res = imprimerRequete(r);
    if (res.message) return `${res.message} (${libelle})`;
    return res.succes ? `Impression prête (${libelle}).` : 'Impression impossible.';
  } catch (e) {
    return `Erreur impression : ${texteErreur(e)}`;
  }
}

export async function actionFicheVierge(
  module: DefinitionModule,
  structure: IdentiteDocument,
  orientation?: Orientation,
): Promise<string> {
  try {
    const res = await exporterFicheVierge(module, structure, orientation);
    const libelle = libelleOrientation(res.definition.pageOrientation);
    if (res.message) return `${res.message} (${libelle})`;
    return res.succes ? `Fiche vierge PDF générée (${libelle}).` : 'Échec fiche vierge.';
  } catch {
    // Aucune forme « erreur » n'est prévue pour la fiche vierge : on garde le message d'échec.
    return 'Échec fiche vierge.';
  }
}
