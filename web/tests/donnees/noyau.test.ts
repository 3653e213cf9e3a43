import { describe, expect, it } from 'vitest';
import * as base from '../../src/donnees/base';
import { CATALOGUE, module_par_id } from '../../src/donnees/catalogue';
import type { Fiche } from '../../src/donnees/types-catalogue';
import {
  brancher_collaborateur,
  compter_fiches_hors_formation,
  creer_fiche_rapide,
  ecrire,
  ecrire_en_bloc,
  enregistrer_fiche,
  fiches_en_memoire,
  abonner,
  appliquer_tombstones,
  compteur_ecritures,
  type ChangementTable,
  lire_fiches,
  lire_references,
  mettre_tels_quels,
  poser_tables_collaborateur,
  supprimer,
  vider_table,
  type ContexteFiches,
} from '../../src/donnees/noyau';
import { mutation_upsert, type Mutation, type ReponseMutation } from '../../src/donnees/mutations';
import { base_neuve_a_chaque_essai, entrees_brutes } from './base-essais';

base_neuve_a_chaque_essai();

const T = 'clientes_rendez_vous';
const module1 = module_par_id('module1')!;
const PROPRIO: ContexteFiches = { identifiant: 'proprio', formation: false, role: 'proprietaire' };
const ids = (fs: readonly Fiche[] | null) => (fs ?? []).map((f) => f.id);

/** Client collaborateur factice : note les mutations reçues et répond selon une liste. */
function collaborateur(reponses: ReponseMutation[]) {
  const recues: Mutation[] = [];
  brancher_collaborateur({
    envoyer: async (m) => {
      recues.push(m);
      return reponses.shift() ?? { statut: 'ok' };
    },
  });
  return recues;
}

/** Valeurs valides d'un rendez-vous (tous les champs obligatoires remplis). */
function rendez_vous(extra: Fiche = {}): Fiche {
  return {
    numero_rdv: 'RDV-2026-0001',
    client_nom: 'Grâce Okemba',
    telephone_client: '+242 06 612 34 56',
    date_rdv: '24/11/2026',
    heure_rdv: '10:00',
    categorie_prestation: module1.champs.find((c) => c.cle === 'categorie_prestation')?.options?.[0] ?? '',
    designation: 'Défrisage',
    coiffeuse_assignee: 'Mireille',
    montant_attendu: 25000,
    montant_verse: 10000,
    statut: 'Confirmé',
    ...extra,
  };
}

describe('mutation envoyée par un collaborateur : format lu par le serveur', () => {
  it('upsert : record complet, op_uuid au niveau de la mutation et de la fiche, base_version seulement en modification', () => {
    const maintenant = new Date('2026-11-20T10:00:00.000Z');
    const neuve = mutation_upsert(T, { client_nom: 'Awa' }, undefined, maintenant);
    expect(neuve).not.toHaveProperty('base_version');
    expect(neuve).toMatchObject({ type: 'upsert', table: T, cree_le: '2026-11-20T10:00:00.000Z' });
    expect(neuve.op_uuid).toMatch(/^[0-9a-f-]{36}$/);
    expect(neuve.record).toMatchObject({ op_uuid: neuve.op_uuid, version_enregistrement: 1, est_formation: false });
    expect(neuve.record.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(neuve.record.id).not.toBe(neuve.op_uuid);
    expect(neuve.record.cree_le).toBe('2026-11-20T10:00:00.000Z');
    const modifiee = mutation_upsert(T, { id: 'f1', cree_le: '2026-01-01T00:00:00.000Z' }, 3, maintenant);
    expect(modifiee).toMatchObject({ base_version: 3, record: { id: 'f1', version_enregistrement: 4, cree_le: '2026-01-01T00:00:00.000Z' } });
    expect(modifiee.record.modifie_le).toBe('2026-11-20T10:00:00.000Z');
    // Ce que le serveur ne lit pas ne doit pas remplacer ce qu'il lit.
    expect(JSON.parse(JSON.stringify(modifiee))).not.toHaveProperty('fiche');
    expect(JSON.parse(JSON.stringify(modifiee))).not.toHaveProperty('versionBase');
  });

  it.each<[string, ReponseMutation, { succes: boolean; conflit?: boolean; message?: string }]>([
    ['ok sans message', { statut: 'ok' }, { succes: true, message: undefined }],
    ['hors ligne', { statut: 'horsligne' }, { succes: true, message: 'Hors ligne : fiche enregistrée en brouillon et mise en attente de synchronisation.' }],
    ['conflit', { statut: 'conflit' }, { succes: false, conflit: true, message: 'Conflit détecté : choisissez la version dans la fenêtre de résolution.' }],
    ['conflit avec message', { statut: 'conflit', message: 'Version 3 attendue.' }, { succes: false, conflit: true, message: 'Version 3 attendue.' }],
    ['refus', { statut: 'refus' }, { succes: false, message: "Enregistrement refusé par l'appareil maître." }],
    ['refus motivé', { statut: 'refus', message: 'Rôle insuffisant.' }, { succes: false, message: 'Rôle insuffisant.' }],
  ])('réponse %s', async (_nom, reponse, attendu) => {
    const recues = collaborateur([reponse]);
    const r = await ecrire(T, { id: 'f1', client_nom: 'Awa' }, 2, { identifiant: 'u', formation: false, role: 'proprietaire' });
    expect(r).toMatchObject(attendu);
    expect(recues).toHaveLength(1);
    expect(recues[0]).toMatchObject({ type: 'upsert', table: T, base_version: 2, record: { id: 'f1', version_enregistrement: 3 } });
    expect(await base.lire_table(T)).toEqual([]);
  });

  it('la fiche rendue par l’appareil maître remplace la fiche construite, et la liste la montre aussitôt', async () => {
    collaborateur([{ statut: 'ok', fiche: { id: 'f1', version_enregistrement: 9, modifie_le: '2026-01-01T00:00:00.000Z' } }]);
    poser_tables_collaborateur({ [T]: [{ id: 'f0', modifie_le: '2025-01-01T00:00:00.000Z' }] });
    const r = await ecrire(T, { id: 'f1' }, 1, { identifiant: 'u', formation: false, role: 'proprietaire' });
    expect(r.fiche?.version_enregistrement).toBe(9);
    expect(ids(await lire_fiches(T, false))).toEqual(['f1', 'f0']);
  });

  it('suppression : une mutation « delete » par id, arrêt au premier refus ; les ids acceptés quittent la liste', async () => {
    const recues = collaborateur([{ statut: 'ok' }, { statut: 'horsligne' }, { statut: 'refus' }, { statut: 'ok' }]);
    poser_tables_collaborateur({ [T]: ['a', 'b', 'c', 'd'].map((id) => ({ id })) });
    const r = await supprimer(T, ['a', 'b', 'c', 'd'], { identifiant: 'u', formation: false, role: 'proprietaire' });
    expect(r).toEqual({ succes: false, message: "Suppression refusée par l'appareil maître." });
    expect(recues.map((m) => (m.type === 'delete' ? m.id : ''))).toEqual(['a', 'b', 'c']);
    expect(recues.every((m) => m.type === 'delete' && m.op_uuid.length === 36 && !('base_version' in m))).toBe(true);
    expect(ids(await lire_fiches(T, false)).sort()).toEqual(['c', 'd']);
  });
});

describe('lecture des fiches par mode', () => {
  const fiches: Fiche[] = [
    { id: 'a', modifie_le: '2026-01-02T00:00:00.000Z', est_formation: false },
    { id: 'b', modifie_le: '2026-03-01T00:00:00.000Z', est_formation: true },
    { id: 'c', modifie_le: '2026-02-01T00:00:00.000Z' },
    { id: 'd', modifie_le: '2026-04-01T00:00:00.000Z', est_formation: 'true' as unknown as boolean },
  ];

  it.each<[string, boolean, string[]]>([
    // Marque lue comme booléen ; la plus récemment modifiée d'abord.
    ['hors formation', false, ['c', 'a']],
    ['en formation', true, ['d', 'b']],
  ])('base locale, %s', async (_, formation, attendus) => {
    await base.mettre_tels_quels(T, fiches);
    expect(ids(await lire_fiches(T, formation))).toEqual(attendus);
  });

  // L'instantané ne garde que les lignes dont la marque n'est pas le booléen vrai.
  it('collaborateur hors formation : l’instantané, jamais la base du navigateur', async () => {
    await base.mettre_tels_quels(T, [{ id: 'locale', modifie_le: '2027-01-01T00:00:00.000Z' }]);
    collaborateur([]);
    // Pas encore d'instantané : rien plutôt que des données locales étrangères.
    expect(await lire_fiches(T, false)).toEqual([]);
    poser_tables_collaborateur({ [T]: fiches });
    expect(ids(await lire_fiches(T, false))).toEqual(['d', 'c', 'a']);
    expect(await compter_fiches_hors_formation()).toMatchObject({ module1: 3, module2: 0 });
  });

  it('collaborateur en formation : la base du navigateur, et l’écriture y reste', async () => {
    await base.mettre_tels_quels(T, fiches);
    const recues = collaborateur([]);
    poser_tables_collaborateur({ [T]: [{ id: 'instantane', est_formation: true }] });
    expect(ids(await lire_fiches(T, true))).toEqual(['d', 'b']);
    const r = await ecrire(T, { client_nom: 'Essai' }, undefined, { identifiant: 'fatou', formation: true, role: 'proprietaire' });
    expect(r.fiche?.est_formation).toBe(true);
    expect(recues).toHaveLength(0);
    expect(await lire_fiches(T, true)).toHaveLength(3);
  });

  it('tables de référence : table inconnue → liste vide', async () => {
    await base.mettre_tels_quels(T, fiches);
    const refs = await lire_references([T, 'table_inconnue'], false);
    expect(ids(refs[T])).toEqual(['c', 'a']);
    expect(refs['table_inconnue']).toEqual([]);
  });

  it('compteurs : formation exclue (booléen vrai seulement), exemples comptés, avant et après le chargement', async () => {
    const [m1, m2] = CATALOGUE;
    await base.mettre_tels_quels(m1.table, [{ id: 'a' }, { id: 'b', est_formation: true }, { id: 'c', est_formation: false }, { id: 'd', est_exemple: true }]);
    await base.mettre_tels_quels(m2.table, [{ id: 'e', est_formation: true }]);
    await lire_fiches(m1.table, false);
    await lire_fiches(m2.table, false);
    const compteurs = await compter_fiches_hors_formation();
    expect(compteurs[m1.id]).toBe(3);
    expect(compteurs[m2.id]).toBe(0);
    for (const m of CATALOGUE.slice(2)) expect(compteurs[m.id]).toBe(0);
  });
});

describe('la mémoire suit chaque écriture', () => {
  it('écriture, modification, suppression, chemins en bloc : la liste en mémoire est celle de la base', async () => {
    await base.mettre_tels_quels(T, [{ id: 'ancienne', modifie_le: '2020-01-01T00:00:00.000Z' }]);
    expect(fiches_en_memoire(T, false)).toBeNull();
    await lire_fiches(T, false);
    const changements: string[] = [];
    const desabonner = abonner((t) => changements.push(t));
    // Ce que le partage publie : les ids posés ou retirés quand le noyau les connaît, rien sinon.
    const details: Array<ChangementTable | undefined> = [];
    const sansDetails = abonner((_, c) => details.push(c));
    // Chaque écriture de la base fait avancer le compteur des écritures (les réglages publiés ne sont
    // relus qu'alors) ; combien il avance par écriture ne regarde que le noyau.
    const avances: boolean[] = [];
    const compter = async (ecriture: () => Promise<unknown>) => {
      const avant = compteur_ecritures();
      await ecriture();
      avances.push(compteur_ecritures() > avant);
    };

    let cree: Awaited<ReturnType<typeof ecrire>> | undefined;
    await compter(async () => (cree = await ecrire(T, { client_nom: 'Awa' }, undefined, PROPRIO)));
    const id = String(cree?.fiche?.id);
    expect(ids(fiches_en_memoire(T, false))).toEqual([id, 'ancienne']);
    let modif: Awaited<ReturnType<typeof ecrire>> | undefined;
    await compter(async () => (modif = await ecrire(T, { id, client_nom: 'Awa K.' }, 1, PROPRIO)));
    expect(modif?.fiche).toMatchObject({ id, version_enregistrement: 2 });
    expect(fiches_en_memoire(T, false)?.[0]).toBe(modif?.fiche);

    await compter(() => supprimer(T, ['ancienne'], PROPRIO));
    await compter(() => mettre_tels_quels(T, [{ id: 'importee', modifie_le: '2030-01-01T00:00:00.000Z' }]));
    await compter(() => appliquer_tombstones([{ table: T, id, deleted_at: '2026-01-01T00:00:00.000Z', deleted_by: 'x' }], 'sync'));
    expect(ids(fiches_en_memoire(T, false))).toEqual(['importee']);
    expect(changements.length).toBeGreaterThanOrEqual(5);
    expect(new Set(changements)).toEqual(new Set([T]));

    // Transaction libre : la table est relue après validation.
    await compter(() =>
      ecrire_en_bloc([T], async (tx) => {
        await tx.objectStore(T).put({ id: 'bloc', modifie_le: '2031-01-01T00:00:00.000Z' });
      }),
    );
    await new Promise<void>((ok) => {
      const fin = abonner(() => {
        fin();
        ok();
      });
    });
    expect(ids(fiches_en_memoire(T, false))).toEqual(['bloc', 'importee']);
    await compter(() => vider_table(T));
    expect(fiches_en_memoire(T, false)).toEqual([]);
    expect(details).toEqual([
      { posees: [id] },
      { posees: [id] },
      { retirees: ['ancienne'] },
      { posees: ['importee'] },
      { retirees: [id] },
      undefined, // table relue après une transaction libre
      undefined, // table vidée
    ]);
    expect(avances).toEqual([true, true, true, true, true, true, true]);
    sansDetails();
    desabonner();
    expect(ids(await base.lire_table(T))).toEqual([]);
  });

  it('une écriture faite pendant le chargement par lots n’est pas écrasée par un lot lu avant elle', async () => {
    // Trois lots de 250 : l'écriture se glisse entre deux lectures.
    const lignes = Array.from({ length: 600 }, (_, i) => ({ id: `f${String(i).padStart(5, '0')}`, version_enregistrement: 1 }));
    await base.mettre_tels_quels(T, lignes);
    const lecture = lire_fiches(T, false);
    // Écriture lancée aussitôt, sur une fiche du dernier lot.
    const r = await ecrire(T, { id: 'f00599', client_nom: 'Nouvelle' }, 1, PROPRIO);
    await lecture;
    const liste = await lire_fiches(T, false);
    expect(liste).toHaveLength(600);
    expect(liste.find((f) => f.id === 'f00599')).toBe(r.fiche);
  }, 30_000); // base factice : lente sur une machine chargée
});

describe('enregistrement par le formulaire', () => {
  it('recalcule puis valide : obligatoire, date, montant négatif ; rien n’est écrit', async () => {
    const r = await enregistrer_fiche(module1, rendez_vous({ client_nom: ' ', date_rdv: '31/02/2026', montant_attendu: -5 }), PROPRIO);
    expect(r.succes).toBe(false);
    expect(r.erreurs).toEqual({
      client_nom: 'Le champ « Nom complet de la cliente » est obligatoire.',
      date_rdv: "La date 31/02/2026 n'existe pas dans le calendrier.",
      montant_attendu: 'Le champ « Tarif convenu (FCFA) » ne peut pas être négatif.',
    });
    expect(await base.lire_table(T)).toEqual([]);
  });

  it('écrit la fiche recalculée, non exemple, et garde l’id d’un exemple modifié', async () => {
    // L'exemple existe (version 1, comme l'écrit le chargeur d'exemples) : le formulaire l'a ouvert.
    await base.mettre_tels_quels(T, { ...rendez_vous({ id: 'ex-module1-1', est_exemple: true }), version_enregistrement: 1 });
    const r = await enregistrer_fiche(module1, rendez_vous({ id: 'ex-module1-1', reste_a_payer: 999999, est_exemple: true }), PROPRIO, 1);
    expect(r.succes).toBe(true);
    expect(r.fiche).toMatchObject({ id: 'ex-module1-1', est_exemple: false, reste_a_payer: 15000 });
    expect((await base.lire_par_cle(T, 'ex-module1-1')) as Fiche).toMatchObject({ reste_a_payer: 15000 });
  });

  it('création rapide : la première erreur sur tous les champs du module visé arrête', async () => {
    const r = await creer_fiche_rapide(module1, { client_nom: 'Awa' }, PROPRIO);
    expect(r).toMatchObject({ succes: false });
    expect(r.message).toMatch(/^Le champ « .+ » est obligatoire\.$/);
    expect(await base.lire_table(T)).toEqual([]);
  });
});

describe('écriture locale', () => {
  it('supprime et laisse une pierre tombale ; annonce le nombre demandé', async () => {
    const a = await ecrire(T, { client_nom: 'A' }, undefined, PROPRIO);
    const b = await ecrire(T, { client_nom: 'B' }, undefined, PROPRIO);
    const liste = [String(a.fiche?.id), String(b.fiche?.id)];
    const r = await supprimer(T, liste, PROPRIO);
    expect(r).toEqual({ succes: true, message: '2 élément(s) supprimé(s) définitivement.' });
    expect(await base.lire_table(T)).toEqual([]);
    expect((await base.lire_tombstones()).map((t) => t.id).sort()).toEqual([...liste].sort());
  });

  it('une table inconnue échoue avec un message, sans exception ; rien d’écrit, rien de journalisé', async () => {
    const ecrituresAvant = compteur_ecritures();
    const r = await ecrire('table_inconnue', { x: 1 }, undefined, PROPRIO);
    expect(r).toEqual({ succes: false, message: 'Table inconnue : « table_inconnue ».' });
    expect(await entrees_brutes()).toEqual([]);
    expect(compteur_ecritures()).toBe(ecrituresAvant);
    for (const m of CATALOGUE) expect(await base.lire_table(m.table), m.table).toEqual([]);
  });
});

describe('enregistrement parti d’une version dépassée (appareil maître)', () => {
  it('mes champs reposés sur la fiche stockée : ceux changés ailleurs restent ; sur les mêmes champs, le conflit va au dialogue', async () => {
    const creee = await enregistrer_fiche(module1, rendez_vous(), PROPRIO);
    const origine = creee.fiche!;
    // Une coiffeuse (tirage Wi-Fi) pose l'heure et une note pendant que la propriétaire saisit.
    await base.ecrire_fiche(T, { ...origine, op_uuid: 'op-wifi', heure_rdv: '11:30', observations: 'Allergie henné' }, 'grace', false, 1);
    const saisie = { ...rendez_vous({ montant_verse: 25000, statut: 'Terminé' }), id: origine.id };
    const r = await enregistrer_fiche(module1, saisie, PROPRIO, 1, origine);
    expect(r.succes).toBe(true);
    expect(r.message).toMatch(/^Fiche modifiée ailleurs pendant votre saisie : vos changements ont été appliqués/);
    expect(await base.lire_par_cle(T, String(origine.id))).toMatchObject({
      version_enregistrement: 3, heure_rdv: '11:30', observations: 'Allergie henné', montant_verse: 25000, reste_a_payer: 0, statut: 'Terminé',
    });

    // Même champ changé des deux côtés : rien n'est écrit, le dialogue reçoit les trois versions.
    const v3 = (await base.lire_par_cle(T, String(origine.id))) as Fiche;
    await base.ecrire_fiche(T, { ...v3, op_uuid: 'op-wifi-2', montant_verse: 20000 }, 'grace', false, 3);
    const conflit = await enregistrer_fiche(module1, { ...rendez_vous({ montant_verse: 5000 }), id: origine.id }, PROPRIO, 3, v3);
    expect(conflit).toMatchObject({ succes: false, conflit: true });
    expect(conflit.conflitSaisie).toMatchObject({ table: T, id: origine.id, local: { montant_verse: 5000 }, distant: { montant_verse: 20000, version_enregistrement: 4 }, base: { montant_verse: 25000 } });
    expect(await base.lire_par_cle(T, String(origine.id))).toMatchObject({ version_enregistrement: 4, montant_verse: 20000 });
  });

  it('sans fiche d’origine, le refus d’avant reste (message de version dépassée)', async () => {
    const creee = await enregistrer_fiche(module1, rendez_vous(), PROPRIO);
    await base.ecrire_fiche(T, { ...creee.fiche!, op_uuid: 'op-x', heure_rdv: '12:00' }, 'grace', false, 1);
    const r = await enregistrer_fiche(module1, { ...rendez_vous(), id: creee.fiche!.id }, PROPRIO, 1);
    expect(r.succes).toBe(false);
    expect(r.message).toMatch(/^Enregistrement refusé : cette fiche a été modifiée ailleurs/);
  });
});
