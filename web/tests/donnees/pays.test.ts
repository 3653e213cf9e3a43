import { describe, expect, it } from 'vitest';
import { libelle_pays, numero_whatsapp, PAYS, pays_par_code } from '../../src/donnees/pays';

describe('pays', () => {
  it.each([
    ['CG', 'République du Congo', '+242', 'XAF', 'FCFA'],
    ['CM', 'Cameroun', '+237', 'XAF', 'FCFA'],
    ['SN', 'Sénégal', '+221', 'XOF', 'FCFA'],
    ['CI', "Côte d'Ivoire", '+225', 'XOF', 'FCFA'],
    ['CD', 'République démocratique du Congo', '+243', 'CDF', 'CDF'],
    ['FR', 'République du Congo', '+242', 'XAF', 'FCFA'],
    ['', 'République du Congo', '+242', 'XAF', 'FCFA'],
    ['cg', 'République du Congo', '+242', 'XAF', 'FCFA'],
  ])('pays_par_code(%j)', (code, nom, indicatif, devise, deviseAffichee) => {
    expect(pays_par_code(code)).toMatchObject({ nom, indicatif, devise, deviseAffichee });
  });

  it('garde l’ordre de la table, codes uniques', () => {
    expect(PAYS.map((p) => p.code)).toEqual(['CM', 'CF', 'CG', 'GA', 'TD', 'BJ', 'BF', 'CI', 'ML', 'NE', 'SN', 'TG', 'CD']);
  });

  it('libellé du sélecteur', () => {
    expect(libelle_pays(pays_par_code('CG'))).toBe('République du Congo (+242 — FCFA)');
    expect(libelle_pays(pays_par_code('CD'))).toBe('République démocratique du Congo (+243 — CDF)');
  });

  it.each([
    ['06 611 20 30', '+242', '242066112030'],
    ['+242 06 611 20 30', '+242', '242066112030'],
    ['00242066112030', '+242', '242066112030'],
    ['(06) 611-20.30', '+242', '242066112030'],
    ['+237 6 77 88 99 00', '+242', '237677889900'],
    ['  06 611 20 30\n', '+242', '242066112030'],
    ['+242', '+242', ''],
    ['', '+242', ''],
    [null, '+242', ''],
    ['06 61x 20 30', '+242', ''],
    ['12', '+242', ''],
    ['+1234567890123456', '+242', ''],
  ])('numero_whatsapp(%j, %j) = %j', (saisie, indicatif, attendu) => {
    expect(numero_whatsapp(saisie, indicatif)).toBe(attendu);
  });
});
