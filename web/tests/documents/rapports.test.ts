// Rapports : chaque chiffre comparé à un total compté à la main sur un petit jeu de fiches.
// Les valeurs attendues sont écrites en clair (pas recalculées par la formule du code).
import { describe, expect, it } from 'vitest';
import type { Fiche } from '../../src/donnees/types-catalogue';
import {
  calculer_rapport,
  choisir_periode,
  date_de_jour,
  jour_de_date,
  lire_montant,
  message_relance,
  texte_ecart,
  tranches,
  type ChoixPeriode,
  type TablesRapport,
  type TypePeriode,
} from '../../src/documents/rapports';
import { csv_tableau, libelle_periode, tableaux_rapport, texte_cellule } from '../../src/documents/rapport-tableaux';

let n = 0;
const fiche = (valeurs: Record<string, unknown>): Fiche => ({ id: 'f' + ++n, est_exemple: false, est_formation: false, ...valeurs }) as Fiche;

const P = (date: string, categorie: string, coiffeuse: string, total: unknown, verse: unknown, reste: unknown, mode: string, statut: string, client: string, extra: Record<string, unknown> = {}) =>
  fiche({ date_prestation: date, categorie_service: categorie, coiffeuse_nom: coiffeuse, montant_total: total, montant_verse: verse, reste_a_payer: reste, mode_reglement: mode, statut, client_nom: client, ...extra });

const prestations = [
  P('01/12/2026', 'Tresses & Tissage', 'Awa', 20000, 15000, 5000, 'Espèces', 'Acompte / Solde dû', 'Chantal', { numero_rdv: 'RDV-1' }),
  // Montants écrits en texte ; même coiffeuse écrite autrement.
  P('15/12/2026', 'Maquillage & Cils', 'awa ', '30000', '30 000', 0, 'Wave', 'Payée', 'Nadia'),
  // Catégorie et mode inconnus → « Autre ».
  P('10/12/2026', 'Inconnue', 'Bella', 10000, 10000, 0, 'Bitcoin', 'Payée', 'Odile'),
  // Annulée : nulle part, pas même dans les dettes.
  P('12/12/2026', 'Tresses & Tissage', 'Bella', 99999, 99999, 50000, 'Espèces', 'Annulée', 'Odile'),
  // Période précédente (novembre).
  P('20/11/2026', 'Tresses & Tissage', 'Awa', 8000, 8000, 0, 'Espèces', 'Payée', 'Nadia'),
  // Exemple : écarté, la table a des fiches réelles.
  P('05/12/2026', 'Tresses & Tissage', 'Awa', 500000, 500000, 0, 'Espèces', 'Payée', 'Exemple', { est_exemple: true }),
  // Date illisible : hors de toute période, mais sa dette compte ; versé négatif → 0.
  P('', 'Tresses & Tissage', 'Awa', 7000, -500, 7000, 'Espèces', 'En attente', 'Chantal'),
  // Coiffeuse et mode vides, versé vide.
  P('31/12/2026', 'Manucure & Pédicure', '', 12000, '', 12000, '', 'En attente', 'Rose'),
];

const R = (client: string, tel: string, numero: string, reste: unknown, statut: string, date: string) =>
  fiche({ client_nom: client, telephone_client: tel, numero_rdv: numero, reste_a_payer: reste, statut, date_rdv: date });

const rdv = [
  // Repris par le reçu P1 (même numéro) : sa dette est celle du reçu ; son téléphone sert quand même.
  R('Chantal', '06 611 20 30', 'RDV-1', 5000, 'Confirmé', '01/12/2026'),
  R('Rose', '+242 05 555 44 33', 'RDV-2', 3000, 'Confirmé', '20/12/2026'),
  R('Mireille', '06 000 00 00', 'RDV-3', 8000, 'Annulée', '02/12/2026'),
  R('CHANTAL ', '', 'RDV-4', '2500', 'Terminé', '10/11/2026'),
];

const E = (nom: string, date: string, attendu: unknown, verse: unknown) =>
  fiche({ nom_complet: nom, date_reglement: date, montant_attendu: attendu, montant_verse: verse, statut: 'Actif' });
const equipe = [E('Awa', '07/12/2026', 25000, 20000), E('Fatou', '02/12/2026', 95000, '95000'), E('Awa', '28/11/2026', 25000, 25000)];

const C = (statut: string, type: string, date: string, montant: unknown) => fiche({ statut, type_mouvement: type, date_mvt: date, montant_mvt: montant });
const caisse = [
  C('Validé', 'Entrée — Recettes prestations & ventes', '01/12/2026', 40000),
  C('Validé', 'Sortie — Achat produits, mèches & perruques', '03/12/2026', '12000'),
  C('En attente', 'Entrée — Recettes prestations & ventes', '05/12/2026', 99999),
  C('Validé', 'Entrée — Loyers fauteuils coiffeuses', '28/11/2026', 10000),
  C('Validé', '', '15/12/2026', 5000),
];

const S = (ref: string, quantite: unknown, seuil: unknown, valeur: unknown, statut: string) =>
  fiche({ reference_article: ref, designation: 'Article ' + ref, quantite_stock: quantite, seuil_alerte: seuil, valeur_stock: valeur, prix_unitaire: 1000, statut });
const stock = [S('A1', 5, 2, 575000, 'Disponible'), S('B2', 3, 5, '25500', 'Stock bas'), S('C3', 10, 2, 1000, 'Stock bas'), S('D4', 0, '', '', 'Disponible'), S('E5', 50, 1, 99999, 'Annulée')];

const TABLES: TablesRapport = { rdv, prestations, coiffeuses: equipe, stock, caisse };

function periode(type: TypePeriode, aujourdhui = '15/12/2026', du = '', au = ''): ChoixPeriode {
  const r = choisir_periode(type, aujourdhui, du, au);
  if (!r.valide) throw new Error(r.erreur);
  return r.periode;
}

const intervalle = (p: { debut: number; fin: number }) => [date_de_jour(p.debut), date_de_jour(p.fin)];

describe('périodes', () => {
  it.each([
    ['jour', '15/12/2026', ['15/12/2026', '15/12/2026'], ['14/12/2026', '14/12/2026'], 'jour'],
    // 15/12/2026 est un mardi ; la semaine va du lundi au dimanche.
    ['semaine', '15/12/2026', ['14/12/2026', '20/12/2026'], ['07/12/2026', '13/12/2026'], 'jour'],
    ['semaine', '20/12/2026', ['14/12/2026', '20/12/2026'], ['07/12/2026', '13/12/2026'], 'jour'],
    ['mois', '15/12/2026', ['01/12/2026', '31/12/2026'], ['01/11/2026', '30/11/2026'], 'jour'],
    ['mois', '15/03/2024', ['01/03/2024', '31/03/2024'], ['01/02/2024', '29/02/2024'], 'jour'],
    ['mois_dernier', '15/12/2026', ['01/11/2026', '30/11/2026'], ['01/10/2026', '31/10/2026'], 'jour'],
    ['mois_dernier', '10/01/2027', ['01/12/2026', '31/12/2026'], ['01/11/2026', '30/11/2026'], 'jour'],
    ['annee', '15/12/2026', ['01/01/2026', '31/12/2026'], ['01/01/2025', '31/12/2025'], 'mois'],
  ] as const)('%s le %s', (type, jour, courante, precedente, granularite) => {
    const p = periode(type, jour);
    expect(intervalle(p.courante)).toEqual(courante);
    expect(intervalle(p.precedente)).toEqual(precedente);
    expect(p.granularite).toBe(granularite);
  });

  it('plage libre : la même durée juste avant, par semaine au-delà d’un mois', () => {
    const p = periode('perso', '15/12/2026', '01/12/2026', '10/12/2026');
    expect(intervalle(p.precedente)).toEqual(['21/11/2026', '30/11/2026']);
    const longue = periode('perso', '15/12/2026', '01/12/2026', '09/01/2027');
    expect(longue.granularite).toBe('semaine');
    const t = tranches(longue.courante, longue.granularite);
    // Le 01/12/2026 est un mardi : la première semaine est rognée au dimanche 06/12.
    expect(t.slice(0, 2).map((x) => intervalle(x))).toEqual([
      ['01/12/2026', '06/12/2026'],
      ['07/12/2026', '13/12/2026'],
    ]);
    expect(intervalle(t[t.length - 1])).toEqual(['04/01/2027', '09/01/2027']);
    expect(t[1].libelleLong).toBe('Semaine du 07/12/2026');
  });

  it('plage libre refusée : dates à l’envers ou illisibles', () => {
    expect(choisir_periode('perso', '15/12/2026', '10/12/2026', '01/12/2026')).toEqual({
      valide: false,
      erreur: 'La date de début doit précéder la date de fin.',
    });
    const r = choisir_periode('perso', '15/12/2026', '31/02/2026', '01/03/2026');
    expect(r.valide).toBe(false);
    expect(!r.valide && r.erreur).toBe("Début : La date 31/02/2026 n'existe pas dans le calendrier.");
  });

  it('lecture des dates : existantes seulement', () => {
    expect(jour_de_date('01/01/1970')).toBe(0);
    expect(jour_de_date(' 29/02/2024 ')).toBe(jour_de_date('28/02/2024')! + 1);
    for (const t of ['29/02/2026', '00/05/2026', '2026-12-15', '', '1/1/2026', null, 12]) expect(jour_de_date(t)).toBeNull();
  });
});

describe('lectures tolérantes', () => {
  it.each([
    [15000, 15000],
    ['15000', 15000],
    ['15 000', 15000],
    ['15\u00a0000 FCFA', 15000],
    ['12,5', 12.5],
    ['', 0],
    [-500, 0],
    ['-500', 0],
    ['abc', 0],
    [Number.NaN, 0],
    [null, 0],
    [undefined, 0],
  ])('montant %j → %d', (v, attendu) => expect(lire_montant(v)).toBe(attendu));

  it.each([
    [100, 80, '+25\u00a0%'],
    [80, 100, '−20\u00a0%'],
    [0, 50, '−100\u00a0%'],
    [50, 0, 'nouveau'],
    [7, 7, '='],
  ])('écart %d contre %d → %s', (courant, precedent, attendu) => expect(texte_ecart({ courant, precedent })).toBe(attendu));
});

describe('rapport du mois de décembre 2026', () => {
  const r = calculer_rapport(TABLES, periode('mois'));

  it('recettes : encaissé, facturé, reste dû, nombre, comparés à novembre', () => {
    // Décembre, non annulées, hors exemple : P1, P2, P3, P8.
    expect(r.recettes.encaisse).toEqual({ courant: 55000, precedent: 8000 }); // 15000 + 30000 + 10000 + 0
    expect(r.recettes.facture).toEqual({ courant: 72000, precedent: 8000 }); // 20000 + 30000 + 10000 + 12000
    expect(r.recettes.du).toEqual({ courant: 17000, precedent: 0 }); // 5000 + 12000
    expect(r.recettes.prestations).toEqual({ courant: 4, precedent: 1 });
    expect(r.vide).toBe(false);
  });

  it('recettes par jour : 31 tranches, les quatre jours servis', () => {
    expect(r.recettes.parTranche).toHaveLength(31);
    const servis = r.recettes.parTranche.filter((t) => t.facture > 0).map((t) => [t.libelleLong, t.facture, t.encaisse]);
    expect(servis).toEqual([
      ['01/12/2026', 20000, 15000],
      ['10/12/2026', 10000, 10000],
      ['15/12/2026', 30000, 30000],
      ['31/12/2026', 12000, 0],
    ]);
  });

  it('catégories dans l’ordre du catalogue, inconnue en « Autre »', () => {
    expect(r.recettes.parCategorie.map((l) => [l.libelle, l.nombre, l.facture, l.encaisse, l.encaissePrecedent])).toEqual([
      ['Tresses & Tissage', 1, 20000, 15000, 8000],
      ['Maquillage & Cils', 1, 30000, 30000, 0],
      ['Manucure & Pédicure', 1, 12000, 0, 0],
      ['Autre', 1, 10000, 10000, 0],
    ]);
  });

  it('modes de règlement : inconnu et vide dans « Autre »', () => {
    expect(r.modes.map((l) => [l.mode, l.nombre, l.montant, l.montantPrecedent])).toEqual([
      ['Espèces', 1, 15000, 8000],
      ['Wave', 1, 30000, 0],
      ['Autre', 2, 10000, 0],
    ]);
  });

  it('coiffeuses : prestations, panier moyen, loyers de l’équipe de la période', () => {
    expect(r.coiffeuses.map((l) => [l.nom, l.prestations, l.facture, l.encaisse, l.panierMoyen, l.encaissePrecedent, l.loyerAttendu, l.loyerRegle])).toEqual([
      ['Awa', 2, 50000, 45000, 25000, 8000, 25000, 20000],
      ['Bella', 1, 10000, 10000, 10000, 0, 0, 0],
      ['Fatou', 0, 0, 0, 0, 0, 95000, 95000],
      ['Autre', 1, 12000, 0, 12000, 0, 0, 0],
    ]);
  });

  it('caisse : mouvements validés seulement, type vide = sortie', () => {
    expect(r.caisse.entrees).toEqual({ courant: 40000, precedent: 10000 });
    expect(r.caisse.sorties).toEqual({ courant: 17000, precedent: 0 }); // 12000 + 5000
    expect(r.caisse.net).toEqual({ courant: 23000, precedent: 10000 });
    const jours = r.caisse.parTranche.filter((t) => t.entrees || t.sorties).map((t) => [t.libelle, t.entrees, t.sorties, t.net]);
    expect(jours).toEqual([
      ['01/12/2026', 40000, 0, 40000],
      ['03/12/2026', 0, 12000, -12000],
      ['15/12/2026', 0, 5000, -5000],
    ]);
  });

  it('dettes : par cliente, toutes dates, la plus grosse d’abord', () => {
    // Rose : RDV-2 3000 + reçu 12000. Chantal : RDV-4 2500 + reçu P1 5000 + reçu sans date 7000 (RDV-1 repris par P1).
    expect(r.dettes).toEqual([
      { client: 'Rose', telephone: '+242 05 555 44 33', dossiers: 2, montant: 15000, depuis: '20/12/2026' },
      { client: 'CHANTAL', telephone: '06 611 20 30', dossiers: 3, montant: 14500, depuis: '10/11/2026' },
    ]);
    expect(r.totalDettes).toBe(29500);
  });

  it('stock : valeur hors annulés, alertes comme l’indicateur, les plus en manque d’abord', () => {
    expect(r.stock.valeur).toBe(601500); // 575000 + 25500 + 1000 + 0
    expect(r.stock.alertes.map((a) => a.reference)).toEqual(['B2', 'D4', 'C3']);
  });
});

describe('autres cas', () => {
  it('une période sans rien le dit, et tous ses chiffres valent 0', () => {
    const r = calculer_rapport(TABLES, periode('jour', '14/12/2026'));
    expect(r.vide).toBe(true);
    expect([r.recettes.encaisse, r.recettes.facture, r.caisse.net]).toEqual([
      { courant: 0, precedent: 0 },
      { courant: 0, precedent: 0 },
      { courant: 0, precedent: 0 },
    ]);
    expect(r.coiffeuses).toEqual([]);
    // Les tableaux datés n'ont alors aucune ligne (pas une ligne de zéros par jour) : l'écran dit pourquoi.
    const t = tableaux_rapport(r);
    for (const id of ['recettes', 'categories', 'coiffeuses', 'modes', 'caisse']) expect(t.find((x) => x.id === id)?.lignes).toEqual([]);
    expect(t.find((x) => x.id === 'recettes')?.vide).toBe('Aucune prestation sur la période.');
  });

  it('une table faite seulement d’exemples est comptée (comme les indicateurs)', () => {
    const exemples = [P('28/11/2026', 'Tresses & Tissage', 'H1', 20000, 20000, 0, 'MTN Mobile Money', 'Payée', 'C2', { est_exemple: true })];
    const r = calculer_rapport({ ...TABLES, prestations: exemples }, periode('mois_dernier'));
    expect(r.recettes.encaisse.courant).toBe(20000);
  });

  it('facturé absent : quantité × prix ; valeur de stock absente : quantité × prix', () => {
    const p = [P('02/12/2026', 'Tresses & Tissage', 'Awa', undefined, 0, 0, 'Espèces', 'En attente', 'X', { quantite: 2, prix_unitaire: '7500' })];
    const r = calculer_rapport({ ...TABLES, prestations: p, stock: [S('Z', 4, 1, undefined, 'Disponible')] }, periode('mois'));
    expect(r.recettes.facture.courant).toBe(15000);
    expect(r.stock.valeur).toBe(4000);
  });
});

describe('tableaux, CSV et textes', () => {
  const r = calculer_rapport(TABLES, periode('mois'));

  it('le CSV des dettes : en-tête, lignes, total, nombres bruts', () => {
    const dettes = tableaux_rapport(r).find((t) => t.id === 'dettes')!;
    expect(csv_tableau(dettes).split('\r\n')).toEqual([
      '\uFEFFCliente;Téléphone;Dossiers;Depuis le;Reste dû',
      "Rose;'+242 05 555 44 33;2;20/12/2026;15000",
      'CHANTAL;06 611 20 30;3;10/11/2026;14500',
      'Total;;5;;29500',
    ]);
  });

  it('montants au format du salon, « — » quand rien ne s’applique', () => {
    expect(texte_cellule(1234567, 'montant', 'CDF')).toBe('1\u00a0234\u00a0567 CDF');
    expect(texte_cellule(null, 'montant', 'FCFA')).toBe('—');
    expect(texte_cellule(3, 'nombre', 'FCFA')).toBe('3');
  });

  it('libellé de la période et message de relance', () => {
    expect(libelle_periode(r)).toBe('Du 01/12/2026 au 31/12/2026, comparé à la période du 01/11/2026 au 30/11/2026');
    const m = message_relance('Rose', '15\u00a0000 FCFA', 'Salon Beauté Divine');
    expect(m).toContain('Bonjour Rose,');
    expect(m).toContain('il reste 15\u00a0000 FCFA à régler au salon Salon Beauté Divine.');
  });
});
