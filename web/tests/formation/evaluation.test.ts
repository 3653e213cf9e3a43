import { describe, expect, it } from 'vitest';
import { CATALOGUE, module_par_id } from '../../src/donnees/catalogue';
import type { DefinitionModule } from '../../src/donnees/types-catalogue';
import {
  MESSAGE_EVALUATION_INCOMPLETE,
  noter_evaluation,
  questions_module,
  type ProgressionModule,
  type Reponses,
} from '../../src/formation/evaluation';

const module1 = module_par_id('module1')!;
// 14/12/2026 10:00 UTC (instant rond) + 4821 ms : la référence finit par « 4821 ».
const maintenant = new Date(Date.UTC(2026, 11, 14, 10, 0, 0) + 4821);
const jour = '14/12/2026';

/** Réponses avec `k` bonnes réponses (les premières questions), les autres fausses. */
function reponses(m: DefinitionModule, k: number): Reponses {
  const r: Record<string, number> = {};
  questions_module(m).forEach((q, i) => {
    r[q.id] = i < k ? q.bonne : (q.bonne + 1) % 3;
  });
  return r;
}

describe('questions d\'un module', () => {
  it('module1 : bonnes options des trois premières questions, tirées du catalogue', () => {
    const qs = questions_module(module1);
    expect(qs.map((q) => q.id)).toEqual(['q1', 'q2', 'q3', 'q4', 'q5']);
    expect(qs.slice(0, 3).map((q) => q.options[q.bonne])).toEqual([
      'Cliente / Rendez-vous',
      'N° dossier / RDV',
      'Fiche cliente et suivi capillaire A4',
    ]);
    expect(qs[0].enonce).toBe('Quel objet métier principal gère le module « Clientes et rendez-vous salon » ?');
    for (const m of CATALOGUE) for (const q of questions_module(m)) expect(q.options).toHaveLength(3);
  });

  it.each([
    ['aucun champ obligatoire : le premier champ', [{ cle: 'a', libelle: 'Premier', type: 'texte' }, { cle: 'b', libelle: 'Second', type: 'texte' }], 'Premier'],
    ['aucun champ : « Référence »', [], 'Référence'],
  ] as const)('q2 et q3 de repli (%s)', (_cas, champs, attendu) => {
    const m = { ...module1, nom: 'Atelier', champs, documents: [] } as unknown as DefinitionModule;
    const [, q2, q3] = questions_module(m);
    expect(q2.options[q2.bonne]).toBe(attendu);
    expect(q3.options[q3.bonne]).toBe('Document Atelier A4');
  });
});

describe('notation sur 20', () => {
  const stockee = (p: Partial<ProgressionModule>): ProgressionModule => ({
    id: 'Awa Mbemba::module1',
    apprenant_id: 'Awa Mbemba',
    module_id: 'module1',
    etat: 'en_cours',
    note: 0,
    reference: 'CERT-LMS-MODULE1-1234',
    ...p,
  });

  it.each([
    {
      cas: '3 bonnes réponses, première évaluation',
      k: 3,
      avant: undefined,
      note: 12, etat: 'en_cours', dates: [undefined, undefined], reference: 'CERT-LMS-MODULE1-4821',
      message: 'Note obtenue : 12/20 (3/5). Le seuil requis est de 14/20 — relisez le guide et réessayez.',
    },
    {
      cas: '4 bonnes réponses, première évaluation',
      k: 4,
      avant: undefined,
      note: 16, etat: 'reussi', dates: [jour, jour], reference: 'CERT-LMS-MODULE1-4821',
      message: 'Évaluation réussie pour « Clientes et rendez-vous salon » : 16/20 (4/5 bonnes réponses). Certificat officiel débloqué !',
    },
    {
      cas: 'réussi à 16 puis 8 : la réussite et ses dates restent',
      k: 2,
      avant: stockee({ etat: 'reussi', note: 16, date_reussite: '02/03/2026', date_delivrance: '02/03/2026' }),
      note: 16, etat: 'reussi', dates: ['02/03/2026', '02/03/2026'], reference: 'CERT-LMS-MODULE1-1234',
      message: 'Note obtenue : 8/20 (2/5). Le seuil requis est de 14/20 — relisez le guide et réessayez.',
    },
    {
      cas: 'raté à 12 puis 20 : dates du jour, référence de la première évaluation',
      k: 5,
      avant: stockee({ note: 12 }),
      note: 20, etat: 'reussi', dates: [jour, jour], reference: 'CERT-LMS-MODULE1-1234',
      message: 'Évaluation réussie pour « Clientes et rendez-vous salon » : 20/20 (5/5 bonnes réponses). Certificat officiel débloqué !',
    },
    {
      cas: 'réussi à 20 puis 16 : la meilleure note reste 20',
      k: 4,
      avant: stockee({ etat: 'reussi', note: 20, date_reussite: '01/01/2026', date_delivrance: '01/01/2026' }),
      note: 20, etat: 'reussi', dates: ['01/01/2026', '01/01/2026'], reference: 'CERT-LMS-MODULE1-1234',
      message: 'Évaluation réussie pour « Clientes et rendez-vous salon » : 16/20 (4/5 bonnes réponses). Certificat officiel débloqué !',
    },
    {
      cas: 'note stockée illisible et référence vide : comptées comme absentes',
      k: 0,
      avant: stockee({ note: 'abc' as unknown as number, reference: '' }),
      note: 0, etat: 'en_cours', dates: [undefined, undefined], reference: 'CERT-LMS-MODULE1-4821',
      message: 'Note obtenue : 0/20 (0/5). Le seuil requis est de 14/20 — relisez le guide et réessayez.',
    },
  ])('$cas', ({ k, avant, note, etat, dates, reference, message }) => {
    const r = noter_evaluation({ module: module1, apprenant: 'Awa Mbemba', reponses: reponses(module1, k), stockee: avant, maintenant });
    expect(r.valide).toBe(true);
    if (!r.valide) return;
    expect(r.message).toBe(message);
    expect(r.score).toBe(4 * k);
    expect(r.progression).toMatchObject({ id: 'Awa Mbemba::module1', apprenant_id: 'Awa Mbemba', module_id: 'module1', note, etat, reference });
    expect([r.progression.date_reussite, r.progression.date_delivrance]).toEqual(dates);
  });

  it.each([
    ['une question sans réponse', { q1: 0, q2: 1, q3: 1, q4: 0 }],
    ['une option hors des trois', { q1: 0, q2: 1, q3: 1, q4: 0, q5: 3 }],
    ['une réponse non entière', { q1: 0, q2: 1, q3: 1, q4: 0, q5: 0.5 }],
  ])('évaluation incomplète refusée (%s)', (_cas, rep) => {
    expect(noter_evaluation({ module: module1, apprenant: 'Awa', reponses: rep, maintenant })).toEqual({
      valide: false,
      message: MESSAGE_EVALUATION_INCOMPLETE,
    });
  });

  it('référence : les quatre derniers chiffres de l\'instant, complétés par des zéros', () => {
    const module4 = module_par_id('module4')!;
    const r = noter_evaluation({ module: module4, apprenant: 'A', reponses: reponses(module4, 5), maintenant: new Date(7) });
    expect(r.valide && r.progression.reference).toBe('CERT-LMS-MODULE4-0007');
  });
});
