import { afterEach, describe, expect, it } from 'vitest';
import { mettre_tels_quels } from '../../../src/donnees/base';
import type { Fiche } from '../../../src/donnees/catalogue';
import { chargerReferences, chargerTable, definirSourceCollaborateur, type SourceCollaborateur } from '../../../src/interface/espace/source';
import { base_neuve_a_chaque_essai } from '../../donnees/base-essais';

base_neuve_a_chaque_essai();
afterEach(() => definirSourceCollaborateur(null));

const TABLE = 'clientes_rendez_vous';

const fiches: Fiche[] = [
  { id: 'a', modifie_le: '2026-01-02T00:00:00.000Z', est_formation: false },
  { id: 'b', modifie_le: '2026-03-01T00:00:00.000Z', est_formation: true },
  { id: 'c', modifie_le: '2026-02-01T00:00:00.000Z' },
  { id: 'd', modifie_le: '2026-04-01T00:00:00.000Z', est_formation: 'true' as unknown as boolean },
];

function source(tables: Record<string, Fiche[]>): SourceCollaborateur {
  return { table: (nom) => tables[nom] ?? [], envoyerMutation: async () => ({ statut: 'ok' }), abonner: () => () => undefined };
}

const ids = (fs: readonly Fiche[]) => fs.map((f) => f.id);

describe('chargement des fiches', () => {
  it.each<[string, boolean, string[]]>([
    // Marque lue comme booléen ; la plus récemment modifiée d'abord.
    ['hors formation', false, ['c', 'a']],
    ['en formation', true, ['d', 'b']],
  ])('base locale, %s', async (_, formation, attendus) => {
    await mettre_tels_quels(TABLE, fiches);
    expect(ids(await chargerTable(TABLE, { identifiant: 'awa', formation, collaborateur: false }))).toEqual(attendus);
  });

  // L'instantané ne garde que les lignes dont la marque n'est pas le booléen vrai.
  it('collaborateur hors formation : l’instantané, pas la base du navigateur', async () => {
    await mettre_tels_quels(TABLE, [{ id: 'locale', modifie_le: '2027-01-01T00:00:00.000Z' }]);
    const o = { identifiant: 'fatou', formation: false, collaborateur: true };
    // Client pas encore branché : rien plutôt que des données locales étrangères.
    expect(await chargerTable(TABLE, o)).toEqual([]);
    definirSourceCollaborateur(source({ [TABLE]: fiches }));
    expect(ids(await chargerTable(TABLE, o))).toEqual(['d', 'c', 'a']);
  });

  it('collaborateur en formation : la base du navigateur', async () => {
    await mettre_tels_quels(TABLE, fiches);
    definirSourceCollaborateur(source({ [TABLE]: [{ id: 'instantane', est_formation: true }] }));
    expect(ids(await chargerTable(TABLE, { identifiant: 'fatou', formation: true, collaborateur: true }))).toEqual(['d', 'b']);
  });

  it('tables de référence : table inconnue ou illisible → liste vide', async () => {
    await mettre_tels_quels(TABLE, fiches);
    const refs = await chargerReferences([TABLE, 'table_inconnue'], { identifiant: 'awa', formation: false, collaborateur: false });
    expect(ids(refs[TABLE])).toEqual(['c', 'a']);
    expect(refs['table_inconnue']).toEqual([]);
  });
});
