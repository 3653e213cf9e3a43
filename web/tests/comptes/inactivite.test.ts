import { describe, expect, it } from 'vitest';
import { delai_atteint } from '../../src/comptes/inactivite';

const MIN = 60_000;

describe('délais d’inactivité et d’arrière-plan', () => {
  it.each<[string, number | null, boolean, boolean]>([
    ['propriétaire, 14 min 59 s', 15 * MIN - 1000, false, false],
    ['propriétaire, 15 min pile', 15 * MIN, false, true],
    ['propriétaire, 14 min en arrière-plan', 14 * MIN, false, false],
    ['collaborateur, 4 min 59 s', 5 * MIN - 1000, true, false],
    ['collaborateur, 5 min pile', 5 * MIN, true, true],
    ['aucun instant de départ', null, false, false],
  ])('%s', (_cas, ecoule, collaborateur, attendu) => {
    const maintenant = 1_800_000_000_000;
    const depuis = ecoule === null ? null : maintenant - ecoule;
    expect(delai_atteint(maintenant, depuis, collaborateur)).toBe(attendu);
  });
});
