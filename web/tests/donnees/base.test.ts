import { describe, expect, it, vi } from 'vitest';
import {
  appliquer_tombstones,
  CLE_TOMBSTONES,
  ecrire_en_bloc,
  ecrire_fiche,
  ErreurBase,
  ErreurVersion,
  fusionner_tombstones,
  index_table_module,
  lire_par_cle,
  lire_table,
  lire_tombstones,
  mettre_tels_quels,
  NOM_BASE,
  ouvrir_base,
  supprimer_fiches,
  supprimer_par_cles,
  vider_table,
  type Tombstone,
} from '../../src/donnees/base';
import { journaliser, journaliser_dans, verifier_journal } from '../../src/donnees/journal';
import { base_neuve_a_chaque_essai, entrees_brutes, regler_horloge } from './base-essais';

base_neuve_a_chaque_essai();

const T = 'clientes_rendez_vous';
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

const journal_court = async () => (await entrees_brutes()).map((e) => [e.utilisateur, e.action, e.cible, e.details]);
const tombale = (id: string, table = T, deleted_at = '2026-01-01T00:00:00.000Z', deleted_by = 'x'): Tombstone => ({
  table,
  id,
  deleted_at,
  deleted_by,
});

describe('structure de la base', () => {
  it('crée "kaldra_com_kaldra_lumessa" version 1 avec chaque table, sa clé et ses index', async () => {
    const db = await ouvrir_base();
    expect([db.name, db.version]).toEqual(['kaldra_com_kaldra_lumessa', 1]);
    expect(NOM_BASE).toBe('kaldra_com_kaldra_lumessa');
    const attendu: Record<string, [string, string[]]> = {
      comptes: ['id', ['actif', 'identifiant', 'role']],
      parametres: ['cle', []],
      journal: ['id', ['action', 'cible', 'horodatage']],
      meta: ['cle', []],
      formation: ['id', ['apprenant_id', 'etat', 'module_id']],
      clientes_rendez_vous: ['id', ['categorie_prestation', 'client_nom', 'cree_le', 'date_rdv', 'est_exemple', 'est_formation', 'id', 'numero_rdv']],
      prestations_encaissements: ['id', ['client_nom', 'coiffeuse_nom', 'cree_le', 'date_prestation', 'est_exemple', 'est_formation', 'id', 'numero_recu']],
      coiffeuses_fauteuils: ['id', ['code_coiffeuse', 'cree_le', 'est_exemple', 'est_formation', 'id', 'montant_attendu', 'nom_complet', 'statut_contrat']],
      stock_perruques_produits: ['id', ['categorie_beaute', 'cree_le', 'designation', 'est_exemple', 'est_formation', 'id', 'quantite_stock', 'reference_article']],
      caisse_charges_salon: ['id', ['cree_le', 'date_mvt', 'est_exemple', 'est_formation', 'id', 'reference_mvt', 'tiers_nom', 'type_mouvement']],
    };
    expect([...db.objectStoreNames].sort()).toEqual(Object.keys(attendu).sort());
    const tx = db.transaction([...db.objectStoreNames], 'readonly');
    for (const [table, [cle, index]] of Object.entries(attendu)) {
      const magasin = tx.objectStore(table);
      expect([table, magasin.keyPath, magasin.autoIncrement, [...magasin.indexNames].sort()]).toEqual([table, cle, false, index]);
    }
  });

  it.each([
    [['a', 'b', 'c', 'd', 'e'], ['a', 'b', 'c', 'd']],
    [['a', '', 'a', 'b', 'c'], ['a', 'b']], // vides et doublons retirés parmi les quatre premières
    [['cree_le', 'x'], ['x']], // déjà parmi les index fixes
  ])('index d’une table de module pour les colonnes %j', (colonnes, apres) => {
    expect(index_table_module({ colonnes })).toEqual(['id', 'cree_le', 'est_exemple', 'est_formation', ...apres]);
  });
});

describe('ecrire_fiche', () => {
  it('crée la fiche en version 1 avec un seul instant pour tout, et journalise CREATION', async () => {
    regler_horloge('2026-03-01T10:00:00.000Z');
    const fiche = await ecrire_fiche(T, { client_nom: 'Awa', version_enregistrement: 7, est_formation: true }, 'awa');
    expect(fiche).toMatchObject({
      client_nom: 'Awa',
      version_enregistrement: 1,
      cree_le: '2026-03-01T10:00:00.000Z',
      modifie_le: '2026-03-01T10:00:00.000Z',
      est_exemple: false,
      est_formation: false,
    });
    expect(fiche.id).toMatch(UUID_V4);
    expect(fiche.op_uuid).toMatch(UUID_V4);
    expect(await lire_par_cle(T, fiche.id!)).toEqual(fiche);
    const [entree] = await entrees_brutes();
    expect([entree.utilisateur, entree.action, entree.cible, entree.details, entree.horodatage]).toEqual([
      'awa',
      'CREATION',
      `${T}:${fiche.id}`,
      'version=1',
      '2026-03-01T10:00:00.000Z',
    ]);
  });

  it('réécrit : version stockée + 1 quoi que dise l’appelant, création gardée, champs non donnés gardés', async () => {
    regler_horloge('2026-03-01T10:00:00.000Z');
    const v1 = await ecrire_fiche(T, { id: 42, client_nom: 'Awa', telephone: '+242 06 000 00 00' }, 'awa');
    expect(v1.id).toBe('42'); // identité convertie en texte
    regler_horloge('2026-03-02T11:00:00.000Z');
    const v2 = await ecrire_fiche(T, { id: '42', client_nom: 'Awa M.', version_enregistrement: 99, cree_le: '1999-01-01T00:00:00.000Z' }, 'binta');
    expect(v2).toMatchObject({
      id: '42',
      client_nom: 'Awa M.',
      telephone: '+242 06 000 00 00',
      version_enregistrement: 2,
      cree_le: '2026-03-01T10:00:00.000Z',
      modifie_le: '2026-03-02T11:00:00.000Z',
    });
    expect(v2.op_uuid).not.toBe(v1.op_uuid);
    expect((await journal_court()).at(-1)).toEqual(['binta', 'MODIFICATION', `${T}:42`, 'version=2']);
  });

  it('une opération rejouée (même op_uuid) rend la fiche stockée sans rien écrire ni journaliser', async () => {
    const v1 = await ecrire_fiche(T, { id: 'f1', op_uuid: 'op-1', client_nom: 'Awa' }, 'awa');
    const rejouee = await ecrire_fiche(T, { id: 'f1', op_uuid: 'op-1', client_nom: 'Autre' }, 'awa');
    expect(rejouee).toEqual(v1);
    expect(await lire_par_cle(T, 'f1')).toEqual(v1);
    expect(await entrees_brutes()).toHaveLength(1);
  });

  it('un exemple réenregistré par le formulaire garde son id mais devient une vraie fiche', async () => {
    await mettre_tels_quels(T, { id: 'ex-module1-1', op_uuid: 'op-ex-module1-1', version_enregistrement: 1, est_exemple: true, est_formation: false });
    const fiche = await ecrire_fiche(T, { id: 'ex-module1-1', client_nom: 'Cliente', est_exemple: false }, 'awa');
    expect(fiche).toMatchObject({ id: 'ex-module1-1', est_exemple: false, version_enregistrement: 2 });
    // sans indication, l'indicateur stocké est gardé
    expect(await ecrire_fiche(T, { id: 'ex-module1-1', client_nom: 'C2' }, 'awa')).toMatchObject({ est_exemple: false });
  });

  it('réécrire une fiche supprimée la recrée en version 1 et retire sa pierre tombale, sauf en formation', async () => {
    await mettre_tels_quels('meta', { cle: CLE_TOMBSTONES, valeur: [tombale('a'), tombale('b'), tombale('b', 'stock_perruques_produits')] });
    expect(await ecrire_fiche(T, { id: 'b' }, 'awa')).toMatchObject({ version_enregistrement: 1 });
    expect(await lire_tombstones()).toEqual([tombale('a'), tombale('b', 'stock_perruques_produits')]);
    await ecrire_fiche(T, { id: 'a' }, 'awa', true);
    expect(await lire_tombstones()).toEqual([tombale('a'), tombale('b', 'stock_perruques_produits')]);
  });

  it('en formation : fiche marquée, aucune entrée de journal ; sa suppression est journalisée', async () => {
    const fiche = await ecrire_fiche(T, { client_nom: 'Essai' }, 'eleve', true);
    expect(fiche.est_formation).toBe(true);
    expect(await entrees_brutes()).toHaveLength(0);
    await supprimer_fiches(T, [fiche.id], 'eleve');
    expect(await journal_court()).toEqual([['eleve', 'SUPPRESSION_GROUPEE', T, 'nb=1']]);
    expect(await lire_tombstones()).toHaveLength(1);
  });

  it('des écritures simultanées de la même fiche donnent des versions successives sans trou', async () => {
    await Promise.all(Array.from({ length: 10 }, (_, i) => ecrire_fiche(T, { id: 'f', n: i }, 'awa')));
    expect(await lire_par_cle(T, 'f')).toMatchObject({ version_enregistrement: 10 });
    expect((await journal_court()).map((e) => e[3])).toEqual(Array.from({ length: 10 }, (_, i) => `version=${i + 1}`));
    expect(await verifier_journal()).toEqual({ intact: true, total: 10 });
  });

  it('une modification partie d’une version dépassée ou d’une fiche supprimée est refusée sans rien écrire', async () => {
    await ecrire_fiche(T, { id: 'f', acompte: 10000, tel: '01' }, 'awa'); // v1
    await ecrire_fiche(T, { id: 'f', acompte: 25000 }, 'awa', false, 1); // v2, partie de v1 : passe
    await ecrire_fiche(T, { id: 'g', n: 1 }, 'awa');
    await supprimer_fiches(T, ['g'], 'awa');
    const journal = await journal_court();
    const cas = [
      { id: 'f', attendue: 1, stockee: 2 },
      { id: 'f', attendue: 3, stockee: 2 },
      { id: 'g', attendue: 1, stockee: null },
    ];
    for (const c of cas) {
      const r = ecrire_fiche(T, { id: c.id, tel: '02' }, 'awa', false, c.attendue);
      await expect(r).rejects.toBeInstanceOf(ErreurVersion);
      await expect(r).rejects.toMatchObject({ attendue: c.attendue, stockee: c.stockee });
    }
    expect(await lire_par_cle(T, 'f')).toMatchObject({ version_enregistrement: 2, acompte: 25000, tel: '01' });
    expect(await lire_par_cle(T, 'g')).toBeUndefined();
    expect((await lire_tombstones()).map((t) => t.id)).toEqual(['g']);
    expect(await journal_court()).toEqual(journal);
  });

  // L'horloge avance entre l'appel et l'ouverture de la transaction : un ajout isolé, lancé avant
  // mais servi après, ne doit pas laisser l'écriture s'accrocher à une tête plus récente qu'elle.
  it.each([
    ['ecrire_fiche', () => ecrire_fiche(T, { id: 'f' }, 'awa')],
    ['supprimer_fiches', () => supprimer_fiches(T, ['f'], 'awa')],
  ])('%s entrelacé avec un ajout isolé laisse une chaîne intacte', async (_nom, operation) => {
    regler_horloge('2026-03-01T10:00:00.000Z');
    await ouvrir_base();
    const isole = journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', 'Salon');
    const ecriture = operation();
    vi.setSystemTime(new Date('2026-03-01T10:00:00.005Z'));
    await Promise.all([isole, ecriture]);
    expect(await verifier_journal()).toEqual({ intact: true, total: 2 });
  });

  // Une opération demandée pendant qu'une autre transaction travaille encore attend son tour : son
  // entrée doit prendre l'heure de son passage, pas celle de la demande, sinon la tête écrite entre-temps
  // (plus récente) la ferait ranger avant son prédécesseur.
  it.each([
    ['ecrire_fiche', () => ecrire_fiche(T, { id: 'f' }, 'awa')],
    ['supprimer_fiches', () => supprimer_fiches(T, ['f'], 'awa')],
    ['journaliser', () => journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', 'Salon')],
  ])('%s demandé pendant une écriture en cours se range après elle', async (_nom, operation) => {
    regler_horloge('2026-03-01T10:00:00.000Z');
    await ouvrir_base();
    const en_cours = ecrire_en_bloc([T], async (tx) => {
      await tx.objectStore(T).get('x');
      vi.setSystemTime(new Date('2026-03-01T10:00:00.005Z'));
      await journaliser_dans(tx, 'proprietaire', 'GENERATION_EXEMPLES', 'tous_modules', 'nb=0');
    });
    const demandee = operation();
    await Promise.all([en_cours, demandee]);
    expect((await journal_court()).map((e) => e[1])).toEqual(['GENERATION_EXEMPLES', expect.any(String)]);
    expect(await verifier_journal()).toEqual({ intact: true, total: 2 });
  });
});

describe('tout ou rien', () => {
  it('un ajout au journal qui échoue n’écrit ni la fiche ni le changement de pierres tombales', async () => {
    await mettre_tels_quels('meta', { cle: CLE_TOMBSTONES, valeur: [tombale('f')] });
    const premiere = await ecrire_fiche(T, { id: 'autre' }, 'awa');
    const [entree] = await entrees_brutes();
    // Un identifiant d'entrée déjà pris : l'ajout est refusé par la base.
    vi.spyOn(globalThis.crypto, 'randomUUID').mockReturnValue(entree.id as `${string}-${string}-${string}-${string}-${string}`);
    const echec = ecrire_fiche(T, { id: 'f', op_uuid: 'op', client_nom: 'Perdue ?' }, 'awa');
    await expect(echec).rejects.toBeInstanceOf(ErreurBase);
    await expect(echec).rejects.toMatchObject({ code: 'ecriture' });
    expect(await lire_par_cle(T, 'f')).toBeUndefined();
    expect(await lire_tombstones()).toEqual([tombale('f')]);
    await expect(supprimer_fiches(T, ['autre'], 'awa')).rejects.toMatchObject({ code: 'ecriture' });
    expect(await lire_par_cle(T, 'autre')).toEqual(premiere);
    expect(await lire_tombstones()).toEqual([tombale('f')]);
    expect(await entrees_brutes()).toHaveLength(1);
  });

  it('un calcul SHA-256 qui échoue annule l’écriture', async () => {
    // Le texte haché d'une entrée du journal (six champs joints par « | ») ne se laisse pas encoder.
    const encoder = TextEncoder.prototype.encode;
    vi.spyOn(TextEncoder.prototype, 'encode').mockImplementation(function (this: TextEncoder, texte?: string) {
      if (typeof texte === 'string' && texte.split('|').length === 6) throw new Error('panne');
      return encoder.call(this, texte);
    });
    await expect(ecrire_fiche(T, { id: 'f' }, 'awa')).rejects.toMatchObject({ code: 'ecriture', message: expect.stringContaining('panne') });
    expect(await lire_table(T)).toEqual([]);
    expect(await entrees_brutes()).toEqual([]);
  });

  it.each([
    ['ecrire_fiche', () => ecrire_fiche('inconnue', { id: 'x' }, 'awa')],
    ['ecrire_fiche sur le journal', () => ecrire_fiche('journal', { id: 'x' }, 'awa')],
    ['ecrire_fiche sur meta', () => ecrire_fiche('meta', { id: 'x' }, 'awa')],
    ['supprimer_fiches', () => supprimer_fiches('inconnue', ['x'], 'awa')],
    ['supprimer_fiches sur le journal', () => supprimer_fiches('journal', ['x'], 'awa')],
    ['mettre_tels_quels', () => mettre_tels_quels('inconnue', { id: 'x' })],
    ['lire_table', () => lire_table('inconnue')],
    ['vider_table', () => vider_table('')],
  ])('une table inconnue fait échouer %s sans rien écrire', async (_nom, operation) => {
    await expect(operation()).rejects.toMatchObject({ name: 'ErreurBase', code: 'table_inconnue', message: expect.stringMatching(/^Table inconnue/) });
    expect(await entrees_brutes()).toEqual([]);
    expect(await lire_tombstones()).toEqual([]);
  });

  it('ecrire_en_bloc annule tout, entrée de journal comprise, quand le travail de l’appelant échoue', async () => {
    const refus = new Error('Un compte Propriétaire existe déjà sur cet appareil.');
    const echec = ecrire_en_bloc(['comptes', 'parametres'], async (tx) => {
      await tx.objectStore('comptes').put({ id: 'c1', identifiant: 'awa' });
      await tx.objectStore('parametres').put({ cle: 'structure', valeur: {} });
      await journaliser_dans(tx, 'awa', 'INITIALISATION', 'appareil_maitre', 'Salon');
      throw refus;
    });
    await expect(echec).rejects.toMatchObject({ code: 'ecriture', cause: refus });
    expect([await lire_table('comptes'), await lire_table('parametres'), await entrees_brutes()]).toEqual([[], [], []]);
    // réussi, le même travail garde tout ensemble
    await ecrire_en_bloc(['comptes'], async (tx) => {
      await tx.objectStore('comptes').put({ id: 'c1', identifiant: 'awa' });
      await journaliser_dans(tx, 'awa', 'INITIALISATION', 'appareil_maitre', 'Salon');
    });
    expect([(await lire_table('comptes')).length, (await entrees_brutes()).length]).toEqual([1, 1]);
  });

  it('le journal ne se modifie pas par l’accès direct', async () => {
    const entree = await (await import('../../src/donnees/journal')).journaliser('awa', 'MAJ_PARAMETRES', 'structure', 's');
    for (const operation of [
      () => mettre_tels_quels('journal', { ...entree, details: 'faux' }),
      () => supprimer_par_cles('journal', [entree.id]),
      () => vider_table('journal'),
    ]) {
      await expect(operation()).rejects.toMatchObject({ code: 'table_protegee' });
    }
    expect(await verifier_journal()).toEqual({ intact: true, total: 1 });
    expect(await lire_table('journal')).toEqual([entree]);
  });

  it('mettre_tels_quels range tout ou rien', async () => {
    await expect(mettre_tels_quels(T, [{ id: 'a' }, { sans_id: true }])).rejects.toMatchObject({ code: 'ecriture' });
    expect(await lire_table(T)).toEqual([]);
    expect(await mettre_tels_quels(T, [{ id: 'a' }, { id: 'b' }])).toBe(2);
    expect(await supprimer_par_cles(T, ['a'])).toBe(1);
    expect(await lire_table(T)).toEqual([{ id: 'b' }]);
    expect(await lire_tombstones()).toEqual([]); // accès direct : pas de pierre tombale
  });
});

describe('supprimer_fiches', () => {
  it('une liste vide rend 0 sans rien toucher', async () => {
    expect(await supprimer_fiches(T, [], 'awa')).toBe(0);
    expect(await entrees_brutes()).toEqual([]);
    expect(await lire_par_cle('meta', CLE_TOMBSTONES)).toBeUndefined();
  });

  it('supprime, compte aussi les identifiants inconnus, et laisse une pierre tombale par identifiant', async () => {
    regler_horloge('2026-03-01T12:00:00.000Z');
    await ecrire_fiche(T, { id: 'a' }, 'awa');
    await ecrire_fiche(T, { id: 'b' }, 'awa');
    expect(await supprimer_fiches(T, ['a', 'inconnu'], 'binta')).toBe(2);
    expect((await lire_table(T)).map((f) => f.id)).toEqual(['b']);
    expect(await lire_tombstones()).toEqual([
      tombale('a', T, '2026-03-01T12:00:00.000Z', 'binta'),
      tombale('inconnu', T, '2026-03-01T12:00:00.000Z', 'binta'),
    ]);
    expect((await journal_court()).at(-1)).toEqual(['binta', 'SUPPRESSION_GROUPEE', T, 'nb=2']);
  });

  it('une double suppression garde une seule pierre tombale, à la place de la première, avec le dernier instant et auteur', async () => {
    regler_horloge('2026-03-01T12:00:00.000Z');
    await supprimer_fiches(T, ['a'], 'awa');
    await supprimer_fiches(T, ['b'], 'awa');
    regler_horloge('2026-03-02T12:00:00.000Z');
    await supprimer_fiches(T, ['a'], 'binta');
    expect(await lire_tombstones()).toEqual([
      tombale('a', T, '2026-03-02T12:00:00.000Z', 'binta'),
      tombale('b', T, '2026-03-01T12:00:00.000Z', 'awa'),
    ]);
  });

  it('au-delà de 2000 pierres tombales, la plus ancienne est oubliée', async () => {
    const pleines = Array.from({ length: 2000 }, (_, i) => tombale(`t${i}`));
    await mettre_tels_quels('meta', { cle: CLE_TOMBSTONES, valeur: pleines });
    await supprimer_fiches(T, ['nouvelle'], 'awa');
    const liste = await lire_tombstones();
    expect(liste).toHaveLength(2000);
    expect(liste[0].id).toBe('t1');
    expect(liste[1999].id).toBe('nouvelle');
  });
});

describe('pierres tombales reçues', () => {
  it.each([
    ['absente', undefined],
    ['qui n’est pas une liste', { table: T }],
  ])('lire_tombstones rend une liste vide quand l’entrée est %s', async (_cas, valeur) => {
    if (valeur !== undefined) await mettre_tels_quels('meta', { cle: CLE_TOMBSTONES, valeur });
    expect(await lire_tombstones()).toEqual([]);
  });

  it('fusionner_tombstones remplace en place, ajoute à la fin, garde les tables inconnues, écarte les non-objets', async () => {
    await mettre_tels_quels('meta', { cle: CLE_TOMBSTONES, valeur: [tombale('a'), tombale('b')] });
    const a2 = tombale('a', T, '2026-05-01T00:00:00.000Z', 'paquet');
    const ailleurs = tombale('z', 'table_d_ailleurs');
    const liste = await fusionner_tombstones([a2, null, 'x', ailleurs]);
    expect(liste).toEqual([a2, tombale('b'), ailleurs]);
    expect(await lire_tombstones()).toEqual(liste);
  });

  it('fusionner_tombstones plafonne à 2000 en gardant les plus récentes', async () => {
    const liste = await fusionner_tombstones(Array.from({ length: 2003 }, (_, i) => tombale(`t${i}`)));
    expect([liste.length, liste[0].id, liste[1999].id]).toEqual([2000, 't3', 't2002']);
  });

  it('appliquer_tombstones supprime les fiches locales nommées, quelle que soit leur version, et journalise le compte', async () => {
    await ecrire_fiche(T, { id: 'a' }, 'awa');
    await ecrire_fiche(T, { id: 'a' }, 'awa'); // version 2, plus récente que le paquet
    await ecrire_fiche('stock_perruques_produits', { id: 's' }, 'awa');
    await ecrire_fiche(T, { id: 'garde' }, 'awa');
    const recues = [
      tombale('a'),
      tombale('s', 'stock_perruques_produits'),
      tombale('absente'),
      tombale('garde', 'table_d_ailleurs'),
      tombale('', T),
      tombale('a', T, '2026-02-01T00:00:00.000Z'), // reçue deux fois : comptée une fois
    ];
    expect(await appliquer_tombstones(recues, 'proprietaire')).toBe(2);
    expect((await lire_table(T)).map((f) => f.id)).toEqual(['garde']);
    expect(await lire_table('stock_perruques_produits')).toEqual([]);
    expect(await lire_tombstones()).toEqual([recues[5], ...recues.slice(1, 5)]);
    expect((await journal_court()).at(-1)).toEqual(['proprietaire', 'SYNC_TOMBSTONES', 'sync_locale', 'nb=2']);
    expect(await verifier_journal()).toMatchObject({ intact: true });
  });

  it('appliquer_tombstones sans fiche locale touchée fusionne la liste sans journaliser ; liste vide : 0', async () => {
    expect(await appliquer_tombstones([], 'proprietaire')).toBe(0);
    expect(await appliquer_tombstones([tombale('absente')], 'proprietaire')).toBe(0);
    expect(await lire_tombstones()).toEqual([tombale('absente')]);
    expect(await entrees_brutes()).toEqual([]);
  });

  it('une fiche reçue telle quelle dont l’id a une pierre tombale locale est rangée, la pierre tombale reste', async () => {
    await supprimer_fiches(T, ['r'], 'awa');
    await mettre_tels_quels(T, [{ id: 'r', version_enregistrement: 4 }]);
    expect(await lire_par_cle(T, 'r')).toEqual({ id: 'r', version_enregistrement: 4 });
    expect((await lire_tombstones()).map((t) => t.id)).toEqual(['r']);
  });
});
