import { describe, expect, it } from 'vitest';
import { module_par_id } from '../../../src/donnees/catalogue';
import type { DefinitionChamp, Fiche } from '../../../src/donnees/types-catalogue';
import type { Magasin } from '../../../src/donnees/stockage';
import { champs_affiches, libelle_fiche, valeurs_affichees, recalculer, valeurs_modification, valeurs_nouvelle_fiche, valider_creation_rapide, valider_formulaire, version_base } from '../../../src/donnees/fiches';
import { champs_creation_rapide, cle_brouillon, cle_brouillon_modification, couleur_statut, ecrire_brouillon, ecrire_brouillon_modification, lire_brouillon_modification, message_brouillon_repris, valeurs_reprises, lire_brouillon, occupe_toute_la_ligne, titre_fiche, valeur_fiche } from '../../../src/interface/formulaire/regles';

const module1 = module_par_id('module1')!;
const module2 = module_par_id('module2')!;
const module4 = module_par_id('module4')!;

function magasin(initial: Record<string, string> = {}): Magasin & { donnees: Record<string, string> } {
  const donnees = { ...initial };
  return {
    donnees,
    getItem: (k) => (k in donnees ? donnees[k]! : null),
    setItem: (k, v) => {
      donnees[k] = v;
    },
    removeItem: (k) => {
      delete donnees[k];
    },
  };
}

describe('brouillon d’une modification', () => {
  const fiche: Fiche = { id: 'rdv-1', version_enregistrement: 3, client_nom: 'Awa', montant_attendu: 10000, statut: 'Confirmé' };
  const cle = cle_brouillon_modification('module1', 'rdv-1');

  it('une clé par fiche ; relu pour le même compte seulement ; illisible ou incomplet ignoré', () => {
    expect(cle).toBe('kaldra-draft-module1-edit-rdv-1');
    const m = magasin();
    ecrire_brouillon_modification(m, cle, { version: 3, identifiant: 'awa', valeurs: { client_nom: 'Awa B.' }, le: '2026-12-14T10:00:00.000Z' });
    expect(lire_brouillon_modification(m, cle, 'awa')).toMatchObject({ version: 3, valeurs: { client_nom: 'Awa B.' } });
    expect(lire_brouillon_modification(m, cle, 'caissiere')).toBeNull();
    for (const brut of ['{pas du json', '[]', '{"version":0,"identifiant":"awa","valeurs":{}}', '{"version":2,"identifiant":"awa","valeurs":[]}', '{"identifiant":"awa","valeurs":{}}']) {
      expect(lire_brouillon_modification(magasin({ [cle]: brut }), cle, 'awa')).toBeNull();
    }
  });

  it('reprise : valeurs du brouillon sur celles de la fiche, champs du module seulement, identité gardée', () => {
    const v = valeurs_reprises(module1, fiche, {
      version: 3,
      identifiant: 'awa',
      valeurs: { client_nom: 'Awa B.', id: 'autre', version_enregistrement: 9, intrus: 'x' },
      le: '',
    });
    expect(v).toMatchObject({ id: 'rdv-1', client_nom: 'Awa B.', montant_attendu: 10000, statut: 'Confirmé' });
    expect(v).not.toHaveProperty('intrus');
    expect(v).not.toHaveProperty('version_enregistrement');
  });

  it('le message dit quand la fiche a bougé depuis, avec les deux versions', () => {
    const b = { version: 3, identifiant: 'awa', valeurs: {}, le: '' };
    expect(message_brouillon_repris(b, 3)).not.toContain('Attention');
    expect(message_brouillon_repris(b, 4)).toContain("version 3 à l'ouverture, version 4 enregistrée");
  });
});

describe('brouillon de nouvelle fiche', () => {
  it.each([
    ['module1', false, 'kaldra-draft-module1-op'],
    ['module3', true, 'kaldra-draft-module3-form'],
  ])('%s formation=%s → %s', (id, formation, cle) => {
    expect(cle_brouillon(id, formation)).toBe(cle);
  });

  it.each([['{pas du json'], ['[1,2]'], ['"texte"'], ['null']])('brouillon illisible %s ignoré', (brut) => {
    expect(lire_brouillon(magasin({ k: brut }), 'k')).toBeNull();
  });

  it('un magasin qui lève se lit comme absent', () => {
    const casse: Magasin = {
      getItem: () => {
        throw new Error('refus');
      },
      setItem: () => {
        throw new Error('quota');
      },
      removeItem: () => undefined,
    };
    expect(() => ecrire_brouillon(casse, 'k', { a: 1 })).not.toThrow();
    expect(lire_brouillon(casse, 'k')).toBeNull();
  });

  it('le brouillon revient, complété par les valeurs par défaut là où il est vide', () => {
    const m = magasin();
    ecrire_brouillon(m, 'k', { client_nom: 'Awa', montant_attendu: 25000, date_rdv: '', statut: 'Reporté' });
    const maintenant = new Date(2026, 10, 20, 9, 0, 0);
    const v = valeurs_nouvelle_fiche(module1, lire_brouillon(m, 'k'), maintenant);
    expect(v.client_nom).toBe('Awa');
    expect(v.montant_attendu).toBe(25000);
    expect(v.statut).toBe('Reporté');
    expect(v.date_rdv).toBe('20/11/2026');
    expect(v.categorie_prestation).toBe('Tresses, Nattes & Locks');
    expect(String(v.numero_rdv)).toMatch(/^RDV-2026-P\d{4}$/);
    expect(v.observations).toBe('');
  });
});

describe('formulaire de modification', () => {
  it('reprend les champs et l’id, jamais l’op_uuid ni les autres métadonnées', () => {
    const fiche: Fiche = {
      id: 'abc',
      op_uuid: 'op-1',
      version_enregistrement: 3,
      cree_le: '2026-01-01T00:00:00.000Z',
      client_nom: 'Awa',
      montant_attendu: 0,
    };
    const v = valeurs_modification(module1, fiche);
    expect(v.id).toBe('abc');
    expect(v.client_nom).toBe('Awa');
    expect(v.montant_attendu).toBe(0);
    expect(v.telephone_client).toBe('');
    expect('op_uuid' in v).toBe(false);
    expect('version_enregistrement' in v).toBe(false);
  });

  it.each([
    [{ version_enregistrement: 4 }, 4],
    [{}, 1],
    [{ version_enregistrement: 'x' }, 1],
  ])('version de base de %j → %i', (fiche, v) => {
    expect(version_base(fiche as Fiche)).toBe(v);
  });
});

describe('champs calculés', () => {
  it.each([
    [{ quantite: 2, prix_unitaire: 7500, montant_verse: 20000 }, 15000, 0],
    [{ quantite: 3, prix_unitaire: 5000, montant_verse: 10000 }, 15000, 5000],
    [{ quantite: '', prix_unitaire: 5000, montant_verse: '' }, 0, 0],
  ])('module2 %j → total %i, reste %i', (valeurs, total, reste) => {
    const v = recalculer(module2.champs, valeurs);
    expect(v.montant_total).toBe(total);
    expect(v.reste_a_payer).toBe(reste);
  });

  it('un calcul voit le résultat des calculs qui le précèdent', () => {
    const champs: DefinitionChamp[] = [
      { cle: 'a', libelle: 'A', type: 'montant' },
      { cle: 'double', libelle: 'Double', type: 'calcule', calcule: (f) => Number(f.a) * 2 },
      { cle: 'quadruple', libelle: 'Quadruple', type: 'calcule', calcule: (f) => Number(f.double) * 2 },
    ];
    expect(recalculer(champs, { a: 5, double: 0, quadruple: 0 })).toMatchObject({ double: 10, quadruple: 20 });
  });

  it('les champs à condition fausse sont masqués', () => {
    const champs: DefinitionChamp[] = [
      { cle: 'type', libelle: 'Type', type: 'texte' },
      { cle: 'detail', libelle: 'Détail', type: 'texte', obligatoire: true, afficheSi: (v) => v.type === 'autre' },
    ];
    expect(champs_affiches(champs, { type: 'simple' }).map((c) => c.cle)).toEqual(['type']);
    expect(champs_affiches(champs, { type: 'autre' }).map((c) => c.cle)).toEqual(['type', 'detail']);
  });
});

describe('champs calculés tirés d’une saisie refusée', () => {
  const module1Rdv = (verse: unknown, attendu: unknown = 25000) => valeurs_affichees(module1.champs, { montant_attendu: attendu, montant_verse: verse });
  it.each([
    ['acompte « 10.5 » refusé : le reste montre « — »', module1Rdv('10.5'), '—'],
    ['acompte « 12,5 » refusé', module1Rdv('12,5'), '—'],
    ['acompte négatif', module1Rdv(-100), '—'],
    ['tarif refusé', module1Rdv(5000, '25.5'), '—'],
    ['acompte lisible', module1Rdv(10000), 15000],
    ['acompte vide : compté 0', module1Rdv(''), 25000],
  ])('%s', (_, valeurs, reste) => {
    expect(valeurs.reste_a_payer).toBe(reste);
  });

  it('seuls les calculés qui dépendent de la saisie refusée sont masqués (chaîne comprise)', () => {
    const v = valeurs_affichees(module2.champs, { quantite: 2, prix_unitaire: 7500, montant_verse: '1.5' });
    expect([v.montant_total, v.reste_a_payer]).toEqual([15000, '—']);
    const prix = valeurs_affichees(module2.champs, { quantite: 2, prix_unitaire: '7,5', montant_verse: 0 });
    expect([prix.montant_total, prix.reste_a_payer]).toEqual(['—', '—']);
    // Quantité 0 : le total ne dépend pas du prix refusé, il reste juste.
    const zero = valeurs_affichees(module2.champs, { quantite: 0, prix_unitaire: '7,5', montant_verse: 0 });
    expect(zero.montant_total).toBe(0);
  });
});

describe('validation à l’enregistrement', () => {
  const valides: Fiche = {
    numero_rdv: 'RDV-2026-0001',
    client_nom: 'Awa',
    telephone_client: '+242 06 612 34 56',
    date_rdv: '20/11/2026',
    categorie_prestation: 'Tresses, Nattes & Locks',
    designation: 'Knotless',
    coiffeuse_assignee: 'Mireille',
    montant_attendu: 25000,
    montant_verse: 0,
    statut: 'Confirmé',
  };

  it('une fiche complète passe ; 0 n’est pas une valeur manquante', () => {
    expect(valider_formulaire(module1.champs, valides)).toEqual({});
  });

  it.each<[Fiche, Record<string, string>]>([
    [{ client_nom: '   ' }, { client_nom: 'Le champ « Nom complet de la cliente » est obligatoire.' }],
    [{ montant_attendu: -5 }, { montant_attendu: 'Le champ « Tarif convenu (FCFA) » ne peut pas être négatif.' }],
    [{ date_rdv: '31/04/2026' }, { date_rdv: "La date 31/04/2026 n'existe pas dans le calendrier." }],
    [{ date_rdv: '12/2026' }, { date_rdv: 'Format attendu : JJ/MM/AAAA (ex. 20/11/2026).' }],
    [{ date_rdv: '' }, { date_rdv: 'Le champ « Date du rendez-vous » est obligatoire.' }],
    [{ heure_rdv: '' }, {}],
    // Décimale tapée dans un montant : refusée, jamais décuplée en silence.
    [{ montant_verse: '12,5' }, { montant_verse: 'Le champ « Acompte versé (FCFA) » attend un nombre entier : retirez la virgule ou le point décimal.' }],
    [{ montant_attendu: '3.500' }, { montant_attendu: 'Le champ « Tarif convenu (FCFA) » attend un nombre entier : retirez la virgule ou le point décimal.' }],
    [{ montant_attendu: 999_999_999_999 }, {}],
    [{ montant_attendu: 1_000_000_000_000 }, { montant_attendu: 'Le champ « Tarif convenu (FCFA) » dépasse le maximum accepté (999 999 999 999).' }],
    [{ montant_attendu: 99999999999999999 }, { montant_attendu: 'Le champ « Tarif convenu (FCFA) » dépasse le maximum accepté (999 999 999 999).' }],
  ])('%j → %j', (modif, attendu) => {
    expect(valider_formulaire(module1.champs, { ...valides, ...modif })).toEqual(attendu);
  });

  it('un décimal négatif est accepté', () => {
    const champs: DefinitionChamp[] = [{ cle: 'ecart', libelle: 'Écart', type: 'decimal', obligatoire: true }];
    expect(valider_formulaire(champs, { ecart: -2.5 })).toEqual({});
    expect(valider_formulaire(champs, { ecart: -1e13 })).toEqual({ ecart: 'Le champ « Écart » dépasse le maximum accepté (999 999 999 999).' });
  });

  it('création rapide : tous les champs du module visé, première erreur seulement', () => {
    expect(champs_creation_rapide(module1).map((c) => c.cle)).toEqual([
      'numero_rdv',
      'client_nom',
      'telephone_client',
      'date_rdv',
      'heure_rdv',
      'categorie_prestation',
      // au-delà des six premiers, les obligatoires restent saisissables
      'designation',
      'coiffeuse_assignee',
      'montant_attendu',
      'montant_verse',
      'statut',
    ]);
    const montres = { ...valides, designation: '' };
    expect(valider_creation_rapide(module1.champs, montres)).toBe('Le champ « Prestation souhaitée » est obligatoire.');
    expect(valider_creation_rapide(module1.champs, { ...valides, date_rdv: '29/02/2026' })).toBe(
      "Date du rendez-vous : La date 29/02/2026 n'existe pas dans le calendrier.",
    );
    expect(valider_creation_rapide(module1.champs, valides)).toBe('');
  });
});

describe('libellé de fiche et affichage sur la fiche', () => {
  it.each<[Fiche, string]>([
    [{ nom_complet: '  Mireille  ', designation: 'x', id: 'i' }, 'Mireille'],
    [{ designation: 'Perruque', reference_article: 'PER-1', id: 'i' }, 'Perruque'],
    [{ numero_rdv: 'RDV-2026-101', client_nom: 'Awa', id: 'i' }, 'RDV-2026-101'],
    [{ client_nom: 'Awa', reference_mvt: '', code_coiffeuse: 'FAU-01', id: 'i' }, 'FAU-01'],
    [{ client_nom: 'Awa', id: 'uuid-1' }, 'uuid-1'],
  ])('%j → %s', (fiche, attendu) => {
    expect(libelle_fiche(fiche)).toBe(attendu);
  });

  it.each<[string, unknown, string]>([
    ['montant_attendu', 25000, '25\u00A0000 FCFA'],
    ['montant_attendu', '', '0 FCFA'],
    ['reste_a_payer', undefined, '0 FCFA'],
    ['client_nom', '', '—'],
    ['client_nom', 'Awa', 'Awa'],
  ])('%s = %j → %s', (cle, valeur, attendu) => {
    const champ = module1.champs.find((c) => c.cle === cle)!;
    expect(valeur_fiche(champ, valeur, 'FCFA')).toBe(attendu);
  });

  it('les textes longs et valeurs de plus de 26 caractères prennent toute la ligne', () => {
    const obs = module1.champs.find((c) => c.cle === 'observations')!;
    const nom = module1.champs.find((c) => c.cle === 'client_nom')!;
    expect(occupe_toute_la_ligne(obs, 'court')).toBe(true);
    expect(occupe_toute_la_ligne(nom, 'x'.repeat(26))).toBe(false);
    expect(occupe_toute_la_ligne(nom, 'x'.repeat(27))).toBe(true);
  });

  it('titre : première colonne, sinon début de l’identifiant', () => {
    expect(titre_fiche(module4, { reference_article: 'PER-BW-001', id: 'x' })).toBe('Fiche Perruque / Produit — PER-BW-001');
    expect(titre_fiche(module4, { id: '0123456789abcdef' })).toBe('Fiche Perruque / Produit — 01234567');
  });

  it.each([
    ['Confirmé', 'vert'],
    ['Payée', 'vert'],
    ['En cours au fauteuil', 'orange'],
    ['Stock bas', 'orange'],
    ['Partiel / En retard', 'rouge'],
    ['Annulée', 'rouge'],
    ['Archivé', 'gris'],
    ['Soldé', 'bleu'],
    ['Reporté', 'bleu'],
  ])('statut %s → %s', (s, c) => {
    expect(couleur_statut(s)).toBe(c);
  });
});
