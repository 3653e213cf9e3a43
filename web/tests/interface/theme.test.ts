import { describe, expect, it } from 'vitest';
import {
  appliquer_preferences_affichage,
  est_disposition_telephone,
  lire_preferences_affichage,
  lire_theme,
  type MesuresFenetre,
} from '../../src/interface/theme';
import { enPanne, magasin } from './coquille/magasin-essai';

describe('thème', () => {
  it.each<[Record<string, string>, string | null, string]>([
    [{ 'kaldra-theme': 'clair', 'kaldra-theme-u1': 'sombre' }, 'u1', 'sombre'],
    [{ 'kaldra-theme': 'sombre', 'kaldra-theme-u1': 'clair' }, 'u1', 'clair'],
    [{ 'kaldra-theme': 'sombre', 'kaldra-theme-u1': 'violet' }, 'u1', 'sombre'],
    [{ 'kaldra-theme': 'sombre', 'kaldra-theme-u1': 'clair' }, null, 'sombre'],
    [{ 'kaldra-theme': 'SOMBRE' }, null, 'clair'],
    [{}, 'u1', 'clair'],
  ])('%j pour %s → %s', (stocke, compte, attendu) => {
    expect(lire_theme(compte, magasin(stocke))).toBe(attendu);
  });

  it('stockage en panne : clair', () => {
    expect(lire_theme('u1', enPanne)).toBe('clair');
  });
});

const json = (h: unknown, e: unknown, perso?: boolean) =>
  JSON.stringify({ hauteurChampPx: h, espacementLibellePx: e, personnaliseParUtilisateur: perso, versionSchema: 2 });

describe('préférences d’affichage', () => {
  it.each<[string, boolean, Record<string, string>, [number, number]]>([
    ['rien de stocké, normal', false, {}, [44, 8]],
    ['rien de stocké, téléphone', true, {}, [40, 2]],
    ['{100, 0} normal : bornée et écart par défaut', false, { 'kaldra-form-affichage': json(100, 0) }, [56, 8]],
    ['{100, 0} téléphone', true, { 'kaldra-form-affichage-android': json(100, 0) }, [56, 2]],
    ['valeurs texte non numériques', false, { 'kaldra-form-affichage': json('abc', null) }, [44, 8]],
    ['bornes basses', false, { 'kaldra-form-affichage': json(10, 1) }, [40, 2]],
    ['JSON illisible', false, { 'kaldra-form-affichage': '{oups' }, [44, 8]],
    ['JSON non objet', false, { 'kaldra-form-affichage': '42' }, [44, 8]],
    ['la clé du compte passe avant la clé commune', false, { 'kaldra-form-affichage': json(50, 10), 'kaldra-form-affichage-u1': json(48, 6) }, [48, 6]],
    ['téléphone {48, 6} reste', true, { 'kaldra-form-affichage-android': json(48, 6) }, [48, 6]],
    ['téléphone {44, 8} personnalisé reste', true, { 'kaldra-form-affichage-android': json(44, 8, true) }, [44, 8]],
  ])('%s', (_nom, telephone, stocke, [h, e]) => {
    expect(lire_preferences_affichage('u1', telephone, magasin(stocke))).toEqual({ hauteurChampPx: h, espacementLibellePx: e });
  });

  it('téléphone : {44, 8} non personnalisé devient {40, 2} et est réécrit (clé commune et clé du compte)', () => {
    const m = magasin({ 'kaldra-form-affichage-android-u1': json(44, 8, false) });
    expect(lire_preferences_affichage('u1', true, m)).toEqual({ hauteurChampPx: 40, espacementLibellePx: 2 });
    for (const cle of ['kaldra-form-affichage-android', 'kaldra-form-affichage-android-u1']) {
      expect(JSON.parse(m.donnees.get(cle)!)).toEqual({
        hauteurChampPx: 40,
        espacementLibellePx: 2,
        personnaliseParUtilisateur: false,
        versionSchema: 2,
      });
    }
  });

  it('appliquer : borne, écrit les deux clés et garde le drapeau « personnalisé » déjà stocké', () => {
    const m = magasin({ 'kaldra-form-affichage-u1': json(50, 10, true) });
    const p = appliquer_preferences_affichage({ hauteurChampPx: 70, espacementLibellePx: 5 }, 'u1', false, m);
    expect(p).toEqual({ hauteurChampPx: 56, espacementLibellePx: 5 });
    for (const cle of ['kaldra-form-affichage', 'kaldra-form-affichage-u1']) {
      expect(JSON.parse(m.donnees.get(cle)!)).toEqual({
        hauteurChampPx: 56,
        espacementLibellePx: 5,
        personnaliseParUtilisateur: true,
        versionSchema: 2,
      });
    }
    expect(m.donnees.has('kaldra-form-affichage-android')).toBe(false);
  });

  it('stockage en panne : défauts de la disposition, écriture ignorée', () => {
    expect(lire_preferences_affichage('u1', true, enPanne)).toEqual({ hauteurChampPx: 40, espacementLibellePx: 2 });
    // L'écriture refusée est ignorée : les préférences bornées sont rendues et appliquées quand même.
    expect(appliquer_preferences_affichage({ hauteurChampPx: 70, espacementLibellePx: 4 }, 'u1', false, enPanne)).toEqual({
      hauteurChampPx: 56,
      espacementLibellePx: 4,
    });
  });
});

describe('disposition téléphone', () => {
  it.each<[MesuresFenetre, boolean]>([
    [{ largeurInterieure: 390, hauteurInterieure: 844, pointeurGrossier: true }, true],
    [{ largeurInterieure: 639, hauteurInterieure: 900, pointeurGrossier: false }, true],
    [{ largeurInterieure: 640, hauteurInterieure: 900, pointeurGrossier: false }, false],
    [{ largeurInterieure: 600, hauteurInterieure: 800, pointeurGrossier: false }, true],
    [{ largeurInterieure: 850, hauteurInterieure: 400, pointeurGrossier: true }, true],
    [{ largeurInterieure: 850, hauteurInterieure: 400, pointeurGrossier: false }, false],
    [{ largeurInterieure: 921, hauteurInterieure: 400, pointeurGrossier: true }, false],
    [{ largeurInterieure: 920, hauteurInterieure: 501, pointeurGrossier: true }, false],
    [{ largeurInterieure: 0, largeurClient: 500, pointeurGrossier: false }, true],
    [{ pointeurGrossier: true }, false],
  ])('%j → %s', (f, attendu) => {
    expect(est_disposition_telephone(f)).toBe(attendu);
  });
});
