import { describe, expect, it } from 'vitest';
import { CATALOGUE } from '../../../src/donnees/catalogue';
import { compter_fiches } from '../../../src/interface/coquille/donnees';
import { identifiant_court_appareil } from '../../../src/interface/coquille/appareil';
import { total_fiches } from '../../../src/interface/tableau-de-bord/TableauDeBord';
import { enPanne, magasin } from './magasin-essai';

describe('compteurs des modules', () => {
  it('les fiches de formation ne comptent pas ; une table absente compte 0', () => {
    const [m1, m2] = CATALOGUE;
    const compteurs = compter_fiches({
      [m1.table]: [{ id: 'a' }, { id: 'b', est_formation: true }, { id: 'c', est_formation: false }, { id: 'd', est_exemple: true }],
      [m2.table]: [{ id: 'e', est_formation: true }],
    });
    expect(compteurs[m1.id]).toBe(3);
    expect(compteurs[m2.id]).toBe(0);
    for (const m of CATALOGUE.slice(2)) expect(compteurs[m.id]).toBe(0);
    expect(total_fiches(compteurs)).toBe(3);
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
