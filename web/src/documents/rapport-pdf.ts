// PDF A4 d'un rapport : l'en-tête, les filets, le titre, les tableaux et le pied de page sont ceux
// des états des modules (même construction), avec la période, les graphiques en SVG et un
// tableau par partie. Les CSV passent par l'enregistrement des fichiers, comme ceux des listes.
import { date_du_jour } from '../donnees/dates';
import { construire_definition, COULEURS, type DefinitionPdf } from './definition';
import type { Noeud } from './coupure';
import { enregistrer_fichier, texte_vers_base64 } from './fichiers';
import { hauteur_graphique, couleur_serie } from './graphiques';
import { identite_pour_pdf, rendre_pdf } from './moteur';
import { geometrie_page, type AlignementH } from './preferences';
import type { Rapport } from './rapports';
import {
  csv_tableau,
  graphiques_rapport,
  libelle_periode,
  nom_fichier_rapport,
  tableaux_rapport,
  texte_cellule,
  type DonneesGraphique,
  type TableauRapport,
} from './rapport-tableaux';
import type { IdentiteDocument, RequeteDocument } from './requetes';
import { TYPE_MEDIA_CSV } from './csv';

const TITRE_RAPPORT = "Rapport d'activité du salon";

function devise(s: IdentiteDocument): string {
  return s.devise || 'FCFA';
}

/** Parts de la largeur : la première colonne (les noms) et les textes d'abord, les comptes étroits. */
function largeurs(t: TableauRapport): string[] {
  const poids = t.colonnes.map((c, i) => (i === 0 ? 2.4 : c.type === 'texte' ? 1.6 : c.type === 'montant' ? 1.25 : 0.8));
  const total = poids.reduce((a, b) => a + b, 0);
  return poids.map((p) => `${((100 * p) / total).toFixed(2)}%`);
}

function requete_tableau(t: TableauRapport, structure: IdentiteDocument, titre: string): RequeteDocument {
  const d = devise(structure);
  const alignements: AlignementH[] = t.colonnes.map((c) => (c.type === 'texte' ? 'left' : 'right'));
  const enTexte = (l: readonly (string | number | null)[]) => l.map((c, i) => texte_cellule(c, t.colonnes[i].type, d));
  return {
    titre,
    dateDocument: date_du_jour(),
    structure,
    entetes: t.colonnes.map((c) => c.libelle),
    lignes: t.lignes.map(enTexte),
    lignesTotaux: t.total && t.lignes.length > 0 ? [enTexte(t.total)] : undefined,
    alignements,
    largeursColonnes: largeurs(t),
    densiteTableau: 'compact',
    signable: false,
    orientation: 'portrait',
    typeDocument: 'liste',
  };
}

/** Le tableau tel que les états le dessinent (le nœud « table » de leur définition). */
function noeud_tableau(t: TableauRapport, structure: IdentiteDocument): Noeud {
  const def = construire_definition(requete_tableau(t, structure, t.titre));
  const n = def.content.find((x) => typeof x === 'object' && x !== null && 'table' in x);
  return n ?? { text: '' };
}

function legende(g: DonneesGraphique): Noeud {
  if (g.series.length < 2) return { text: '' };
  return {
    columns: g.series.map((s, i) => ({
      width: 'auto',
      columns: [
        { width: 8, canvas: [{ type: 'rect', x: 0, y: 1.5, w: 8, h: 8, color: couleur_serie(g, i) }] },
        { width: 'auto', text: s.nom, fontSize: 8, color: COULEURS.gris, margin: [3, 0, 12, 0] },
      ],
    })),
    margin: [0, 0, 0, 4],
  };
}

/** Définition complète : synthèse, puis chaque partie (titre, graphique, tableau ou « aucune donnée »). */
function definition_rapport(r: Rapport, structure: IdentiteDocument, svgs: Readonly<Record<string, string>>): DefinitionPdf {
  const tableaux = tableaux_rapport(r);
  const synthese = tableaux[0];
  const def = construire_definition(requete_tableau(synthese, structure, TITRE_RAPPORT));
  const W = geometrie_page('portrait').largeurUtilePt;
  const iTableau = def.content.findIndex((x) => typeof x === 'object' && x !== null && 'table' in x);
  const periode: Noeud[] = [{ text: libelle_periode(r), alignment: 'center', fontSize: 9.5, color: COULEURS.gris, margin: [0, -6, 0, 10] }];
  if (r.vide) periode.push({ text: 'Aucune donnée pour cette période.', alignment: 'center', bold: true, margin: [0, 0, 0, 10] });
  def.content.splice(iTableau, 0, ...periode);

  const graphiques = new Map(graphiques_rapport(r).map((g) => [g.id, g]));
  for (const t of tableaux.slice(1)) {
    const bloc: Noeud[] = [{ text: t.titre, bold: true, fontSize: 11, color: COULEURS.bleu, margin: [0, 14, 0, 6] }];
    const g = graphiques.get(t.id);
    const svg = svgs[t.id];
    if (g && svg) {
      const largeur = W;
      bloc.push(legende(g), { svg, width: largeur, height: (largeur * hauteur_graphique(g)) / 640, margin: [0, 0, 0, 6] });
    }
    if (t.lignes.length === 0) bloc.push({ text: t.vide, italics: true, color: COULEURS.gris, fontSize: 9 });
    else bloc.push(noeud_tableau(t, structure));
    def.content.push({ stack: bloc, unbreakable: t.lignes.length <= 8 });
  }
  def.info = { title: TITRE_RAPPORT, creator: 'KALDRA Lumessa Pro' };
  return def;
}

interface ResultatRapport {
  succes: boolean;
  message: string;
}

/** Enregistre le PDF du rapport (graphiques fournis en SVG, par identifiant de partie). */
export async function exporter_rapport_pdf(
  r: Rapport,
  structure: IdentiteDocument,
  svgs: Readonly<Record<string, string>>,
): Promise<ResultatRapport & { base64?: string }> {
  try {
    const s = await identite_pour_pdf(structure);
    const base64 = await rendre_pdf(definition_rapport(r, s, svgs));
    const sauve = await enregistrer_fichier(nom_fichier_rapport(r, 'salon', 'pdf'), 'application/pdf', base64, false);
    return { succes: sauve.succes, message: sauve.succes ? `Rapport PDF enregistré. ${sauve.message}` : sauve.message, base64 };
  } catch (e) {
    return { succes: false, message: `Erreur export PDF : ${e instanceof Error ? e.message : String(e)}` };
  }
}

/** Enregistre le CSV d'un tableau du rapport. */
export async function exporter_tableau_csv(r: Rapport, t: TableauRapport): Promise<ResultatRapport> {
  const sauve = await enregistrer_fichier(nom_fichier_rapport(r, t.id, 'csv'), TYPE_MEDIA_CSV, texte_vers_base64(csv_tableau(t)), false);
  const lignes = t.lignes.length + (t.total && t.lignes.length > 0 ? 1 : 0);
  return { succes: sauve.succes, message: sauve.succes ? `${lignes} ligne(s) CSV exportée(s). ${sauve.message}` : sauve.message };
}
