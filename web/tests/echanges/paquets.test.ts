import { describe, expect, it } from 'vitest';
import type { Fiche } from '../../src/donnees/types-catalogue';
import {
  MESSAGE_PAQUET_INVALIDE,
  classer_fiches_distantes,
  construire_paquet,
  contenus_identiques,
  lire_paquet,
  message_import,
  nom_fichier_paquet,
  texte_paquet,
  texte_paquet_par_tranches,
} from '../../src/echanges/paquets';

const T = 'clientes_rendez_vous';
const base: Fiche = {
  id: 'f1',
  op_uuid: 'op-a',
  version_enregistrement: 2,
  cree_le: '2026-01-01T08:00:00.000Z',
  modifie_le: '2026-01-02T08:00:00.000Z',
  est_exemple: false,
  est_formation: false,
  cliente: 'Awa',
  montant: 15000,
};

describe('même contenu', () => {
  it.each<[string, Fiche, boolean]>([
    ['identique', { ...base }, true],
    ['seuls modifie_le et op_uuid diffèrent', { ...base, modifie_le: '2027-01-01T00:00:00.000Z', op_uuid: 'op-b' }, true],
    ['ordre des champs différent', Object.fromEntries(Object.entries(base).reverse()) as Fiche, true],
    ['cree_le diffère', { ...base, cree_le: '2026-01-01T09:00:00.000Z' }, false],
    ['est_exemple diffère', { ...base, est_exemple: true }, false],
    ['est_formation diffère', { ...base, est_formation: true }, false],
    ['nombre contre texte', { ...base, montant: '15000' }, false],
    ['champ en plus de ce côté', { ...base, note: '' }, false],
    ['champ absent de ce côté', (({ montant: _m, ...reste }) => reste)(base) as Fiche, false],
    ['champ nul contre absent', { ...base, note: null }, false],
    ['listes égales', { ...base, tags: ['a', 'b'] }, true],
  ])('%s', (cas, autre, attendu) => {
    const gauche = cas === 'listes égales' ? { ...base, tags: ['a', 'b'] } : base;
    expect(contenus_identiques(gauche, autre)).toBe(attendu);
    expect(contenus_identiques(autre, gauche)).toBe(attendu);
  });
});

describe('classement des fiches reçues', () => {
  it('ajoutée, remplaçante, conflit, égale, plus ancienne — dans l’ordre du fichier', () => {
    const locales: Fiche[] = [
      { ...base, id: 'remplacee', version_enregistrement: 2 },
      { ...base, id: 'conflit', version_enregistrement: 4 },
      { ...base, id: 'egale', version_enregistrement: 3 },
      { ...base, id: 'ancienne', version_enregistrement: 5 },
      { ...base, id: 'sans-version', version_enregistrement: undefined },
    ];
    const distantes: Fiche[] = [
      { ...base, id: 'conflit', version_enregistrement: 4, cliente: 'Autre' },
      { ...base, id: 'nouvelle', version_enregistrement: 1 },
      { ...base, id: 'remplacee', version_enregistrement: 3, cliente: 'x' },
      { ...base, id: 'egale', version_enregistrement: 3, op_uuid: 'op-z', modifie_le: 'plus tard' },
      { ...base, id: 'ancienne', version_enregistrement: 4, cliente: 'y' },
      { ...base, id: 'sans-version', version_enregistrement: 1, cliente: 'z' },
    ];
    const r = classer_fiches_distantes(locales, distantes, T);
    expect(r.ajoutes.map((f) => f.id)).toEqual(['nouvelle']);
    expect(r.remplaces.map((f) => f.id)).toEqual(['remplacee']);
    expect(r.conflits.map((c) => [c.id, c.table, c.source])).toEqual([
      ['conflit', T, 'paquet'],
      ['sans-version', T, 'paquet'],
    ]);
    expect(r.conflits[0].local).toBe(locales[1]);
    expect(r.conflits[0].distant).toBe(distantes[0]);
  });
});

describe('fichier', () => {
  it('membres dans l’ordre, fiches de formation retirées, indentation de deux espaces', () => {
    const p = construire_paquet(
      [
        { table: 'clientes_rendez_vous', fiches: [base, { ...base, id: 'f2', est_formation: true }, { ...base, id: 'f3', est_exemple: true }] },
        { table: 'prestations_encaissements', fiches: [] },
      ],
      [{ table: 'clientes_rendez_vous', id: 'x', deleted_at: 'd', deleted_by: 'p' }],
      'LMS-0A1B2C3D',
      new Date('2026-05-01T10:00:00.000Z'),
    );
    const texte = texte_paquet(p);
    expect(Object.keys(JSON.parse(texte))).toEqual(['version_format', 'appareil_emetteur', 'genere_le', 'tables', 'tombstones']);
    expect(texte.split('\n')[1]).toBe('  "version_format": 1,');
    expect(p.tables.clientes_rendez_vous.map((f) => f.id)).toEqual(['f1', 'f3']);
    expect(p.genere_le).toBe('2026-05-01T10:00:00.000Z');
    expect(nom_fichier_paquet(1767225600000)).toBe('sync-lms-1767225600000.json');
    expect(message_import({ ajoutes: 1, remplaces: 2, supprimes: 3, conflits: 4 })).toBe(
      'Synchronisation : 1 ajouté(s), 2 mis à jour, 3 supprimé(s), 4 conflit(s) à arbitrer.',
    );
  });

  const TABLES = ['clientes_rendez_vous', 'prestations_encaissements'];
  it.each<[string, string]>([
    ['JSON illisible', '{"tables": '],
    ['null', 'null'],
    ['tables qui n’est pas un objet', '{"tables": [1]}'],
    ['fiche sans id dans la seconde table', JSON.stringify({ tables: { clientes_rendez_vous: [base], prestations_encaissements: [{ ...base, id: undefined }] } })],
    ['id vide', JSON.stringify({ tables: { clientes_rendez_vous: [{ ...base, id: '' }] } })],
    ['id numérique', JSON.stringify({ tables: { clientes_rendez_vous: [{ ...base, id: 7 }] } })],
    ['fiche qui n’est pas un objet', JSON.stringify({ tables: { clientes_rendez_vous: [base, 'texte'] } })],
  ])('refusé en entier : %s', (_, texte) => {
    expect(() => lire_paquet(texte, TABLES)).toThrow(MESSAGE_PAQUET_INVALIDE);
  });

  it.each<[string, string, number, number]>([
    ['sauvegarde chiffrée (ni tables ni pierres tombales)', '{"format":"kaldra-backup","iv":"…"}', 0, 0],
    ['table inconnue et membre qui n’est pas une liste : ignorés', JSON.stringify({ tables: { autre: [{}], clientes_rendez_vous: 'x' } }), 0, 0],
    ['une table, une pierre tombale', JSON.stringify({ tables: { clientes_rendez_vous: [base] }, tombstones: [{ table: 'clientes_rendez_vous', id: 'z' }] }), 1, 1],
  ])('accepté : %s', (_, texte, tables, tombstones) => {
    const lu = lire_paquet(texte, TABLES);
    expect(lu.tables.size).toBe(tables);
    expect(lu.tombstones).toHaveLength(tombstones);
  });
});

describe('mise en texte par tranches', () => {
  const cedes: number[] = [];
  const ceder = async () => {
    cedes.push(1);
  };
  it.each<[string, Record<string, Fiche[]>, unknown[]]>([
    ['tables vides, aucune pierre tombale', { clientes_rendez_vous: [], prestations_encaissements: [] }, []],
    ['aucune table', {}, [{ table: 'x', id: 'y', deleted_at: 'd', deleted_by: 'p' }]],
    [
      'valeurs imbriquées, textes à échapper, accents',
      { clientes_rendez_vous: [{ ...base, note: 'ligne 1\nligne "2"', tags: ['a', { b: [1, null] }], vide: {}, liste: [] }, base] },
      [{ table: 'clientes_rendez_vous', id: 'é', deleted_at: 'd', deleted_by: 'p' }],
    ],
  ])('même texte que JSON.stringify(…, null, 2) : %s', async (_, tables, tombstones) => {
    const p = { version_format: 1, appareil_emetteur: 'LMS-0A1B2C3D', genere_le: '2026-05-01T10:00:00.000Z', tables, tombstones };
    expect(await texte_paquet_par_tranches(p, ceder)).toBe(texte_paquet(p));
  });
});
