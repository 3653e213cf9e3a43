import { describe, expect, it } from 'vitest';
import { a_transparence, dimensions_reduites } from '../../../src/interface/parametres/visuels';

describe('réduction des visuels importés', () => {
  it.each([
    [800, 600, 800, 600], // déjà petit : jamais agrandi
    [1200, 1200, 1200, 1200],
    [6000, 4000, 1200, 800],
    [1000, 5000, 240, 1200],
    [5000, 3, 1200, 1], // jamais réduit à zéro
  ])('%i × %i → %i × %i', (l, h, lr, hr) => {
    expect(dimensions_reduites(l, h)).toEqual({ largeur: lr, hauteur: hr });
  });

  it('transparence : un seul pixel non opaque suffit', () => {
    expect(a_transparence(new Uint8ClampedArray([0, 0, 0, 255, 9, 9, 9, 255]))).toBe(false);
    expect(a_transparence(new Uint8ClampedArray([0, 0, 0, 255, 9, 9, 9, 254]))).toBe(true);
  });
});
