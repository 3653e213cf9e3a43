import { describe, expect, it } from 'vitest';
import { decouper_pages, pourcentage_zoom, taille_feuille, zoom_ajuste, zoom_a_remplacer, zoom_pas } from '../../src/documents/apercu';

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
    const pages = decouper_pages(lignes, o);
    expect(pages.map((p) => p.length)).toEqual(tailles);
    expect(pages.flat()).toEqual(lignes);
  });
});

describe('zoom', () => {
  const portrait = taille_feuille('portrait');
  const paysage = taille_feuille('landscape');

  it.each([
    ['largeur', { largeur: 1200, hauteur: 600 }, portrait, 1],
    ['largeur', { largeur: 410, hauteur: 600 }, portrait, 0.4912],
    ['page', { largeur: 1200, hauteur: 600 }, portrait, 0.5165],
    ['page', { largeur: 1200, hauteur: 900 }, paysage, 1],
    // la place disponible ne descend jamais sous 240 px
    ['largeur', { largeur: 100, hauteur: 100 }, paysage, 0.2137],
    ['page', { largeur: 100, hauteur: 100 }, portrait, 0.2137],
  ] as const)('ajusté à la %s dans %j', (mode, scene, feuille, attendu) => {
    expect(zoom_ajuste(mode, scene, feuille)).toBe(attendu);
  });

  it('les pas restent entre 20 % et 200 %', () => {
    let z = 1;
    for (let i = 0; i < 30; i++) z = zoom_pas(z, -1);
    expect(z).toBe(0.2);
    expect(pourcentage_zoom(z)).toBe('20 %');
    expect(zoom_pas(0.2, 1)).toBe(0.32);
    for (let i = 0; i < 30; i++) z = zoom_pas(z, 1);
    expect(z).toBe(2);
    expect(zoom_pas(0.5165, 1)).toBe(0.637);
  });

  it('un recalcul ne remplace le zoom qu’au-delà de 0,004 d’écart', () => {
    expect(zoom_a_remplacer(0.5, 0.5035)).toBe(false);
    expect(zoom_a_remplacer(0.5, 0.4955)).toBe(true);
  });
});
