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
  /** Présent quand une image facultative (logo, signature, cachet) illisible a été laissée de côté. */
  avertissement?: string;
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

const NOMS_IMAGES = { logoDataUrl: 'le logo', signatureDataUrl: 'la signature', cachetDataUrl: 'le cachet' } as const;
type MembreImage = keyof typeof NOMS_IMAGES;

/** Le moteur sait-il dessiner cette image ? (un document d'une seule image, rendu à part) */
async function imageDessinable(url: string): Promise<boolean> {
  const essai = construireDefinition({
    titre: '', dateDocument: '', structure: {}, entetes: [], lignes: [], signable: false, orientation: 'portrait',
  });
  essai.content = [{ image: url, width: 10 }];
  try {
    await rendrePdf(essai);
    return true;
  } catch {
    return false;
  }
}

/** Message quand des images illisibles ont été laissées de côté. */
export function avertissementImages(omises: readonly string[]): string {
  const liste = omises.length > 1 ? omises.slice(0, -1).join(', ') + ' et ' + omises[omises.length - 1] : omises[0];
  return 'PDF produit sans ' + liste + ' : image illisible, à réimporter dans les Paramètres.';
}

export async function rendreRequete(r: RequeteDocument): Promise<ResultatRendu> {
  const structure = await identitePourPdf(r.structure);
  const definition = construireDefinition({ ...r, structure });
  try {
    return { succes: true, base64: await rendrePdf(definition), definition };
  } catch (e) {
    // Une image facultative abîmée (importée avant le contrôle, restaurée d'une sauvegarde) ne doit
    // pas empêcher le document : elle est omise et l'utilisateur le sait.
    const membres = (Object.keys(NOMS_IMAGES) as MembreImage[]).filter((m) => structure[m]);
    if (membres.length === 0) throw e;
    const sans: IdentiteDocument = { ...structure };
    const omises: string[] = [];
    for (const m of membres) {
      if (!(await imageDessinable(String(structure[m])))) {
        sans[m] = undefined;
        omises.push(NOMS_IMAGES[m]);
      }
    }
    if (omises.length === 0) throw e;
    const repli = construireDefinition({ ...r, structure: sans });
    return { succes: true, base64: await rendrePdf(repli), definition: repli, avertissement: avertissementImages(omises) };
  }
}

/** Exporte la requête en PDF sous ce nom (suffixe « .pdf » ajouté au besoin). */
export async function exporterPdf(r: RequeteDocument, nomFichier: string, ouvrirApres = false): Promise<ResultatExport> {
  const nom = nomFichier.toLowerCase().endsWith('.pdf') ? nomFichier : `${nomFichier}.pdf`;
  const { base64, definition, avertissement } = await rendreRequete(r);
  const sauve = await enregistrerFichier(nom, 'application/pdf', base64, ouvrirApres);
  const message = avertissement ? `${sauve.message} ${avertissement}` : sauve.message;
  return { succes: sauve.succes, chemin: sauve.chemin, message, definition };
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
