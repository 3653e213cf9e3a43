import { describe, expect, it } from 'vitest';
import { CATALOGUE, module_par_id, module_par_table } from '../../src/donnees/catalogue';
import { calculer_champs, completer_fiche, valeurs_initiales } from '../../src/donnees/fiches';
import { est_montant, evaluer_indicateurs, fiches_pour_indicateurs, numero_reference } from '../../src/donnees/catalogue-regles';
import type { DefinitionModule, Fiche } from '../../src/donnees/types-catalogue';
import { PERSONNES_EXEMPLES } from '../../src/donnees/catalogue-exemples';
import { valider_date } from '../../src/donnees/dates';

function mod(id: string): DefinitionModule {
  const m = module_par_id(id);
  if (!m) throw new Error(`module ${id} absent`);
  return m;
}

function champ(id: string, cle: string) {
  const c = mod(id).champs.find((ch) => ch.cle === cle);
  if (!c) throw new Error(`champ ${cle} absent de ${id}`);
  return c;
}

/** Indicateur par libellé, pour que les tests ne dépendent pas de l'ordre. */
function indicateur(id: string, libelle: string, fiches: readonly Fiche[]): number {
  const ind = mod(id).indicateurs.find((i) => i.libelle === libelle);
  if (!ind) throw new Error(`indicateur ${libelle} absent de ${id}`);
  return ind.formule(fiches);
}

describe('structure du catalogue', () => {
  it('cinq modules dans l’ordre, identifiants et tables uniques, recherche par id et par table', () => {
    expect(CATALOGUE.map((m) => [m.id, m.table])).toEqual([
      ['module1', 'clientes_rendez_vous'],
      ['module2', 'prestations_encaissements'],
      ['module3', 'coiffeuses_fauteuils'],
      ['module4', 'stock_perruques_produits'],
      ['module5', 'caisse_charges_salon'],
    ]);
    for (const m of CATALOGUE) {
      expect(module_par_id(m.id)).toBe(m);
      expect(module_par_table(m.table)).toBe(m);
    }
    expect(module_par_id('module6')).toBeUndefined();
    expect(module_par_id('clientes_rendez_vous')).toBeUndefined();
    expect(module_par_table('module1')).toBeUndefined();
  });

  it.each(CATALOGUE.map((m) => [m.id, m] as const))('%s : définition cohérente', (_id, m) => {
    const cles = m.champs.map((c) => c.cle);
    expect(new Set(cles).size).toBe(cles.length);
    expect(m.colonnes).toHaveLength(6);
    for (const col of m.colonnes) expect(cles).toContain(col);
    expect(cles).toContain(m.triDefaut.colonne);
    expect(m.champs.filter((c) => c.type === 'statut')).toHaveLength(1);
    expect(m.indicateurs).toHaveLength(4);
    expect(m.documents).toHaveLength(2);
    for (const d of m.documents) expect(d.format).toBe('A4');
    // Premier champ : numéro automatique au préfixe du module, aussi première colonne.
    expect(m.champs[0]?.auto?.(new Date(2026, 0, 1))).toMatch(new RegExp(`^${m.prefixeReference}-2026-P\\d{4}$`));
    expect(m.colonnes[0]).toBe(m.champs[0]?.cle);
    for (const c of m.champs) {
      if (c.type === 'select' || c.type === 'statut') expect(c.options?.length ?? 0).toBeGreaterThan(0);
      expect(c.type === 'calcule').toBe(c.calcule !== undefined);
    }
  });

  it('les champs de référence désignent une table du catalogue', () => {
    const refs = CATALOGUE.flatMap((m) => m.champs.filter((c) => c.type === 'reference'));
    expect(refs.map((c) => c.reference)).toEqual(['clientes_rendez_vous']);
    for (const c of refs) expect(module_par_table(c.reference ?? '')).toBeDefined();
  });

  it('les types de mouvement de caisse séparent le sens par un tiret cadratin entouré d’espaces', () => {
    for (const t of champ('module5', 'type_mouvement').options ?? []) expect(t).toMatch(/^(Entrée|Sortie) \u2014 /);
  });
});

describe('montants', () => {
  it.each<[string, { type: string; montant?: true } | undefined, boolean]>([
    ['type montant', { type: 'montant' }, true],
    ['calculé déclaré monétaire', { type: 'calcule', montant: true }, true],
    ['calculé sans déclaration', { type: 'calcule' }, false],
    ['texte, même déclaré', { type: 'texte', montant: true }, false],
    ['entier', { type: 'entier' }, false],
    ['champ inconnu', undefined, false],
  ])('%s', (_, champ, attendu) => {
    expect(est_montant(champ)).toBe(attendu);
  });

  it('chaque champ calculé du catalogue dont le libellé porte la devise est un montant, et lui seul', () => {
    const calcules = CATALOGUE.flatMap((m) => m.champs.filter((c) => c.type === 'calcule').map((c) => [m.id + '.' + c.cle, c] as const));
    expect(calcules.length).toBeGreaterThan(0);
    for (const [nom, c] of calcules) expect([nom, est_montant(c)]).toEqual([nom, /\(FCFA\)/.test(c.libelle)]);
  });
});

describe('numéro de dossier', () => {
  it('provisoire à la saisie : préfixe, année locale, « P » et quatre derniers chiffres de l’horloge', () => {
    // 10 h 00 min 04,321 s : l'horloge en millisecondes se termine par 4321 (tout fuseau à minutes entières).
    const instant = new Date(2026, 5, 15, 10, 0, 4, 321);
    expect(numero_reference('RDV', instant)).toBe('RDV-2026-P4321');
    expect(champ('module1', 'numero_rdv').auto?.(instant)).toBe('RDV-2026-P4321');
    expect(champ('module5', 'reference_mvt').auto?.(instant)).toBe('CAI-2026-P4321');
  });

  it('se répète toutes les dix secondes, pas avant', () => {
    const t = new Date(2026, 2, 1, 12, 0, 0, 123).getTime();
    const a = numero_reference('RDV', new Date(t));
    expect(numero_reference('RDV', new Date(t + 10_000))).toBe(a);
    expect(numero_reference('RDV', new Date(t + 1))).not.toBe(a);
    expect(numero_reference('RDV', new Date(t + 9_999))).not.toBe(a);
  });

  it('garde les zéros de tête des quatre derniers chiffres', () => {
    const instant = new Date(1_767_225_600_007); // se termine par 0007
    expect(numero_reference('ART', instant)).toBe(`ART-${instant.getFullYear()}-P0007`);
  });
});

describe('valeurs initiales d’une nouvelle fiche', () => {
  // L'horloge en millisecondes se termine par 7089.
  const instant = new Date(2026, 10, 20, 9, 30, 7, 89);

  it.each([
    ['module1', { date_rdv: '20/11/2026', categorie_prestation: 'Tresses, Nattes & Locks', statut: 'Confirmé', client_nom: '', montant_attendu: '', reste_a_payer: 0 }],
    ['module2', { date_prestation: '20/11/2026', numero_rdv: '', mode_reglement: 'Espèces', statut: 'Payée', quantite: '', montant_total: 0, reste_a_payer: 0 }],
    ['module3', { date_reglement: '20/11/2026', statut_contrat: 'Location de fauteuil (Hebdomadaire)', statut: 'Soldé', numero_fauteuil: '' }],
    ['module4', { usage_destination: 'Revente cliente & Utilisation salon', date_controle: '20/11/2026', statut: 'Disponible', valeur_stock: 0 }],
    ['module5', { date_mvt: '20/11/2026', type_mouvement: 'Entrée — Recettes prestations & ventes', mode_paiement: 'Espèces', statut: 'Validé' }],
  ])('%s', (id, attendu) => {
    const m = mod(id);
    const fiche = valeurs_initiales(m, instant);
    expect(fiche).toMatchObject(attendu);
    expect(Object.keys(fiche)).toEqual(m.champs.map((c) => c.cle));
    expect(fiche[m.champs[0]!.cle]).toBe(`${m.prefixeReference}-2026-P7089`);
  });
});

describe('complément d’une fiche importée', () => {
  const instant = new Date(2026, 10, 20, 0, 0, 5, 6); // l'horloge en millisecondes se termine par 5006

  it('calcule les champs calculés et remplit les valeurs automatiques vides, sans toucher au reste', () => {
    const importee: Fiche = {
      numero_recu: '',
      date_prestation: '  ',
      client_nom: 'Cliente importée',
      quantite: '2',
      prix_unitaire: '7500',
      montant_verse: 5000,
      montant_total: 999999,
      mode_reglement: '',
      colonne_inconnue: 'gardée',
    };
    const fiche = completer_fiche(mod('module2'), importee, instant);
    expect(fiche.numero_recu).toBe('REC-2026-P5006');
    expect(fiche.montant_total).toBe(15000);
    expect(fiche.reste_a_payer).toBe(10000);
    // Un texte d'espaces n'est pas vide : il reste (la validation le refusera ailleurs).
    expect(fiche.date_prestation).toBe('  ');
    // Sans règle automatique, un select vide reste vide (pas de première option à l'import).
    expect(fiche.mode_reglement).toBe('');
    expect(fiche.colonne_inconnue).toBe('gardée');
    expect(importee.montant_total).toBe(999999);
  });

  it('garde les valeurs importées des champs automatiques, date absente remplie par aujourd’hui', () => {
    const fiche = completer_fiche(mod('module1'), { numero_rdv: 'RDV-2025-0001', date_rdv: undefined }, instant);
    expect(fiche.numero_rdv).toBe('RDV-2025-0001');
    expect(fiche.date_rdv).toBe('20/11/2026');
    expect(fiche.reste_a_payer).toBe(0);
  });
});

describe('champs calculés', () => {
  it.each<[string, string, Fiche, number]>([
    ['module1', 'reste_a_payer', { montant_attendu: 25000, montant_verse: '' }, 25000],
    ['module1', 'reste_a_payer', { montant_attendu: 25000 }, 25000],
    ['module1', 'reste_a_payer', { montant_attendu: 25000, montant_verse: 30000 }, 0],
    ['module1', 'reste_a_payer', { montant_attendu: '25000', montant_verse: 'abc' }, 25000],
    ['module1', 'reste_a_payer', { montant_attendu: null, montant_verse: 10 }, 0],
    ['module2', 'montant_total', { quantite: 2, prix_unitaire: 7500, montant_verse: 20000 }, 15000],
    ['module2', 'reste_a_payer', { quantite: 2, prix_unitaire: 7500, montant_verse: 20000 }, 0],
    ['module2', 'reste_a_payer', { quantite: 3, prix_unitaire: 5000, montant_verse: 5000 }, 10000],
    ['module2', 'montant_total', { quantite: -2, prix_unitaire: 7500 }, 0],
    // Le total négatif est ramené à 0 avant la soustraction, pas après.
    ['module2', 'reste_a_payer', { quantite: -2, prix_unitaire: 7500, montant_verse: -1000 }, 1000],
    // Le reste ne lit pas le total stocké.
    ['module2', 'reste_a_payer', { quantite: 1, prix_unitaire: 8000, montant_total: 99999, montant_verse: 0 }, 8000],
    ['module3', 'reste_a_payer', { montant_attendu: 20000, montant_verse: 12000 }, 8000],
    ['module4', 'valeur_stock', { quantite_stock: 3, prix_unitaire: 8500 }, 25500],
    ['module4', 'valeur_stock', { quantite_stock: '', prix_unitaire: 8500 }, 0],
    ['module4', 'valeur_stock', { quantite_stock: Number.NaN, prix_unitaire: 8500 }, 0],
  ])('%s.%s de %j = %i', (id, cle, fiche, attendu) => {
    expect(calculer_champs(mod(id), fiche)[cle]).toBe(attendu);
  });

  it('aucune formule ne lit un champ calculé', () => {
    for (const m of CATALOGUE) {
      const calcules = m.champs.filter((c) => c.type === 'calcule');
      const base: Fiche = Object.fromEntries(m.champs.filter((c) => c.type !== 'calcule').map((c) => [c.cle, 7]));
      const brouillee: Fiche = { ...base, ...Object.fromEntries(calcules.map((c) => [c.cle, 123456])) };
      for (const c of calcules) expect(c.calcule?.(brouillee)).toBe(c.calcule?.(base));
    }
  });
});

describe('indicateurs', () => {
  it('un module vide donne 0 partout', () => {
    for (const m of CATALOGUE) expect(evaluer_indicateurs(m, [])).toEqual([0, 0, 0, 0]);
  });

  it('module1 : « Annulée » sort des montants, pas du total ; valeurs vides à 0', () => {
    const fiches: Fiche[] = [
      { montant_verse: 10000, reste_a_payer: 15000, statut: 'Confirmé' },
      { montant_verse: '', reste_a_payer: 5000, statut: 'Confirmé' },
      { montant_verse: 7000, reste_a_payer: 3000, statut: 'Annulée' },
      { montant_verse: 2000, statut: 'Terminé' },
      { montant_verse: 1000, reste_a_payer: 1 }, // statut absent : comptée, non annulée
    ];
    expect(evaluer_indicateurs(mod('module1'), fiches)).toEqual([13000, 20001, 2, 5]);
  });

  it('module2 et module3 : comptes par statut exact', () => {
    const m2: Fiche[] = [
      { montant_total: 15000, reste_a_payer: 0, statut: 'Payée' },
      { montant_total: 8000, reste_a_payer: 3000, statut: 'Acompte / Solde dû' },
      { montant_total: 5000, reste_a_payer: 5000, statut: 'Annulée' },
      { montant_total: 1000, statut: 'payée' },
    ];
    expect(evaluer_indicateurs(mod('module2'), m2)).toEqual([24000, 3000, 1, 4]);
    // « Annulée » n'est pas un statut du module 3, mais une fiche qui le porte reste exclue des montants.
    const m3: Fiche[] = [
      { montant_verse: 25000, reste_a_payer: 0, statut: 'Soldé' },
      { montant_verse: 12000, reste_a_payer: 8000, statut: 'Partiel / En retard' },
      { montant_verse: 9000, reste_a_payer: 1000, statut: 'Annulée' },
    ];
    expect(evaluer_indicateurs(mod('module3'), m3)).toEqual([37000, 8000, 1, 3]);
  });

  it.each<[string, Fiche, boolean]>([
    ['quantité 0 et seuil vide', { quantite_stock: 0, seuil_alerte: '', statut: 'Disponible' }, true],
    ['quantité et seuil absents', { statut: 'Disponible' }, true],
    ['quantité égale au seuil', { quantite_stock: 5, seuil_alerte: 5, statut: 'Disponible' }, true],
    ['quantité au-dessus du seuil', { quantite_stock: 6, seuil_alerte: 5, statut: 'Disponible' }, false],
    ['« Stock bas » au-dessus du seuil', { quantite_stock: 50, seuil_alerte: 5, statut: 'Stock bas' }, true],
    ['« Rupture » au-dessus du seuil', { quantite_stock: 50, seuil_alerte: 5, statut: 'Rupture' }, false],
    ['archivé sous le seuil', { quantite_stock: 1, seuil_alerte: 5, statut: 'Archivé' }, true],
    ['quantité texte', { quantite_stock: '3', seuil_alerte: '10', statut: 'Disponible' }, true],
  ])('module4, alerte stock : %s → %s', (_cas, fiche, enAlerte) => {
    expect(indicateur('module4', 'Articles en alerte stock', [fiche])).toBe(enAlerte ? 1 : 0);
  });

  it('module4 : valeur du stock hors « Annulée », disponibles et total', () => {
    const fiches: Fiche[] = [
      { valeur_stock: 575000, quantite_stock: 5, seuil_alerte: 2, statut: 'Disponible' },
      { valeur_stock: 25500, quantite_stock: 3, seuil_alerte: 5, statut: 'Stock bas' },
      { valeur_stock: 1000, quantite_stock: 9, seuil_alerte: 1, statut: 'Annulée' },
    ];
    expect(evaluer_indicateurs(mod('module4'), fiches)).toEqual([600500, 1, 1, 3]);
  });

  describe('module5 : entrées, sorties et solde', () => {
    const base: Fiche[] = [
      { type_mouvement: 'Entrée — Recettes prestations & ventes', montant_mvt: 100000, statut: 'Validé' },
      { type_mouvement: 'Sortie — Achat produits, mèches & perruques', montant_mvt: 20000, statut: 'Validé' },
    ];
    const salaires = { type_mouvement: 'Sortie — Salaires & commissions coiffeuses', montant_mvt: 30000 };

    it.each<[string, Fiche[], [number, number, number, number]]>([
      ['de base', base, [100000, 20000, 80000, 2]],
      ['une sortie en attente baisse le solde', [...base, { ...salaires, statut: 'En attente' }], [100000, 50000, 50000, 2]],
      ['une sortie annulée ne change aucun montant', [...base, { ...salaires, statut: 'Annulée' }], [100000, 20000, 80000, 2]],
      ['un type vide est une sortie', [...base, { type_mouvement: '', montant_mvt: 5000, statut: 'Validé' }], [100000, 25000, 75000, 3]],
      ['un type absent est une sortie', [...base, { montant_mvt: 5000, statut: 'Validé' }], [100000, 25000, 75000, 3]],
      ['« entr » sans tenir compte de la casse', [{ type_mouvement: 'ENTRÉE libre', montant_mvt: 10, statut: 'Validé' }], [10, 0, 10, 1]],
      ['le solde peut être négatif', [{ ...salaires, statut: 'Validé' }], [0, 30000, -30000, 1]],
    ])('%s', (_cas, fiches, attendu) => {
      expect(evaluer_indicateurs(mod('module5'), fiches)).toEqual(attendu);
    });
  });

  it('les exemples sont écartés sauf si toutes les fiches listées en sont', () => {
    const reelle: Fiche = { id: 'a', est_exemple: false };
    const exemple: Fiche = { id: 'b', est_exemple: true };
    const sansDrapeau: Fiche = { id: 'c' };
    expect(fiches_pour_indicateurs([reelle, exemple, sansDrapeau])).toEqual([reelle, sansDrapeau]);
    expect(fiches_pour_indicateurs([exemple, exemple])).toEqual([exemple, exemple]);
    expect(fiches_pour_indicateurs([])).toEqual([]);
  });
});

describe('exemples', () => {
  const charges = (id: string) => mod(id).exemples.map((f) => calculer_champs(mod(id), f));
  const P = PERSONNES_EXEMPLES;

  it('trois par module, valeurs de champs connues seulement, valeurs des listes et dates valides', () => {
    for (const m of CATALOGUE) {
      expect(m.exemples).toHaveLength(3);
      for (const f of m.exemples) {
        for (const [cle, valeur] of Object.entries(f)) {
          const c = m.champs.find((ch) => ch.cle === cle);
          expect(c, `${m.id}.${cle}`).toBeDefined();
          expect(c?.type).not.toBe('calcule');
          if (c?.options) expect(c.options).toContain(valeur);
          if (c?.type === 'date' && valeur !== '') expect(valider_date(String(valeur)).valide).toBe(true);
          if (c?.type === 'montant' || c?.type === 'entier') expect(typeof valeur).toBe('number');
        }
        for (const c of m.champs) if (c.obligatoire) expect(f[c.cle], `${m.id}.${c.cle}`).not.toBe('');
      }
    }
  });

  it('donnent les valeurs calculées attendues', () => {
    expect(charges('module1').map((f) => f.reste_a_payer)).toEqual([15000, 0, 35000]);
    expect(charges('module2').map((f) => [f.montant_total, f.reste_a_payer])).toEqual([[20000, 0], [115000, 0], [15000, 0]]);
    expect(charges('module3').map((f) => f.reste_a_payer)).toEqual([0, 0, 8000]);
    expect(charges('module4').map((f) => f.valeur_stock)).toEqual([575000, 60000, 25500]);
    expect(evaluer_indicateurs(mod('module5'), charges('module5'))).toEqual([187000, 48000, 139000, 3]);
  });

  it('mêmes personnes sous le même nom et le même numéro d’un module à l’autre', () => {
    const [r1, r2, r3] = mod('module1').exemples as [Fiche, Fiche, Fiche];
    const [p1, p2, p3] = mod('module2').exemples as [Fiche, Fiche, Fiche];
    const [h1, h2, h3] = mod('module3').exemples as [Fiche, Fiche, Fiche];
    const [, loyers] = mod('module5').exemples as [Fiche, Fiche, Fiche];

    expect([r1.client_nom, r2.client_nom, r3.client_nom]).toEqual([P.C1.nom, P.C2.nom, P.C3.nom]);
    expect([r1.telephone_client, r2.telephone_client, r3.telephone_client]).toEqual([P.C1.telephone, P.C2.telephone, P.C3.telephone]);
    expect([r1.coiffeuse_assignee, r2.coiffeuse_assignee, r3.coiffeuse_assignee]).toEqual([P.H2.nom, P.H1.nom, P.O.nom]);
    expect([p1.client_nom, p2.client_nom, p3.client_nom]).toEqual([P.C2.nom, P.C4.nom, P.C5.nom]);
    expect([p1.coiffeuse_nom, p2.coiffeuse_nom, p3.coiffeuse_nom]).toEqual([P.H1.nom, P.O.nom, P.H2.nom]);
    expect([h1.nom_complet, h2.nom_complet, h3.nom_complet]).toEqual([P.H1.nom, P.H2.nom, P.H3.nom]);
    expect([h1.telephone, h2.telephone, h3.telephone]).toEqual([P.H1.telephone, P.H2.telephone, P.H3.telephone]);

    // Le reçu lié désigne un rendez-vous d'exemple de la même cliente.
    const rdvLie = mod('module1').exemples.find((r) => r.numero_rdv === p1.numero_rdv);
    expect(rdvLie?.client_nom).toBe(p1.client_nom);
    expect([p2.numero_rdv, p3.numero_rdv]).toEqual(['', '']);

    // Loyers de la caisse : prénoms de H1 et H3, montant = ce que les deux locataires ont versé.
    const prenomH1 = P.H1.nom.split(' ')[0];
    const prenomH3 = P.H3.nom.split(' ')[0];
    expect(loyers.libelle_operation).toBe(`Encaissement loyers fauteuils Semaine 48 (${prenomH1} + acompte ${prenomH3})`);
    expect(loyers.montant_mvt).toBe(Number(h1.montant_verse) + Number(h3.montant_verse));
  });

  it('noms et numéros fictifs bien formés', () => {
    const noms = Object.values(P).map((p) => p.nom);
    expect(new Set(noms).size).toBe(noms.length);
    expect(P.C3.nom.endsWith(' (Mariée)')).toBe(true);
    expect(P.O.nom.endsWith(' (Patronne)')).toBe(true);
    const numeros = Object.values(P).map((p) => p.telephone);
    expect(new Set(numeros).size).toBe(numeros.length);
    for (const n of numeros) expect(n).toMatch(/^\+242 \d{2} \d{3} \d{2} \d{2}$/);
  });
});
