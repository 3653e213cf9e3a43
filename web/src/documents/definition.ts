// Définition déclarative du PDF (fiche, état, fiche vierge) : bande, en-tête, double filet,
// titre, tableau à en-tête répété, bloc de signature et pied de page. Pure : aucun moteur ici.
import { hauteur_cellule, INTERLIGNE_EM, morceaux_de_lignes, texte_cellule, type Noeud } from './coupure';
import { fonction_signataire, images_signature, lignes_mentions, logo_document, nom_signataire, ville_signature } from './impression';
import { MARGES_PDF, est_densite, geometrie_page, type AlignementH, type Densite, type GeometriePage, type StyleCellule } from './preferences';
import type { RequeteDocument } from './requetes';

export interface DefinitionPdf {
  pageSize: 'A4';
  pageOrientation: 'portrait' | 'landscape';
  pageMargins: [number, number, number, number];
  defaultStyle: Noeud;
  styles: Record<string, Noeud>;
  content: Noeud[];
  footer: (page: number, total: number) => Noeud;
  info?: Noeud;
}

export const COULEURS = {
  bleu: '#1D3F91',
  or: '#E8A808',
  texte: '#111318',
  enteteDroite: '#334155',
  ligneSignature: '#475569',
  gris: '#5A6070',
  note: '#64748B',
  filetExterieur: '#64748B',
  filetInterieur: '#94A3B8',
  zebre: '#F8FAFC',
  totaux: '#E4E7EC',
  blanc: '#FFFFFF',
} as const;

/** Taille des cellules selon le nombre de colonnes et l'orientation. */
export function taille_police_tableau(paysage: boolean, nbColonnes: number): number {
  const c = Math.max(1, nbColonnes);
  if (paysage) return c >= 8 ? 8 : 8.5;
  return c >= 6 ? 8.2 : 9;
}

/** Marges intérieures des cellules (points) selon la densité. */
export function marges_cellules(paysage: boolean, densite: Densite | undefined): { h: number; v: number } {
  const d = MARGES_PDF[est_densite(densite) ? densite : 'normal'];
  return { h: paysage ? d.h : Math.max(3.5, d.h - 0.5), v: d.v };
}

/** Marge supplémentaire qui rend l'alignement vertical : [gauche, haut, droite, bas]. */
export function marge_verticale(style: StyleCellule | undefined): [number, number, number, number] | undefined {
  if (!style) return undefined;
  const k = style.pad === 'confort' ? 4 : style.pad === 'compact' ? 1.5 : 2.5;
  if (style.v === 'top') return [0, 0, 0, 2 * k];
  if (style.v === 'bottom') return [0, 2 * k, 0, 0];
  if (style.pad === 'confort') return [0, k, 0, k];
  return undefined;
}

/** Le moteur ne lit que PNG et JPEG : les autres images sont converties en amont ou omises. */
function image_pdf(url: string | undefined): string | undefined {
  return url && /^data:image\/(png|jpeg);base64,/.test(url) ? url : undefined;
}

function cellule(texte: string | Noeud[], base: Noeud, alignement: AlignementH, marge?: number[]): Noeud {
  const n: Noeud = { text: texte, alignment: alignement, ...base };
  if (marge) n.margin = marge;
  return n;
}

const FILET_BORD = 0.9;
const FILET_INTERIEUR = 0.65;
/** Marges de la page PDF : gauche, haut, droite, bas. */
const MARGES_PAGE: [number, number, number, number] = [28, 28, 28, 42];

/** Largeur du texte de chaque colonne : sa part de W, moins ses marges intérieures et ses filets. */
function largeurs_texte(largeurs: readonly string[], W: number, margeH: number): number[] {
  const c = largeurs.length;
  const filets = 2 * FILET_BORD + Math.max(0, c - 1) * FILET_INTERIEUR;
  return largeurs.map((l) => {
    const part = l.endsWith('%') ? (parseFloat(l) / 100) * W - filets / c : (W - filets) / c;
    return Math.max(1, part - 2 * margeH);
  });
}

/**
 * Lignes du corps, une ligne plus haute que la moitié d'une page découpée en lignes de suite
 * (mêmes colonnes, la suite du texte de chaque cellule) : chaque ligne tient alors sur une page,
 * et rien ne se perd. `origine` est l'indice de la ligne de départ (zébrure et styles).
 */
function lignes_du_corps(
  lignes: readonly (readonly string[])[],
  largeurs: readonly number[],
  F: number,
  margeV: number,
  hauteurMax: number,
): { textes: string[]; origine: number }[] {
  const lignesMax = Math.floor((hauteurMax - 2 * margeV) / (F * INTERLIGNE_EM));
  const sortie: { textes: string[]; origine: number }[] = [];
  lignes.forEach((ligne, j) => {
    const haute = ligne.some((t, i) => hauteur_cellule(t, largeurs[i] ?? 1, F, margeV) > hauteurMax);
    if (!haute) {
      sortie.push({ textes: [...ligne], origine: j });
      return;
    }
    const morceaux = ligne.map((t, i) => morceaux_de_lignes(t, largeurs[i] ?? 1, F, lignesMax));
    const n = Math.max(...morceaux.map((m) => m.length));
    for (let k = 0; k < n; k++) sortie.push({ textes: morceaux.map((m) => m[k] ?? ''), origine: j });
  });
  return sortie;
}

function tableau(r: RequeteDocument, paysage: boolean, geo: GeometriePage): Noeud {
  const c = r.entetes.length;
  const F = taille_police_tableau(paysage, c);
  const colonne = (i: number): AlignementH => r.alignements?.[i] ?? 'left';
  const widths =
    r.largeursColonnes && r.largeursColonnes.length === c ? [...r.largeursColonnes] : new Array<string>(c).fill('*');
  const pad = marges_cellules(paysage, r.densiteTableau);
  const largeurs = largeurs_texte(widths, geo.largeurUtilePt, pad.h);
  // Un mot plus large que sa colonne (montant géant…) se coupe dans la cellule : le tableau garde la largeur de la page.
  const texte = (t: string, i: number) => texte_cellule(t, largeurs[i] ?? 1, F);

  const entete = r.entetes.map((t, i) => {
    const st = r.alignementsEntetes?.[i];
    return cellule(texte(t, i), { bold: true, fontSize: F, color: COULEURS.blanc, fillColor: COULEURS.bleu }, st?.h ?? colonne(i), marge_verticale(st));
  });
  const hauteurEntete = Math.max(0, ...r.entetes.map((t, i) => hauteur_cellule(t, largeurs[i] ?? 1, F, pad.v)));
  const hauteurPage = geo.hauteurPt - MARGES_PAGE[1] - MARGES_PAGE[3];
  const corps = lignes_du_corps(r.lignes, largeurs, F, pad.v, (hauteurPage - hauteurEntete) / 2).map(({ textes, origine: j }) =>
    textes.map((t, i) => {
      const st = r.alignementsCellules?.[j]?.[i];
      const base: Noeud = { fontSize: F };
      if (j % 2 === 1) base.fillColor = COULEURS.zebre;
      return cellule(texte(t, i), base, st?.h ?? colonne(i), marge_verticale(st));
    }),
  );
  const body: Noeud[][] = [entete, ...corps];
  for (const totaux of r.lignesTotaux ?? []) {
    body.push(totaux.map((t, i) => cellule(texte(t, i), { bold: true, fontSize: F, fillColor: COULEURS.totaux }, colonne(i))));
  }

  const nbLignes = body.length;
  return {
    table: { headerRows: 1, dontBreakRows: true, widths, body },
    layout: {
      hLineWidth: (i: number) => (i === 0 || i === 1 || i === nbLignes ? FILET_BORD : FILET_INTERIEUR),
      vLineWidth: (i: number) => (i === 0 || i === c ? FILET_BORD : FILET_INTERIEUR),
      hLineColor: (i: number) => (i === 0 || i === nbLignes ? COULEURS.filetExterieur : COULEURS.filetInterieur),
      vLineColor: (i: number) => (i === 0 || i === c ? COULEURS.filetExterieur : COULEURS.filetInterieur),
      paddingLeft: () => pad.h,
      paddingRight: () => pad.h,
      paddingTop: () => pad.v,
      paddingBottom: () => pad.v,
    },
  };
}

function bloc_signature(r: RequeteDocument): Noeud {
  const s = r.structure;
  const pile: Noeud[] = [
    { text: `Fait à ${ville_signature(s)}, le ${r.dateDocument}`, fontSize: 8.5, color: COULEURS.ligneSignature, margin: [0, 0, 0, 5] },
    { text: fonction_signataire(s), fontSize: 10, bold: true, margin: [0, 0, 0, 8] },
  ];
  const sures = images_signature(s);
  const imgs = { signature: image_pdf(sures.signature), cachet: image_pdf(sures.cachet) };
  if (imgs.signature || imgs.cachet) {
    const colonnes: Noeud[] = [{ width: '*', text: '' }];
    if (imgs.signature) colonnes.push({ width: 'auto', image: imgs.signature, fit: [105, 64] });
    if (imgs.signature && imgs.cachet) colonnes.push({ width: 8, text: '' });
    if (imgs.cachet) colonnes.push({ width: 'auto', image: imgs.cachet, fit: [72, 72] });
    colonnes.push({ width: '*', text: '' });
    pile.push({ columns: colonnes, columnGap: 0, margin: [0, 2, 0, 6] });
    pile.push({ text: 'Signature importée', fontSize: 7, italics: true, color: COULEURS.note, margin: [0, 0, 0, 4] });
  } else {
    pile.push({ text: 'Signature et cachet', fontSize: 8, color: COULEURS.gris, margin: [0, 18, 0, 32] });
  }
  const nom = nom_signataire(s);
  if (nom) pile.push({ text: nom, fontSize: 10, bold: true, color: COULEURS.bleu });
  return {
    unbreakable: true,
    columns: [
      { width: '*', text: '' },
      { width: 240, stack: pile, alignment: 'center' },
    ],
    margin: [0, 22, 0, 0],
  };
}

/** Définition PDF d'une requête de document. */
export function construire_definition(r: RequeteDocument): DefinitionPdf {
  const paysage = r.orientation === 'landscape';
  const geo = geometrie_page(r.orientation);
  const W = geo.largeurUtilePt;
  const s = r.structure;
  const bleu = Math.round(0.74 * W);

  const gauche = [s.nomOrganisme ?? '', ...(s.niveaux ?? []).map((n) => String(n ?? ''))].filter((l) => l.trim() !== '');
  const logo = image_pdf(logo_document(s));
  const content: Noeud[] = [
    {
      canvas: [
        { type: 'rect', x: 0, y: 0, w: bleu, h: 5, color: COULEURS.bleu },
        { type: 'rect', x: bleu, y: 0, w: W - bleu, h: 5, color: COULEURS.or },
      ],
      margin: [0, 0, 0, 10],
    },
    {
      columns: [
        { width: '*', stack: gauche.map((t) => ({ text: t })), alignment: 'left', fontSize: 9.5, bold: true, color: COULEURS.bleu },
        { width: 108, stack: logo ? [{ image: logo, fit: [96, 54], alignment: 'center' }] : [] },
        {
          width: '*',
          stack: lignes_mentions(s, r.reference, r.dateDocument).map((t) => ({ text: t })),
          alignment: 'right',
          fontSize: 8.5,
          color: COULEURS.enteteDroite,
        },
      ],
      columnGap: 10,
      margin: [0, 0, 0, 10],
    },
    {
      canvas: [
        { type: 'line', x1: 0, y1: 0, x2: W, y2: 0, lineWidth: 1.5, lineColor: COULEURS.bleu },
        { type: 'line', x1: 0, y1: 3, x2: W, y2: 3, lineWidth: 0.8, lineColor: COULEURS.or },
      ],
      margin: [0, 0, 0, 14],
    },
    { text: r.titre.toUpperCase(), style: 'titre', alignment: 'center', margin: [0, 0, 0, 12] },
    tableau(r, paysage, geo),
  ];
  if (r.signable) content.push(bloc_signature(r));

  const libelle = paysage ? 'Paysage' : 'Portrait';
  return {
    pageSize: 'A4',
    pageOrientation: paysage ? 'landscape' : 'portrait',
    pageMargins: MARGES_PAGE,
    defaultStyle: { font: 'Roboto', fontSize: geo.taillePolicePt, color: COULEURS.texte },
    styles: { titre: { fontSize: 13.5, bold: true, color: COULEURS.texte } },
    content,
    footer: (page: number, total: number) => ({
      columns: [
        { width: '*', text: '' },
        { width: '*', text: `A4 ${libelle} · Page ${page} sur ${total}`, alignment: 'right', fontSize: 7.5, color: COULEURS.gris },
      ],
      margin: [28, 8, 28, 16],
    }),
    info: { title: r.titre, creator: 'KALDRA Lumessa Pro' },
  };
}
