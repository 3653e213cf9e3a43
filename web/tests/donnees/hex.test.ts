import { afterEach, describe, expect, it, vi } from 'vitest';
import { hex_aleatoire, hex_vers_octets, nouvel_uuid, octets_aleatoires, octets_vers_hex } from '../../src/donnees/hex';

const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('hexadécimal', () => {
  it.each([
    [[], ''],
    [[0], '00'],
    [[0x0f, 0xf0, 0xff, 0x10, 0x01], '0ff0ff1001'],
    [[0xde, 0xad, 0xbe, 0xef], 'deadbeef'],
  ])('%j ⇄ %s', (octets, texte) => {
    expect(octets_vers_hex(new Uint8Array(octets))).toBe(texte);
    expect(octets_vers_hex(new Uint8Array(octets).buffer)).toBe(texte);
    expect([...hex_vers_octets(texte)]).toEqual(octets);
  });

  it.each([
    ['DEADbeef', [0xde, 0xad, 0xbe, 0xef]], // majuscules lues comme minuscules
    ['abc', [0xab]], // longueur impaire : le dernier chiffre seul est ignoré
    ['a', []],
  ])('lit %s', (texte, octets) => {
    expect([...hex_vers_octets(texte)]).toEqual(octets);
  });

  it.each(['zz', '0g', 'a ', '-1'])('refuse %j au lieu de le lire comme des zéros', (texte) => {
    expect(() => hex_vers_octets(texte)).toThrow(/hexadécimal invalide/);
  });
});

describe('aléa', () => {
  it('hex_aleatoire donne 16 octets par défaut, sinon le nombre demandé, jamais deux fois la même valeur', () => {
    const a = hex_aleatoire();
    expect(a).toMatch(/^[0-9a-f]{32}$/);
    expect(hex_aleatoire(4)).toMatch(/^[0-9a-f]{8}$/);
    expect(hex_aleatoire()).not.toBe(a);
  });

  it('remplit les grands tampons au-delà de la limite de 64 Kio de getRandomValues', () => {
    const octets = octets_aleatoires(200_000);
    expect(octets.length).toBe(200_000);
    // la dernière tranche est bien tirée : la probabilité de 4096 zéros est nulle en pratique
    expect(octets.subarray(196_000).some((o) => o !== 0)).toBe(true);
  });

  it('nouvel_uuid produit un UUID v4, avec ou sans crypto.randomUUID (page non sécurisée)', () => {
    expect(nouvel_uuid()).toMatch(UUID_V4);
    const reel = globalThis.crypto;
    vi.stubGlobal('crypto', { getRandomValues: reel.getRandomValues.bind(reel) });
    const uuids = new Set(Array.from({ length: 200 }, () => nouvel_uuid()));
    expect(uuids.size).toBe(200);
    for (const u of uuids) expect(u).toMatch(UUID_V4);
  });
});
