import { describe, expect, it, vi } from 'vitest';
import {
  ERREUR_COMPTE_REVOQUE,
  ERREUR_IDENTIFIANT_INCONNU,
  ERREUR_IDENTIFIANT_VIDE,
  ERREUR_PIN_INCOMPLET,
  ERREUR_PIN_INCORRECT,
  identifiant_initial,
  libelle_compte,
  statut_pin,
  tenter_connexion,
  type CompteurEchecs,
  type EchecsPin,
} from '../../src/comptes/connexion';
import { hacher_secret } from '../../src/comptes/hachage';
import type { Compte } from '../../src/donnees/comptes';

const SEL = '00112233445566778899aabbccddeeff';
// PBKDF2-HMAC-SHA-256("123456", SEL, 600000), calculé par Python hashlib.
const EMPREINTE_123456 = 'b6579bd51794353d1c7e3ddad2e44147ca2e049455c4813a62acc57c100565ec';

function compte(identifiant: string, actif: boolean, nom_complet = identifiant): Compte {
  return {
    id: 'id-' + identifiant,
    identifiant,
    nom_affiche: identifiant,
    nom_complet,
    role: identifiant === 'Awa' ? 'proprietaire' : 'operateur',
    sel_hex: SEL,
    pin_hash_hex: EMPREINTE_123456,
    actif,
    cree_le: '2026-01-01T00:00:00.000Z',
  };
}

const AWA = compte('Awa', true, 'Awa Kouassi');
const BINTOU = compte('bintou', false);
const CHANTAL = compte('chantal', true);

describe('contrôles de la connexion, dans l’ordre', () => {
  const comptes = [AWA, BINTOU];
  it.each([
    ['identifiant vide', '   ', '123456', ERREUR_IDENTIFIANT_VIDE],
    ['identifiant vide passe avant le PIN', '', '12', ERREUR_IDENTIFIANT_VIDE],
    ['PIN vide', 'Awa', '', ERREUR_PIN_INCOMPLET],
    ['PIN de cinq chiffres', 'Awa', '12345', ERREUR_PIN_INCOMPLET],
    ['PIN incomplet passe avant l’identifiant inconnu', 'zoe', '1', ERREUR_PIN_INCOMPLET],
    ['identifiant inconnu', 'zoe', '123456', ERREUR_IDENTIFIANT_INCONNU],
    ['compte révoqué, même avec le bon PIN', 'bintou', '123456', ERREUR_COMPTE_REVOQUE],
    ['compte révoqué, casse différente', ' BINTOU ', '123456', ERREUR_COMPTE_REVOQUE],
  ])('%s', async (_cas, id, pin, erreur) => {
    const verifier = vi.fn(async () => true);
    expect(await tenter_connexion(comptes, id, pin, verifier)).toEqual({ ok: false, erreur, viderPin: false });
    // Aucun hachage pour un refus fait avant la vérification.
    expect(verifier).not.toHaveBeenCalled();
  });

  it.each([['Awa'], ['awa'], ['AWA'], ['  aWa ']])('identifiant %j retrouvé sans tenir compte de la casse', async (id) => {
    const r = await tenter_connexion(comptes, id, '123456');
    expect(r).toEqual({ ok: true, compte: AWA });
  });

  it('mauvais PIN : message et PIN à vider', async () => {
    expect(await tenter_connexion(comptes, 'awa', '654321')).toEqual({ ok: false, erreur: ERREUR_PIN_INCORRECT, viderPin: true });
  });

  it('un collaborateur actif de la liste entre avec son PIN', async () => {
    const sel = 'ffeeddccbbaa99887766554433221100';
    const c = { ...CHANTAL, sel_hex: sel, pin_hash_hex: await hacher_secret('246810', sel) };
    expect(await tenter_connexion([AWA, c], 'Chantal', '246810')).toEqual({ ok: true, compte: c });
    expect((await tenter_connexion([AWA, c], 'chantal', '123456')).ok).toBe(false);
  });

  it.each([
    ['sel abîmé', { sel_hex: 'pas-hexadecimal' }],
    ['empreinte absente', { pin_hash_hex: '' }],
  ])('%s : jamais ouvert, PIN incorrect', async (_cas, defaut) => {
    const abime = { ...AWA, ...defaut } as Compte;
    expect(await tenter_connexion([abime], 'awa', '123456')).toEqual({ ok: false, erreur: ERREUR_PIN_INCORRECT, viderPin: true });
  });
});

describe('champ « Compte »', () => {
  it.each<[string, Compte[], string]>([
    ['premier compte actif', [BINTOU, AWA, CHANTAL], 'Awa'],
    ['aucun actif : premier compte', [BINTOU], 'bintou'],
    ['aucun compte', [], ''],
  ])('%s', (_cas, comptes, attendu) => {
    expect(identifiant_initial(comptes)).toBe(attendu);
  });

  it('libellé de la liste', () => {
    expect(libelle_compte(AWA)).toBe('Awa Kouassi (Awa)');
  });
});

describe('statut du PIN', () => {
  it.each([
    [0, false, 'Saisissez vos 6 chiffres'],
    [1, false, '1 / 6 chiffres saisis'],
    [5, false, '5 / 6 chiffres saisis'],
    [6, false, 'PIN complet — prêt à déverrouiller'],
    [6, true, 'Vérification sécurisée…'],
    [0, true, 'Vérification sécurisée…'],
  ])('%i chiffres, vérification %s', (n, v, attendu) => {
    expect(statut_pin(n, v)).toBe(attendu);
  });
});

describe('attente après des PIN faux répétés', () => {
  /** Compteur en mémoire, horloge réglable, vérification sans hachage (PIN attendu : 123456). */
  function banc() {
    const memoire = new Map<string, EchecsPin>();
    const compteur: CompteurEchecs = {
      lire: (c) => memoire.get(c),
      ecrire: (c, v) => (v ? memoire.set(c, v) : memoire.delete(c)),
    };
    const horloge = { t: 1_000_000 };
    const verifier = vi.fn(async (pin: string) => pin === '123456');
    const tenter = (pin: string, id = 'awa') => tenter_connexion([AWA, compte('Chantal', true)], id, pin, verifier, compteur, () => horloge.t);
    return { memoire, horloge, verifier, tenter };
  }

  it('5e échec : 30 s, puis le double à chaque échec, 15 min au plus ; le message dit combien', async () => {
    const b = banc();
    for (let i = 1; i <= 4; i++) expect(await b.tenter('000000')).toEqual({ ok: false, erreur: ERREUR_PIN_INCORRECT, viderPin: true });
    const attendus = [
      [30_000, 'réessayez dans 30 secondes.'],
      [60_000, 'réessayez dans 60 secondes.'],
      [120_000, 'réessayez dans 2 minutes.'],
      [240_000, 'réessayez dans 4 minutes.'],
      [480_000, 'réessayez dans 8 minutes.'],
      [900_000, 'réessayez dans 15 minutes.'],
      [900_000, 'réessayez dans 15 minutes.'],
    ] as const;
    for (const [ms, fin] of attendus) {
      const r = await b.tenter('000000');
      expect(r).toMatchObject({ ok: false, viderPin: true, bloqueJusquaMs: b.horloge.t + ms });
      expect(!r.ok && r.erreur).toBe(ERREUR_PIN_INCORRECT + ' Trop de tentatives : ' + fin);
      // Pendant l'attente, même le bon PIN est refusé sans hachage.
      const appels = b.verifier.mock.calls.length;
      b.horloge.t += ms - 1000;
      expect(await b.tenter('123456')).toMatchObject({ ok: false, erreur: 'Trop de tentatives : réessayez dans 1 seconde.' });
      expect(b.verifier.mock.calls.length).toBe(appels);
      b.horloge.t += 1000;
    }
  });

  it('un autre compte n’attend pas ; le bon PIN après l’attente ouvre et remet le compteur à zéro', async () => {
    const b = banc();
    for (let i = 0; i < 5; i++) await b.tenter('000000');
    expect((await b.tenter('246810', 'Chantal')).ok).toBe(false);
    expect(b.memoire.get('chantal')?.echecs).toBe(1);
    b.horloge.t += 30_000;
    expect((await b.tenter('123456', 'AWA')).ok).toBe(true);
    expect(b.memoire.has('awa')).toBe(false);
    expect(await b.tenter('000000')).toEqual({ ok: false, erreur: ERREUR_PIN_INCORRECT, viderPin: true });
  });
});
