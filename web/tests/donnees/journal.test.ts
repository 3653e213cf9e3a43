import { createHash } from 'node:crypto';
import { describe, expect, it, vi } from 'vitest';
import { ouvrir_base } from '../../src/donnees/base';
import {
  EMPREINTE_ORIGINE,
  empreinte_sha256,
  journaliser,
  lire_journal_recent,
  ordonner_entrees,
  verifier_journal,
  type EntreeJournal,
} from '../../src/donnees/journal';
import { base_neuve_a_chaque_essai, entrees_brutes, regler_horloge } from './base-essais';

base_neuve_a_chaque_essai();

const sans_subtle = () => {
  const reel = globalThis.crypto;
  vi.stubGlobal('crypto', { getRandomValues: reel.getRandomValues.bind(reel) });
};

describe('empreinte_sha256', () => {
  const vecteurs: [string, string][] = [
    ['', 'e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855'],
    ['abc', 'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad'],
    ['é', '4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c'], // UTF-8, pas UTF-16
  ];
  it.each(vecteurs)('%j, avec crypto.subtle', async (texte, attendu) => {
    expect(await empreinte_sha256(texte)).toBe(attendu);
  });
  it.each(vecteurs)('%j, sans crypto.subtle (page d’un collaborateur)', async (texte, attendu) => {
    sans_subtle();
    expect(await empreinte_sha256(texte)).toBe(attendu);
  });
});

/** Trois entrées à des instants distincts, en ordre croissant. */
async function trois_entrees(): Promise<EntreeJournal[]> {
  regler_horloge('2026-03-01T10:00:00.000Z');
  await journaliser('proprietaire', 'INITIALISATION', 'appareil_maitre', 'Salon Test');
  regler_horloge('2026-03-01T10:05:00.000Z');
  await journaliser('awa', 'MAJ_PARAMETRES', 'structure', 'Salon Test');
  regler_horloge('2026-03-01T10:10:00.000Z');
  await journaliser('proprietaire', 'ARRET_WIFI_LOCAL', 'serveur_lan', 'arrete');
  return entrees_brutes();
}

async function alterer(id: string, changement: Partial<Record<keyof EntreeJournal, unknown>>): Promise<void> {
  const db = await ouvrir_base();
  const entree = (await db.get('journal', id)) as EntreeJournal;
  await db.put('journal', { ...entree, ...changement });
}

describe('journaliser', () => {
  it('chaîne les entrées depuis 64 zéros et hache le texte joint par "|"', async () => {
    regler_horloge('2026-03-01T10:00:00.000Z');
    const premiere = await journaliser('proprietaire', 'ARRET_WIFI_LOCAL', 'serveur_lan', 'arrete');
    expect(premiere.hash_precedent).toBe(EMPREINTE_ORIGINE);
    expect(premiere.hash_precedent).toMatch(/^0{64}$/);
    expect(premiere.horodatage).toBe('2026-03-01T10:00:00.000Z');
    expect(premiere.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(premiere.hash_courant).toBe(
      await empreinte_sha256(`${'0'.repeat(64)}|2026-03-01T10:00:00.000Z|proprietaire|ARRET_WIFI_LOCAL|serveur_lan|arrete`),
    );
    const seconde = await journaliser('awa', 'REVOCATION_COLLAB', 'awa', 5);
    expect(seconde.hash_precedent).toBe(premiere.hash_courant);
    expect(seconde.details).toBe('5');
    expect(await entrees_brutes()).toEqual([premiere, seconde]);
  });

  it('un journal vide est intact avec un total de 0', async () => {
    expect(await verifier_journal()).toEqual({ intact: true, total: 0 });
  });

  it('des ajouts simultanés ne s’accrochent jamais à la même tête', async () => {
    await Promise.all(Array.from({ length: 25 }, (_, i) => journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', `n=${i}`)));
    const entrees = await entrees_brutes();
    expect(entrees).toHaveLength(25);
    expect(new Set(entrees.map((e) => e.hash_precedent)).size).toBe(25);
    expect(await verifier_journal()).toEqual({ intact: true, total: 25 });
  });

  it('deux ajouts de la même milliseconde gardent leur ordre d’ajout', async () => {
    regler_horloge('2026-03-01T10:00:00.000Z');
    for (let i = 0; i < 8; i++) await journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', `n=${i}`);
    expect(await verifier_journal()).toEqual({ intact: true, total: 8 });
    const recentes = await lire_journal_recent();
    expect(recentes.map((e) => e.details)).toEqual(['n=7', 'n=6', 'n=5', 'n=4', 'n=3', 'n=2', 'n=1', 'n=0']);
  });

  it('sans crypto.subtle, la chaîne écrite se vérifie ensuite avec crypto.subtle', async () => {
    sans_subtle();
    await journaliser('proprietaire', 'INITIALISATION', 'appareil_maitre', 'Salon');
    await journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', 'Salon');
    vi.unstubAllGlobals();
    expect(await verifier_journal()).toEqual({ intact: true, total: 2 });
  });
});

describe('verifier_journal', () => {
  it('une chaîne non modifiée est intacte', async () => {
    await trois_entrees();
    expect(await verifier_journal()).toEqual({ intact: true, total: 3 });
  });

  it.each<[string, Partial<Record<keyof EntreeJournal, unknown>>]>([
    ['horodatage (même place dans l’ordre)', { horodatage: '2026-03-01T10:06:00.000Z' }],
    ['utilisateur', { utilisateur: 'intrus' }],
    ['action', { action: 'INITIALISATION' }],
    ['cible', { cible: 'autre' }],
    ['details', { details: 'Salon Pirate' }],
    ['hash_courant', { hash_courant: 'f'.repeat(64) }],
    ['hash_precedent', { hash_precedent: '0'.repeat(64) }],
  ])('une entrée modifiée (%s) est signalée à sa position', async (_champ, changement) => {
    const [, milieu] = await trois_entrees();
    await alterer(milieu.id, changement);
    expect(await verifier_journal()).toEqual({ intact: false, total: 3, anomalieIndex: 1 });
  });

  it('une entrée supprimée au milieu est signalée à la position de la suivante', async () => {
    const [, milieu] = await trois_entrees();
    const db = await ouvrir_base();
    await db.delete('journal', milieu.id);
    expect(await verifier_journal()).toEqual({ intact: false, total: 2, anomalieIndex: 1 });
  });

  it('une entrée insérée au milieu, chaînée sur la précédente et bien hachée, est signalée à la position de la suivante', async () => {
    const [, milieu] = await trois_entrees();
    // L'intrus refait l'empreinte lui-même (SHA-256 de Node, texte joint par « | ») : seule la suivante le trahit.
    const intruse = {
      ...milieu,
      id: 'intruse',
      horodatage: '2026-03-01T10:07:00.000Z',
      utilisateur: 'intrus',
      action: 'SUPPRESSION',
      cible: 'clientes_rendez_vous:r1',
      details: 'effacée',
      hash_precedent: milieu.hash_courant,
      sequence: milieu.sequence,
    };
    const texte = [intruse.hash_precedent, intruse.horodatage, intruse.utilisateur, intruse.action, intruse.cible, intruse.details].join('|');
    intruse.hash_courant = createHash('sha256').update(texte, 'utf8').digest('hex');
    const db = await ouvrir_base();
    await db.put('journal', intruse);
    expect(await verifier_journal()).toEqual({ intact: false, total: 4, anomalieIndex: 3 });
  });

  it('une horloge reculée range les entrées suivantes avant les anciennes : anomalie à la première place fautive', async () => {
    await trois_entrees();
    regler_horloge('2026-03-01T10:07:00.000Z');
    await journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', 'après recul');
    expect(await verifier_journal()).toEqual({ intact: false, total: 4, anomalieIndex: 2 });
  });

  it('la vérification ne modifie rien', async () => {
    const avant = await trois_entrees();
    await alterer(avant[0].id, { details: 'x' });
    const modifiees = await entrees_brutes();
    await verifier_journal();
    expect(await entrees_brutes()).toEqual(modifiees);
  });
});

describe('entrées récentes', () => {
  it('rend les 80 plus récentes, la plus récente d’abord, même quand la limite coupe une même milliseconde', async () => {
    regler_horloge('2026-03-01T09:00:00.000Z');
    for (let i = 0; i < 10; i++) await journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', `ancienne=${i}`);
    regler_horloge('2026-03-01T10:00:00.000Z');
    for (let i = 0; i < 75; i++) await journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', `n=${i}`);
    const recentes = await lire_journal_recent();
    expect(recentes).toHaveLength(80);
    expect(recentes[0].details).toBe('n=74');
    expect(recentes[74].details).toBe('n=0');
    expect(recentes.slice(75).map((e) => e.details)).toEqual(['ancienne=9', 'ancienne=8', 'ancienne=7', 'ancienne=6', 'ancienne=5']);
  });

  it('ordonner_entrees ne départage que les horodatages égaux', () => {
    const e = (horodatage: string, sequence: number) => ({ horodatage, sequence });
    expect(ordonner_entrees([e('a', 5), e('b', 3), e('b', 1), e('b', 2), e('c', 0)])).toEqual([
      e('a', 5),
      e('b', 1),
      e('b', 2),
      e('b', 3),
      e('c', 0),
    ]);
  });
});
