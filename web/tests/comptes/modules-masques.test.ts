import { describe, expect, it } from 'vitest';
import {
  agenda_offert,
  lire_modules_masques,
  masquer_module,
  module_visible,
  modules_masques_par_defaut,
  modules_visibles,
} from '../../src/comptes/modules-masques';
import { CATALOGUE } from '../../src/donnees/catalogue';

const ids = CATALOGUE.map((m) => m.id);

describe('modules masqués par rôle', () => {
  it('par défaut rien n’est masqué, pour aucun rôle', () => {
    for (const role of ['proprietaire', 'gestionnaire', 'operateur', 'lecteur', 'inconnu', undefined]) {
      expect(modules_visibles(CATALOGUE, modules_masques_par_defaut(), role).map((m) => m.id)).toEqual(ids);
    }
  });

  it('lecture d’une valeur rangée : rôles et modules inconnus ignorés, ordre du catalogue, propriétaire jamais masqué', () => {
    const m = lire_modules_masques({ operateur: ['module5', 'inconnu', 'module2'], proprietaire: ['module1'], autre: ['module1'], lecteur: 'module3' });
    expect(m).toEqual({ gestionnaire: [], operateur: ['module2', 'module5'], lecteur: [] });
    expect(module_visible(m, 'proprietaire', 'module5')).toBe(true);
    expect(module_visible(m, 'operateur', 'module5')).toBe(false);
    // Un rôle inconnu est lecteur : il suit le réglage des lecteurs.
    expect(module_visible(masquer_module(m, 'lecteur', 'module4', true), 'Operateur', 'module4')).toBe(false);
    for (const illisible of [null, 'x', [], 3]) expect(lire_modules_masques(illisible)).toEqual(modules_masques_par_defaut());
  });

  it('masquer puis montrer un module ne touche que ce rôle', () => {
    const a = masquer_module(modules_masques_par_defaut(), 'operateur', 'module5', true);
    expect(a).toEqual({ gestionnaire: [], operateur: ['module5'], lecteur: [] });
    expect(masquer_module(a, 'operateur', 'module5', true)).toEqual(a);
    expect(masquer_module(a, 'operateur', 'module5', false)).toEqual(modules_masques_par_defaut());
  });

  it('l’agenda suit le module des rendez-vous : masqué avec lui, pour ce rôle seulement', () => {
    const masques = masquer_module(modules_masques_par_defaut(), 'operateur', 'module1', true);
    const offerts = (role: string) => modules_visibles(CATALOGUE, masques, role).map((m) => m.id);
    expect(agenda_offert(offerts('operateur'))).toBe(false);
    expect(agenda_offert(offerts('lecteur'))).toBe(true);
    expect(agenda_offert(offerts('proprietaire'))).toBe(true);
    expect(agenda_offert(modules_visibles(CATALOGUE, masquer_module(modules_masques_par_defaut(), 'operateur', 'module5', true), 'operateur').map((m) => m.id))).toBe(true);
  });
});
