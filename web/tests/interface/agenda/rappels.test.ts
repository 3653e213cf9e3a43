import { describe, expect, it } from 'vitest';
import type { Fiche } from '../../../src/donnees/types-catalogue';
import { reste_du } from '../../../src/interface/agenda/regles';
import {
  MODELE_RAPPEL_DEFAUT,
  marquer_envoi,
  rappels_du_jour,
  rappels_envoyes,
  reglages_rappels,
  remplir_modele,
} from '../../../src/interface/agenda/rappels';

const CTX = { salon: 'Salon Élégance', devise: 'FCFA', telephoneSalon: '+242 06 600 00 00' };

function rdv(v: Record<string, unknown>): Fiche {
  return {
    id: 'r1',
    client_nom: 'Grâce Mabiala',
    telephone_client: '06 611 20 30',
    date_rdv: '16/12/2026',
    heure_rdv: '9h30',
    designation: 'Tresses collées',
    coiffeuse_assignee: 'Awa',
    statut: 'Confirmé',
    montant_attendu: 15000,
    montant_verse: 5000,
    ...v,
  } as unknown as Fiche;
}

const demain = (fs: Fiche[], modele = '') => rappels_du_jour(fs, reste_du, modele, '+242', CTX);

describe('texte du rappel', () => {
  it('modèle par défaut : salutation, salon, date et heure, prestation, reste, téléphone, confirmation', () => {
    const [r] = demain([rdv({})]);
    expect(r.message).toBe(
      [
        'Bonjour Grâce Mabiala,',
        'Salon Élégance vous rappelle votre rendez-vous de demain, mercredi 16 décembre 2026, à 09h30.',
        'Prestation : Tresses collées.',
        'Reste à régler : 10\u00a0000 FCFA.',
        'Pour nous joindre : +242 06 600 00 00.',
        'Merci de répondre OUI pour confirmer, ou écrivez-nous pour déplacer le rendez-vous.',
      ].join('\n'),
    );
    expect(r.numero).toBe('242066112030');
    expect(r.raison).toBe('');
  });

  it('rien à régler ni téléphone du salon : ces lignes sont omises ; heure illisible reprise telle quelle', () => {
    const [r] = rappels_du_jour([rdv({ montant_verse: 15000, heure_rdv: 'fin de matinée' })], reste_du, '', '+242', { ...CTX, telephoneSalon: ' ' });
    expect(r.message).not.toContain('Reste à régler');
    expect(r.message).not.toContain('Pour nous joindre');
    expect(r.message).toContain('à fin de matinée.');
  });

  it.each([
    ['modèle vide → modèle par défaut', '', MODELE_RAPPEL_DEFAUT.split('\n')[0].replace('{cliente}', 'Grâce Mabiala')],
    ['modèle blanc → modèle par défaut', '  \n ', 'Bonjour Grâce Mabiala,'],
    ['champ inconnu laissé tel quel', 'Salut {cliente} {inconnu}', 'Salut Grâce Mabiala {inconnu}'],
    ['lignes vides voulues gardées', 'A {cliente}\r\n\r\nB', 'A Grâce Mabiala\n\nB'],
  ])('%s', (_cas, modele, attendu) => {
    expect(demain([rdv({})], modele)[0].message.startsWith(attendu)).toBe(true);
  });

  it('un texte hostile n’est jamais interprété : un seul passage sur le modèle', () => {
    const [r] = demain([rdv({ client_nom: '{salon} <img src=x onerror=alert(1)>', designation: '{reste}' })], '{cliente} / {prestation}');
    expect(r.message).toBe('{salon} <img src=x onerror=alert(1)> / {reste}');
    expect(remplir_modele('{cliente}', { cliente: '$& $1' })).toBe('$& $1');
  });
});

describe('rendez-vous du lendemain', () => {
  it('seulement « Confirmé », par heure, heures illisibles en dernier ; numéro inutilisable désactivé avec la raison', () => {
    const rs = demain([
      rdv({ id: 'b', heure_rdv: '14h' }),
      rdv({ id: 'c', heure_rdv: '' }),
      rdv({ id: 'a', heure_rdv: '8h', telephone_client: '+242' }),
      rdv({ id: 'x', statut: 'Annulée' }),
      rdv({ id: 'y', statut: 'Terminé' }),
      rdv({ id: 'd', heure_rdv: '15h', telephone_client: '' }),
      rdv({ id: 'e', heure_rdv: '16h', telephone_client: 'appeler sa sœur' }),
    ]);
    expect(rs.map((r) => r.id)).toEqual(['a', 'b', 'd', 'e', 'c']);
    expect(rs.map((r) => r.raison)).toEqual([
      'Numéro inutilisable pour WhatsApp : « +242 ».',
      '',
      'Aucun numéro de téléphone sur ce rendez-vous.',
      'Numéro inutilisable pour WhatsApp : « appeler sa sœur ».',
      '',
    ]);
    expect(rs[0].numero).toBe('');
    expect(rs[1].cle).toBe('b|16/12/2026');
  });
});

describe('mémoire des rappels envoyés', () => {
  it('lecture prudente de la valeur rangée', () => {
    expect(rappels_envoyes(undefined)).toEqual({});
    expect(rappels_envoyes([1, 2])).toEqual({});
    expect(rappels_envoyes({ a: { le: '2026-12-15T10:00:00.000Z', par: 'awa' }, b: 'x', c: { par: 'y' }, d: { le: 'l', par: 3 } })).toEqual({
      a: { le: '2026-12-15T10:00:00.000Z', par: 'awa' },
      d: { le: 'l', par: '' },
    });
    expect(reglages_rappels({ modele: 3, telephoneSalon: '06' })).toEqual({ modele: '', telephoneSalon: '06' });
  });

  it('marquer, démarquer ; les marques de plus d’une semaine sont oubliées', () => {
    const m = { 'a|01/12/2026': { le: 'x', par: 'p' }, 'b|10/12/2026': { le: 'x', par: 'p' }, autre: { le: 'x', par: 'p' } };
    const apres = marquer_envoi(m, 'c|16/12/2026', { le: 'y', par: 'awa' }, '15/12/2026');
    expect(Object.keys(apres).sort()).toEqual(['autre', 'b|10/12/2026', 'c|16/12/2026']);
    expect(Object.keys(marquer_envoi(apres, 'c|16/12/2026', null, '15/12/2026')).sort()).toEqual(['autre', 'b|10/12/2026']);
    expect(m).toHaveProperty('a|01/12/2026'); // l'entrée donnée n'est pas modifiée
  });
});
