import { describe, expect, it } from 'vitest';
import { ouvrir_base } from '../../../src/donnees/base';
import { structure_par_defaut, type Structure } from '../../../src/donnees/identite';
import {
  avec_pays,
  avec_visuel,
  est_data_url_affichable,
  est_data_url_image,
  retour_manuscrit,
  stocker_identite,
  textes_affichage,
} from '../../../src/interface/parametres/parametres';
import { base_neuve_a_chaque_essai, entrees_brutes } from '../../donnees/base-essais';

base_neuve_a_chaque_essai();

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';

describe('choix du pays', () => {
  it('la RDC passe en CDF et remplace les mentions écrites à la main', () => {
    const s: Structure = { ...structure_par_defaut(), mentionsDroite: 'RCCM 123\nNIU 456' };
    expect(avec_pays(s, 'CD')).toEqual({
      ...s,
      paysCode: 'CD',
      devise: 'CDF',
      mentionsDroite: 'République démocratique du Congo\nDevise : CDF (CDF)',
    });
  });

  it.each([
    ['CI', 'CI', 'FCFA', "Côte d'Ivoire\nDevise : FCFA (XOF)"],
    ['GA', 'GA', 'FCFA', 'Gabon\nDevise : FCFA (XAF)'],
    ['??', 'CG', 'FCFA', 'République du Congo\nDevise : FCFA (XAF)'],
  ])('%s', (code, paysCode, devise, mentionsDroite) => {
    expect(avec_pays(structure_par_defaut(), code)).toMatchObject({ paysCode, devise, mentionsDroite });
  });
});

describe('visuels', () => {
  it.each([
    ['logo', 'logoDataUrl', 'afficherLogo'],
    ['signature', 'signatureDataUrl', 'apposerSignature'],
    ['cachet', 'cachetDataUrl', 'apposerCachet'],
  ] as const)('import du %s : image posée et impression activée, le reste intact', (visuel, image, drapeau) => {
    const avant = { ...structure_par_defaut(), nomOrganisme: 'Salon Awa' };
    const apres = avec_visuel(avant, visuel, PNG);
    expect(apres).toEqual({ ...avant, [image]: PNG, [drapeau]: true });
    expect(avant).not.toHaveProperty(image);
  });

  it('retour au manuscrit : images gardées, signature et cachet plus imprimés, logo inchangé', () => {
    const s = { ...structure_par_defaut(), afficherLogo: true, apposerSignature: true, apposerCachet: true, signatureDataUrl: PNG, cachetDataUrl: PNG };
    expect(retour_manuscrit(s)).toEqual({ ...s, apposerSignature: false, apposerCachet: false });
  });

  it.each([
    [PNG, true, true],
    ['data:image/jpeg;base64,/9j/4AAQSkZJRg==', true, true],
    ['data:image/webp;base64,UklGRhIAAABXRUJQ', true, true],
    ['data:image/gif;base64,R0lGODlhAQABAAAAACw=', false, true],
    ['data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=', false, true],
    ['data:text/html;base64,PHNjcmlwdD4=', false, false],
    ['data:image/png,<svg onload=alert(1)>', false, false],
    ['data:image/png;base64,AAAA" onerror="x', false, false],
    ['javascript:alert(1)', false, false],
    ['https://exemple.invalid/logo.png', false, false],
    ['DATA:IMAGE/PNG;BASE64,AAAA', false, false],
    ['data:image/png;base64,', false, false],
    ['', false, false],
    [undefined, false, false],
  ])('%j : importable %s, affichable %s', (url, importable, affichable) => {
    expect(est_data_url_image(url)).toBe(importable);
    expect(est_data_url_affichable(url)).toBe(affichable);
  });
});

describe('stocker_identite', () => {
  it('range l’identité complète et journalise « MAJ_PARAMETRES » au nom du compte', async () => {
    const s = { ...structure_par_defaut(), nomOrganisme: 'Salon Awa', logoDataUrl: PNG, afficherLogo: true };
    await stocker_identite(s, { identifiant: 'Awa', role: 'proprietaire' });
    const db = await ouvrir_base();
    expect(await db.get('parametres', 'structure')).toEqual({ cle: 'structure', valeur: s });
    expect((await entrees_brutes()).map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([['Awa', 'MAJ_PARAMETRES', 'structure', 'Salon Awa']]);
  });

  it('sans compte : « proprietaire » ; un nom vide est rangé tel quel', async () => {
    await stocker_identite({ ...structure_par_defaut(), nomOrganisme: '' }, { identifiant: '', role: 'proprietaire' });
    const db = await ouvrir_base();
    expect(((await db.get('parametres', 'structure')) as { valeur: Structure }).valeur.nomOrganisme).toBe('');
    expect((await entrees_brutes()).map((e) => [e.utilisateur, e.details])).toEqual([['proprietaire', '']]);
  });

  it('une valeur impossible à ranger ne laisse ni identité ni trace', async () => {
    const invalide = { ...structure_par_defaut(), niveaux: [() => 1] } as unknown as Structure;
    await expect(stocker_identite(invalide, { identifiant: 'Awa', role: 'proprietaire' })).rejects.toThrow(/^Écriture dans la base locale impossible : /);
    const db = await ouvrir_base();
    expect(await db.get('parametres', 'structure')).toBeUndefined();
    expect(await entrees_brutes()).toEqual([]);
  });
});

describe('textes de la carte d’affichage', () => {
  it.each([
    [false, 48, 6, 'Hauteur (48 px)', 'Écart libellé (6 px)', 'Saisie confortable 16 px — hauteur et espacement appliqués', 'Rétablir les valeurs par défaut'],
    [true, 40, 2, 'Hauteur (40 dp)', 'Écart libellé (2 dp)', 'Saisie 40 dp / 2 dp — compacte et confortable', 'Rétablir par défaut (40 dp / 2 dp)'],
  ])('téléphone %s', (tel, h, e, hauteur, ecart, exemple, retablir) => {
    expect(textes_affichage(tel, h, e)).toEqual({ hauteur, ecart, exemple, retablir });
  });
});
