import { describe, expect, it } from 'vitest';
import { formater_montant, formater_nombre_saisie, lire_milliers, lire_nombre_saisie } from '../../src/donnees/nombres';

// Espaces écrites explicitement : le montant groupe en U+00A0, les éditeurs en U+202F.
const NB = '\u00A0';
const FINE = '\u202F';

describe('formater_montant', () => {
  it.each<[unknown, string]>([
    [0, '0 FCFA'],
    [999, '999 FCFA'],
    [1000, `1${NB}000 FCFA`],
    [1234567, `1${NB}234${NB}567 FCFA`],
    [-1500.4, `-1${NB}500 FCFA`],
    [-0.4, '0 FCFA'],
    [2.5, '3 FCFA'],
    [-2.5, '-2 FCFA'],
    [999.5, `1${NB}000 FCFA`],
    ['2500', `2${NB}500 FCFA`],
    ['', '0 FCFA'],
    [undefined, '0 FCFA'],
    [null, '0 FCFA'],
    ['abc', '0 FCFA'],
    [Number.NaN, '0 FCFA'],
    [Number.POSITIVE_INFINITY, '0 FCFA'],
    [1e21, `1${NB}000${NB}000${NB}000${NB}000${NB}000${NB}000${NB}000 FCFA`],
  ])('%j → %j', (valeur, attendu) => {
    expect(formater_montant(valeur)).toBe(attendu);
  });

  it('ajoute la devise donnée après une espace normale', () => {
    expect(formater_montant(25000, 'CDF')).toBe(`25${NB}000 CDF`);
    expect(formater_montant(25000, 'CDF').endsWith(' CDF')).toBe(true);
  });
});

describe('formater_nombre_saisie', () => {
  it.each<[unknown, string, boolean, string]>([
    [undefined, 'montant', false, ''],
    [null, 'entier', false, ''],
    ['', 'decimal', false, ''],
    [25000, 'montant', true, '25000'],
    ['25 000', 'montant', true, '25 000'],
    [25000, 'montant', false, `25${FINE}000`],
    [1234567, 'entier', false, `1${FINE}234${FINE}567`],
    [-1500, 'montant', false, `-1${FINE}500`],
    [1999.99, 'montant', false, `1${FINE}999`], // tronqué, pas arrondi
    [-1999.99, 'entier', false, `-1${FINE}999`],
    [`25${NB}000`, 'montant', false, `25${FINE}000`],
    ['12,7', 'entier', false, '12'],
    ['abc', 'montant', false, 'abc'],
    ['1-2', 'montant', false, '1-2'],
    [1234.5, 'decimal', false, `1${FINE}234,5`],
    [0.00005, 'decimal', false, '0,0001'], // moitié arrondie en s'éloignant de zéro
    [-0.00005, 'decimal', false, '-0,0001'],
    [1.23456, 'decimal', false, '1,2346'],
    [2.00004, 'decimal', false, '2'],
    [9999.99999, 'decimal', false, `10${FINE}000`],
    [-0.00001, 'decimal', false, '0'],
    ['10,25', 'decimal', false, '10,25'],
    [1e21, 'entier', false, `1${FINE}000${FINE}000${FINE}000${FINE}000${FINE}000${FINE}000${FINE}000`],
  ])('%j (%s, focus %s) → %j', (valeur, type, focus, attendu) => {
    expect(formater_nombre_saisie(valeur, type, focus)).toBe(attendu);
  });
});

describe('lire_nombre_saisie', () => {
  it.each<[string, boolean, number | '']>([
    ['25 000', false, 25000],
    [`25${NB}000`, false, 25000],
    [`25${FINE}000`, false, 25000],
    ['25\t000', false, 25000],
    ['-', false, ''],
    ['', false, ''],
    ['   ', false, ''],
    ['abc', false, ''],
    ['12,5', false, 125], // le séparateur décimal tombe pour un montant
    ['12.5', false, 125],
    ['10,5', true, 10.5],
    ['10.5', true, 10.5],
    ['-12', false, -12],
    ['1-2', false, ''],
    ['1.2.3', true, ''],
    ['1,2,3', true, 1.23], // seule la première virgule devient un point
    ['.', true, ''],
    ['-.', true, ''],
    ['.5', true, 0.5],
    ['5 FCFA', false, 5],
    ['007', false, 7],
  ])('%j (décimal %s) → %j', (texte, decimal, attendu) => {
    expect(lire_nombre_saisie(texte, decimal)).toBe(attendu);
  });

  it('ce qui est lu se réaffiche tel quel hors focus', () => {
    for (const tape of ['1 234 567', '-25000', `9${NB}999`]) {
      const lu = lire_nombre_saisie(tape, false);
      expect(lire_nombre_saisie(formater_nombre_saisie(lu, 'montant', false), false)).toBe(lu);
    }
  });
});

describe('lire_milliers (champs de nombres entiers)', () => {
  it.each([
    ['10.000', 10000],
    ['10 000', 10000],
    ['10\u00a0000', 10000],
    ['10\u202f000', 10000],
    [' 1.250.000 ', 1250000],
    ['-2.500', -2500],
    ['12.5', null],
    ['12,5', null],
    ['10,000', null],
    ['10000', null],
    ['1.2345', null],
    ['1234.567', null],
    ['', null],
  ])('%j → %j', (texte, attendu) => {
    expect(lire_milliers(texte)).toBe(attendu);
  });
});
