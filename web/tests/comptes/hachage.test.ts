import { describe, expect, it, vi } from 'vitest';
import { egalite_constante, hacher_secret, nouveau_sel, verifier_secret } from '../../src/comptes/hachage';
import { hex_vers_octets, octets_vers_hex } from '../../src/donnees/hex';

// Valeurs calculées hors de ce code : Python hashlib.pbkdf2_hmac('sha256', secret UTF-8, sel, 600000, 32),
// la première recoupée avec `openssl kdf ... PBKDF2`.
const VECTEURS: Array<[string, string, string]> = [
  ['123456', '00112233445566778899aabbccddeeff', 'b6579bd51794353d1c7e3ddad2e44147ca2e049455c4813a62acc57c100565ec'],
  ['123456', 'ffeeddccbbaa99887766554433221100', '3a9e46008556ba1b583c342fab031ee3cb33405f5e3a3f86887b1280c8b1665f'],
  ['Mot de passe é ✓', '0f1e2d3c4b5a69788796a5b4c3d2e1f0', '0577bbb9d972fb86c4b26195f6a0216b7a6ac6f9847c2e3f2003ff05b67f6b8f'],
];

describe('hacher_secret', () => {
  it.each(VECTEURS)('%j avec le sel %s, par crypto.subtle (600 000 itérations par défaut)', async (secret, sel, attendu) => {
    expect(await hacher_secret(secret, sel)).toBe(attendu);
  });

  // Deux vecteurs suffisent ici : le calcul en JavaScript prend quelques secondes chacun.
  it.each([VECTEURS[0], VECTEURS[2]])('%j avec le sel %s, sans crypto.subtle (page collaborateur)', async (secret, sel, attendu) => {
    // Comme sur une page servie en HTTP simple : getRandomValues seulement.
    const reel = globalThis.crypto;
    vi.stubGlobal('crypto', { getRandomValues: reel.getRandomValues.bind(reel) });
    try {
      expect(await hacher_secret(secret, sel)).toBe(attendu);
      expect(nouveau_sel()).toMatch(/^[0-9a-f]{32}$/);
    } finally {
      vi.unstubAllGlobals();
    }
  }, 30_000);

  it('un sel en majuscules désigne les mêmes octets', async () => {
    expect(await hacher_secret('123456', 'FFEEDDCCBBAA99887766554433221100')).toBe(VECTEURS[1][2]);
  });

  it.each([
    ['zz112233445566778899aabbccddeeff', 0],
    ['0011223344556677889g', 18],
  ])('refuse le sel abîmé %s', async (sel, position) => {
    await expect(hacher_secret('123456', sel)).rejects.toMatchObject({ message: `Texte hexadécimal invalide à la position ${position}.` });
  });

  it("refuse un nombre d'itérations nul", async () => {
    await expect(hacher_secret('123456', VECTEURS[0][1], 0)).rejects.toMatchObject({ message: "Nombre d'itérations invalide." });
  });
});

describe('nouveau_sel', () => {
  it('32 chiffres hexadécimaux minuscules, 16 octets qui reviennent à l’identique', () => {
    const sel = nouveau_sel();
    expect(sel).toMatch(/^[0-9a-f]{32}$/);
    const octets = hex_vers_octets(sel);
    expect(octets.length).toBe(16);
    expect(octets_vers_hex(octets)).toBe(sel);
  });

  it('jamais deux fois le même', () => {
    const sels = new Set(Array.from({ length: 50 }, nouveau_sel));
    expect(sels.size).toBe(50);
  });
});

describe('verifier_secret', () => {
  const [secret, sel, empreinte] = VECTEURS[0];
  it.each([
    ['bon PIN', secret, empreinte, true],
    ['mauvais PIN', '123457', empreinte, false],
    ['empreinte vide', secret, '', false],
    ['empreinte tronquée', secret, empreinte.slice(0, 63), false],
  ])('%s', async (_cas, essai, attendu, resultat) => {
    expect(await verifier_secret(essai, sel, attendu)).toBe(resultat);
  });
});

describe('egalite_constante', () => {
  it.each([
    ['abc', 'abc', true],
    ['abc', 'abd', false],
    ['abc', 'ab', false],
    ['', '', true],
  ])('%j = %j → %s', (a, b, r) => {
    expect(egalite_constante(a, b)).toBe(r);
  });
});
