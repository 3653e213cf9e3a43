// Opérations sur une requête de document : rendu pour l'aperçu, export PDF, impression,
// fiche vierge ; et les messages que l'espace de travail affiche dans sa barre d'information.
import type { DefinitionModule } from '../donnees/types-catalogue';
import { construire_definition, type DefinitionPdf } from './definition';
import { enregistrer_fichier } from './fichiers';
import { construire_page_impression, imprimer_html } from './impression';
import { identite_pour_pdf, rendre_pdf } from './moteur';
import { libelle_orientation, type Orientation } from './preferences';
import { nom_fichier_export, nom_fichier_vierge, requete_fiche_vierge, type IdentiteDocument, type RequeteDocument } from './requetes';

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
async function image_dessinable(url: string): Promise<boolean> {
  const essai = construire_definition({
    titre: '', dateDocument: '', structure: {}, entetes: [], lignes: [], signable: false, orientation: 'portrait',
  });
  essai.content = [{ image: url, width: 10 }];
  try {
    await rendre_pdf(essai);
    return true;
  } catch {
    return false;
  }
}

/** Message quand des images illisibles ont été laissées de côté. */
export function avertissement_images(omises: readonly string[]): string {
  const liste = omises.length > 1 ? omises.slice(0, -1).join(', ') + ' et ' + omises[omises.length - 1] : omises[0];
  return 'PDF produit sans ' + liste + ' : image illisible, à réimporter dans les Paramètres.';
}

export async function rendre_requete(r: RequeteDocument): Promise<ResultatRendu> {
  const structure = await identite_pour_pdf(r.structure);
  const definition = construire_definition({ ...r, structure });
  try {
    return { succes: true, base64: await rendre_pdf(definition), definition };
  } catch (e) {
    // Une image facultative abîmée (importée avant le contrôle, restaurée d'une sauvegarde) ne doit
    // pas empêcher le document : elle est omise et l'utilisateur le sait.
    const membres = (Object.keys(NOMS_IMAGES) as MembreImage[]).filter((m) => structure[m]);
    if (membres.length === 0) throw e;
    const sans: IdentiteDocument = { ...structure };
    const omises: string[] = [];
    for (const m of membres) {
      if (!(await image_dessinable(String(structure[m])))) {
        sans[m] = undefined;
        omises.push(NOMS_IMAGES[m]);
      }
    }
    if (omises.length === 0) throw e;
    const repli = construire_definition({ ...r, structure: sans });
    return { succes: true, base64: await rendre_pdf(repli), definition: repli, avertissement: avertissement_images(omises) };
  }
}

/** Exporte la requête en PDF sous ce nom (suffixe « .pdf » ajouté au besoin). */
export async function exporter_pdf(r: RequeteDocument, nomFichier: string, ouvrirApres = false): Promise<ResultatExport> {
  const nom = nomFichier.toLowerCase().endsWith('.pdf') ? nomFichier : `${nomFichier}.pdf`;
  const { base64, definition, avertissement } = await rendre_requete(r);
  const sauve = await enregistrer_fichier(nom, 'application/pdf', base64, ouvrirApres);
  const message = avertissement ? `${sauve.message} ${avertissement}` : sauve.message;
  return { succes: sauve.succes, chemin: sauve.chemin, message, definition };
}

export function imprimer_requete(r: RequeteDocument): ResultatImpressionDocument {
  const requete = { ...r, orientation: r.orientation ?? 'portrait' };
  return imprimer_html(construire_page_impression(requete));
}

export async function exporter_fiche_vierge(
  module: DefinitionModule,
  structure: IdentiteDocument,
  orientation?: Orientation,
): Promise<ResultatExport> {
  const r = requete_fiche_vierge(module, structure, orientation);
  return exporter_pdf(r, nom_fichier_vierge(module.id, r.orientation ?? 'landscape'), false);
}

function texte_erreur(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

// ---------- Actions de l'espace de travail : elles rendent le message d'information ----------

/** Export depuis l'espace de travail ou le visualiseur (« Enregistrer PDF », « Externe »). */
export async function action_exporter_pdf(r: RequeteDocument, idModule: string, ouvrirApres = false): Promise<string> {
  const o = r.orientation ?? 'portrait';
  const libelle = libelle_orientation(o);
  try {
    const res = await exporter_pdf(r, nom_fichier_export(idModule, o), ouvrirApres);
    if (res.message) return `${res.message} (${libelle})`;
    return res.succes ? `Export PDF terminé (${libelle}).` : "Échec de l'export PDF.";
  } catch (e) {
    return `Erreur export PDF : ${texte_erreur(e)}`;
  }
}

export function action_imprimer(r: RequeteDocument): string {
  const libelle = libelle_orientation(r.orientation ?? 'portrait');
  try {
    const res = imprimer_requete(r);
    if (res.message) return `${res.message} (${libelle})`;
    return res.succes ? `Impression prête (${libelle}).` : 'Impression impossible.';
  } catch (e) {
    return `Erreur impression : ${texte_erreur(e)}`;
  }
}

export async function action_fiche_vierge(
  module: DefinitionModule,
  structure: IdentiteDocument,
  orientation?: Orientation,
): Promise<string> {
  try {
    const res = await exporter_fiche_vierge(module, structure, orientation);
    const libelle = libelle_orientation(res.definition.pageOrientation);
    if (res.message) return `${res.message} (${libelle})`;
    return res.succes ? `Fiche vierge PDF générée (${libelle}).` : 'Échec fiche vierge.';
  } catch {
    // Aucune forme « erreur » n'est prévue pour la fiche vierge : on garde le message d'échec.
    return 'Échec fiche vierge.';
  }
}
