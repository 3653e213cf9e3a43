import { describe, expect, it } from 'vitest';
import { CATALOGUE, module_par_id } from '../../../src/donnees/catalogue';
import type { DefinitionModule, Fiche } from '../../../src/donnees/types-catalogue';
import { base_indicateurs, basculer_tout, colonnes_tableau_telephone, filtrer_fiches, libelle_colonne_court, ligne_compte, normaliser_recherche, totaux_telephone, tri_apres_clic, trier_fiches } from '../../../src/interface/espace/regles';
import { libelle_fiche } from '../../../src/donnees/fiches';
import { ordonner_par_modification } from '../../../src/donnees/memoire';
import { couleur_statut } from '../../../src/interface/formulaire/regles';

const M1 = module_par_id('module1') as DefinitionModule;
const M4 = module_par_id('module4') as DefinitionModule;

const ids = (fs: readonly Fiche[]) => fs.map((f) => f.id);

describe('recherche et filtre', () => {
  it.each([
    ['  DÉFRISAGE ', 'defrisage'],
    ['Ça Œuvre', 'ca œuvre'],
    ['Réservé cliente', 'reserve cliente'],
  ])('normalise %j en %j', (brut, attendu) => {
    expect(normaliser_recherche(brut)).toBe(attendu);
  });

  const fiches: Fiche[] = [
    { id: 'a-111', client_nom: 'Awa', designation: 'Défrisage & Soin', statut: 'Confirmé', modifie_le: '2026-12-01T10:00:00.000Z' },
    { id: 'b-222', client_nom: 'Bénédicte', designation: 'Tresses', statut: 'Annulée', montant_attendu: 15000 },
    { id: 'c-333', client_nom: 'Chantal', designation: 'Perruque', statut: 'Confirmé', est_exemple: true },
  ];

  it.each<[string, string, string[]]>([
    ['defrisage', 'TOUS', ['a-111']],
    ['BENEDICTE', 'TOUS', ['b-222']],
    ['c-333', 'TOUS', ['c-333']], // l'identifiant est cherché
    ['2026-12-01', 'TOUS', ['a-111']], // les autres métadonnées aussi
    ['15000', 'TOUS', ['b-222']], // les nombres comme texte
    ['true', 'TOUS', ['c-333']],
    ['', 'Confirmé', ['a-111', 'c-333']],
    ['perruque', 'Confirmé', ['c-333']],
    ['tresses', 'Confirmé', []],
    ['   ', 'TOUS', ['a-111', 'b-222', 'c-333']],
  ])('recherche %j, filtre %j', (recherche, filtre, attendus) => {
    expect(ids(filtrer_fiches(fiches, M1, recherche, filtre))).toEqual(attendus);
  });

  it('ignore le filtre de statut pour un module sans statut', () => {
    const sansStatut: DefinitionModule = { ...M1, champs: M1.champs.filter((c) => c.type !== 'statut') };
    expect(ids(filtrer_fiches(fiches, sansStatut, '', 'Confirmé'))).toEqual(['a-111', 'b-222', 'c-333']);
  });

  it('une fiche modifiée (nouvel objet) est cherchée sur ses nouvelles valeurs', () => {
    const avant = { id: 'x', client_nom: 'Awa' };
    expect(filtrer_fiches([avant], M1, 'awa', 'TOUS')).toHaveLength(1);
    const apres = { ...avant, client_nom: 'Fatou' };
    expect(filtrer_fiches([apres], M1, 'awa', 'TOUS')).toHaveLength(0);
  });
});

describe('tri', () => {
  it.each<[string, 'asc' | 'desc', Fiche[], string[]]>([
    // dates : année-mois-jour, pas l'ordre des textes JJ/MM/AAAA
    ['date_rdv', 'asc', [{ id: '1', date_rdv: '05/12/2026' }, { id: '2', date_rdv: '29/11/2026' }, { id: '3', date_rdv: '01/01/2027' }], ['2', '1', '3']],
    ['date_rdv', 'desc', [{ id: '1', date_rdv: '05/12/2026' }, { id: '2', date_rdv: '29/11/2026' }], ['1', '2']],
    // montants : numériques, absents à 0, textes numériques lus
    ['montant_attendu', 'asc', [{ id: '1', montant_attendu: 9000 }, { id: '2' }, { id: '3', montant_attendu: '10000' }], ['2', '1', '3']],
    // calculé monétaire : numérique aussi
    ['reste_a_payer', 'desc', [{ id: '1', reste_a_payer: 2 }, { id: '2', reste_a_payer: 10 }], ['2', '1']],
    // texte : ordre français (accents et casse ne séparent pas les lettres)
    ['client_nom', 'asc', [{ id: '1', client_nom: 'Zoé' }, { id: '2', client_nom: 'élodie' }, { id: '3', client_nom: 'Emma' }, { id: '4' }], ['4', '2', '3', '1']],
  ])('%s %s', (cle, sens, fiches, attendus) => {
    expect(ids(trier_fiches(fiches, M1, cle, sens))).toEqual(attendus);
  });

  it('est stable et ne modifie pas la liste donnée', () => {
    const fiches: Fiche[] = [
      { id: '1', statut: 'Confirmé' },
      { id: '2', statut: 'Annulée' },
      { id: '3', statut: 'Confirmé' },
    ];
    expect(ids(trier_fiches(fiches, M1, 'statut', 'asc'))).toEqual(['2', '1', '3']);
    expect(ids(trier_fiches(fiches, M1, 'statut', 'desc'))).toEqual(['1', '3', '2']);
    expect(ids(fiches)).toEqual(['1', '2', '3']);
  });

  it.each<[string, 'asc' | 'desc', string, string, 'asc' | 'desc']>([
    ['date_rdv', 'desc', 'date_rdv', 'date_rdv', 'asc'],
    ['date_rdv', 'asc', 'date_rdv', 'date_rdv', 'desc'],
    ['date_rdv', 'desc', 'client_nom', 'client_nom', 'asc'],
    ['', 'desc', 'statut', 'statut', 'asc'],
  ])('clic : %s %s puis %s', (cle, sens, clic, cleAttendue, sensAttendu) => {
    expect(tri_apres_clic(cle, sens, clic)).toEqual({ cle: cleAttendue, sens: sensAttendu });
  });

  it('le chargement met la dernière modification en tête', () => {
    const fiches: Fiche[] = [
      { id: 'a', modifie_le: '2026-01-01T00:00:00.000Z' },
      { id: 'b' },
      { id: 'c', modifie_le: '2026-03-01T00:00:00.000Z' },
    ];
    expect(ids(ordonner_par_modification(fiches))).toEqual(['c', 'a', 'b']);
  });
});

describe('indicateurs, compte et sélection', () => {
  const reel: Fiche = { id: 'r', montant_verse: 1000, statut: 'Confirmé' };
  const exemples: Fiche[] = Array.from({ length: 10 }, (_, i) => ({ id: 'e' + i, montant_verse: 5000, est_exemple: true, statut: 'Annulée' }));

  it('une fiche réelle parmi dix exemples : seule la réelle compte', () => {
    const base = base_indicateurs([reel, ...exemples]);
    expect(ids(base)).toEqual(['r']);
    expect(M1.indicateurs[0].formule(base)).toBe(1000);
  });

  it('que des exemples affichés : compte « (exemples) » et indicateurs sur les exemples', () => {
    const affichees = filtrer_fiches([reel, ...exemples], M1, '', 'Annulée');
    expect(ligne_compte(affichees, true)).toBe('10 éléments (exemples)');
    expect(base_indicateurs(affichees)).toHaveLength(10);
    expect(M1.indicateurs[3].formule(base_indicateurs(affichees))).toBe(10);
  });

  it.each<[Fiche[], boolean, string]>([
    [[], true, '0 élément'],
    [[], false, '0 élément · Lecture seule'],
    [[{ id: 'x' }], true, '1 élément'],
    [[{ id: 'x', est_exemple: true }], false, '1 élément (exemples) · Lecture seule'],
    [[{ id: 'x', est_exemple: true }, { id: 'y' }], true, '2 éléments'],
  ])('ligne de compte %#', (fiches, peutEcrire, attendu) => {
    expect(ligne_compte(fiches, peutEcrire)).toBe(attendu);
  });

  it('« Tout sélectionner » garde les sélections masquées, puis vide tout', () => {
    const affichees: Fiche[] = [{ id: 'a' }, { id: 'b' }];
    const s1 = basculer_tout(new Set(['cache']), affichees);
    expect([...s1].sort()).toEqual(['a', 'b', 'cache']);
    expect(basculer_tout(s1, affichees).size).toBe(0);
    expect(basculer_tout(new Set(), []).size).toBe(0);
  });
});

describe('couleurs de statut', () => {
  it.each([
    ['vert', ['Confirmé', 'Terminé', 'Payée', 'Actif', 'Validé']],
    ['orange', ['En cours au fauteuil', 'En attente', 'Stock bas']],
    ['rouge', ['Annulée', 'Partiel / En retard', 'Suspendu']],
    ['gris', ['Archivé']],
    ['bleu', ['Reporté', 'Acompte / Solde dû', 'Soldé', 'Disponible', 'Réservé cliente', 'Rupture', '', undefined]],
  ])('%s', (couleur, statuts) => {
    for (const s of statuts) expect([s, couleur_statut(s)]).toEqual([s, couleur]);
  });

  it('tout statut des options du catalogue a une couleur de la liste', () => {
    for (const m of CATALOGUE) for (const c of m.champs) if (c.type === 'statut') for (const o of c.options ?? []) expect(couleur_statut(o)).toMatch(/^(vert|orange|rouge|gris|bleu)$/);
  });
});

describe('libellé d’une fiche', () => {
  it.each<[Fiche, string]>([
    [{ id: 'i', designation: 'Perruque', nom_complet: ' Awa ' }, 'Awa'],
    [{ id: 'i', nom_complet: '  ', designation: 'Perruque' }, 'Perruque'],
    // l'`id` ne sert qu'en dernier : une fiche de caisse se lit par sa référence, pas par son UUID
    [{ id: 'i', numero_rdv: 'RDV-2026-0001', client_nom: 'Awa' }, 'RDV-2026-0001'],
    [{ id: 'i', reference_mvt: 'CAI-2026-0007', libelle_mvt: 'Loyer' }, 'CAI-2026-0007'],
    [{ id: 'i', client_nom: 'Awa' }, 'i'],
    [{ numero_rdv: 'RDV-2026-0001', client_nom: 'Awa' }, 'RDV-2026-0001'],
    [{ client_nom: 'Awa', code_coiffeuse: '', reference_mvt: 'CAI-1' }, 'CAI-1'],
    [{ client_nom: 'Awa', numerotation: ' ' }, ''],
    [{ id: 'i', numero: 0 }, '0'],
  ])('%j → %j', (fiche, attendu) => {
    expect(libelle_fiche(fiche)).toBe(attendu);
  });
});

describe('tableau téléphone', () => {
  it.each([
    ['Immatriculation du véhicule', 'Véhicule'],
    ['N° dossier / RDV', 'Réf.'],
    ['Numero interne', 'Réf.'],
    ['Catégorie de service / vente', 'Cat.'],
    ['Statut du contrat', 'Statut'],
    ['Date du rendez-vous', 'Date'],
    ['Montant réellement versé (FCFA)', 'Versé'],
    ['Montant attendu du mois', 'Attendu'],
    ['Reste à verser', 'Arriéré'],
    ['Total des arriérés', 'Arriéré'],
    ['Solde de caisse', 'Solde'],
    ['Coût total (FCFA)', 'Coût'],
    ['Montant encaissé (FCFA)', 'Montant'],
    ['Prix unitaire (FCFA)', 'Prix'],
    ['Tarif convenu (FCFA)', 'Tarif convenu'],
    ['Désignation du produit', 'Désignation'],
    ['Loyer ou salaire attendu', 'Loyer'],
    ['Nom complet de la cliente', 'Nom complet'],
    ['Ici un très long libellé', 'Ici un très'],
  ])('libellé court de %j', (libelle, attendu) => {
    expect(libelle_colonne_court(libelle)).toBe(attendu);
  });

  it.each([
    ['module1', ['numero_rdv', 'montant_attendu', 'statut'], true],
    ['module2', ['numero_recu', 'montant_total', 'statut'], true],
    ['module3', ['code_coiffeuse', 'montant_attendu', 'statut'], true],
    ['module4', ['reference_article', 'designation', 'statut'], false],
    ['module5', ['reference_mvt', 'montant_mvt', 'statut'], true],
  ])('colonnes de %s', (id, cles, montant) => {
    const cols = colonnes_tableau_telephone(module_par_id(id) as DefinitionModule);
    expect(cols.map((c) => c.cle)).toEqual(cles);
    expect(cols.some((c) => c.montant)).toBe(montant);
  });

  const fabrique = (colonnes: string[], champs: [string, string][]): DefinitionModule => ({
    ...M1,
    colonnes,
    champs: champs.map(([cle, type]) => ({ cle, libelle: cle, type: type as 'texte' })),
  });

  it.each<[string, DefinitionModule, string[]]>([
    ['sans statut : trois places, montant en place libre', fabrique(['a', 'b', 'prix'], [['a', 'texte'], ['b', 'texte'], ['prix', 'montant']]), ['a', 'b', 'prix']],
    ['sans statut : montant remplace la dernière', fabrique(['a', 'b', 'c', 'prix'], [['a', 'texte'], ['b', 'texte'], ['c', 'texte'], ['prix', 'montant']]), ['a', 'b', 'prix']],
    ['statut avant le montant, une seule autre clé', fabrique(['a', 'statut', 'prix'], [['a', 'texte'], ['statut', 'statut'], ['prix', 'montant']]), ['a', 'prix', 'statut']],
    ['colonnes vides : trois premiers champs', fabrique([], [['a', 'texte'], ['statut', 'statut'], ['c', 'texte'], ['d', 'montant']]), ['a', 'c', 'statut']],
    ['module sans montant au téléphone : le montant reste à sa place', { ...fabrique(['a', 'b', 'c', 'prix'], [['a', 'texte'], ['b', 'texte'], ['c', 'texte'], ['prix', 'montant']]), telephoneSansMontant: true }, ['a', 'b', 'c']],
    ['premier champ monétaire : pas de doublon', fabrique(['prix', 'b', 'c', 'd'], [['prix', 'montant'], ['b', 'texte'], ['c', 'texte'], ['d', 'texte']]), ['prix', 'b', 'c']],
  ])('%s', (_, module, attendu) => {
    expect(colonnes_tableau_telephone(module).map((c) => c.cle)).toEqual(attendu);
  });

  it('alignement et libellés des colonnes du module 1', () => {
    expect(colonnes_tableau_telephone(M1).map((c) => [c.libelle, c.alignement])).toEqual([
      ['Réf.', 'left'],
      ['Tarif convenu', 'right'],
      ['Statut', 'center'],
    ]);
  });

  it('ligne de totaux : seulement avec des fiches et une colonne monétaire', () => {
    const cols = colonnes_tableau_telephone(M1);
    const fiches: Fiche[] = [{ id: '1', montant_attendu: 10000 }, { id: '2', montant_attendu: '2500' }, { id: '3' }];
    expect(totaux_telephone(M1, cols, fiches)).toEqual([{ libelle: 'Total (3)', sommes: [null, 12500, null] }]);
    expect(totaux_telephone(M1, cols, [])).toEqual([]);
    expect(totaux_telephone(M4, colonnes_tableau_telephone(M4), fiches)).toEqual([]);
  });

  it('ligne de totaux : les règles des indicateurs (annulées hors du total, caisse en trois lignes)', () => {
    const M2 = CATALOGUE.find((m) => m.id === 'module2')!;
    const recus: Fiche[] = [
      { id: '1', montant_total: 105500, statut: 'Payée' },
      { id: '2', montant_total: 8000, statut: 'Annulée' },
    ];
    expect(totaux_telephone(M2, colonnes_tableau_telephone(M2), recus)).toEqual([{ libelle: 'Total (1)', sommes: [null, 105500, null] }]);
    const M5 = CATALOGUE.find((m) => m.id === 'module5')!;
    const caisse: Fiche[] = [
      { id: 'a', type_mouvement: 'Entrée — Recettes prestations & ventes', montant_mvt: 77500, statut: 'Validé' },
      { id: 'b', type_mouvement: 'Sortie — Achat produits, mèches & perruques', montant_mvt: 15000, statut: 'En attente' },
    ];
    expect(totaux_telephone(M5, colonnes_tableau_telephone(M5), caisse)).toEqual([
      { libelle: 'Entrées (1)', sommes: [null, 77500, null] },
      { libelle: 'Sorties (1)', sommes: [null, 15000, null] },
      { libelle: 'Solde net', sommes: [null, 62500, null] },
    ]);
  });
});
