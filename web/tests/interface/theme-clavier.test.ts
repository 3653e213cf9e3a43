import { describe, expect, it } from 'vitest';
import { clavier_ouvert, type EtatClavier } from '../../src/interface/theme-clavier';

const base: EtatClavier = { largeurInterieure: 390, hauteurInterieure: 844, hauteurVisuelle: 844, focalise: null };

describe('clavier virtuel', () => {
  it.each<[string, Partial<EtatClavier>, boolean]>([
    ['champ texte focalisé', { focalise: { tagName: 'INPUT', type: 'text' } }, true],
    ['input sans type', { focalise: { tagName: 'input' } }, true],
    ['zone de texte', { focalise: { tagName: 'TEXTAREA' } }, true],
    ['liste', { focalise: { tagName: 'SELECT' } }, true],
    ['case à cocher', { focalise: { tagName: 'INPUT', type: 'checkbox' } }, false],
    ['curseur', { focalise: { tagName: 'INPUT', type: 'range' } }, false],
    ['fichier', { focalise: { tagName: 'INPUT', type: 'file' } }, false],
    ['bouton', { focalise: { tagName: 'BUTTON' } }, false],
    ['viewport visuel réduit, sans focus', { hauteurVisuelle: 600 }, true],
    ['viewport visuel à 80 %', { hauteurVisuelle: 676 }, false],
    ['case à cocher mais viewport réduit', { hauteurVisuelle: 500, focalise: { tagName: 'INPUT', type: 'checkbox' } }, true],
    ['tablette : jamais', { largeurInterieure: 640, hauteurVisuelle: 300, focalise: { tagName: 'INPUT' } }, false],
  ])('%s', (_nom, etat, attendu) => {
    expect(clavier_ouvert({ ...base, ...etat })).toBe(attendu);
  });
});
