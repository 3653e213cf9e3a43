import { describe, expect, it } from 'vitest';
import { decouperPages, pourcentageZoom, tailleFeuille, zoomAjuste, zoomARemplacer, zoomPas } from '../../src/documents/apercu';

describe('pages d’aperçu', () => {
  it.each([
    [33, 'portrait', [16, 16, 1]],
    [32, 'portrait', [16, 16]],
    [16, 'portrait', [16]],
    [10, 'landscape', [10]],
    [11, 'landscape', [10, 1]],
    [0, 'landscape', [0]],
  ] as const)('%i lignes en %s → %j', (n, o, tailles) => {
    const lignes = Array.from({ length: n }, (_, i) => i);
    const pages = decouperPages(lignes, o);
    expect(pages.map((p) => p.length)).toEqual(tailles);
    expect(pages.flat()).toEqual(lignes);
  });
});

describe('zoom', () => {
  const portrait = tailleFeuille('portrait');
  const paysage = tailleFeuille('landscape');

  it.each([
    ['largeur', { largeur: 1200, hauteur: 600 }, portrait, 1],
    ['largeur', { largeur: 410, hauteur: 600 }, portrait, 0.4912],
    ['page', { largeur: 1200, hauteur: 600 }, portrait, 0.5165],
    ['page', { largeur: 1200, hauteur: 900 }, paysage, 1],
    // la place disponible ne descend jamais sous 240 px
    ['largeur', { largeur: 100, hauteur: 100 }, paysage, 0.2137],
    ['page', { largeur: 100, hauteur: 100 }, portrait, 0.2137],
  ] as const)('ajusté à la %s dans %j', (mode, scene, feuille, attendu) => {
    expect(zoomAjuste(mode, scene, feuille)).toBe(attendu);
  });

  it('les pas restent entre 20 % et 200 %', () => {
    let z = 1;
    for (let i = 0; i < 30; i++) z = zoomPas(z, -1);
    expect(z).toBe(0.2);
    expect(pourcentageZoom(z)).toBe('20 %');
    expect(zoomPas(0.2, 1)).toBe(0.32);
    for (let i = 0; i < 30; i++) z = zoomPas(z, 1);
    expect(z).toBe(2);
    expect(zoomPas(0.5165, 1)).toBe(0.637);
  });

  it('un recalcul ne remplace le zoom qu’au-delà de 0,004 d’écart', () => {
    expect(zoomARemplacer(0.5, 0.5035)).toBe(false);
    expect(zoomARemplacer(0.5, 0.4955)).toBe(true);
  });
});
