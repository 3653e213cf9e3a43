import { describe, expect, it, vi } from 'vitest';
import {
  MESSAGE_CODE_A_SAISIR,
  MESSAGE_CODE_INCONNU,
  RAISON_ANNULEE,
  RAISON_CODE_INCORRECT,
  RAISON_CONSOMMEE,
  RAISON_EXPIREE,
  ajouter_invitation,
  invitation_sur_base,
  message_invitation,
  nouveau_code_invitation,
  nouvelle_invitation,
  valider_invitation,
  verifier_code_invitation,
  type Invitation,
} from '../../src/comptes/invitations';
import { ERREUR_IDENTIFIANT_EXISTANT, ERREUR_SAISIE_COLLABORATEUR, controler_collaborateur, fiche_collaborateur } from '../../src/comptes/equipe';

const FATOU = { collaborateur_id: 'c-1', identifiant: 'fatou.k', nom_complet: 'Fatou Kaba', telephone_whatsapp: '+242 06 111 22 33' };
const T0 = new Date('2026-03-10T09:00:00.000Z');

function invitation(partiel: Partial<Invitation> = {}): Invitation {
  return { ...nouvelle_invitation(FATOU, 'http://127.0.0.1:47819', T0, '123456'), ...partiel };
}

describe('code et invitation', () => {
  it.each<[string, number[], string]>([
    ['zéro complété à gauche', [0, 0, 0, 7], '000007'],
    ['modulo 1 000 000 du nombre de 32 bits', [0xff, 0xff, 0xff, 0xff], '967295'],
    ['grand nombre', [0x3b, 0x9a, 0xca, 0x07], '000007'],
  ])('%s', (_, octets, attendu) => {
    expect(nouveau_code_invitation(Uint8Array.from(octets))).toBe(attendu);
  });

  it('tire le code du générateur cryptographique', () => {
    const espion = vi.spyOn(globalThis.crypto, 'getRandomValues');
    const code = nouveau_code_invitation();
    expect(code).toMatch(/^[0-9]{6}$/);
    expect(espion).toHaveBeenCalled();
    espion.mockRestore();
  });

  it('vaut 15 minutes, active, lien sans barre finale en double', () => {
    const inv = nouvelle_invitation(FATOU, 'http://192.168.1.20:47820///', T0, '042917');
    expect(inv).toEqual({
      code: '042917',
      collaborateur_id: 'c-1',
      identifiant: 'fatou.k',
      nom_complet: 'Fatou Kaba',
      telephone_whatsapp: '+242 06 111 22 33',
      lien_local: 'http://192.168.1.20:47820/rejoindre-equipe?invite=042917',
      cree_le: '2026-03-10T09:00:00.000Z',
      expire_le: '2026-03-10T09:15:00.000Z',
      expire_le_ms: T0.getTime() + 900_000,
      statut: 'active',
    });
    expect(nouvelle_invitation({ ...FATOU, telephone_whatsapp: undefined }, 'x', T0).telephone_whatsapp).toBe('');
  });

  it('le lien affiché suit une nouvelle adresse de base, code inchangé', () => {
    const inv = invitation();
    const refaite = invitation_sur_base(inv, 'http://192.168.1.20:47820/');
    expect(refaite.lien_local).toBe('http://192.168.1.20:47820/rejoindre-equipe?invite=123456');
    expect(inv.lien_local).toBe('http://127.0.0.1:47819/rejoindre-equipe?invite=123456');
  });

  it('la liste garde la plus récente en tête et 30 au plus', () => {
    let liste: Invitation[] = [];
    for (let i = 1; i <= 31; i++) liste = ajouter_invitation(liste, invitation({ code: String(i).padStart(6, '0') }));
    expect(liste).toHaveLength(30);
    expect(liste[0].code).toBe('000031');
    expect(liste[29].code).toBe('000002');
    expect(liste.some((i) => i.code === '000001')).toBe(false);
  });
});

describe('validation', () => {
  const fin = T0.getTime() + 900_000;
  it.each<[string, Partial<Invitation>, string, number, string | null]>([
    ['active, bon code, avant la fin', {}, '123456', fin - 1, null],
    ['exactement à l’instant de fin', {}, '123456', fin, null],
    ['une milliseconde après', {}, '123456', fin + 1, RAISON_EXPIREE],
    ['espaces autour du code saisi', {}, ' 123456 ', fin, null],
    ['mauvais code', {}, '123457', fin, RAISON_CODE_INCORRECT],
    ['annulée passe avant utilisée, échue et mauvais code', { statut: 'annulee' }, '000000', fin + 1, RAISON_ANNULEE],
    ['utilisée et échue : utilisée', { statut: 'consommee' }, '123456', fin + 1, RAISON_CONSOMMEE],
    ['utilisée avec mauvais code : utilisée', { statut: 'consommee' }, '999999', fin, RAISON_CONSOMMEE],
    ['échue passe avant mauvais code', {}, '999999', fin + 1, RAISON_EXPIREE],
    ['réservée : comme active', { statut: 'reservee' }, '123456', fin, null],
    ['expirée par le serveur : l’heure seule compte', { statut: 'expiree' }, '123456', fin - 1, null],
    ['date de fin illisible : échue', { expire_le: 'n/a', expire_le_ms: Number.NaN }, '123456', 0, RAISON_EXPIREE],
  ])('%s', (_, partiel, code, maintenant, raison) => {
    const r = valider_invitation(invitation(partiel), code, maintenant);
    expect(r).toEqual(raison === null ? { valide: true } : { valide: false, raison });
  });
});

describe('vérification manuelle d’un code', () => {
  const fin = T0.getTime() + 900_000;
  it.each<[string, string, string]>([
    ['lettres', '12a456', MESSAGE_CODE_A_SAISIR],
    ['cinq chiffres', '12345', MESSAGE_CODE_A_SAISIR],
    ['inconnu', '654321', MESSAGE_CODE_INCONNU],
  ])('refus : %s', (_, saisie, message) => {
    expect(verifier_code_invitation([invitation()], saisie, fin)).toEqual({ accepte: false, message });
  });

  it('prend la plus récente du même code et les consomme toutes', () => {
    const ancienne = invitation({ nom_complet: 'Ancienne', cree_le: '2026-03-10T08:00:00.000Z', statut: 'consommee' });
    const recente = invitation({ nom_complet: 'Fatou Kaba' });
    const autre = invitation({ code: '777777' });
    const r = verifier_code_invitation([autre, ancienne, recente], '123456', fin);
    expect(r.accepte).toBe(true);
    if (!r.accepte) return;
    expect(r.message).toBe('Invitation 123456 vérifiée et validée pour Fatou Kaba (fatou.k). Ce collaborateur peut se connecter.');
    expect(r.liste.map((i) => i.statut)).toEqual(['active', 'consommee', 'consommee']);
    // Une seconde vérification du même code est refusée : déjà utilisée.
    expect(verifier_code_invitation(r.liste, '123456', fin)).toEqual({ accepte: false, message: RAISON_CONSOMMEE });
  });
});

describe('message d’invitation', () => {
  it('18 lignes, heure de fin en heure locale HH:MM', () => {
    const cree = new Date(2026, 2, 10, 8, 47, 30); // heure locale : fin à 09:02
    const inv = nouvelle_invitation(FATOU, 'http://192.168.1.20:47820', cree, '042917');
    const lignes = message_invitation('KALDRA Lumessa Pro', inv, 'Salon-Awa', 'Awa Mabiala').split('\n');
    expect(lignes).toEqual([
      "*KALDRA | Invitation à rejoindre l'équipe*",
      '',
      'Bonjour *Fatou Kaba*,',
      '',
      'Votre accès collaborateur à *KALDRA Lumessa Pro* est prêt.',
      '',
      "*1. Rejoignez le Wi-Fi de l'équipe*",
      "Connectez votre appareil à Salon-Awa. L'appareil maître doit être allumé et le partage local actif.",
      '',
      '*2. Ouvrez votre invitation*',
      'http://192.168.1.20:47820/rejoindre-equipe?invite=042917',
      "Code d'invitation : *042917*",
      "Valable jusqu'à *09:02*, soit 15 minutes après sa génération.",
      '',
      '*3. Connectez-vous à votre compte*',
      "Sur « Rejoindre l'équipe », saisissez le code d'invitation. Sur « Connexion collaborateur », utilisez votre identifiant *fatou.k*, votre mot de passe et votre PIN personnel à six chiffres.",
      '',
      'Si votre invitation a expiré, demandez-en une nouvelle à Awa Mabiala.',
    ]);
  });

  it('nom de Wi-Fi vide : le réseau de l’équipe', () => {
    const texte = message_invitation('X', invitation(), '   ', 'P');
    expect(texte.split('\n')[7]).toBe("Connectez votre appareil à le réseau Wi-Fi de l'équipe. L'appareil maître doit être allumé et le partage local actif.");
  });
});

describe('création d’un collaborateur', () => {
  const base = { nomComplet: 'Fatou Kaba', identifiant: '  Fatou.K ', motDePasse: 'secret', pin: '123456', role: 'operateur', telephoneWhatsapp: ' +242 06 ' };
  const comptes = [{ identifiant: 'Awa' }, { identifiant: 'moussa' }];
  it.each<[string, Partial<typeof base>, string | null]>([
    ['complet', {}, null],
    ['nom vide après nettoyage', { nomComplet: '  ' }, ERREUR_SAISIE_COLLABORATEUR],
    ['identifiant vide', { identifiant: ' ' }, ERREUR_SAISIE_COLLABORATEUR],
    ['mot de passe de 5 caractères', { motDePasse: '12345' }, ERREUR_SAISIE_COLLABORATEUR],
    ['PIN de 5 chiffres', { pin: '12345' }, ERREUR_SAISIE_COLLABORATEUR],
    ['PIN avec lettre', { pin: '12345a' }, ERREUR_SAISIE_COLLABORATEUR],
    ['identifiant déjà pris, casse différente', { identifiant: ' MOUSSA ' }, ERREUR_IDENTIFIANT_EXISTANT],
    ['identifiant du propriétaire en minuscules', { identifiant: 'awa' }, ERREUR_IDENTIFIANT_EXISTANT],
  ])('%s', (_, partiel, attendu) => {
    expect(controler_collaborateur({ ...base, ...partiel }, comptes)).toBe(attendu);
  });

  it('fiche : identifiant nettoyé en minuscules, premier accès, rôle inconnu ramené à lecteur', () => {
    const f = fiche_collaborateur(base, 'ab'.repeat(16), 'p'.repeat(64), 'm'.repeat(64), T0);
    expect(f).toMatchObject({
      identifiant: 'fatou.k',
      nom_affiche: 'fatou.k',
      nom_complet: 'Fatou Kaba',
      role: 'operateur',
      actif: true,
      premier_acces: true,
      telephone_whatsapp: '+242 06',
      cree_le: T0.toISOString(),
    });
    expect(f.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(fiche_collaborateur({ ...base, role: 'proprietaire' }, 's', 'p', 'm', T0).role).toBe('lecteur');
    expect(fiche_collaborateur({ ...base, role: 'Gestionnaire' }, 's', 'p', 'm', T0).role).toBe('lecteur');
  });
});
