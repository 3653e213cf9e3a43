import { describe, expect, it, vi } from 'vitest';
import { lire_table } from '../../src/donnees/base';
import { creer_fiches } from '../../src/donnees/creation-groupee';
import { verifier_journal } from '../../src/donnees/journal';
import type { Mutation } from '../../src/donnees/mutations';
import { brancher_collaborateur, fiches_en_memoire, importer_fiches, lire_fiches, poser_tables_collaborateur } from '../../src/donnees/noyau';
import { base_neuve_a_chaque_essai, entrees_brutes, regler_horloge } from './base-essais';

base_neuve_a_chaque_essai();

const T = 'prestations_encaissements';

describe('création groupée', () => {
  it('fiches neuves comme par ecrire_fiche, une entrée CREATION chacune, chaîne intacte', async () => {
    regler_horloge('2026-11-20T10:00:00.000Z');
    const avancer = vi.fn();
    const lignes = Array.from({ length: 1203 }, (_, i) => ({ client_nom: `C${i}`, id: 'ignore', est_exemple: false }));
    const fiches = await creer_fiches(T, lignes, 'awa', false, avancer);
    expect(new Set(fiches.map((f) => f.id)).size).toBe(1203);
    expect(fiches[0]).toMatchObject({ client_nom: 'C0', version_enregistrement: 1, cree_le: '2026-11-20T10:00:00.000Z', modifie_le: '2026-11-20T10:00:00.000Z', est_exemple: false, est_formation: false });
    expect(fiches[0].id).not.toBe('ignore');
    expect(await lire_table(T)).toHaveLength(1203);
    const journal = await entrees_brutes();
    expect(journal.map((e) => e.cible)).toEqual(fiches.map((f) => `${T}:${f.id}`));
    expect(new Set(journal.map((e) => `${e.utilisateur}|${e.action}|${e.details}`))).toEqual(new Set(['awa|CREATION|version=1']));
    expect(await verifier_journal()).toEqual({ intact: true, total: 1203 });
    expect(avancer.mock.calls.map((c) => c[0])).toEqual([500, 1000, 1203]);
  }, 60_000);

  it('formation : marquées, sans journal ; table inconnue ou fiche invalide : rien d’écrit', async () => {
    await creer_fiches(T, [{ client_nom: 'F' }], 'awa', true);
    expect((await lire_table(T))[0]).toMatchObject({ est_formation: true, est_exemple: false });
    expect(await entrees_brutes()).toEqual([]);
    await expect(creer_fiches('journal', [{}], 'awa')).rejects.toMatchObject({ message: 'Table inconnue : « journal ».' });
    // Une valeur qui ne se clone pas fait tout abandonner, entrées du journal comprises.
    await expect(creer_fiches(T, [{ a: 1 }, { b: () => 1 }], 'awa')).rejects.toThrow(/^Écriture dans la base locale impossible : /);
    expect(await lire_table(T)).toHaveLength(1);
    expect(await entrees_brutes()).toEqual([]);
  });
});

describe('import en bloc par le noyau', () => {
  it('appareil maître : la liste en mémoire montre les lignes aussitôt ; collaborateur : une mutation par ligne, refus non comptés', async () => {
    expect(await lire_fiches(T, false)).toHaveLength(0);
    expect(await importer_fiches(T, [{ client_nom: 'A', est_exemple: true }, { client_nom: 'B' }], { identifiant: 'awa', formation: false, role: 'proprietaire' })).toBe(2);
    // Sans attendre de relecture de la table.
    expect(fiches_en_memoire(T, false)?.map((f) => [f.client_nom, f.est_exemple]).sort()).toEqual([
      ['A', false],
      ['B', false],
    ]);

    const envoyees: Mutation[] = [];
    brancher_collaborateur({
      envoyer: async (m) => {
        envoyees.push(m);
        return { statut: envoyees.length === 2 ? 'refus' : 'ok' };
      },
    });
    poser_tables_collaborateur({ [T]: [] });
    expect(await importer_fiches(T, [{ client_nom: 'C' }, { client_nom: 'D' }, { client_nom: 'E' }], { identifiant: 'bea', formation: false, role: 'proprietaire' })).toBe(2);
    expect(envoyees.map((m) => [m.type, m.table, m.type === 'upsert' ? m.record.client_nom : ''])).toEqual([
      ['upsert', T, 'C'],
      ['upsert', T, 'D'],
      ['upsert', T, 'E'],
    ]);
    // Rien n'a été écrit dans la base du navigateur du collaborateur.
    expect(await lire_table(T)).toHaveLength(2);
  });
});
