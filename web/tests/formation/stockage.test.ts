import { describe, expect, it } from 'vitest';
import { module_par_id } from '../../src/donnees/catalogue';
import { lire_table } from '../../src/donnees/base';
import { questions_module } from '../../src/formation/evaluation';
import { charger_progression, evaluer_module } from '../../src/formation/stockage';
import { base_neuve_a_chaque_essai } from '../donnees/base-essais';

base_neuve_a_chaque_essai();
const module1 = module_par_id('module1')!;
/** Toute l'équipe se forme, le rôle Lecteur compris. */
const AWA = { identifiant: 'awa', role: 'lecteur' };
const bonnes = (k: number) => Object.fromEntries(questions_module(module1).map((q, i) => [q.id, i < k ? q.bonne : (q.bonne + 2) % 3]));

describe('progression rangée dans la table formation', () => {
  it('une fiche par apprenante et module ; la meilleure note et la première réussite restent ; rien sans les 5 réponses', async () => {
    const jour1 = new Date('2026-03-02T10:00:00.000Z');
    const jour2 = new Date('2026-03-09T10:00:00.000Z');
    expect((await evaluer_module({ module: module1, apprenant: 'Awa', reponses: { q1: 0 }, acteur: AWA, maintenant: jour1 })).valide).toBe(false);
    expect(await lire_table('formation')).toEqual([]);

    await evaluer_module({ module: module1, apprenant: 'Awa', reponses: bonnes(4), acteur: AWA, maintenant: jour1 });
    const r = await evaluer_module({ module: module1, apprenant: 'Awa', reponses: bonnes(2), acteur: AWA, maintenant: jour2 });
    expect(r.valide && r.score).toBe(8);
    await evaluer_module({ module: module1, apprenant: 'Grâce', reponses: bonnes(1), acteur: AWA, maintenant: jour2 });

    expect(await lire_table('formation')).toHaveLength(2);
    const awa = (await charger_progression('Awa')).get('module1');
    expect(awa).toMatchObject({ id: 'Awa::module1', etat: 'reussi', note: 16, date_reussite: '02/03/2026', date_delivrance: '02/03/2026' });
    expect(awa?.reference).toMatch(/^CERT-LMS-MODULE1-\d{4}$/);
    expect([...(await charger_progression('Grâce')).values()].map((p) => [p.note, p.etat])).toEqual([[4, 'en_cours']]);
  });
});
