import { describe, expect, it } from 'vitest';
import {
  CLE_BROUILLON_ASSISTANT,
  ERREUR_IDENTIFIANT_OBLIGATOIRE,
  ERREUR_PIN_ASSISTANT,
  ERREUR_PROPRIETAIRE_EXISTANT,
  brouillon_par_defaut,
  controler_assistant,
  creer_compte_proprietaire,
  filtrer_pin,
  lire_brouillon,
  message_echec_creation,
  structure_assistant,
  texte_brouillon,
  type BrouillonAssistant,
} from '../../src/comptes/assistant';
import { verifier_secret } from '../../src/comptes/hachage';
import type { Compte } from '../../src/donnees/comptes';
import { ouvrir_base } from '../../src/donnees/base';
import { verifier_journal } from '../../src/donnees/journal';
import { base_neuve_a_chaque_essai, entrees_brutes } from '../donnees/base-essais';

base_neuve_a_chaque_essai();

describe('brouillon de l’assistant', () => {
  it('la clé est versionnée', () => {
    expect(CLE_BROUILLON_ASSISTANT).toBe('kaldra-assistant-draft-v1');
  });

  const defauts = brouillon_par_defaut();
  it.each<[string, string | null, Partial<BrouillonAssistant>]>([
    ['absent', null, {}],
    ['illisible', '{pas du json', {}],
    ['tableau', '[1,2]', {}],
    ['nul', 'null', {}],
    ['complet', JSON.stringify({ etape: 2, identifiant: 'Awa', nomOrganisme: 'Salon Awa', paysCode: 'CD', villeSignature: 'Kinshasa', signataireNom: 'Awa K.', signataireFonction: 'Gérante' }),
      { etape: 2, identifiant: 'Awa', nomOrganisme: 'Salon Awa', paysCode: 'CD', villeSignature: 'Kinshasa', signataireNom: 'Awa K.', signataireFonction: 'Gérante' }],
    ['membres de mauvais type : défauts pour ceux-là seulement', JSON.stringify({ etape: '2', identifiant: 42, nomOrganisme: null, paysCode: 'SN', villeSignature: ['x'] }), { paysCode: 'SN' }],
    ['étape inconnue : première étape', JSON.stringify({ etape: 7 }), { etape: 1 }],
    ['textes vides gardés tels quels', JSON.stringify({ identifiant: '', signataireFonction: '' }), { identifiant: '', signataireFonction: '' }],
  ])('%s', (_cas, texte, attendu) => {
    expect(lire_brouillon(texte)).toEqual({ ...defauts, ...attendu });
  });

  it('les défauts de l’assistant', () => {
    expect(defauts).toEqual({
      etape: 1,
      identifiant: 'proprietaire',
      nomOrganisme: '',
      paysCode: 'CG',
      villeSignature: 'Brazzaville',
      signataireNom: '',
      signataireFonction: 'Le Directeur',
    });
  });

  it('le texte stocké ne reprend jamais un PIN glissé dans l’objet', () => {
    const avecPin = { ...defauts, pin: '123456', code: '123456' } as BrouillonAssistant;
    const texte = texte_brouillon(avecPin);
    expect(texte).not.toContain('123456');
    expect(Object.keys(JSON.parse(texte)).sort()).toEqual(
      ['etape', 'identifiant', 'nomOrganisme', 'paysCode', 'signataireFonction', 'signataireNom', 'villeSignature'],
    );
    expect(lire_brouillon(texte)).toEqual(defauts);
  });
});

describe('saisie et contrôles', () => {
  it.each([
    ['12a3', '123'],
    ['1234567', '123456'],
    [' 12 34 ', '1234'],
    ['abc', ''],
    ['１２３', ''], // chiffres pleine largeur : refusés
  ])('filtrer_pin(%j) = %j', (saisie, attendu) => {
    expect(filtrer_pin(saisie)).toBe(attendu);
  });

  it.each([
    ['  ', '123456', ERREUR_IDENTIFIANT_OBLIGATOIRE],
    ['', '', ERREUR_IDENTIFIANT_OBLIGATOIRE], // l'identifiant d'abord
    ['Awa', '', ERREUR_PIN_ASSISTANT],
    ['Awa', '12345', ERREUR_PIN_ASSISTANT],
    ['Awa', '12345a', ERREUR_PIN_ASSISTANT],
    ['  Awa  ', '123456', null],
  ])('controler_assistant(%j, %j)', (id, pin, attendu) => {
    expect(controler_assistant(id, pin)).toBe(attendu);
  });
});

describe('structure_assistant', () => {
  const base = brouillon_par_defaut();
  it('valeurs de repli : nom, ville et fonction vides', () => {
    const s = structure_assistant({ ...base, nomOrganisme: '   ', villeSignature: ' ', signataireFonction: '' });
    expect(s.nomOrganisme).toBe('Mon Entreprise');
    expect(s.villeSignature).toBe('Brazzaville');
    // La fonction par défaut du formulaire est « Le Directeur », mais un champ vidé donne « Le Responsable ».
    expect(s.signataireFonction).toBe('Le Responsable');
  });

  it.each([
    ['CD', 'CD', 'CDF', 'République démocratique du Congo\nDevise : CDF (CDF)'],
    ['SN', 'SN', 'FCFA', 'Sénégal\nDevise : FCFA (XOF)'],
    ['CG', 'CG', 'FCFA', 'République du Congo\nDevise : FCFA (XAF)'],
    ['ZZ', 'CG', 'FCFA', 'République du Congo\nDevise : FCFA (XAF)'],
  ])('pays %s → %s, %s', (code, paysCode, devise, mentions) => {
    const s = structure_assistant({ ...base, paysCode: code });
    expect(s).toMatchObject({ paysCode, devise, mentionsDroite: mentions });
  });

  it('textes nettoyés et drapeaux éteints', () => {
    const s = structure_assistant({ ...base, nomOrganisme: ' Salon Awa ', signataireNom: ' Awa K. ', signataireFonction: ' Gérante ' });
    expect(s).toEqual({
      nomOrganisme: 'Salon Awa',
      niveaux: [],
      paysCode: 'CG',
      devise: 'FCFA',
      mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)',
      villeSignature: 'Brazzaville',
      signataireTitre: '',
      signataireNom: 'Awa K.',
      signataireFonction: 'Gérante',
      afficherLogo: false,
      apposerSignature: false,
      apposerCachet: false,
    });
  });
});

describe('creer_compte_proprietaire', () => {
  it('compte, identité et journal « INITIALISATION » ; le PIN n’est stocké nulle part', async () => {
    const structure = structure_assistant({ ...brouillon_par_defaut(), nomOrganisme: 'Salon Awa' });
    const compte = await creer_compte_proprietaire('Awa', '123456', structure);

    const db = await ouvrir_base();
    const comptes = (await db.getAll('comptes')) as Compte[];
    expect(comptes).toEqual([compte]);
    expect(compte).toMatchObject({ identifiant: 'Awa', nom_affiche: 'Awa', nom_complet: 'Awa', role: 'proprietaire', actif: true });
    expect(compte.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(compte.sel_hex).toMatch(/^[0-9a-f]{32}$/);
    expect(compte.pin_hash_hex).toMatch(/^[0-9a-f]{64}$/);
    expect(compte.cree_le).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(await verifier_secret('123456', compte.sel_hex, compte.pin_hash_hex)).toBe(true);
    expect(await verifier_secret('654321', compte.sel_hex, compte.pin_hash_hex)).toBe(false);

    expect(await db.get('parametres', 'structure')).toEqual({ cle: 'structure', valeur: structure });

    const journal = await entrees_brutes();
    expect(journal.map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([['Awa', 'INITIALISATION', 'appareil_maitre', 'Salon Awa']]);
    expect(await verifier_journal()).toEqual({ intact: true, total: 1 });

    // Rien de ce qui est rangé ne contient le PIN en clair.
    const tout = JSON.stringify([comptes, await db.getAll('parametres'), await db.getAll('journal'), await db.getAll('meta')]);
    expect(tout).not.toContain('123456');
  });

  it('nom complet : le signataire quand il est donné', async () => {
    const structure = structure_assistant({ ...brouillon_par_defaut(), signataireNom: 'Awa Kouassi' });
    const compte = await creer_compte_proprietaire('Awa', '123456', structure);
    expect(compte.nom_complet).toBe('Awa Kouassi');
  });

  it('un second propriétaire est refusé et ne laisse aucune trace', async () => {
    const structure = structure_assistant(brouillon_par_defaut());
    const premier = await creer_compte_proprietaire('Awa', '123456', structure);
    const echec = await creer_compte_proprietaire('Bintou', '111111', { ...structure, nomOrganisme: 'Autre' }).catch((e: unknown) => e);
    expect(message_echec_creation(echec)).toBe(ERREUR_PROPRIETAIRE_EXISTANT);

    const db = await ouvrir_base();
    expect(await db.getAll('comptes')).toEqual([premier]);
    expect(((await db.get('parametres', 'structure')) as { valeur: { nomOrganisme: string } }).valeur.nomOrganisme).toBe('Mon Entreprise');
    expect((await entrees_brutes()).map((e) => e.action)).toEqual(['INITIALISATION']);
  });
});
