// Échanges de paquets entre deux appareils : chaque appareil a sa propre base (deux fabriques
// IndexedDB), on bascule de l'une à l'autre comme on passerait d'un PC à l'autre.
import 'fake-indexeddb/auto';
import { IDBFactory } from 'fake-indexeddb';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { fermer_base } from '../../src/donnees/base';
import { ecrire_fiche, lire_table, lire_tombstones, mettre_tels_quels, oublier_tables, supprimer_fiches } from '../../src/donnees/noyau';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { MESSAGE_PAQUET_INVALIDE, type ItemConflit } from '../../src/echanges/paquets';
import { importer_paquet_sync, preparer_paquet_sync, resoudre_conflit_appareil } from '../../src/echanges/synchronisation';
import { entrees_brutes } from '../donnees/base-essais';

const T1 = 'clientes_rendez_vous';
const T2 = 'prestations_encaissements';

let appareils: Record<'A' | 'B', IDBFactory>;
const fabriqueOrigine = globalThis.indexedDB;

async function sur(appareil: 'A' | 'B'): Promise<void> {
  // Autre appareil : autre base, et rien de la mémoire du précédent.
  oublier_tables();
  await fermer_base();
  globalThis.indexedDB = appareils[appareil];
}

beforeEach(async () => {
  appareils = { A: new IDBFactory(), B: new IDBFactory() };
  await sur('A');
});
afterEach(async () => {
  oublier_tables();
  await fermer_base();
  globalThis.indexedDB = fabriqueOrigine;
});

async function paquet(): Promise<string> {
  return (await preparer_paquet_sync('LMS-00000001')).texte;
}

async function fiche(table: string, id: string): Promise<Fiche | undefined> {
  return (await lire_table<Fiche>(table)).find((f) => f.id === id);
}

/** Même fiche créée sur A puis copiée telle quelle sur B (version 1 des deux côtés). */
async function fiche_commune(): Promise<Fiche> {
  await sur('A');
  const f = await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'Awa', montant: 5000 }, 'proprietaire');
  const texte = await paquet();
  await sur('B');
  await importer_paquet_sync(texte, { identifiant: 'proprietaire', role: 'proprietaire' });
  return f;
}

describe('paquets entre deux appareils', () => {
  it('exporter puis importer sur le même appareil : quatre zéros', async () => {
    await ecrire_fiche(T1, { cliente: 'Awa' }, 'proprietaire');
    await ecrire_fiche(T2, { montant: 1 }, 'proprietaire');
    const id = (await ecrire_fiche(T2, { montant: 2 }, 'proprietaire')).id as string;
    await supprimer_fiches(T2, [id], 'proprietaire');
    await ecrire_fiche(T1, { cliente: 'Formation' }, 'proprietaire', true);
    const texte = await paquet();
    expect(JSON.parse(texte).tables[T1]).toHaveLength(1);
    const r = await importer_paquet_sync(texte, { identifiant: 'proprietaire', role: 'proprietaire' });
    expect(r.bilan).toEqual({ ajoutes: 0, remplaces: 0, supprimes: 0, conflits: 0 });
    expect(r.conflits).toEqual([]);
  });

  it('modifiée deux fois sur A, une fois sur B : A remplace sur B ; B ignoré sur A', async () => {
    await fiche_commune();
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'B1' }, 'proprietaire');
    const deB = await paquet();
    await sur('A');
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'A1' }, 'proprietaire');
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'A2' }, 'proprietaire');
    const deA = await paquet();
    expect((await importer_paquet_sync(deB, { identifiant: 'proprietaire', role: 'proprietaire' })).bilan).toEqual({ ajoutes: 0, remplaces: 0, supprimes: 0, conflits: 0 });
    expect((await fiche(T1, 'rdv-1'))?.cliente).toBe('A2');
    await sur('B');
    expect((await importer_paquet_sync(deA, { identifiant: 'proprietaire', role: 'proprietaire' })).bilan).toEqual({ ajoutes: 0, remplaces: 1, supprimes: 0, conflits: 0 });
    expect(await fiche(T1, 'rdv-1')).toMatchObject({ cliente: 'A2', version_enregistrement: 3 });
  });

  it('modifiée une fois de chaque côté : un conflit de chaque côté, rien d’écrasé', async () => {
    await fiche_commune();
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'B1' }, 'proprietaire');
    const deB = await paquet();
    await sur('A');
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'A1' }, 'proprietaire');
    const deA = await paquet();
    const surA = await importer_paquet_sync(deB, { identifiant: 'proprietaire', role: 'proprietaire' });
    expect(surA.bilan.conflits).toBe(1);
    expect(surA.conflits[0]).toMatchObject({ table: T1, id: 'rdv-1', source: 'paquet', local: { cliente: 'A1' }, distant: { cliente: 'B1' } });
    expect((await fiche(T1, 'rdv-1'))?.cliente).toBe('A1');
    await sur('B');
    const surB = await importer_paquet_sync(deA, { identifiant: 'proprietaire', role: 'proprietaire' });
    expect(surB.conflits.map((c) => [c.local.cliente, c.distant.cliente])).toEqual([['B1', 'A1']]);
  });

  it('supprimée sur A, modifiée sur B : la suppression gagne, puis revient et repart dans le même import', async () => {
    await fiche_commune();
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'B1' }, 'proprietaire');
    const deB = await paquet();
    await sur('A');
    await supprimer_fiches(T1, ['rdv-1'], 'proprietaire');
    const deA = await paquet();
    await sur('B');
    expect((await importer_paquet_sync(deA, { identifiant: 'proprietaire', role: 'proprietaire' })).bilan).toEqual({ ajoutes: 0, remplaces: 0, supprimes: 1, conflits: 0 });
    expect(await fiche(T1, 'rdv-1')).toBeUndefined();
    expect((await entrees_brutes()).at(-1)).toMatchObject({ action: 'SYNC_TOMBSTONES', details: 'nb=1' });
    await sur('A');
    expect((await importer_paquet_sync(deB, { identifiant: 'proprietaire', role: 'proprietaire' })).bilan).toEqual({ ajoutes: 1, remplaces: 0, supprimes: 0, conflits: 0 });
    expect((await lire_tombstones()).map((t) => t.id)).toEqual(['rdv-1']);
    const deA2 = await paquet();
    await sur('B');
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'B2' }, 'proprietaire'); // revenue sur B entre-temps
    expect((await importer_paquet_sync(deA2, { identifiant: 'proprietaire', role: 'proprietaire' })).bilan).toEqual({ ajoutes: 1, remplaces: 0, supprimes: 1, conflits: 0 });
    expect((await fiche(T1, 'rdv-1'))?.cliente).toBe('B1');
  });

  it('exemples chargés séparément (mêmes id, version 1, cree_le différents) : un conflit par exemple', async () => {
    const exemples = (cree_le: string): Fiche[] =>
      ['ex-1', 'ex-2', 'ex-3'].map((id) => ({ id, op_uuid: id, version_enregistrement: 1, cree_le, modifie_le: cree_le, est_exemple: true, est_formation: false, cliente: id }));
    await mettre_tels_quels(T1, exemples('2026-01-01T08:00:00.000Z'));
    const deA = await paquet();
    await sur('B');
    await mettre_tels_quels(T1, exemples('2026-01-01T09:30:00.000Z'));
    const r = await importer_paquet_sync(deA, { identifiant: 'proprietaire', role: 'proprietaire' });
    expect(r.bilan).toEqual({ ajoutes: 0, remplaces: 0, supprimes: 0, conflits: 3 });
    expect(r.conflits.map((c) => c.id)).toEqual(['ex-1', 'ex-2', 'ex-3']);
  });

  it('fichier dont une fiche de la seconde table n’a pas d’id : refusé en entier, rien n’a changé', async () => {
    await ecrire_fiche(T1, { id: 'rdv-1', cliente: 'Awa' }, 'proprietaire');
    const journalAvant = await entrees_brutes();
    const texte = JSON.stringify({
      tables: { [T1]: [{ id: 'nouvelle', cliente: 'x' }], [T2]: [{ montant: 3 }] },
      tombstones: [{ table: T1, id: 'rdv-1', deleted_at: '2026-01-01T00:00:00.000Z', deleted_by: 'x' }],
    });
    await expect(importer_paquet_sync(texte, { identifiant: 'proprietaire', role: 'proprietaire' })).rejects.toThrow(MESSAGE_PAQUET_INVALIDE);
    expect((await lire_table<Fiche>(T1)).map((f) => f.id)).toEqual(['rdv-1']);
    expect(await lire_tombstones()).toEqual([]);
    expect(await entrees_brutes()).toEqual(journalAvant);
  });

  it('progression rapportée jusqu’au total', async () => {
    const fiches = Array.from({ length: 1200 }, (_, i) => ({ id: `f${i}`, version_enregistrement: 1, cliente: String(i) }));
    const vus: [number, number][] = [];
    const r = await importer_paquet_sync(JSON.stringify({ tables: { [T1]: fiches } }), { identifiant: 'p', role: 'proprietaire' }, (f, t) => vus.push([f, t]));
    expect(r.bilan.ajoutes).toBe(1200);
    expect(vus[0]).toEqual([0, 1200]);
    expect(vus.at(-1)).toEqual([1200, 1200]);
  });
});

describe('résolution sur l’appareil maître', () => {
  it('garder sa version locale (4 contre 4) : version 5, journal, puis le paquet suivant passe sans conflit', async () => {
    const commun = { id: 'rdv-1', op_uuid: 'o', version_enregistrement: 4, cree_le: '2026-01-01T08:00:00.000Z', est_exemple: false, est_formation: false };
    await mettre_tels_quels(T1, { ...commun, cliente: 'Locale' });
    await sur('B');
    await mettre_tels_quels(T1, { ...commun, cliente: 'Distante' });
    const deB = await paquet();
    await sur('A');
    const { conflits } = await importer_paquet_sync(deB, { identifiant: 'proprietaire', role: 'proprietaire' });
    const item: ItemConflit = conflits[0];
    const message = await resoudre_conflit_appareil(item, 'local', { identifiant: 'awa', role: 'proprietaire' }, new Date('2026-02-01T10:00:00.000Z'));
    expect(message).toBe('Conflit résolu sur rdv-1 (version locale conservée).');
    const stockee = await fiche(T1, 'rdv-1');
    expect(stockee).toMatchObject({ cliente: 'Locale', version_enregistrement: 5, modifie_le: '2026-02-01T10:00:00.000Z', cree_le: commun.cree_le });
    expect(stockee?.op_uuid).not.toBe('o');
    expect((await entrees_brutes()).at(-1)).toMatchObject({ utilisateur: 'awa', action: 'CONFLIT_RESOLU_LOCAL', cible: `${T1}:rdv-1`, details: 'version=5' });
    const deA = await paquet();
    await sur('B');
    expect((await importer_paquet_sync(deA, { identifiant: 'proprietaire', role: 'proprietaire' })).bilan).toEqual({ ajoutes: 0, remplaces: 1, supprimes: 0, conflits: 0 });
    expect((await fiche(T1, 'rdv-1'))?.cliente).toBe('Locale');
  });

  it('prendre la version distante : ses champs, ses drapeaux et cree_le', async () => {
    const item: ItemConflit = {
      table: T1,
      id: 'rdv-9',
      source: 'paquet',
      local: { id: 'rdv-9', version_enregistrement: 2, cree_le: 'a', est_exemple: false, cliente: 'L' },
      distant: { id: 'rdv-9', version_enregistrement: 3, cree_le: 'b', est_exemple: true, cliente: 'D', note: 'n' },
    };
    expect(await resoudre_conflit_appareil(item, 'distant', { identifiant: 'proprietaire', role: 'proprietaire' })).toBe('Conflit résolu sur rdv-9 (version distante appliquée).');
    expect(await fiche(T1, 'rdv-9')).toMatchObject({ cliente: 'D', note: 'n', cree_le: 'b', est_exemple: true, version_enregistrement: 4 });
    expect((await entrees_brutes()).at(-1)).toMatchObject({ action: 'CONFLIT_RESOLU_DISTANT', details: 'version=4' });
  });
});
