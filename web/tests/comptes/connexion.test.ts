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
} from '../../src/comptes/connexion';
import { hacher_secret } from '../../src/comptes/hachage';
import type { Compte } from '../../src/comptes/types';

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
