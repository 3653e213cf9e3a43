import { describe, expect, it } from 'vitest';
import { ajuster_titre, type ElementTitre } from '../../src/interface/theme-titre';

/** Titre simulé : largeur du texte proportionnelle à la taille, réduite par l'interlettrage. */
function titre(largeur: number, caracteres: number): ElementTitre {
  const style = { fontSize: '', letterSpacing: '' };
  return {
    style,
    clientWidth: largeur,
    get scrollWidth() {
      const taille = parseFloat(style.fontSize) || 16;
      const esp = parseFloat(style.letterSpacing) || 0;
      return Math.ceil(caracteres * taille * (0.55 + esp));
    },
  };
}

describe('ajustement du titre sur une ligne', () => {
  it('un titre qui tient garde la taille maximale sans interlettrage', () => {
    const el = titre(400, 18);
    expect(ajuster_titre(el, 10, 17)).toBe(0);
    expect(el.style).toEqual({ fontSize: '17px', letterSpacing: '' });
  });

  it('réduit d’abord la taille jusqu’à 11,2 px, puis l’interlettrage', () => {
    const el = titre(178, 30);
    ajuster_titre(el, 10, 17);
    expect(parseFloat(el.style.fontSize)).toBe(11.2);
    expect(parseFloat(el.style.letterSpacing)).toBeLessThan(0);
    expect(parseFloat(el.style.letterSpacing)).toBeGreaterThanOrEqual(-0.04);
  });

  it('au plus 60 pas, et jamais sous les minimums même si le texte déborde encore', () => {
    const el = titre(60, 200);
    expect(ajuster_titre(el, 10, 17)).toBeLessThanOrEqual(60);
    expect(parseFloat(el.style.fontSize)).toBeGreaterThanOrEqual(10);
    expect(parseFloat(el.style.letterSpacing || '0')).toBeGreaterThanOrEqual(-0.04);
  });

  it('descend sous 11,2 px seulement après l’interlettrage minimal', () => {
    // 17 → 11,2 : 15 pas ; interlettrage 0 → −0,04 : 8 pas ; puis 0,3 px par pas.
    const el = titre(150, 30);
    const pas = ajuster_titre(el, 10, 17);
    expect(parseFloat(el.style.letterSpacing)).toBe(-0.04);
    expect(parseFloat(el.style.fontSize)).toBeLessThan(11.2);
    expect(pas).toBeGreaterThan(23);
  });

  it.each([0, 39])('élément de %i px : taille maximale posée, aucun pas', (largeur) => {
    const el = titre(largeur, 50);
    expect(ajuster_titre(el, 10, 16.5)).toBe(0);
    expect(el.style.fontSize).toBe('16.5px');
  });
});
