import { describe, expect, it } from 'vitest';
import { identifiant_court_appareil } from '../../../src/interface/coquille/appareil';
import { total_fiches } from '../../../src/interface/tableau-de-bord/TableauDeBord';
import { enPanne, magasin } from './magasin-essai';

describe('compteurs des modules', () => {
  // Le compte par module (formation exclue) est celui du noyau : tests/donnees/noyau.test.ts.
  it('total de l’accueil : somme des modules ; compteurs inconnus → 0', () => {
    expect(total_fiches({ module1: 3, module2: 0, module3: 2 })).toBe(5);
    // Compteurs inconnus (mode collaborateur avant le premier instantané) : 0.
    expect(total_fiches({})).toBe(0);
  });
});

describe('identifiant court de l’appareil', () => {
  it.each<[string, Record<string, string>]>([
    ['rien de stocké', {}],
    ['valeur abîmée', { 'kaldra-appareil-id-v1': 'lms-1234abcd' }],
    ['trop courte', { 'kaldra-appareil-id-v1': 'LMS-1234' }],
  ])('%s : un nouvel identifiant "LMS-" + 8 hexadécimaux majuscules, conservé', (_cas, initial) => {
    const m = magasin(initial);
    const id = identifiant_court_appareil(m);
    expect(id).toMatch(/^LMS-[0-9A-F]{8}$/);
    expect(m.donnees.get('kaldra-appareil-id-v1')).toBe(id);
    expect(identifiant_court_appareil(m)).toBe(id);
  });

  it('un identifiant stocké est repris tel quel ; stockage en panne : le même pour toute la page', () => {
    expect(identifiant_court_appareil(magasin({ 'kaldra-appareil-id-v1': 'LMS-00C0FFEE' }))).toBe('LMS-00C0FFEE');
    const a = identifiant_court_appareil(enPanne);
    expect(a).toMatch(/^LMS-[0-9A-F]{8}$/);
    expect(identifiant_court_appareil(enPanne)).toBe(a);
  });
});
