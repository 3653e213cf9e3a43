import { describe, expect, it } from 'vitest';
import type { Fiche } from '../../../src/donnees/types-catalogue';
import {
  avertissement_double_reservation,
  colonnes,
  creneaux_journee,
  date_en_toutes_lettres,
  decaler_jour,
  index_par_jour,
  journee,
  jours_semaine,
  lire_heure,
  semaine,
  texte_heure,
} from '../../../src/interface/agenda/regles';

let n = 0;
function rdv(v: Partial<Record<string, unknown>>): Fiche {
  n++;
  return {
    id: 'r' + n,
    op_uuid: 'o' + n,
    version_enregistrement: 1,
    cree_le: '',
    modifie_le: '',
    est_exemple: false,
    est_formation: false,
    client_nom: 'Cliente ' + n,
    date_rdv: '16/12/2026',
    heure_rdv: '09:00',
    coiffeuse_assignee: 'Awa',
    statut: 'Confirmé',
    montant_attendu: 10000,
    montant_verse: 0,
    ...v,
  } as Fiche;
}
const coiffeuse = (nom: string, statut = 'Actif') => ({ id: 'c-' + nom, nom_complet: nom, statut }) as unknown as Fiche;

describe('lecture tolérante de l’heure', () => {
  it.each([
    ['9h', '09:00'],
    ['9h30', '09:30'],
    ['09:00', '09:00'],
    ['9:00', '09:00'],
    ['14 h', '14:00'],
    ['14 H 15', '14:15'],
    ['9.30', '09:30'],
    ['14 heures', '14:00'],
    ['10h-11h', '10:00'],
    ['14:00:00', '14:00'],
    [' 8H45 ', '08:45'],
    ['14', '14:00'],
    ['1430', '14:30'],
    ['midi', '12:00'],
    ['0h', '00:00'],
  ])('%j → %s', (saisie, attendu) => {
    const m = lire_heure(saisie);
    expect(m).not.toBeNull();
    expect(texte_heure(m as number)).toBe(attendu);
  });

  it.each([[''], ['   '], ['matin'], ['après-midi'], ['24h'], ['9h75'], ['25:00'], ['9h5'], ['1 000'], [null], [undefined], ['<b>9h</b>']])(
    '%j ne se lit pas (« Sans heure »)',
    (saisie) => {
      expect(lire_heure(saisie)).toBeNull();
    },
  );
});

describe('créneaux et dates', () => {
  it('07:00 à 21:00 par défaut, étendus aux rendez-vous plus tôt ou plus tard', () => {
    const defaut = creneaux_journee([]);
    expect(defaut.length).toBe(28);
    expect(texte_heure(defaut[0])).toBe('07:00');
    expect(texte_heure(defaut[27])).toBe('20:30');
    const etendu = creneaux_journee([6 * 60 + 45, 21 * 60 + 10]);
    expect(texte_heure(etendu[0])).toBe('06:30');
    expect(texte_heure(etendu[etendu.length - 1])).toBe('21:00');
  });

  it('jours voisins, semaine du lundi au dimanche, passages de mois et d’année', () => {
    expect(decaler_jour('31/12/2026', 1)).toBe('01/01/2027');
    expect(decaler_jour('01/03/2028', -1)).toBe('29/02/2028');
    expect(decaler_jour('pas une date', 1)).toBe('pas une date');
    expect(jours_semaine('15/12/2026')).toEqual(['14/12/2026', '15/12/2026', '16/12/2026', '17/12/2026', '18/12/2026', '19/12/2026', '20/12/2026']);
    expect(jours_semaine('03/01/2027')[0]).toBe('28/12/2026'); // un dimanche : semaine commencée l'an d'avant
    expect(jours_semaine('31/02/2026')).toEqual([]);
    expect(date_en_toutes_lettres('16/12/2026')).toBe('mercredi 16 décembre 2026');
  });
});

describe('colonnes des coiffeuses', () => {
  it('équipe (libres comprises) et coiffeuses des rendez-vous, rapprochées sans casse ni espaces, triées ; « Sans coiffeuse » en dernier', () => {
    const equipe = [coiffeuse('Grâce  Mabiala'), coiffeuse('Awa'), coiffeuse('awa'), coiffeuse('Ancienne', 'Archivé'), coiffeuse('')];
    const jour = [rdv({ coiffeuse_assignee: ' AWA ' }), rdv({ coiffeuse_assignee: 'Bénédicte' }), rdv({ coiffeuse_assignee: '' })];
    expect(colonnes(jour, equipe).map((c) => c.nom)).toEqual(['Awa', 'Bénédicte', 'Grâce Mabiala', 'Sans coiffeuse']);
    expect(colonnes([], equipe).map((c) => c.nom)).toEqual(['Awa', 'Grâce Mabiala']);
  });
});

describe('journée', () => {
  it('blocs par colonne et créneau, « Sans heure » gardé, doubles réservations marquées sauf annulées ou reportées', () => {
    const a = rdv({ heure_rdv: '9h', client_nom: 'A' });
    const b = rdv({ heure_rdv: '09:15', client_nom: 'B' }); // même demi-heure : double
    const annulee = rdv({ heure_rdv: '9h', statut: 'Annulée' });
    const reportee = rdv({ heure_rdv: '14h', statut: 'Reporté' });
    const autre = rdv({ heure_rdv: '9h', coiffeuse_assignee: 'Grâce' }); // autre coiffeuse : pas de double
    const sansHeure = rdv({ heure_rdv: 'après le marché' });
    const j = journee([a, b, annulee, reportee, autre, sansHeure], [coiffeuse('Prisca')]);
    expect(j.colonnes.map((c) => c.nom)).toEqual(['Awa', 'Grâce', 'Prisca']);
    const neuf = j.grille.get('awa')?.get(540) ?? [];
    expect(neuf.map((x) => [x.fiche.client_nom, x.double, x.aPart])).toEqual([
      ['A', true, false],
      ['B', true, false],
      [annulee.client_nom, false, true],
    ]);
    expect(j.grille.get('awa')?.get(840)?.[0].couleur).toBe('gris');
    expect(j.grille.get('grâce')?.get(540)?.[0].double).toBe(false);
    expect(j.sansHeure.get('awa')?.map((x) => x.id)).toEqual([sansHeure.id]);
    expect(j.grille.get('prisca')?.size).toBe(0);
    expect(j.nombreDoubles).toBe(2);
    expect(j.total).toBe(6);
  });

  it('le reste dû est recalculé des deux montants', () => {
    const j = journee([rdv({ montant_attendu: '15 000', montant_verse: 5000, reste_a_payer: 999 }), rdv({ heure_rdv: '10h', montant_verse: 20000 })], []);
    expect(j.grille.get('awa')?.get(540)?.[0].reste).toBe(10000);
    expect(j.grille.get('awa')?.get(600)?.[0].reste).toBe(0);
  });
});

describe('semaine', () => {
  it('sept jours × coiffeuses : rendez-vous actifs comptés, annulés montrés sans compter, doubles comptés', () => {
    const table = [
      rdv({ date_rdv: '14/12/2026' }),
      rdv({ date_rdv: '14/12/2026', heure_rdv: '9h20' }),
      rdv({ date_rdv: '20/12/2026', coiffeuse_assignee: 'Grâce', statut: 'Annulée' }),
      rdv({ date_rdv: '21/12/2026' }), // semaine suivante
      rdv({ date_rdv: ' 17/12/2026 ', coiffeuse_assignee: 'Grâce' }),
    ];
    const s = semaine(index_par_jour(table), '16/12/2026', [coiffeuse('Prisca')]);
    expect(s.jours[0]).toBe('14/12/2026');
    expect(s.colonnes.map((c) => c.nom)).toEqual(['Awa', 'Grâce', 'Prisca']);
    const awa = s.cases.get('awa') ?? [];
    expect(awa[0]).toMatchObject({ actifs: 2, doubles: 2 });
    const grace = s.cases.get('grâce') ?? [];
    expect(grace[3].actifs).toBe(1);
    expect(grace[6]).toMatchObject({ actifs: 0 });
    expect(grace[6].blocs.length).toBe(1);
    expect(s.totaux).toEqual([2, 0, 0, 1, 0, 0, 0]);
  });

  it('l’index d’une table est fait une fois par tableau', () => {
    const table = Object.freeze([rdv({})]);
    expect(index_par_jour(table)).toBe(index_par_jour(table));
  });
});

describe('avertissement de double réservation', () => {
  const existants = [
    rdv({ id: 'x1', heure_rdv: '14h', client_nom: 'Mireille' }),
    rdv({ id: 'x2', heure_rdv: '14h', client_nom: 'Annulée', statut: 'Annulée' }),
    rdv({ id: 'x3', heure_rdv: '15h', client_nom: 'Autre créneau' }),
  ];
  it.each([
    ['même coiffeuse, même créneau', { heure_rdv: '14:20', coiffeuse_assignee: 'awa' }, true],
    ['la fiche elle-même, en modification', { id: 'x1', heure_rdv: '14h' }, false],
    ['autre coiffeuse', { heure_rdv: '14h', coiffeuse_assignee: 'Grâce' }, false],
    ['autre jour', { heure_rdv: '14h', date_rdv: '17/12/2026' }, false],
    ['heure illisible', { heure_rdv: 'dans l’après-midi' }, false],
    ['saisie annulée', { heure_rdv: '14h', statut: 'Annulée' }, false],
    ['créneau voisin', { heure_rdv: '14h30' }, false],
  ])('%s', (_cas, valeurs, attendu) => {
    const texte = avertissement_double_reservation(rdv({ id: '', ...valeurs }), existants);
    expect(texte !== '').toBe(attendu);
    if (attendu) expect(texte).toBe('Attention : awa a déjà un rendez-vous dans ce créneau le 16/12/2026 : Mireille (14h). Double réservation.');
  });
});
