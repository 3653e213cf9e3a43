import { describe, expect, it } from 'vitest';
import {
  annees_calendrier,
  date_du_jour,
  iso_vers_date,
  JOURS_SEMAINE,
  masquer_saisie_date,
  NOMS_MOIS,
  parties_date,
  segment_date,
  valider_date,
  verifier_saisie_date,
} from '../../src/donnees/dates';

const FORMAT = 'Format attendu : JJ/MM/AAAA (ex. 20/11/2026).';
const MOIS = 'Le mois doit être compris entre 01 et 12.';
const ANNEE = "L'année doit être comprise entre 1900 et 2100.";
const JOUR = 'Le jour doit être compris entre 01 et 31.';

describe('valider_date', () => {
  it.each([
    ['20/11/2026', '2026-11-20'],
    ['  20/11/2026  ', '2026-11-20'],
    ['29/02/2024', '2024-02-29'],
    ['29/02/2000', '2000-02-29'],
    ['31/12/2100', '2100-12-31'],
    ['01/01/1900', '1900-01-01'],
  ])('%j est valide (iso %s)', (texte, iso) => {
    expect(valider_date(texte)).toEqual({ valide: true, iso });
  });

  it.each([
    ['1/1/2026', FORMAT],
    ['2026-11-20', FORMAT],
    ['20-11-2026', FORMAT],
    ['20/11/26', FORMAT],
    ['20/11/2026 10:00', FORMAT],
    ['', FORMAT],
    ['２０/11/2026', FORMAT], // chiffres pleine largeur : pas des chiffres ASCII
    ['15/13/2026', MOIS],
    ['15/00/2026', MOIS],
    ['10/13/1800', MOIS], // le mois passe avant l'année
    ['01/01/1899', ANNEE],
    ['01/01/2101', ANNEE],
    ['29/02/2026', 'La date 29/02/2026 n\'existe pas dans le calendrier.'],
    ['29/02/1900', 'La date 29/02/1900 n\'existe pas dans le calendrier.'], // siècle non bissextile
    ['00/05/2026', 'La date 00/05/2026 n\'existe pas dans le calendrier.'],
    ['31/04/2026', 'La date 31/04/2026 n\'existe pas dans le calendrier.'],
    [' 32/01/2026 ', 'La date 32/01/2026 n\'existe pas dans le calendrier.'], // message sur le texte nettoyé
  ])('%j → %s', (texte, erreur) => {
    expect(valider_date(texte)).toEqual({ valide: false, erreur });
  });
});

describe('iso_vers_date', () => {
  it.each([
    ['2026-11-20', '20/11/2026'],
    ['  2026-11-20T08:30:00.000Z', '20/11/2026'],
    ['2026-11-20 09:00', '20/11/2026'],
    ['20/11/2026', '20/11/2026'],
    ['2026-1-20', '2026-1-20'],
    ['bonjour', 'bonjour'],
    ['', ''],
  ])('%j → %j', (texte, attendu) => {
    expect(iso_vers_date(texte)).toBe(attendu);
  });
});

describe('date_du_jour et parties_date', () => {
  it('écrit la date locale avec jour et mois sur deux chiffres', () => {
    expect(date_du_jour(new Date(2026, 0, 5, 23, 59))).toBe('05/01/2026');
    expect(date_du_jour(new Date(2026, 10, 20, 0, 0))).toBe('20/11/2026');
    expect(date_du_jour()).toMatch(/^\d{2}\/\d{2}\/\d{4}$/);
  });

  it('donne année, indice du mois et jour, ou ceux du jour quand la date est invalide', () => {
    const maintenant = new Date(2025, 6, 14);
    expect(parties_date('20/11/2026', maintenant)).toEqual({ annee: 2026, mois: 10, jour: 20 });
    expect(parties_date('01/01/1900', maintenant)).toEqual({ annee: 1900, mois: 0, jour: 1 });
    for (const invalide of ['', '31/04/2026', '2026-11-20', '20/11']) {
      expect(parties_date(invalide, maintenant)).toEqual({ annee: 2025, mois: 6, jour: 14 });
    }
  });
});

describe('segment_date', () => {
  it.each([
    [0, [0, 2]],
    [2, [0, 2]],
    [3, [3, 5]],
    [5, [3, 5]],
    [6, [6, 10]],
    [10, [6, 10]],
  ])('position %i → %j', (position, segment) => {
    expect(segment_date(position)).toEqual(segment);
  });
});

describe('masquer_saisie_date', () => {
  it.each([
    ['', ''],
    ['2', '2'],
    ['2/', '2'],
    ['20', '20'],
    ['201', '20/1'],
    ['2011', '20/11'],
    ['20112', '20/11/2'],
    ['20112026', '20/11/2026'],
    ['20/11/2026', '20/11/2026'],
    ['123456789', '12/34/5678'],
    ['abc', ''],
    ['2a0b1c1', '20/11'],
    ['2026-11-20', '20/11/2026'],
    [' 2026-11-20T10:00 ', '20/11/2026'],
    ['2026-11', '20/26/11'], // pas une date ISO complète : seulement des chiffres
  ])('%j → %j', (brut, attendu) => {
    expect(masquer_saisie_date(brut)).toBe(attendu);
  });
});

describe('verifier_saisie_date', () => {
  it.each([
    ['', false, { valide: true }],
    ['   ', false, { valide: true }],
    ['', true, { valide: false, erreur: 'La date est obligatoire (format JJ/MM/AAAA).' }],
    ['3', true, { valide: true }],
    ['32', false, { valide: false, erreur: JOUR }],
    ['00', false, { valide: false, erreur: JOUR }],
    ['12/1', false, { valide: true }],
    ['12/13', false, { valide: false, erreur: MOIS }],
    ['12/00', false, { valide: false, erreur: MOIS }],
    ['12/11/20', false, { valide: true }],
    ['20/11/2026', true, { valide: true, iso: '2026-11-20' }],
    ['29/02/2026', false, { valide: false, erreur: "La date 29/02/2026 n'existe pas dans le calendrier." }],
    ['01/01/1899', false, { valide: false, erreur: ANNEE }],
    [' 20/11/2026 ', false, { valide: true, iso: '2026-11-20' }],
  ])('%j (obligatoire %s)', (texte, obligatoire, attendu) => {
    expect(verifier_saisie_date(texte, obligatoire)).toEqual(attendu);
  });

  it('est facultative par défaut', () => {
    expect(verifier_saisie_date('')).toEqual({ valide: true });
  });
});

describe('noms du calendrier', () => {
  it('mois, jours et années proposées', () => {
    expect(NOMS_MOIS).toHaveLength(12);
    expect([NOMS_MOIS[0], NOMS_MOIS[1], NOMS_MOIS[7], NOMS_MOIS[11]]).toEqual(['Janvier', 'Février', 'Août', 'Décembre']);
    expect(JOURS_SEMAINE).toEqual(['Lu', 'Ma', 'Me', 'Je', 'Ve', 'Sa', 'Di']);
    const annees = annees_calendrier();
    expect(annees).toHaveLength(131);
    expect([annees[0], annees[130]]).toEqual([1920, 2050]);
  });
});
