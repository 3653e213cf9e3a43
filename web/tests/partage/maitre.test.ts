import { describe, expect, it } from 'vitest';
import type { Fiche } from '../../src/donnees/types-catalogue';
import type { ChangementTable } from '../../src/donnees/noyau';
import { FICHES_MAX_PAR_PUBLICATION, MESSAGES_PARTAGE, PartageMaitre, type SessionAppareil, type SourcesMaitre } from '../../src/partage/maitre';

type Appel = { commande: string; args: Record<string, unknown> };

/** Appareil maître d'essai : tables en mémoire, hôte qui note chaque commande. */
function maitre(
  options: {
    hote?: boolean;
    reponses?: Record<string, (args: Record<string, unknown>) => unknown>;
    tablesModules?: string[];
    /** L'hôte qui fait les tables depuis sa copie : ce qu'il répond. */
    copie?: (tables: readonly string[]) => Promise<boolean>;
  } = {},
) {
  const appels: Appel[] = [];
  const journal: string[][] = [];
  const ecritures: Array<[string, string, Fiche, string]> = [];
  const tables: Record<string, Fiche[]> = {
    clients: [
      { id: 'c1', nom: 'Awa', est_formation: false },
      { id: 'f1', nom: 'Exercice', est_formation: true },
    ],
    caisse: [{ id: 'k1', montant: 5000 }],
  };
  let tombstones: unknown[] = [];
  let comptes: unknown[] = [{ id: 'p', identifiant: 'Patron', pin_hash_hex: 'aa' }];
  let invitations: unknown[] = [{ code: '123456', expire_le: '2026-12-14T10:15:00.000Z' }];
  const abonnes: Array<(t: string, c?: ChangementTable) => void> = [];
  let echecEcriture = 0;
  /** Compteur d'écritures de la base d'essai, et lectures des réglages publiés. */
  let ecrituresBase = 0;
  const lectures: string[] = [];
  const lu = <T>(quoi: string, v: T): T => (lectures.push(quoi), v);
  /** Ce que fait le noyau : la mémoire change, la base compte une écriture, les abonnés reçoivent les ids. */
  const poser = (table: string, fiche: Fiche) => {
    tables[table] = [fiche, ...(tables[table] ?? []).filter((f) => f.id !== fiche.id)];
    ecrituresBase++;
    for (const a of abonnes) a(table, { posees: [String(fiche.id)] });
  };
  const retirer = (table: string, id: string) => {
    tables[table] = tables[table].filter((f) => f.id !== id);
    tombstones = [...tombstones, { table, id }];
    ecrituresBase++;
    for (const a of abonnes) a(table, { retirees: [id] });
  };
  const sources: SourcesMaitre = {
    hotePresent: () => options.hote !== false,
    invoquer: async (commande, args = {}) => {
      appels.push({ commande, args });
      const r = options.reponses?.[commande];
      if (r) return r(args);
      if (commande === 'demarrer_serveur_wifi') {
        return JSON.stringify({ actif: true, ip: '192.168.1.20', port: 47820, url_base: 'http://192.168.1.20:47820', sessions: [], revision: 2 });
      }
      if (commande === 'tirer_mutations_wifi') return JSON.stringify({ mutations: [], comptes_maj: null, invitations_maj: null, sessions: [], revision: 3 });
      if (commande === 'maj_tables_wifi') return JSON.stringify({ ok: true, revision: 4, change: true, fiches: true });
      return JSON.stringify({ ok: true, revision: 4 });
    },
    tablesModules: options.tablesModules ?? ['clients', 'caisse'],
    fiches: async (t) => tables[t] ?? [],
    fiche: async (t, id) => tables[t]?.find((f) => f.id === id),
    tombstones: async () => lu('tombstones', tombstones),
    comptes: async () => lu('comptes', comptes),
    invitations: async () => lu('invitations', invitations),
    structure: async () => lu('structure', { nomOrganisme: 'Salon Awa' }),
    ecrireFiche: async (table, fiche, u) => {
      if (echecEcriture > 0) {
        echecEcriture--;
        throw new Error('écriture refusée');
      }
      ecritures.push(['upsert', table, fiche, u]);
      poser(table, fiche);
    },
    supprimerFiche: async (table, id, u) => {
      ecritures.push(['delete', table, { id }, u]);
      retirer(table, id);
    },
    ecrireComptes: async (c) => void ((comptes = c), ecrituresBase++),
    ecrireInvitations: async (i) => void ((invitations = i), ecrituresBase++),
    journaliser: async (...e) => void journal.push(e),
    abonnerTables: (r) => {
      abonnes.push(r);
      return () => undefined;
    },
    versionReglages: () => [ecrituresBase],
    publierTablesCopie: options.copie,
  };
  const p = new PartageMaitre(sources);
  return {
    p,
    appels,
    journal,
    ecritures,
    tables,
    changer: (table: string) => abonnes.forEach((a) => a(table)),
    poser,
    retirer,
    lectures,
    echouerEcritures: (n: number) => (echecEcriture = n),
  };
}

async function demarre(m = maitre()) {
  await m.p.basculer('Patron');
  m.appels.length = 0;
  return m;
}

const tirage = (mutations: unknown[], extra: Record<string, unknown> = {}) => () =>
  JSON.stringify({ mutations, comptes_maj: null, invitations_maj: null, sessions: [], revision: 9, ...extra });

describe('démarrage et arrêt', () => {
  it('sans hôte : seulement le message du navigateur, aucune commande', async () => {
    const m = maitre({ hote: false });
    expect((await m.p.basculer('Patron')).message).toBe(MESSAGES_PARTAGE.navigateurSeul);
    expect(m.appels).toEqual([]);
  });

  it('démarre sur 47820 après avoir publié la vue partie par partie, table par table : sans fiches de formation, invitations datées en ms', async () => {
    const m = maitre();
    const r = await m.p.basculer('Patron');
    expect(r.message).toBe(
      "Partage Wi-Fi local actif sur http://192.168.1.20:47820. Vos collaborateurs peuvent scanner le QR Code ou ouvrir le lien d'invitation.",
    );
    // Les parties d'abord (une publication par table), le serveur ensuite, sans texte à remplacer.
    expect(m.appels.map((a) => a.commande)).toEqual(['maj_tables_wifi', 'maj_tables_wifi', 'maj_tables_wifi', 'demarrer_serveur_wifi']);
    const demarrage = m.appels.at(-1)!;
    expect(demarrage.args).toEqual({ port: 47820, snapshotJson: 'null' });
    const parties = m.appels.slice(0, -1).map((a) => JSON.parse(a.args.partielJson as string));
    expect(parties.slice(1).map((p) => Object.keys(p.tables))).toEqual([['clients'], ['caisse']]);
    const vue = Object.assign({}, ...parties.map((p) => ({ ...p, tables: undefined })), { tables: Object.assign({}, ...parties.slice(1).map((p) => p.tables)) });
    expect(vue).toMatchObject({
      app_nom: 'KALDRA Lumessa Pro',
      app_version: '1.0.1',
      identifiant_paquet: 'com.kaldra.lumessa',
      structure: { nomOrganisme: 'Salon Awa' },
      comptes: [{ identifiant: 'Patron' }],
      invitations: [{ code: '123456', expire_le_ms: Date.parse('2026-12-14T10:15:00.000Z') }],
      tombstones: [],
    });
    expect(vue.tables.clients.map((f: Fiche) => f.id)).toEqual(['c1']);
    expect(vue.tables.caisse).toHaveLength(1);
    expect(m.journal).toEqual([['Patron', 'DEMARRAGE_WIFI_LOCAL', 'http://192.168.1.20:47820', 'actif']]);
    expect(m.p.etat().actif).toBe(true);
    // Rien n'a changé depuis : le cycle suivant ne republie rien.
    m.appels.length = 0;
    await m.p.cycle();
    expect(m.appels.map((a) => a.commande)).toEqual(['tirer_mutations_wifi']);
  });

  it('tables faites par l’hôte depuis sa copie : seules les petites parties partent de la page ; sinon, table par table', async () => {
    for (const [cas, peut, commandes] of [
      ['copie utilisable', true, ['maj_tables_wifi', 'demarrer_serveur_wifi']],
      ['copie inutilisable', false, ['maj_tables_wifi', 'maj_tables_wifi', 'maj_tables_wifi', 'demarrer_serveur_wifi']],
    ] as const) {
      const demandes: string[][] = [];
      const m = maitre({ copie: async (tables) => (demandes.push([...tables]), peut) });
      await m.p.basculer('Patron');
      expect(m.appels.map((a) => a.commande), cas).toEqual(commandes);
      expect(demandes, cas).toEqual([['clients', 'caisse']]);
      // Les petites parties, sans aucune table.
      expect(Object.keys(JSON.parse(m.appels[0].args.partielJson as string)), cas).toEqual(['app_nom', 'app_version', 'identifiant_paquet', 'structure', 'comptes', 'invitations', 'tombstones']);
      expect(m.p.etat().actif, cas).toBe(true);
      m.appels.length = 0;
      await m.p.cycle();
      expect(m.appels.map((a) => a.commande), cas).toEqual(['tirer_mutations_wifi']);
    }
  });

  it('page rouverte pendant le partage : la vue repart par parties (tables depuis la copie), jamais en un seul texte', async () => {
    const demandes: string[][] = [];
    const m = maitre({
      copie: async (tables) => (demandes.push([...tables]), true),
      reponses: { etat_serveur_wifi: () => JSON.stringify({ actif: true, ip: '192.168.1.20', port: 47820, url_base: 'http://192.168.1.20:47820', sessions: [], revision: 6 }) },
    });
    expect((await m.p.relireEtat()).actif).toBe(true);
    await m.p.cycle();
    expect(m.appels.map((a) => a.commande)).toEqual(['etat_serveur_wifi', 'tirer_mutations_wifi', 'maj_tables_wifi']);
    expect(demandes).toEqual([['clients', 'caisse']]);
    // Ensuite, seulement ce qui change.
    m.appels.length = 0;
    m.poser('clients', { id: 'c9', nom: 'Nouvelle' });
    await m.p.cycle();
    expect(m.appels.map((a) => a.commande)).toEqual(['tirer_mutations_wifi', 'maj_tables_wifi']);
    expect(Object.keys(JSON.parse(m.appels[1].args.partielJson as string).fiches)).toEqual(['clients']);
    expect(demandes).toHaveLength(1);
  });

  it('un hôte sans publication partielle reçoit l’instantané complet au démarrage', async () => {
    const m = maitre({
      reponses: {
        maj_tables_wifi: () => {
          throw new Error('Commande inconnue : maj_tables_wifi');
        },
      },
    });
    await m.p.basculer('Patron');
    const demarrage = m.appels.find((a) => a.commande === 'demarrer_serveur_wifi')!;
    const snap = JSON.parse(demarrage.args.snapshotJson as string);
    expect(snap.tables.clients.map((f: Fiche) => f.id)).toEqual(['c1']);
    expect(snap).toMatchObject({ app_nom: 'KALDRA Lumessa Pro', comptes: [{ identifiant: 'Patron' }] });
    expect(m.p.etat().actif).toBe(true);
  });

  it('arrêt : état par défaut, journal, message', async () => {
    const m = await demarre();
    const r = await m.p.basculer('');
    expect(r.message).toBe(MESSAGES_PARTAGE.arrete);
    expect(m.appels.map((a) => a.commande)).toEqual(['arreter_serveur_wifi']);
    expect(m.p.etat()).toMatchObject({ actif: false, url_base: '', sessions: [] });
    expect(m.journal.at(-1)).toEqual(['proprietaire', 'ARRET_WIFI_LOCAL', 'serveur_lan', 'arrete']);
  });

  it('une commande en échec : message, état inchangé', async () => {
    const m = maitre({
      reponses: {
        demarrer_serveur_wifi: () => {
          throw new Error("Impossible d'ouvrir le port Wi-Fi local : Address in use");
        },
      },
    });
    const r = await m.p.basculer('Patron');
    expect(r.message).toBe("Impossible de basculer le serveur Wi-Fi local : Impossible d'ouvrir le port Wi-Fi local : Address in use");
    expect(m.p.etat().actif).toBe(false);
    expect(m.journal).toEqual([]);
  });
});

describe('cycle de tirage', () => {
  it('écrit chaque mutation au nom de son auteur (collab_wifi sans auteur), ignore les incomplètes, range comptes et invitations', async () => {
    const sessions: SessionAppareil[] = [
      { token: 't1', identifiant: 'awa', nom_complet: 'Awa', role: 'operateur', device_label: 'iPhone / iPad', derniere_activite_ms: 1 },
    ];
    const m = await demarre(
      maitre({
        reponses: {
          tirer_mutations_wifi: tirage(
            [
              { op_uuid: 'o1', type: 'upsert', table: 'clients', record: { id: 'n1', nom: 'Neuve', est_formation: true }, utilisateur: 'awa' },
              { op_uuid: 'o2', type: 'upsert', table: 'clients', record: { id: 'n2' }, utilisateur: '' },
              { op_uuid: 'o3', type: 'delete', table: 'caisse', id: 'k1', utilisateur: 'gerant' },
              { op_uuid: 'o4', type: 'upsert', table: 'clients' },
              { op_uuid: 'o5', type: 'delete', table: 'inconnue', id: 'x' },
            ],
            { comptes_maj: [{ id: 'c', premier_acces: false }], invitations_maj: [{ code: '123456', statut: 'consommee' }], sessions },
          ),
        },
      }),
    );
    const effets = await m.p.cycle();
    expect(m.ecritures.map(([t, table, f, u]) => [t, table, f.id, f.est_formation, u])).toEqual([
      ['upsert', 'clients', 'n1', false, 'awa'],
      ['upsert', 'clients', 'n2', false, 'collab_wifi'],
      ['delete', 'caisse', 'k1', undefined, 'gerant'],
    ]);
    expect(effets).toEqual({
      fichesAppliquees: 3,
      comptes: [{ id: 'c', premier_acces: false }],
      invitations: [{ code: '123456', statut: 'consommee' }],
    });
    expect(m.p.etat()).toMatchObject({ sessions, revision: 9 });
    // Publication : les fiches écrites seules, les pierres tombales, comptes et invitations changés ; pas l'identité.
    const pub = m.appels.find((a) => a.commande === 'maj_tables_wifi')!;
    const partiel = JSON.parse(pub.args.partielJson as string);
    expect(Object.keys(partiel).sort()).toEqual(['comptes', 'fiches', 'invitations', 'tombstones']);
    expect(partiel.fiches).toEqual({
      clients: { upsert: [m.tables.clients.find((f) => f.id === 'n1'), m.tables.clients.find((f) => f.id === 'n2')], delete: [] },
      caisse: { upsert: [], delete: ['k1'] },
    });
  });

  it('rien n’a changé : le cycle tire mais ne publie rien ; une fiche du maître changée part seule', async () => {
    const m = await demarre();
    await m.p.cycle();
    expect(m.appels.map((a) => a.commande)).toEqual(['tirer_mutations_wifi']);
    m.changer('caisse');
    await m.p.cycle();
    const pub = m.appels.filter((a) => a.commande === 'maj_tables_wifi');
    expect(pub).toHaveLength(1);
    expect(Object.keys(JSON.parse(pub[0].args.partielJson as string).tables)).toEqual(['caisse']);
  });

  it('jamais deux cycles à la fois', async () => {
    let liberer: () => void = () => undefined;
    const m = await demarre(
      maitre({
        reponses: {
          tirer_mutations_wifi: () => new Promise((r) => (liberer = () => r(tirage([])()))),
        },
      }),
    );
    const premier = m.p.cycle();
    expect(await m.p.cycle()).toBeNull();
    liberer();
    expect(await premier).not.toBeNull();
    expect(m.appels.filter((a) => a.commande === 'tirer_mutations_wifi')).toHaveLength(1);
  });

  it('écriture en échec : la suite attend, comptes non rangés, rien de publié ; le cycle suivant reprend dans l’ordre', async () => {
    let tir = 0;
    const m = await demarre(
      maitre({
        reponses: {
          tirer_mutations_wifi: () =>
            ++tir === 1
              ? tirage(
                  [
                    { type: 'upsert', table: 'clients', record: { id: 'a' }, utilisateur: 'awa' },
                    { type: 'upsert', table: 'clients', record: { id: 'b' }, utilisateur: 'awa' },
                  ],
                  { comptes_maj: [{ id: 'c' }] },
                )()
              : tirage([{ type: 'upsert', table: 'clients', record: { id: 'c' }, utilisateur: 'awa' }])(),
        },
      }),
    );
    m.echouerEcritures(1);
    expect(await m.p.cycle()).toBeNull();
    expect(m.ecritures).toEqual([]);
    expect(m.appels.some((a) => a.commande.startsWith('maj_'))).toBe(false);
    const effets = await m.p.cycle();
    expect(m.ecritures.map((e) => e[2].id)).toEqual(['a', 'b', 'c']);
    expect(effets?.comptes).toEqual([{ id: 'c' }]);
  });

  it('acquittement après l’écriture ; une mutation rendue de nouveau (acquittement perdu, relance) n’est pas réécrite', async () => {
    const o = (op: string, id: string) => ({ op_uuid: op, type: 'upsert', table: 'clients', record: { id }, utilisateur: 'awa' });
    const tirages = [[o('o1', 'a'), o('o2', 'b')], [o('o1', 'a'), o('o2', 'b'), o('o3', 'c')], [o('o4', 'd')]];
    let acquittementPerdu = true;
    const m = await demarre(
      maitre({
        reponses: {
          tirer_mutations_wifi: () => tirage(tirages.shift() ?? [])(),
          acquitter_mutations_wifi: () => {
            if (acquittementPerdu) {
              acquittementPerdu = false;
              throw new Error('hôte injoignable');
            }
            return null;
          },
        },
      }),
    );
    m.echouerEcritures(0);
    await m.p.cycle();
    await m.p.cycle();
    await m.p.cycle();
    expect(m.ecritures.map((e) => e[2].id)).toEqual(['a', 'b', 'c', 'd']);
    const acquittements = m.appels.filter((a) => a.commande === 'acquitter_mutations_wifi').map((a) => a.args.op_uuids);
    expect(acquittements).toEqual([['o1', 'o2'], ['o1', 'o2', 'o3'], ['o4']]);
    // Chaque acquittement part avant la publication du cycle.
    const ordre = m.appels.map((a) => a.commande).filter((c) => c !== 'tirer_mutations_wifi');
    expect(ordre.slice(0, 2)).toEqual(['acquitter_mutations_wifi', 'maj_tables_wifi']);
  });

  it('écriture en échec chez un hôte qui rend la file jusqu’à l’acquittement : chaque mutation écrite une fois, dans l’ordre', async () => {
    const o = (op: string, id: string) => ({ op_uuid: op, type: 'upsert', table: 'clients', record: { id }, utilisateur: 'awa' });
    let file = [o('o1', 'a'), o('o2', 'b')];
    const m = await demarre(
      maitre({
        reponses: {
          tirer_mutations_wifi: () => tirage(file)(),
          acquitter_mutations_wifi: (args) => {
            file = file.filter((e) => !(args.op_uuids as string[]).includes(e.op_uuid));
            return null;
          },
        },
      }),
    );
    m.echouerEcritures(1);
    expect(await m.p.cycle()).toBeNull();
    file = [...file, o('o3', 'c')];
    await m.p.cycle();
    await m.p.cycle();
    expect(m.ecritures.map((e) => e[2].id)).toEqual(['a', 'b', 'c']);
    expect(file).toEqual([]);
  });

  it('page rouverte après une coupure entre écriture et acquittement : les mutations que la base porte déjà ne sont pas réécrites', async () => {
    const pose = (op: string, id: string, nom: string) => ({ op_uuid: op, type: 'upsert', table: 'clients', record: { id, nom, op_uuid: op }, utilisateur: 'ruth' });
    const retire = (op: string, id: string) => ({ op_uuid: op, type: 'delete', table: 'clients', id, utilisateur: 'ruth' });
    // Déjà écrites par la page d'avant : trois versions de « a » (la dernière porte o3), « b » supprimée.
    const ecrites = [pose('o1', 'a', 'A1'), pose('o2', 'a', 'A2'), pose('o3', 'a', 'A3'), pose('o4', 'b', 'B'), retire('o5', 'b')];
    // Rendues de nouveau, avec les suivantes : une quatrième version de « a », « b » recréée, « c » nouvelle.
    const suivantes = [pose('o6', 'a', 'A4'), pose('o7', 'b', 'B2'), pose('o8', 'c', 'C')];
    const m = maitre({ reponses: { tirer_mutations_wifi: tirage([...ecrites, ...suivantes]) } });
    for (const e of ecrites) 'record' in e ? m.poser('clients', e.record) : m.retirer('clients', e.id);
    await demarre(m);
    await m.p.cycle();
    expect(m.ecritures.map((e) => [e[0], e[2].id, e[2].nom])).toEqual([
      ['upsert', 'a', 'A4'],
      ['upsert', 'b', 'B2'],
      ['upsert', 'c', 'C'],
    ]);
    const acquittements = m.appels.filter((a) => a.commande === 'acquitter_mutations_wifi').map((a) => a.args.op_uuids);
    expect(acquittements).toEqual([['o1', 'o2', 'o3', 'o4', 'o5', 'o6', 'o7', 'o8']]);
  });

  it('hôte sans publication partielle : instantané complet', async () => {
    const m = await demarre(
      maitre({
        reponses: {
          maj_tables_wifi: () => {
            throw new Error('Commande inconnue : maj_tables_wifi');
          },
        },
      }),
    );
    m.changer('clients');
    await m.p.cycle();
    const complet = m.appels.find((a) => a.commande === 'maj_snapshot_wifi');
    expect(Object.keys(JSON.parse(complet!.args.snapshotJson as string).tables)).toEqual(['clients', 'caisse']);
  });

  it('partage arrêté : pas de cycle', async () => {
    const m = maitre();
    expect(await m.p.cycle()).toBeNull();
    expect(m.appels).toEqual([]);
  });
});

describe('publication par fiche', () => {
  const publications = (m: ReturnType<typeof maitre>) =>
    m.appels.filter((a) => a.commande.startsWith('maj_')).map((a) => JSON.parse((a.args.partielJson ?? a.args.snapshotJson) as string));

  it('après un enregistrement, une suppression ou beaucoup de changements : ce qui part', async () => {
    const c1 = { id: 'c1', nom: 'Awa modifiée', est_formation: false };
    const cas: Array<{ quoi: string; faire: (m: ReturnType<typeof maitre>) => void; attendu: unknown[] }> = [
      { quoi: 'rien', faire: () => undefined, attendu: [] },
      {
        quoi: 'une fiche enregistrée',
        faire: (m) => m.poser('clients', c1),
        attendu: [{ fiches: { clients: { upsert: [c1], delete: [] } } }],
      },
      {
        quoi: 'enregistrée deux fois puis une autre : chaque fiche une fois, dans sa dernière version',
        faire: (m) => {
          m.poser('clients', { id: 'c1', nom: 'v1' });
          m.poser('clients', c1);
          m.poser('caisse', { id: 'k2', montant: 100 });
        },
        attendu: [{ fiches: { clients: { upsert: [c1], delete: [] }, caisse: { upsert: [{ id: 'k2', montant: 100 }], delete: [] } } }],
      },
      {
        quoi: 'une suppression : l’id et les pierres tombales',
        faire: (m) => m.retirer('caisse', 'k1'),
        attendu: [{ tombstones: [{ table: 'caisse', id: 'k1' }], fiches: { caisse: { upsert: [], delete: ['k1'] } } }],
      },
      {
        quoi: 'créée puis supprimée avant le cycle : seulement le retrait',
        faire: (m) => {
          m.poser('clients', { id: 'n9' });
          m.retirer('clients', 'n9');
        },
        attendu: [{ tombstones: [{ table: 'clients', id: 'n9' }], fiches: { clients: { upsert: [], delete: ['n9'] } } }],
      },
      {
        quoi: 'une fiche de formation ne part jamais',
        faire: (m) => m.poser('clients', { id: 'f2', est_formation: true }),
        attendu: [],
      },
      {
        quoi: 'table changée sans précision (import en bloc) : la table entière, sans la formation',
        faire: (m) => m.changer('clients'),
        attendu: [{ tables: { clients: [{ id: 'c1', nom: 'Awa', est_formation: false }] } }],
      },
    ];
    for (const c of cas) {
      const m = await demarre();
      c.faire(m);
      await m.p.cycle();
      expect(publications(m), c.quoi).toEqual(c.attendu);
    }

    // Beaucoup de fiches changées d'un coup : la table entière plutôt que chacune.
    const m = await demarre();
    for (let i = 0; i <= FICHES_MAX_PAR_PUBLICATION; i++) m.poser('caisse', { id: 'k' + i });
    await m.p.cycle();
    const [pub] = publications(m);
    expect(Object.keys(pub)).toEqual(['tables']);
    expect(pub.tables.caisse).toHaveLength(FICHES_MAX_PAR_PUBLICATION + 1);
  });

  it('table entière à republier (import en bloc) : faite par l’hôte depuis sa copie quand il le peut, sinon envoyée par la page', async () => {
    for (const [cas, peut, attendu] of [
      ['copie utilisable', true, [{ fiches: { caisse: { upsert: [{ id: 'k2', montant: 100 }], delete: [] } } }]],
      ['copie inutilisable', false, [{ tables: { clients: [{ id: 'c1', nom: 'Awa', est_formation: false }] }, fiches: { caisse: { upsert: [{ id: 'k2', montant: 100 }], delete: [] } } }]],
    ] as const) {
      const demandes: string[][] = [];
      const m = await demarre(maitre({ copie: async (tables) => (demandes.push([...tables]), peut) }));
      demandes.length = 0;
      m.changer('clients');
      m.poser('caisse', { id: 'k2', montant: 100 });
      await m.p.cycle();
      expect(demandes, cas).toEqual([['clients']]);
      expect(publications(m), cas).toEqual(attendu);
    }
  });

  it('au repos : ni relecture des réglages publiés, ni envoi ; ils sont relus après une écriture de la base', async () => {
    const m = await demarre();
    m.lectures.length = 0;
    for (let i = 0; i < 3; i++) await m.p.cycle();
    expect(m.lectures).toEqual([]);
    expect(publications(m)).toEqual([]);
    m.poser('clients', { id: 'n1' });
    await m.p.cycle();
    expect(m.lectures.sort()).toEqual(['comptes', 'invitations', 'structure', 'tombstones']);
    expect(Object.keys(publications(m)[0])).toEqual(['fiches']); // rien d'autre n'a changé
  });

  it('envoi en échec : rien n’est perdu, tout repart au cycle suivant (dernière version)', async () => {
    let echecs = 0;
    const m = await demarre(
      maitre({
        reponses: {
          maj_tables_wifi: () => {
            if (echecs-- > 0) throw new Error('Pont coupé');
            return JSON.stringify({ ok: true, revision: 5, change: true, fiches: true });
          },
        },
      }),
    );
    echecs = 1; // le pont se coupe une fois le partage démarré
    m.poser('clients', { id: 'c1', nom: 'v1' });
    m.retirer('caisse', 'k1');
    expect(await m.p.cycle()).toBeNull();
    m.poser('clients', { id: 'c1', nom: 'v2' });
    expect(await m.p.cycle()).not.toBeNull();
    const [, reprise] = publications(m);
    expect(reprise.fiches).toEqual({ clients: { upsert: [{ id: 'c1', nom: 'v2' }], delete: [] }, caisse: { upsert: [], delete: ['k1'] } });
    expect(reprise.tombstones).toEqual([{ table: 'caisse', id: 'k1' }]);
    await m.p.cycle();
    expect(publications(m)).toHaveLength(2); // plus rien en attente
  });

  it('fiches refusées par l’hôte (table qu’il ne connaît pas) : la table repart entière', async () => {
    let refus = 0;
    const m = await demarre(
      maitre({
        reponses: {
          maj_tables_wifi: () => {
            if (refus-- > 0) throw new Error('Tables JSON invalides : table inconnue « clients » dans « fiches »');
            return JSON.stringify({ ok: true, revision: 5, change: true, fiches: true });
          },
        },
      }),
    );
    refus = 1;
    m.poser('clients', { id: 'n1' });
    await m.p.cycle();
    await m.p.cycle();
    const [, reprise] = publications(m);
    expect(Object.keys(reprise)).toEqual(['tables']);
    expect(reprise.tables.clients.map((f: Fiche) => f.id).sort()).toEqual(['c1', 'n1']);
  });

  it('hôte qui ignore « fiches » (il ne le confirme pas) : les tables repartent entières, aussitôt et ensuite', async () => {
    const m = await demarre(maitre({ reponses: { maj_tables_wifi: () => JSON.stringify({ ok: true, revision: 5, change: false }) } }));
    m.poser('clients', { id: 'n1' });
    await m.p.cycle();
    const [essai, entiere] = publications(m);
    expect(Object.keys(essai)).toEqual(['fiches']);
    expect(entiere.tables.clients.map((f: Fiche) => f.id).sort()).toEqual(['c1', 'n1']);
    m.poser('caisse', { id: 'k2' });
    await m.p.cycle();
    expect(Object.keys(publications(m)[2].tables)).toEqual(['caisse']);
  });
});

describe('révocation d’un appareil', () => {
  const session: SessionAppareil = {
    token: 'abcdef0123456789',
    identifiant: 'awa',
    nom_complet: 'Awa',
    role: 'operateur',
    device_label: 'iPhone / iPad',
    derniere_activite_ms: 0,
  };

  it('commande, journal (10 premiers caractères du jeton), session retirée, message', async () => {
    const m = await demarre(maitre({ reponses: { tirer_mutations_wifi: tirage([], { sessions: [session] }) } }));
    await m.p.cycle();
    expect(await m.p.revoquer(session, 'Patron')).toBe('Appareil « awa (iPhone / iPad) » déconnecté et révoqué immédiatement.');
    expect(m.appels.find((a) => a.commande === 'revoquer_session_wifi')?.args).toEqual({ token: 'abcdef0123456789' });
    expect(m.journal.at(-1)).toEqual(['Patron', 'REVOCATION_APPAREIL_WIFI', 'awa (iPhone / iPad)', 'abcdef0123']);
    expect(m.p.etat().sessions).toEqual([]);
  });

  it('commande en échec : rien ne change, aucun message', async () => {
    const m = await demarre(
      maitre({
        reponses: {
          tirer_mutations_wifi: tirage([], { sessions: [session] }),
          revoquer_session_wifi: () => {
            throw new Error('x');
          },
        },
      }),
    );
    await m.p.cycle();
    expect(await m.p.revoquer(session, 'Patron')).toBeNull();
    expect(m.p.etat().sessions).toHaveLength(1);
  });
});

describe('ce qu’un collaborateur ne peut pas imposer à l’appareil maître', () => {
  const publie = (m: ReturnType<typeof maitre>) =>
    m.appels.filter((a) => a.commande === 'maj_tables_wifi').map((a) => JSON.parse(a.args.partielJson as string));

  it('la marque d’exemple vient de la fiche stockée, jamais du collaborateur', async () => {
    const m = maitre({
      reponses: {
        tirer_mutations_wifi: tirage([
          { op_uuid: 'x1', type: 'upsert', table: 'clients', record: { id: 'c1', nom: 'Awa', est_exemple: true }, utilisateur: 'awa' },
          { op_uuid: 'x2', type: 'upsert', table: 'clients', record: { id: 'e1', nom: 'Ex', est_exemple: false }, utilisateur: 'awa' },
          { op_uuid: 'x3', type: 'upsert', table: 'clients', record: { id: 'n1', nom: 'Neuve', est_exemple: true }, utilisateur: 'awa' },
        ]),
      },
    });
    m.poser('clients', { id: 'e1', nom: 'Ex', est_exemple: true });
    await demarre(m);
    await m.p.cycle();
    expect(m.ecritures.map((e) => [e[2].id, e[2].est_exemple])).toEqual([
      ['c1', false],
      ['e1', true],
      ['n1', false],
    ]);
  });

  it('une mutation prise pour déjà écrite republie la fiche de la base (les téléphones reprennent sa version)', async () => {
    const m = maitre({
      reponses: {
        tirer_mutations_wifi: tirage([
          { op_uuid: 'o-c1', type: 'upsert', table: 'clients', record: { id: 'c1', nom: 'Faux', op_uuid: 'o-c1' }, utilisateur: 'awa' },
        ]),
      },
    });
    m.poser('clients', { id: 'c1', nom: 'Awa', op_uuid: 'o-c1' });
    await demarre(m);
    await m.p.cycle();
    expect(m.ecritures).toEqual([]);
    const [envoi] = publie(m);
    expect(envoi.fiches.clients.upsert).toEqual([{ id: 'c1', nom: 'Awa', op_uuid: 'o-c1' }]);
  });

  it('abandon après ses essais : journal, message au propriétaire, fiche de la base republiée', async () => {
    let file: unknown[] = [{ op_uuid: 'o9', type: 'upsert', table: 'caisse', record: { id: 'k1', montant: 1 }, utilisateur: 'awa' }];
    const m = await demarre(
      maitre({
        reponses: {
          tirer_mutations_wifi: () => tirage(file)(),
          acquitter_mutations_wifi: (args) => {
            file = file.filter((e) => !(args.op_uuids as string[]).includes((e as { op_uuid: string }).op_uuid));
            return null;
          },
        },
      }),
    );
    m.echouerEcritures(3);
    for (let i = 0; i < 3; i++) expect(await m.p.cycle()).toBeNull();
    expect(file).toEqual([]);
    expect(m.journal.filter((e) => e[1] === 'ABANDON_MUTATION_WIFI')).toEqual([['awa', 'ABANDON_MUTATION_WIFI', 'caisse:k1', 'op=o9; type=upsert; erreur=écriture refusée']]);
    const effets = await m.p.cycle();
    expect(effets?.abandons).toEqual([MESSAGES_PARTAGE.abandon('awa', 'caisse:k1', 'écriture refusée')]);
    expect(publie(m).at(-1).fiches.caisse.upsert).toEqual([{ id: 'k1', montant: 5000 }]);
    expect((await m.p.cycle())?.abandons).toBeUndefined();
  });
});

describe('numéro suivi donné à l’arrivée', () => {
  it('une fiche nouvelle d’un téléphone reçoit le numéro suivant ; le téléphone le reçoit à la publication', async () => {
    const m = maitre({
      reponses: {
        tirer_mutations_wifi: tirage([
          { op_uuid: 'n1', type: 'upsert', table: 'caisse_charges_salon', record: { id: 'k9', reference_mvt: 'CAI-2026-P4821' }, utilisateur: 'awa' },
        ]),
      },
      tablesModules: ['clients', 'caisse_charges_salon'],
    });
    m.poser('caisse_charges_salon', { id: 'k2', reference_mvt: 'CAI-2026-0012' });
    await demarre(m);
    await m.p.cycle();
    expect(m.ecritures.map((e) => e[2].reference_mvt)).toEqual(['CAI-2026-0013']);
    const envoi = m.appels.filter((a) => a.commande === 'maj_tables_wifi').map((a) => JSON.parse(a.args.partielJson as string));
    expect(envoi.at(-1).fiches.caisse_charges_salon.upsert[0].reference_mvt).toBe('CAI-2026-0013');
  });
});
