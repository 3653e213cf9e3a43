import 'fake-indexeddb/auto';
import { deleteDB } from 'idb';
import { beforeEach, describe, expect, it } from 'vitest';
import { fermer_base, lire_table, lire_tombstones, NOM_BASE } from '../../../src/donnees/base';
import type { Fiche } from '../../../src/donnees/catalogue';
import {
  ecrire,
  fiche_collaborateur,
  supprimer,
  type Mutation,
  type ReponseMutation,
} from '../../../src/interface/formulaire/ecriture';

const T = 'clientes_rendez_vous';

/** Envoi de mutations qui note ce qu'il reçoit et répond selon une liste. */
function envoi(reponses: ReponseMutation[]) {
  const recues: Mutation[] = [];
  const f = async (m: Mutation) => {
    recues.push(m);
    return reponses.shift() ?? { statut: 'ok' as const };
  };
  return { recues, f };
}

describe('écriture collaborateur', () => {
  it('construit la fiche : version = base + 1, métadonnées gardées ou créées, jamais en formation', () => {
    const maintenant = new Date('2026-11-20T10:00:00.000Z');
    const neuve = fiche_collaborateur({ client_nom: 'Awa' }, undefined, maintenant);
    expect(neuve.version_enregistrement).toBe(1);
    expect(neuve.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(neuve.op_uuid).toMatch(/^[0-9a-f-]{36}$/);
    expect(neuve.id).not.toBe(neuve.op_uuid);
    expect(neuve.cree_le).toBe('2026-11-20T10:00:00.000Z');
    expect(neuve.est_formation).toBe(false);
    const modifiee = fiche_collaborateur({ id: 'f1', cree_le: '2026-01-01T00:00:00.000Z' }, 3, maintenant);
    expect(modifiee).toMatchObject({ id: 'f1', version_enregistrement: 4, cree_le: '2026-01-01T00:00:00.000Z' });
    expect(modifiee.modifie_le).toBe('2026-11-20T10:00:00.000Z');
  });

  it.each<[string, ReponseMutation, { succes: boolean; conflit?: boolean; message?: string }]>([
    ['ok sans message', { statut: 'ok' }, { succes: true, message: undefined }],
    ['hors ligne', { statut: 'horsligne' }, { succes: true, message: 'Hors ligne : fiche enregistrée en brouillon et mise en attente de synchronisation.' }],
    ['conflit', { statut: 'conflit' }, { succes: false, conflit: true, message: 'Conflit détecté : choisissez la version dans la fenêtre de résolution.' }],
    ['conflit avec message', { statut: 'conflit', message: 'Version 3 attendue.' }, { succes: false, conflit: true, message: 'Version 3 attendue.' }],
    ['refus', { statut: 'refus' }, { succes: false, message: "Enregistrement refusé par l'appareil maître." }],
    ['refus motivé', { statut: 'refus', message: 'Rôle insuffisant.' }, { succes: false, message: 'Rôle insuffisant.' }],
  ])('%s', async (_nom, reponse, attendu) => {
    const e = envoi([reponse]);
    const r = await ecrire(T, { id: 'f1', client_nom: 'Awa' }, 2, { identifiant: 'u', formation: false, envoyerMutation: e.f });
    expect(r).toMatchObject(attendu);
    expect(e.recues).toHaveLength(1);
    expect(e.recues[0]).toMatchObject({ type: 'upsert', table: T, versionBase: 2, fiche: { id: 'f1', version_enregistrement: 3 } });
  });

  it('la fiche rendue par l’appareil maître remplace la fiche construite', async () => {
    const e = envoi([{ statut: 'ok', fiche: { id: 'f1', version_enregistrement: 9 } }]);
    const r = await ecrire(T, { id: 'f1' }, 1, { identifiant: 'u', formation: false, envoyerMutation: e.f });
    expect(r.fiche?.version_enregistrement).toBe(9);
  });

  it('suppression : une mutation par id, arrêt au premier refus', async () => {
    const e = envoi([{ statut: 'ok' }, { statut: 'horsligne' }, { statut: 'refus' }, { statut: 'ok' }]);
    const r = await supprimer(T, ['a', 'b', 'c', 'd'], { identifiant: 'u', formation: false, envoyerMutation: e.f });
    expect(r).toEqual({ succes: false, message: "Suppression refusée par l'appareil maître." });
    expect(e.recues.map((m) => (m.type === 'delete' ? m.id : ''))).toEqual(['a', 'b', 'c']);
  });
});

describe('écriture locale', () => {
  beforeEach(async () => {
    await fermer_base();
    await deleteDB(NOM_BASE);
  });

  it('crée puis modifie : version 2, même id ; en formation l’envoi collaborateur est ignoré', async () => {
    const e = envoi([]);
    const cree = await ecrire(T, { client_nom: 'Awa', est_exemple: false }, undefined, { identifiant: 'proprio', formation: false });
    expect(cree.succes).toBe(true);
    const id = String(cree.fiche?.id);
    const modif = await ecrire(T, { id, client_nom: 'Awa K.' }, 1, { identifiant: 'proprio', formation: false });
    expect(modif.fiche).toMatchObject({ id, version_enregistrement: 2, client_nom: 'Awa K.' });
    const formation = await ecrire(T, { client_nom: 'Essai' }, undefined, { identifiant: 'proprio', formation: true, envoyerMutation: e.f });
    expect(formation.fiche?.est_formation).toBe(true);
    expect(e.recues).toHaveLength(0);
    expect((await lire_table<Fiche>(T)).length).toBe(2);
  });

  it('supprime et laisse une pierre tombale ; annonce le nombre demandé', async () => {
    const a = await ecrire(T, { client_nom: 'A' }, undefined, { identifiant: 'p', formation: false });
    const b = await ecrire(T, { client_nom: 'B' }, undefined, { identifiant: 'p', formation: false });
    const ids = [String(a.fiche?.id), String(b.fiche?.id)];
    const r = await supprimer(T, ids, { identifiant: 'p', formation: false });
    expect(r).toEqual({ succes: true, message: '2 élément(s) supprimé(s) définitivement.' });
    expect(await lire_table(T)).toEqual([]);
    expect((await lire_tombstones()).map((t) => t.id).sort()).toEqual([...ids].sort());
  });

  it('une table inconnue échoue avec un message, sans exception', async () => {
    const r = await ecrire('table_inconnue', { x: 1 }, undefined, { identifiant: 'p', formation: false });
    expect(r.succes).toBe(false);
    expect(r.message).toBeTruthy();
  });
});
