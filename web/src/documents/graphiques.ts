// Graphiques en barres des rapports, dessinés en SVG par Chartist (chargé au premier graphique,
// dans son propre morceau, comme le moteur PDF). Le même SVG sert à l'écran et au PDF :
// - taille fixe par viewBox, l'écran le met à l'échelle de sa carte ;
// - couleurs et épaisseurs posées en attributs (le PDF n'a pas de feuille de style ; à l'écran, la
//   feuille du thème les remplace) ;
// - étiquettes des axes en <text> : Chartist les écrit en HTML dans un foreignObject, que le moteur
//   PDF ne dessine pas.
import type { DonneesGraphique } from './rapport-tableaux';

type Chartist = typeof import('./graphiques-chartist');

let chargement: Promise<Chartist> | null = null;

function charger_graphiques(): Promise<Chartist> {
  if (!chargement) {
    chargement = import('./graphiques-chartist');
    chargement.catch(() => {
      chargement = null;
    });
  }
  return chargement;
}

/** Couleurs des séries (a, b) en clair ; le thème sombre les remplace par sa feuille. */
const COULEURS_SERIES = ['#E8A808', '#1D3F91'] as const;
const COULEUR_SERIE_UNIQUE = '#1D3F91';
const COULEUR_TEXTE = '#5A6070';
const COULEUR_GRILLE = '#CBD5E1';

/** Couleur de la série i d'un graphique (une seule série : le bleu de la marque). */
export function couleur_serie(d: DonneesGraphique, i: number): string {
  return d.series.length === 1 ? COULEUR_SERIE_UNIQUE : COULEURS_SERIES[i % COULEURS_SERIES.length];
}

/** Graduation courte : « 150 k », « 1,2 M ». */
function graduation(v: number): string {
  const a = Math.abs(v);
  if (a >= 1e6) return (Math.round(v / 1e5) / 10).toString().replace('.', ',') + ' M';
  if (a >= 1e3) return (Math.round(v / 100) / 10).toString().replace('.', ',') + ' k';
  return String(Math.round(v));
}

/** Largeur du dessin en unités du viewBox : celle du PDF ; un téléphone en demande une plus étroite
 * pour que ses étiquettes (11 unités) restent lisibles une fois le dessin réduit à l'écran. */
export const LARGEUR_PDF = 640;
export const LARGEUR_TELEPHONE = 360;

export function hauteur_graphique(d: DonneesGraphique): number {
  return d.horizontal ? 46 + 30 * d.libelles.length * Math.max(1, d.series.length * 0.75) : 240;
}

/** Étiquette raccourcie pour l'axe (le nom entier reste dans le tableau). */
function couper(t: string, max: number): string {
  return t.length > max ? t.slice(0, max - 1) + '…' : t;
}

interface EvenementDessin {
  type: string;
  element: { attr(a: Record<string, string | number>): unknown; replace(e: unknown): unknown; parent(): unknown };
  axis?: { units: { pos: 'x' | 'y' } };
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  text?: unknown;
  seriesIndex?: number;
}

/** SVG du graphique, en texte ; rend '' quand il n'y a rien à dessiner. */
export async function dessiner_graphique(d: DonneesGraphique, largeur = LARGEUR_PDF): Promise<string> {
  if (d.libelles.length === 0 || d.series.length === 0) return '';
  const { BarChart, Svg } = await charger_graphiques();
  const hauteur = hauteur_graphique(d);
  const n = d.libelles.length;
  const nbSeries = d.series.length;
  const etroit = largeur < LARGEUR_PDF;
  const decalageNoms = d.horizontal ? (etroit ? 112 : 150) : 46;
  const zone = (d.horizontal ? hauteur - 46 : largeur - decalageNoms - 25) / n;
  const epaisseur = Math.max(2, Math.min(26, (zone * 0.72) / nbSeries));
  const boite = document.createElement('div');
  // Peu de tranches : une étiquette chacune ; beaucoup (31 jours) : une sur deux ou trois.
  const pas = d.horizontal ? 1 : Math.max(1, Math.ceil(n / Math.floor(largeur / 40)));
  const options = {
    viewBox: { width: largeur, height: hauteur },
    width: '100%',
    height: 'auto',
    horizontalBars: d.horizontal,
    reverseData: d.horizontal,
    seriesBarDistance: epaisseur + 1,
    chartPadding: { top: 12, right: 24, bottom: 4, left: 8 },
    axisX: d.horizontal
      ? { offset: 24, labelInterpolationFnc: (v: unknown) => graduation(Number(v)), onlyInteger: true }
      : { offset: 26, showGrid: false, labelInterpolationFnc: (v: unknown, i: number) => (i % pas === 0 ? String(v) : '') },
    axisY: d.horizontal
      ? { offset: decalageNoms, showGrid: false, labelInterpolationFnc: (v: unknown) => couper(String(v), etroit ? 17 : 24) }
      : { offset: decalageNoms, labelInterpolationFnc: (v: unknown) => graduation(Number(v)), onlyInteger: true },
  };
  const donnees = { labels: d.libelles, series: d.series.map((s) => s.valeurs) };
  return new Promise<string>((resoudre, rejeter) => {
    try {
      const graphique = new BarChart(boite, donnees, options);
      graphique.on('draw', (e: EvenementDessin) => {
        if (e.type === 'bar') {
          // reverseData inverse aussi l'ordre des séries.
          const i = d.horizontal ? nbSeries - 1 - (e.seriesIndex ?? 0) : (e.seriesIndex ?? 0);
          e.element.attr({ stroke: couleur_serie(d, i), 'stroke-width': epaisseur });
        } else if (e.type === 'grid') {
          e.element.attr({ stroke: COULEUR_GRILLE, 'stroke-width': 1, 'stroke-dasharray': '2 3' });
        } else if (e.type === 'label' && e.axis) {
          const x = e.x ?? 0;
          const y = e.y ?? 0;
          const l = e.width ?? 0;
          const h = e.height ?? 0;
          const horizontalAxe = e.axis.units.pos === 'x';
          const texte = String(e.text ?? '');
          const attributs = horizontalAxe
            ? { x: x + (d.horizontal ? 0 : l / 2), y: y + 14, 'text-anchor': d.horizontal ? 'middle' : 'middle' }
            : { x: x + l - 2, y: d.horizontal ? y + h / 2 + 4 : y + h + 4, 'text-anchor': 'end' };
          const noeud = new Svg('text', { ...attributs, 'font-size': 11, fill: COULEUR_TEXTE, class: 'ct-label' });
          noeud.text(texte);
          e.element.replace(noeud);
        }
      });
      graphique.on('created', () => {
        graphique.detach();
        const svg = boite.querySelector('svg');
        if (!svg) {
          resoudre('');
          return;
        }
        // Taille d'écran libre (la carte décide) ; le PDF relit le viewBox.
        svg.removeAttribute('style');
        svg.setAttribute('width', String(largeur));
        svg.setAttribute('height', String(hauteur));
        svg.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
        svg.setAttribute('role', 'img');
        svg.setAttribute('aria-label', d.titre);
        svg.setAttribute('font-family', 'Roboto, system-ui, sans-serif');
        resoudre(boite.innerHTML);
      });
    } catch (e) {
      rejeter(e instanceof Error ? e : new Error(String(e)));
    }
  });
}
