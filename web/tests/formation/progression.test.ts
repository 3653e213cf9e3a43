import { describe, expect, it } from 'vitest';
import { CATALOGUE } from '../../src/donnees/catalogue';
import type { ProgressionModule } from '../../src/formation/evaluation';
import { badge_module, diplome_acquis, ligne_carte_module, modules_reussis, progression_par_module } from '../../src/formation/progression';

const fiche = (apprenant: string, module_id: unknown, note: number): ProgressionModule =>
  ({ id: `${apprenant}::${String(module_id)}`, apprenant_id: apprenant, module_id, etat: note >= 14 ? 'reussi' : 'en_cours', note, reference: 'R' }) as ProgressionModule;

describe('progression et diplôme', () => {
  const cinq = (notes: number[]) => notes.map((n, i) => fiche('Awa', `module${i + 1}`, n));

  it.each([
    ['les cinq à 14 ou plus', cinq([14, 20, 16, 14, 18]), 5, true],
    ['un module à 13', cinq([14, 20, 13, 14, 18]), 4, false],
    ['quatre modules seulement', cinq([20, 20, 20, 20]), 4, false],
    ['les réussites d\'une autre apprenante ne comptent pas', [...cinq([20, 20, 20, 20]), fiche('Grâce', 'module5', 20)], 4, false],
    ['module non texte ou inconnu ignoré', [...cinq([20, 20, 20, 20]), fiche('Awa', 5, 20), fiche('Awa', 'module9', 20)], 4, false],
  ])('%s', (_cas, fiches, reussis, diplome) => {
    const p = progression_par_module(fiches, 'Awa');
    expect(modules_reussis(p, CATALOGUE)).toBe(reussis);
    expect(diplome_acquis(p, CATALOGUE)).toBe(diplome);
  });

  it('carte d\'un module : badge et ligne selon la note', () => {
    const m = CATALOGUE[1];
    expect([badge_module(undefined).libelle, ligne_carte_module(m, 0, undefined)]).toEqual([
      'À commencer',
      "Exercice guidé sur « Prestation / Reçu » · Fiches d'entraînement créées : 0 · Note : À évaluer",
    ]);
    expect([badge_module(fiche('A', 'module2', 12)).libelle, ligne_carte_module(m, 3, fiche('A', 'module2', 12))]).toEqual([
      'À reprendre',
      "Exercice guidé sur « Prestation / Reçu » · Fiches d'entraînement créées : 3 · Note : 12/20",
    ]);
    expect(badge_module(fiche('A', 'module2', 14)).libelle).toBe('Réussi');
  });
});
