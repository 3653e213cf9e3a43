import { describe, expect, it } from 'vitest';
import { SEUIL_VIRTUALISATION, calculer_tranche } from '../../../src/interface/espace/fenetre-visible';

describe('tranche de lignes rendues', () => {
  it.each<[string, number, number, number, number, [number, number]]>([
    // nom, total, haut du corps (px, relatif à la vue), hauteur de vue, hauteur de ligne, [début, fin]
    ['liste courte : tout est rendu, même défilée', SEUIL_VIRTUALISATION, -5000, 800, 40, [0, SEUIL_VIRTUALISATION]],
    ['corps sous le haut de la vue : début de liste', 20000, 300, 800, 40, [0, 32]],
    ['au milieu : la vue plus une marge de chaque côté', 20000, -40000, 800, 40, [988, 1032]],
    ['en fin de liste : bornée au total', 20000, -799_000, 800, 40, [19963, 20000]],
    ['hauteur de ligne inconnue : 44 px par défaut', 20000, -4400, 880, 0, [88, 132]],
  ])('%s', (_nom, total, haut, vue, ligne, [debut, fin]) => {
    const t = calculer_tranche(total, haut, vue, ligne);
    expect([t.debut, t.fin]).toEqual([debut, fin]);
  });

  it('les lignes rendues couvrent toujours la vue', () => {
    for (const haut of [0, -1, -39, -41, -123_457, -799_200]) {
      const t = calculer_tranche(20000, haut, 800, 40);
      const premiereVisible = Math.floor(Math.max(0, -haut) / 40);
      const derniereVisible = Math.min(19999, Math.floor((Math.max(0, -haut) + 800) / 40));
      expect(t.debut).toBeLessThanOrEqual(premiereVisible);
      expect(t.fin).toBeGreaterThan(Math.min(derniereVisible, 19999));
    }
  });
});
