import { describe, expect, it } from 'vitest';
import { construire_definition, marge_verticale, marges_cellules, taille_police_tableau } from '../../src/documents/definition';
import type { Noeud } from '../../src/documents/coupure';
import type { RequeteDocument } from '../../src/documents/requetes';

const requete = (extra: Partial<RequeteDocument> = {}): RequeteDocument => ({
  titre: 'État — Prestations',
  dateDocument: '14/12/2026',
  structure: { nomOrganisme: 'Salon Éclat', niveaux: ['Agence Poto-Poto', ''], mentionsDroite: 'République du Congo\n\nDevise : FCFA (XAF)' },
  entetes: ['A', 'B', 'C'],
  lignes: [['1', '2', '3'], ['4', '5', '6'], ['7', '8', '9']],
  signable: true,
  orientation: 'portrait',
  ...extra,
});

/** Recherche en profondeur du premier nœud qui satisfait le prédicat. */
function trouver(n: unknown, p: (x: Noeud) => boolean): Noeud | undefined {
  if (Array.isArray(n)) {
    for (const e of n) {
      const r = trouver(e, p);
      if (r) return r;
    }
  } else if (n && typeof n === 'object') {
    if (p(n as Noeud)) return n as Noeud;
    for (const v of Object.values(n)) {
      const r = trouver(v, p);
      if (r) return r;
    }
  }
  return undefined;
}
const tableDe = (d: ReturnType<typeof construire_definition>) => trouver(d.content, (x) => 'table' in x)! as {
  table: { body: Noeud[][]; widths: unknown[]; headerRows: number; dontBreakRows: boolean };
  layout: Record<string, (i: number) => unknown>;
};

describe('tailles et marges du tableau', () => {
  it.each([
    [false, 5, 9],
    [false, 6, 8.2],
    [false, 0, 9],
    [true, 7, 8.5],
    [true, 8, 8],
    [true, 9, 8],
  ])('paysage=%s, %i colonnes → %s pt', (paysage, c, taille) => {
    expect(taille_police_tableau(paysage, c)).toBe(taille);
  });

  it.each([
    ['compact', false, 3.5, 3],
    ['normal', false, 4.5, 4.8],
    ['confort', false, 7, 7.2],
    ['compact', true, 3.5, 3],
    ['normal', true, 5, 4.8],
    ['confort', true, 7.5, 7.2],
    [undefined, true, 5, 4.8],
  ] as const)('densité %s, paysage=%s → h %s, v %s', (d, paysage, h, v) => {
    expect(marges_cellules(paysage, d)).toEqual({ h, v });
  });

  it.each([
    [{ h: 'left', v: 'top', pad: 'normal' }, [0, 0, 0, 5]],
    [{ h: 'left', v: 'bottom', pad: 'confort' }, [0, 8, 0, 0]],
    [{ h: 'left', v: 'top', pad: 'compact' }, [0, 0, 0, 3]],
    [{ h: 'left', v: 'middle', pad: 'confort' }, [0, 4, 0, 4]],
    [{ h: 'left', v: 'middle', pad: 'normal' }, undefined],
  ] as const)('alignement vertical %j → marge %j', (style, marge) => {
    expect(marge_verticale(style)).toEqual(marge);
  });
});

describe('définition PDF', () => {
  it('page, bande, double filet, titre en capitales et pied « Page n sur N »', () => {
    const d = construire_definition(requete());
    expect(d.pageMargins).toEqual([28, 28, 28, 42]);
    expect(d.defaultStyle).toMatchObject({ font: 'Roboto', fontSize: 9, color: '#111318' });
    const bande = d.content[0].canvas as Noeud[];
    expect(bande.map((r) => [r.x, r.w, r.color])).toEqual([[0, 399, '#1D3F91'], [399, 140, '#E8A808']]);
    expect(trouver(d.content, (x) => x.style === 'titre')!.text).toBe('ÉTAT — PRESTATIONS');
    const pied = d.footer(2, 3) as { columns: Noeud[] };
    expect(pied.columns[1].text).toBe('A4 Portrait · Page 2 sur 3');
    const dp = construire_definition(requete({ orientation: 'landscape' }));
    expect(dp.pageOrientation).toBe('landscape');
    expect((dp.content[0].canvas as Noeud[]).map((r) => r.w)).toEqual([582, 204]);
    expect((dp.footer(1, 1) as { columns: Noeud[] }).columns[1].text).toBe('A4 Paysage · Page 1 sur 1');
  });

  it('en-tête : lignes vides retirées, référence seulement si donnée', () => {
    const d = construire_definition(requete({ reference: 'REC-0001' }));
    const entete = d.content[1].columns as { stack: Noeud[] }[];
    expect(entete[0].stack.map((n) => n.text)).toEqual(['Salon Éclat', 'Agence Poto-Poto']);
    expect(entete[1].stack).toEqual([]);
    expect(entete[2].stack.map((n) => n.text)).toEqual(['République du Congo', 'Devise : FCFA (XAF)', 'Réf. : REC-0001', 'Date : 14/12/2026']);
    const sansRef = construire_definition(requete()).content[1].columns as { stack: Noeud[] }[];
    expect(sansRef[2].stack.map((n) => n.text)).not.toContain('Réf. : ');
  });

  it('tableau : en-tête répété, zèbre sur les lignes impaires, totaux en gras, filets', () => {
    const d = construire_definition(
      requete({
        lignesTotaux: [['TOTAL (3)', '', '15 FCFA']],
        alignements: ['left', 'center', 'right'],
        alignementsCellules: [[], [{ h: 'center', v: 'top', pad: 'normal' }], []],
      }),
    );
    const t = tableDe(d);
    expect(t.table.headerRows).toBe(1);
    expect(t.table.dontBreakRows).toBe(true);
    expect(t.table.widths).toEqual(['*', '*', '*']);
    const [entete, l0, l1, l2, tot] = t.table.body;
    expect(entete[0]).toMatchObject({ bold: true, color: '#FFFFFF', fillColor: '#1D3F91', fontSize: 9 });
    expect(l0[0].fillColor).toBeUndefined();
    expect(l1[0].fillColor).toBe('#F8FAFC');
    expect(l2[2].fillColor).toBeUndefined();
    expect(l1[0]).toMatchObject({ alignment: 'center', margin: [0, 0, 0, 5] });
    expect(l1[2].alignment).toBe('right');
    expect(tot[0]).toMatchObject({ text: 'TOTAL (3)', bold: true, fillColor: '#E4E7EC' });
    expect(tot[0].margin).toBeUndefined();
    // 5 lignes : bords haut/bas et filet sous l'en-tête à 0,9 ; bords en #64748B
    expect([0, 1, 2, 5].map((i) => t.layout.hLineWidth(i))).toEqual([0.9, 0.9, 0.65, 0.9]);
    expect([0, 1, 5].map((i) => t.layout.hLineColor(i))).toEqual(['#64748B', '#94A3B8', '#64748B']);
    expect([0, 1, 3].map((i) => t.layout.vLineWidth(i))).toEqual([0.9, 0.65, 0.9]);
    expect(t.layout.paddingLeft(0)).toBe(4.5);
  });

  it('largeurs données avec le mauvais nombre : ignorées', () => {
    expect(tableDe(construire_definition(requete({ largeursColonnes: ['34%', '66%'] }))).table.widths).toEqual(['*', '*', '*']);
    expect(tableDe(construire_definition(requete({ entetes: ['a', 'b'], lignes: [], largeursColonnes: ['34%', '66%'] }))).table.widths).toEqual(['34%', '66%']);
  });

  it.each([
    ['ville vide et fonction absente', { villeSignature: '', signataireFonction: '' }, ['Fait à ________, le 14/12/2026', 'Le Responsable', 'Signature et cachet']],
    ['titre et nom', { villeSignature: 'Pointe-Noire', signataireTitre: 'Mme', signataireNom: 'Awa K.' }, ['Fait à Pointe-Noire, le 14/12/2026', 'Le Responsable', 'Signature et cachet', 'Mme Awa K.']],
    ['signature cochée sans image : espace manuscrit', { apposerSignature: true }, ['Fait à ________, le 14/12/2026', 'Le Responsable', 'Signature et cachet']],
  ])('bloc de signature : %s', (_, identite, textes) => {
    const d = construire_definition(requete({ structure: identite }));
    const bloc = trouver(d.content, (x) => x.unbreakable === true)!;
    const pile = (bloc.columns as Noeud[])[1].stack as Noeud[];
    expect(pile.map((n) => n.text)).toEqual(textes);
  });

  it('images importées : PNG/JPEG en place, autres types ou textes douteux omis', () => {
    const png = 'data:image/png;base64,iVBORw0KGgo=';
    const d = construire_definition(
      requete({ structure: { afficherLogo: true, logoDataUrl: png, apposerSignature: true, signatureDataUrl: png, apposerCachet: true, cachetDataUrl: 'https://exemple.invalid/cachet.png' } }),
    );
    expect(trouver(d.content, (x) => x.image === png && Array.isArray(x.fit) && (x.fit as number[])[0] === 96)).toBeDefined();
    const bloc = trouver(d.content, (x) => x.unbreakable === true)!;
    const pile = (bloc.columns as Noeud[])[1].stack as Noeud[];
    expect(pile.map((n) => n.text ?? 'images')).toEqual(['Fait à ________, le 14/12/2026', 'Le Responsable', 'images', 'Signature importée']);
    expect(JSON.stringify(d.content)).not.toContain('exemple.invalid');
    expect(construire_definition(requete({ signable: false })).content.some((n) => n.unbreakable)).toBe(false);
  });
});
