import { createHmac } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import { preuve_empreinte } from '../../src/partage/preuve';
import { libelle_appareil } from '../../src/partage/appareil';
import {
  CLE_CONFLITS,
  CLE_FILE,
  CLE_JETON,
  ClientCollaborateur,
  MESSAGES_CLIENT,
  type EntreeFileHorsLigne,
  type ReponseHttp,
  type RequeteHttp,
} from '../../src/partage/client';
import { MESSAGES_REJOINDRE, controle_profil, type SaisieConnexion } from '../../src/partage/formulaire';
import type { Mutation } from '../../src/donnees/mutations';
import { magasin } from '../interface/coquille/magasin-essai';

/** La même preuve par le HMAC de Node, pour comparer. */
const hmacNode = (cle: string, message: string) => createHmac('sha256', cle).update(message).digest('hex');

type Route = (req: RequeteHttp & { chemin: string }) => { status: number; corps?: unknown; etag?: string } | 'panne';

function reponse(status: number, corps: unknown, etag?: string): ReponseHttp {
  return {
    status,
    ok: status >= 200 && status < 300,
    headers: { get: (n: string) => (n.toLowerCase() === 'etag' ? (etag ?? null) : null) },
    json: async () => corps,
  };
}

/** Serveur d'essai : une fonction par chemin, chaque requête notée. */
function serveur(routes: Record<string, Route>) {
  const requetes: Array<RequeteHttp & { chemin: string; donnees: Record<string, unknown> }> = [];
  const transport = async (chemin: string, req: RequeteHttp) => {
    const donnees = req.body ? (JSON.parse(req.body) as Record<string, unknown>) : {};
    requetes.push({ ...req, chemin, donnees });
    const route = routes[chemin.split('?')[0]];
    const r = route ? route({ ...req, chemin }) : { status: 404, corps: { ok: false } };
    if (r === 'panne') throw new TypeError('Failed to fetch');
    return reponse(r.status, r.corps, r.etag);
  };
  return { transport, requetes };
}

/** La file d'essai est celle du compte c1 (celui de l'instantané d'essai), sauf auteur donné. */
const DE_C1 = (m: Mutation): EntreeFileHorsLigne => ({ auteur_id: 'c1', auteur: 'awa', ...m });

/** `ouvrir` : session ouverte (instantané lu, compte connu) avant l'essai ; ses requêtes ne comptent pas. */
async function client(
  routes: Record<string, Route>,
  opts: { jeton?: string; file?: EntreeFileHorsLigne[]; local?: Map<string, string>; ouvrir?: boolean } = {},
) {
  if (opts.ouvrir && !routes['/api/wifi/snapshot']) routes = { ...routes, '/api/wifi/snapshot': snapshotOk([]) };
  const s = serveur(routes);
  const session = magasin(opts.jeton ? { [CLE_JETON]: opts.jeton } : {});
  const local = magasin(opts.local ? Object.fromEntries(opts.local) : opts.file ? { [CLE_FILE]: JSON.stringify(opts.file.map((m) => ('auteur_id' in m ? m : DE_C1(m)))) } : {});
  let uuid = 0;
  const fins: string[] = [];
  const poses: Array<Record<string, unknown[]>> = [];
  const c = new ClientCollaborateur({
    transport: s.transport,
    session,
    local,
    hacher: async (secret, sel) => `h(${secret}|${sel})`,
    nouveauSel: () => 'sel-neuf',
    nouvelUuid: () => 'uuid-' + ++uuid,
    agent: 'Mozilla/5.0 (Linux; Android 13)',
    maintenant: () => new Date('2026-12-14T10:00:00.000Z'),
    poserTables: (t) => poses.push(t),
  });
  c.surFinSession((m) => fins.push(m));
  if (opts.ouvrir) {
    await c.reprendre();
    s.requetes.length = 0;
  }
  return { c, requetes: s.requetes, session, local, fins, poses };
}

const upsert = (id: string, op: string, extra: Record<string, unknown> = {}): Mutation => ({
  type: 'upsert',
  table: 'clients_rdv',
  op_uuid: op,
  record: { id, nom: id, version_enregistrement: 2, ...extra },
  base_version: 1,
});

const snapshotOk = (fiches: unknown[]): Route => () => ({
  status: 200,
  etag: '"r7"',
  corps: { ok: true, revision: 7, structure: { nomOrganisme: 'Salon Awa' }, compte: { id: 'c1', identifiant: 'awa', nom_complet: 'Awa', role: 'operateur' }, tables: { clients_rdv: fiches } },
});

describe('libellé de l’appareil', () => {
  it.each([
    ['Mozilla/5.0 (Linux; Android 14; SM-A146B)', 'Téléphone / Tablette Android'],
    ['Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', 'iPhone / iPad'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'Ordinateur Windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)', 'Ordinateur Mac'],
    ['Mozilla/5.0 (X11; Linux x86_64)', 'Navigateur collaborateur'],
  ])('%s', (agent, libelle) => expect(libelle_appareil(agent)).toBe(libelle));
});

describe('contrôles du premier accès, dans l’ordre', () => {
  const base: SaisieConnexion = {
    identifiant: 'awa',
    motDePasse: 'initial1',
    pin: '111111',
    nouveauMdp: 'nouveau1',
    confirmationMdp: 'nouveau1',
    nouveauPin: '222222',
    confirmationPin: '222222',
  };
  const premier = { aMotDePasse: true, premierAcces: true };
  it.each<[string, Partial<SaisieConnexion>, { aMotDePasse: boolean; premierAcces: boolean }, string]>([
    ['mot de passe absent', { motDePasse: '', nouveauMdp: '' }, premier, MESSAGES_REJOINDRE.motDePasseVide],
    ['nouveau trop court (avant la confirmation)', { nouveauMdp: 'abc', confirmationMdp: 'x' }, premier, MESSAGES_REJOINDRE.nouveauMdpCourt],
    ['confirmation différente', { confirmationMdp: 'nouveau2' }, premier, MESSAGES_REJOINDRE.confirmationMdp],
    ['nouveau = initial', { nouveauMdp: 'initial1', confirmationMdp: 'initial1' }, premier, MESSAGES_REJOINDRE.mdpIdentique],
    ['nouveau = initial sans mot de passe de compte : permis', { motDePasse: '', nouveauMdp: 'abcdef', confirmationMdp: 'abcdef' }, { aMotDePasse: false, premierAcces: true }, ''],
    ['nouveau PIN de 5 chiffres', { nouveauPin: '22222', confirmationPin: '22222' }, premier, MESSAGES_REJOINDRE.nouveauPinInvalide],
    ['confirmation du PIN', { confirmationPin: '222223' }, premier, MESSAGES_REJOINDRE.confirmationPin],
    ['nouveau PIN = PIN initial', { nouveauPin: '111111', confirmationPin: '111111' }, premier, MESSAGES_REJOINDRE.pinIdentique],
    ['tout bon', {}, premier, ''],
    ['compte déjà personnalisé : nouveaux champs ignorés', { nouveauMdp: '' }, { aMotDePasse: true, premierAcces: false }, ''],
  ])('%s', (_n, changement, profil, attendu) => {
    expect(controle_profil({ ...base, ...changement }, profil)).toBe(attendu);
  });
});

describe('jonction par code', () => {
  it.each<[string, string, Route | undefined, string]>([
    ['code de 5 chiffres', '12345', undefined, MESSAGES_REJOINDRE.codeInvalide],
    ['refus du serveur avec ses mots', '123456', () => ({ status: 400, corps: { ok: false, erreur: 'Cette invitation a déjà été utilisée.' } }), 'Cette invitation a déjà été utilisée.'],
    ['réponse sans sel', '123456', () => ({ status: 200, corps: { ok: true, identifiant: 'awa' } }), MESSAGES_REJOINDRE.codeRefuse],
    ['réseau absent', '123456', () => 'panne', MESSAGES_REJOINDRE.reseauJonction],
  ])('%s', async (_n, code, route, erreur) => {
    const { c, requetes } = await client(route ? { '/api/wifi/rejoindre': route } : {});
    expect(await c.rejoindre(code)).toEqual({ ok: false, erreur });
    if (!route) expect(requetes).toHaveLength(0);
  });

  it('premier accès : profil retenu, message de personnalisation, libellé de l’appareil envoyé', async () => {
    const { c, requetes } = await client({
      '/api/wifi/rejoindre': () => ({
        status: 200,
        corps: { ok: true, identifiant: 'awa', nom_complet: '', sel_hex: 'abcd', a_mot_de_passe: true, premier_acces: true },
      }),
    });
    const r = await c.rejoindre(' 123456 ');
    expect(r).toEqual({
      ok: true,
      jonction: { identifiant: 'awa', nom: 'awa', sel: 'abcd', aMotDePasse: true, premierAcces: true, code: '123456' },
      info: 'Invitation validée pour awa. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.',
    });
    expect(requetes[0].donnees).toEqual({ code: '123456', device_label: 'Téléphone / Tablette Android' });
  });
});

describe('connexion', () => {
  const saisie: SaisieConnexion = {
    identifiant: '  Awa ',
    motDePasse: 'initial1',
    pin: '111111',
    nouveauMdp: '',
    confirmationMdp: '',
    nouveauPin: '',
    confirmationPin: '',
  };
  const sel: Route = () => ({ status: 200, corps: { ok: true, sel_hex: 'abcd', a_mot_de_passe: true, premier_acces: true } });

  it('directe : sel lu, premier accès détecté avant tout hachage', async () => {
    const { c, requetes } = await client({ '/api/wifi/salt': sel });
    const r = await c.connecter(saisie, null);
    expect(r).toEqual({ ok: false, erreur: MESSAGES_REJOINDRE.premierAccesDetecte, profil: { sel: 'abcd', aMotDePasse: true, premierAcces: true } });
    expect(requetes.map((q) => q.chemin)).toEqual(['/api/wifi/salt?identifiant=awa']);
  });

  // Chaque lecture du sel rend un défi neuf, comme l'appareil maître.
  const selAvecDefi = (): Route => {
    let n = 0;
    return () => ({ status: 200, corps: { ok: true, sel_hex: 'abcd', a_mot_de_passe: true, premier_acces: false, defi_hex: 'defi-' + ++n } });
  };

  it('premier accès complet : empreintes au sel du compte prouvées sur le défi, nouvelles au sel neuf, jeton dans l’onglet', async () => {
    const { c, requetes, session } = await client({
      '/api/wifi/salt': selAvecDefi(),
      '/api/wifi/login': () => ({ status: 200, corps: { ok: true, token: 'jeton-1', compte: { id: 'c1', identifiant: 'awa', role: 'operateur' }, structure: { nomOrganisme: 'Salon Awa' } } }),
      '/api/wifi/snapshot': snapshotOk([{ id: 'a' }]),
    });
    const complet = { ...saisie, nouveauMdp: 'nouveau1', confirmationMdp: 'nouveau1', nouveauPin: '222222', confirmationPin: '222222' };
    const r = await c.connecter(complet, { sel: 'abcd', aMotDePasse: true, premierAcces: true }, '123456');
    expect(r).toEqual({ ok: true });
    // Profil déjà connu : le sel est relu quand même, pour son défi.
    expect(requetes[0].chemin).toBe('/api/wifi/salt?identifiant=awa');
    expect(requetes[1].donnees).toEqual({
      identifiant: 'awa',
      defi_hex: 'defi-1',
      pin_preuve_hex: hmacNode('h(111111|abcd)', 'defi-1'),
      mot_de_passe_preuve_hex: hmacNode('h(initial1|abcd)', 'defi-1'),
      code_invite: '123456',
      nouveau_sel_hex: 'sel-neuf',
      nouveau_pin_hash_hex: 'h(222222|sel-neuf)',
      nouveau_mdp_hash_hex: 'h(nouveau1|sel-neuf)',
      device_label: 'Téléphone / Tablette Android',
    });
    // L'empreinte elle-même ne part jamais.
    expect(JSON.stringify(requetes[1].donnees)).not.toContain('h(111111|abcd)');
    expect(session.donnees.get(CLE_JETON)).toBe('jeton-1');
    expect(requetes[2].headers.Authorization).toBe('Bearer jeton-1');
    expect(c.tables().clients_rdv).toEqual([{ id: 'a' }]);
    expect(c.etat().enLigne).toBe(true);
  });

  it.each<[string, Route, string]>([
    ['refus avec les mots du serveur', () => ({ status: 401, corps: { ok: false, erreur: 'Code PIN incorrect.' } }), 'Code PIN incorrect.'],
    ['succès sans compte', () => ({ status: 200, corps: { ok: true, token: 't' } }), MESSAGES_REJOINDRE.connexionRefusee],
    ['réseau absent', () => 'panne', MESSAGES_REJOINDRE.reseauConnexion],
  ])('%s', async (_n, login, erreur) => {
    const { c, session } = await client({ '/api/wifi/salt': selAvecDefi(), '/api/wifi/login': login });
    const r = await c.connecter(saisie, { sel: 'abcd', aMotDePasse: true, premierAcces: false });
    expect(r.erreur).toBe(erreur);
    expect(session.donnees.has(CLE_JETON)).toBe(false);
  });

  it('un défi par essai : sel lu une fois quand le profil est inconnu, relu à l’essai suivant', async () => {
    const { c, requetes } = await client({
      '/api/wifi/salt': selAvecDefi(),
      '/api/wifi/login': () => ({ status: 401, corps: { ok: false, erreur: 'Code PIN incorrect.' } }),
    });
    const premier = await c.connecter(saisie, null);
    expect(premier.erreur).toBe('Code PIN incorrect.');
    await c.connecter(saisie, premier.profil ?? null);
    const envois = requetes.filter((q) => q.chemin === '/api/wifi/login').map((q) => q.donnees as Record<string, unknown>);
    expect(requetes.map((q) => q.chemin.split('?')[0])).toEqual(['/api/wifi/salt', '/api/wifi/login', '/api/wifi/salt', '/api/wifi/login']);
    expect(envois.map((e) => [e.defi_hex, e.pin_preuve_hex, e.mot_de_passe_preuve_hex])).toEqual([
      ['defi-1', hmacNode('h(111111|abcd)', 'defi-1'), hmacNode('h(initial1|abcd)', 'defi-1')],
      ['defi-2', hmacNode('h(111111|abcd)', 'defi-2'), hmacNode('h(initial1|abcd)', 'defi-2')],
    ]);
  });
});

describe('preuve d’empreinte', () => {
  it('HMAC-SHA-256 du défi sous l’empreinte (textes UTF-8), comme le calcule une autre implémentation ; vide pour une empreinte vide', () => {
    const empreinte = 'a3f1'.repeat(16);
    const defi = '0f'.repeat(32);
    expect(preuve_empreinte(empreinte, defi)).toBe(hmacNode(empreinte, defi));
    expect(preuve_empreinte(empreinte, defi)).toMatch(/^[0-9a-f]{64}$/);
    expect(preuve_empreinte(empreinte, '1' + defi.slice(1))).not.toBe(preuve_empreinte(empreinte, defi));
    expect(preuve_empreinte('', defi)).toBe('');
  });
});

describe('instantané et file hors ligne', () => {
  it('superpose la file dans l’ordre : upsert remplace ou passe en tête, delete retire', async () => {
    const file: Mutation[] = [
      upsert('b', 'op1', { nom: 'B modifiée' }),
      upsert('n', 'op2'),
      { type: 'delete', table: 'clients_rdv', op_uuid: 'op3', id: 'a' },
    ];
    const { c } = await client({ '/api/wifi/snapshot': snapshotOk([{ id: 'a' }, { id: 'b', nom: 'B' }]) }, { jeton: 'j', file });
    expect(await c.reprendre()).toEqual({ repris: true, erreur: '' });
    expect(c.tables().clients_rdv.map((f) => [f.id, f.nom])).toEqual([
      ['n', 'n'],
      ['b', 'B modifiée'],
    ]);
  });

  it('304 quand rien n’a changé : l’ETag part, les tables restent', async () => {
    let appels = 0;
    const { c, requetes } = await client(
      {
        '/api/wifi/snapshot': (req) =>
          ++appels === 1 ? snapshotOk([{ id: 'a' }])(req) : req.headers['If-None-Match'] === '"r7"' ? { status: 304 } : { status: 500 },
      },
      { jeton: 'j' },
    );
    await c.reprendre();
    await c.rafraichir();
    expect(requetes[1].headers['If-None-Match']).toBe('"r7"');
    expect(c.tables().clients_rdv).toEqual([{ id: 'a' }]);
    expect(c.etat().enLigne).toBe(true);
  });

  it.each<[string, Route, { repris: boolean; erreur: string }]>([
    ['jeton révoqué', () => ({ status: 401, corps: { ok: false, erreur: 'Session révoquée par le Propriétaire.' } }), { repris: false, erreur: 'Session révoquée par le Propriétaire.' }],
    ['serveur injoignable', () => 'panne', { repris: false, erreur: '' }],
  ])('reprise au chargement, %s : jeton oublié', async (_n, route, attendu) => {
    const { c, session } = await client({ '/api/wifi/snapshot': route }, { jeton: 'j' });
    expect(await c.reprendre()).toEqual(attendu);
    expect(session.donnees.has(CLE_JETON)).toBe(false);
  });

  it('en cours de session, un 401 termine la session : jeton, compte et tables oubliés, file gardée', async () => {
    let revoque = false;
    const file = [upsert('x', 'op9')];
    const { c, session, local, fins } = await client(
      { '/api/wifi/snapshot': (req) => (revoque ? { status: 401, corps: { ok: false, erreur: 'Session révoquée par le Propriétaire.' } } : snapshotOk([])(req)) },
      { jeton: 'j', file },
    );
    await c.reprendre();
    revoque = true;
    await c.rafraichir();
    expect(fins).toEqual(['Session révoquée par le Propriétaire.']);
    expect(c.etat().jeton).toBeNull();
    expect(c.etat().compte).toBeNull();
    expect(session.donnees.has(CLE_JETON)).toBe(false);
    expect(JSON.parse(local.donnees.get(CLE_FILE) ?? '[]')).toHaveLength(1);
  });
});

describe('envoi d’une mutation', () => {
  it.each<[string, Route, { statut: string; message?: string }, string[]]>([
    ['403 du rôle', () => ({ status: 403, corps: { ok: false, erreur: 'Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire.' } }), { statut: 'refus', message: 'Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire.' }, []],
    ['403 sans message', () => ({ status: 403, corps: {} }), { statut: 'refus', message: MESSAGES_CLIENT.refusRole }, []],
    ['401', () => ({ status: 401, corps: {} }), { statut: 'refus', message: MESSAGES_CLIENT.sessionRevoquee }, [MESSAGES_CLIENT.sessionRevoquee]],
    ['409 sans fiche courante', () => ({ status: 409, corps: { ok: false } }), { statut: 'refus', message: MESSAGES_CLIENT.conflitSimple }, []],
    ['autre refus', () => ({ status: 400, corps: { ok: false } }), { statut: 'refus', message: MESSAGES_CLIENT.refusMaitre }, []],
  ])('%s', async (_n, route, attendu, fins) => {
    const { c, fins: vues, local } = await client({ '/api/wifi/mutate': route }, { jeton: 'j' });
    const r = await c.envoyer(upsert('a', 'op1'));
    expect(r).toMatchObject(attendu);
    expect(vues).toEqual(fins);
    expect(local.donnees.get(CLE_FILE) ?? '[]').toBe('[]');
  });

  it('sans session : refusé sans requête', async () => {
    const { c, requetes } = await client({});
    expect(await c.envoyer(upsert('a', 'op1'))).toEqual({ statut: 'refus', message: MESSAGES_CLIENT.sessionInactive });
    expect(requetes).toHaveLength(0);
  });

  it('409 avec la fiche du serveur : conflit en attente, force non envoyé', async () => {
    const { c, requetes } = await client({ '/api/wifi/mutate': () => ({ status: 409, corps: { ok: false, conflict: true, current: { id: 'a', version_enregistrement: 5 } } }) }, { jeton: 'j', ouvrir: true });
    expect(await c.envoyer(upsert('a', 'op1'))).toEqual({ statut: 'conflit', message: MESSAGES_CLIENT.conflit });
    expect(requetes[0].donnees.force).toBe(false);
    expect(c.conflitsEnAttente()).toMatchObject([{ id: 'a', table: 'clients_rdv', serveur: { version_enregistrement: 5 }, source: 'wifi' }]);
  });

  it('panne réseau : en file (même op_uuid remplacé), montrée tout de suite, hors ligne', async () => {
    const { c, local, poses } = await client({ '/api/wifi/mutate': () => 'panne', '/api/wifi/snapshot': snapshotOk([{ id: 'a', nom: 'A' }]) }, { jeton: 'j' });
    await c.reprendre();
    expect((await c.envoyer(upsert('a', 'op1', { nom: 'A1' }))).statut).toBe('horsligne');
    expect((await c.envoyer(upsert('a', 'op1', { nom: 'A2' }))).statut).toBe('horsligne');
    expect((await c.envoyer(upsert('b', 'op2'))).message).toBe(MESSAGES_CLIENT.horsLigne);
    const file = JSON.parse(local.donnees.get(CLE_FILE) ?? '[]') as Mutation[];
    expect(file.map((m) => m.op_uuid)).toEqual(['op1', 'op2']);
    expect(poses.at(-1)?.clients_rdv.map((f) => (f as { nom: string }).nom)).toEqual(['b', 'A2']);
    expect(c.etat().enLigne).toBe(false);
  });
});

describe('rejeu de la file', () => {
  it('panne sur la deuxième de trois : la première part, les deux autres restent dans l’ordre', async () => {
    const file = [upsert('a', 'op1'), upsert('b', 'op2'), upsert('c', 'op3')];
    let n = 0;
    const { c, local, requetes } = await client({ '/api/wifi/mutate': () => (++n === 2 ? 'panne' : { status: 200, corps: { ok: true } }) }, { jeton: 'j', file, ouvrir: true });
    await c.rejouer();
    expect(JSON.parse(local.donnees.get(CLE_FILE) ?? '[]').map((m: Mutation) => m.op_uuid)).toEqual(['op2', 'op3']);
    expect(requetes.every((q) => q.chemin === '/api/wifi/mutate' && q.donnees.force === false)).toBe(true);
    expect(c.etat().enLigne).toBe(false);
  });

  it('refus du rôle et conflit quittent la file ; le conflit attend sa résolution ; puis l’instantané est relu', async () => {
    const file = [upsert('a', 'op1'), upsert('b', 'op2'), upsert('c', 'op3')];
    const reponses = [
      { status: 403, corps: { ok: false, erreur: 'Rôle Lecteur : accès strictement en lecture seule.' } },
      { status: 409, corps: { ok: false, current: { id: 'b', version_enregistrement: 4 } } },
      { status: 200, corps: { ok: true } },
    ];
    const { c, local, requetes } = await client({ '/api/wifi/mutate': () => reponses.shift()!, '/api/wifi/snapshot': snapshotOk([]) }, { jeton: 'j', file, ouvrir: true });
    await c.tic();
    expect(local.donnees.get(CLE_FILE)).toBe('[]');
    expect(c.conflitsEnAttente().map((x) => x.id)).toEqual(['b']);
    expect(requetes.at(-1)?.chemin).toBe('/api/wifi/snapshot');
  });

  it('503 (l’appareil maître ne peut pas l’écrire sur son disque) : à l’envoi mise en file, au rejeu elle et la suite restent', async () => {
    const erreur = "L'appareil maître ne peut pas enregistrer cette modification (disque plein ou protégé) ; elle reste en attente sur cet appareil et repartira.";
    const plein = () => ({ status: 503, corps: { ok: false, erreur } });
    const envoi = await client({ '/api/wifi/mutate': plein }, { jeton: 'j', ouvrir: true });
    expect(await envoi.c.envoyer(upsert('a', 'op1'))).toMatchObject({ statut: 'horsligne', message: erreur });
    expect(JSON.parse(envoi.local.donnees.get(CLE_FILE) ?? '[]').map((m: Mutation) => m.op_uuid)).toEqual(['op1']);

    let n = 0;
    const file = [upsert('a', 'op1'), upsert('b', 'op2'), upsert('c', 'op3')];
    const rejeu = await client({ '/api/wifi/mutate': () => (++n === 2 ? plein() : { status: 200, corps: { ok: true } }) }, { jeton: 'j', file, ouvrir: true });
    await rejeu.c.rejouer();
    expect(JSON.parse(rejeu.local.donnees.get(CLE_FILE) ?? '[]').map((m: Mutation) => m.op_uuid)).toEqual(['op2', 'op3']);
  });

  it('401 pendant le rejeu : session terminée, file intacte', async () => {
    const file = [upsert('a', 'op1'), upsert('b', 'op2')];
    const { c, local, fins } = await client({ '/api/wifi/mutate': () => ({ status: 401, corps: { ok: false, erreur: 'Session expirée après 5 minutes d\'inactivité.' } }) }, { jeton: 'j', file, ouvrir: true });
    await c.tic();
    expect(fins).toEqual(["Session expirée après 5 minutes d'inactivité."]);
    expect(JSON.parse(local.donnees.get(CLE_FILE) ?? '[]')).toHaveLength(2);
  });
});

describe('résolution d’un conflit Wi-Fi', () => {
  const conflit = (c: ClientCollaborateur) => c.conflitsEnAttente()[0];
  async function enConflit(mutate: Route) {
    let premier = true;
    const env = await client(
      {
        '/api/wifi/mutate': (req) => {
          if (premier) {
            premier = false;
            return { status: 409, corps: { ok: false, current: { id: 'a', nom: 'serveur', version_enregistrement: 5 } } };
          }
          return mutate(req);
        },
        '/api/wifi/snapshot': snapshotOk([]),
      },
      { jeton: 'j', file: [upsert('a', 'op0'), upsert('z', 'opz')], ouvrir: true },
    );
    await env.c.envoyer(upsert('a', 'op1', { nom: 'local' }));
    return env;
  }

  it('« ma version » : envoi forcé sur la version du serveur, nouvel op_uuid ; upserts en file de la fiche retirés', async () => {
    const { c, requetes, local } = await enConflit(() => ({ status: 200, corps: { ok: true } }));
    await c.resoudre(conflit(c), 'local');
    const envoi = requetes.find((q) => q.donnees.force === true)!;
    expect(envoi.donnees).toMatchObject({ type: 'upsert', op_uuid: 'uuid-1', base_version: 5, force: true, record: { id: 'a', nom: 'local' } });
    expect(JSON.parse(local.donnees.get(CLE_FILE) ?? '[]').map((m: Mutation) => m.op_uuid)).toEqual(['opz']);
    expect(c.conflitsEnAttente()).toEqual([]);
  });

  it('« ma version » sans réseau : l’envoi forcé attend dans la file, puis part forcé au rejeu', async () => {
    let reseau = false;
    const { c, requetes, local } = await enConflit(() => (reseau ? { status: 200, corps: { ok: true } } : 'panne'));
    await c.resoudre(conflit(c), 'local');
    const file = JSON.parse(local.donnees.get(CLE_FILE) ?? '[]') as Mutation[];
    expect(file.map((m) => [m.op_uuid, m.force])).toEqual([
      ['opz', undefined],
      ['uuid-1', true],
    ]);
    reseau = true;
    await c.tic();
    expect(local.donnees.get(CLE_FILE)).toBe('[]');
    expect(requetes.filter((q) => q.donnees.op_uuid === 'uuid-1').at(-1)?.donnees.force).toBe(true);
  });

  it('« version du serveur » : rien n’est envoyé, les upserts en file de la fiche partent', async () => {
    const { c, requetes, local } = await enConflit(() => ({ status: 500 }));
    const avant = requetes.length;
    await c.resoudre(conflit(c), 'serveur');
    expect(requetes.slice(avant).map((q) => q.chemin)).toEqual(['/api/wifi/snapshot']);
    expect(JSON.parse(local.donnees.get(CLE_FILE) ?? '[]').map((m: Mutation) => m.op_uuid)).toEqual(['opz']);
  });
  it('choix du dialogue par fiche : chaque 409 est signalé, la dernière version locale part, un second choix n’envoie rien', async () => {
    const courant = { id: 'a', nom: 'serveur', version_enregistrement: 5 };
    let conflits = 2;
    const { c, requetes } = await client(
      {
        '/api/wifi/mutate': () => (conflits-- > 0 ? { status: 409, corps: { ok: false, current: courant } } : { status: 200, corps: { ok: true } }),
        '/api/wifi/snapshot': snapshotOk([]),
      },
      { jeton: 'j', ouvrir: true },
    );
    const signales: string[] = [];
    c.surConflit((x) => signales.push(x.id + ':' + String(x.local.nom)));
    await c.envoyer(upsert('a', 'op1', { nom: 'premier' }));
    await c.envoyer(upsert('a', 'op2', { nom: 'second' }));
    expect(signales).toEqual(['a:premier', 'a:second']);
    await c.resoudreFiche('clients_rdv', 'a', 'local');
    const forces = () => requetes.filter((q) => q.donnees.force === true);
    expect(forces().map((q) => (q.donnees.record as { nom: string }).nom)).toEqual(['second']);
    await c.resoudreFiche('clients_rdv', 'a', 'local');
    expect(forces()).toHaveLength(1);
    expect(requetes.at(-1)?.chemin).toBe('/api/wifi/snapshot');
  });

});

/** Instantané d'essai pour un autre compte (c2, gestionnaire). */
const snapshotDe = (compte: Record<string, unknown>, fiches: unknown[]): Route => () => ({
  status: 200,
  etag: '"r8"',
  corps: { ok: true, revision: 8, structure: {}, compte, tables: { clients_rdv: fiches } },
});
const AMINA = { id: 'c2', identifiant: 'amina', nom_complet: 'Amina', role: 'gestionnaire' };

describe('la file et les conflits restent avec leur auteur', () => {
  it('chaque mutation mise en file porte le compte qui l’a faite', async () => {
    const { c, local } = await client({ '/api/wifi/mutate': () => 'panne' }, { jeton: 'j', ouvrir: true });
    await c.envoyer(upsert('a', 'op1'));
    expect(JSON.parse(local.donnees.get(CLE_FILE) ?? '[]')).toMatchObject([{ op_uuid: 'op1', auteur_id: 'c1', auteur: 'awa' }]);
  });

  it('un autre compte connecté ensuite : la file d’Awa (et une entrée sans auteur) reste de côté, ni montrée ni rejouée ; elle repart à la connexion d’Awa', async () => {
    const file: EntreeFileHorsLigne[] = [
      DE_C1(upsert('a', 'op-awa', { nom: 'par Awa' })),
      upsert('b', 'op-ancienne'),
      { auteur_id: 'c2', auteur: 'amina', ...upsert('c', 'op-amina') },
    ];
    const local = new Map([[CLE_FILE, JSON.stringify(file)]]);
    const amina = await client({ '/api/wifi/mutate': () => ({ status: 200, corps: { ok: true } }), '/api/wifi/snapshot': snapshotDe(AMINA, [{ id: 'a', nom: 'A' }]) }, { jeton: 'j', local });
    await amina.c.reprendre();
    expect(amina.c.tables().clients_rdv.map((f) => [f.id, f.nom])).toEqual([
      ['c', 'c'],
      ['a', 'A'],
    ]);
    expect(amina.c.etat()).toMatchObject({ deCote: 2 });
    expect(amina.c.etat().file.map((m) => m.op_uuid)).toEqual(['op-amina']);
    await amina.c.tic();
    const envoyees = amina.requetes.filter((q) => q.chemin === '/api/wifi/mutate');
    expect(envoyees.map((q) => q.donnees.op_uuid)).toEqual(['op-amina']);
    // Ce qui part au serveur ne porte pas l'auteur gardé dans la file.
    expect(envoyees[0].donnees).not.toHaveProperty('auteur_id');
    const reste = JSON.parse(amina.local.donnees.get(CLE_FILE) ?? '[]') as EntreeFileHorsLigne[];
    expect(reste.map((m) => m.op_uuid)).toEqual(['op-awa', 'op-ancienne']);

    const awa = await client({ '/api/wifi/mutate': () => ({ status: 200, corps: { ok: true } }) }, { jeton: 'j', local: amina.local.donnees, ouvrir: true });
    expect(awa.c.etat().file.map((m) => m.op_uuid)).toEqual(['op-awa']);
    await awa.c.tic();
    expect(awa.requetes.filter((q) => q.chemin === '/api/wifi/mutate').map((q) => q.donnees.op_uuid)).toEqual(['op-awa']);
  });

  it('un forçage gardé ne repart jamais sans nouvelle confirmation : il redevient un conflit face à la version du serveur', async () => {
    const file: EntreeFileHorsLigne[] = [
      DE_C1({ ...upsert('a', 'op-force', { nom: 'ma version' }), force: true }),
      DE_C1({ type: 'delete', table: 'clients_rdv', op_uuid: 'op-del', id: 'x', force: true }),
      DE_C1({ ...upsert('neuve', 'op-neuve'), force: true }),
    ];
    const signales: string[] = [];
    const { c, requetes, local } = await client(
      {
        '/api/wifi/mutate': () => ({ status: 200, corps: { ok: true } }),
        '/api/wifi/snapshot': snapshotOk([{ id: 'a', nom: 'serveur', version_enregistrement: 6 }]),
      },
      { jeton: 'j', file },
    );
    c.surConflit((x) => signales.push(`${x.id}:${String(x.local.nom)}/${String(x.serveur.nom)}`));
    await c.reprendre();
    expect(signales).toEqual(['a:ma version/serveur']);
    expect(c.conflitsEnAttente().map((x) => x.id)).toEqual(['a']);
    await c.tic();
    const envois = requetes.filter((q) => q.chemin === '/api/wifi/mutate').map((q) => [q.donnees.op_uuid, q.donnees.force]);
    expect(envois).toEqual([
      ['op-del', false],
      ['op-neuve', false],
    ]);
    expect(local.donnees.get(CLE_FILE)).toBe('[]');
    // Confirmé de nouveau par son auteur : il part forcé.
    await c.resoudreFiche('clients_rdv', 'a', 'local');
    expect(requetes.filter((q) => q.donnees.force === true).map((q) => (q.donnees.record as { nom: string }).nom)).toEqual(['ma version']);
  });

  it('fin de session (inactivité) : le conflit non résolu est gardé pour son auteur, pas pour le compte suivant', async () => {
    const awa = await client({ '/api/wifi/mutate': () => ({ status: 409, corps: { ok: false, current: { id: 'a', version_enregistrement: 5 } } }) }, { jeton: 'j', ouvrir: true });
    await awa.c.envoyer(upsert('a', 'op1', { nom: 'local' }));
    awa.c.terminer("Session Wi-Fi expirée après 5 minutes d'inactivité.");
    expect(awa.c.conflitsEnAttente()).toEqual([]);
    expect(JSON.parse(awa.local.donnees.get(CLE_CONFLITS) ?? '[]')).toMatchObject([{ id: 'a', auteur_id: 'c1' }]);

    const amina = await client({ '/api/wifi/snapshot': snapshotDe(AMINA, []) }, { jeton: 'j', local: awa.local.donnees });
    const vusParAmina: string[] = [];
    amina.c.surConflit((x) => vusParAmina.push(x.id));
    await amina.c.reprendre();
    expect(vusParAmina).toEqual([]);
    expect(amina.c.conflitsEnAttente()).toEqual([]);

    const retour = await client({ '/api/wifi/snapshot': snapshotOk([]) }, { jeton: 'j', local: awa.local.donnees });
    const vusParAwa: string[] = [];
    retour.c.surConflit((x) => vusParAwa.push(`${x.id}:${String(x.local.nom)}`));
    await retour.c.reprendre();
    expect(vusParAwa).toEqual(['a:local']);
    expect(retour.c.conflitsEnAttente().map((x) => x.id)).toEqual(['a']);
  });
});

describe('disque de l’appareil maître qui refuse d’écrire', () => {
  it('la file attend (503), la vue continue d’être rafraîchie, l’état le dit jusqu’au premier envoi accepté', async () => {
    let plein = true;
    let fiches = [{ id: 'a', nom: 'A' }];
    const { c, requetes } = await client(
      {
        '/api/wifi/mutate': () => (plein ? { status: 503, corps: { ok: false, erreur: 'disque plein' } } : { status: 200, corps: { ok: true } }),
        '/api/wifi/snapshot': (req) => snapshotOk(fiches)(req),
      },
      { jeton: 'j', file: [upsert('n', 'op1')], ouvrir: true },
    );
    fiches = [{ id: 'a', nom: 'A renommée par le propriétaire' }];
    await c.tic();
    expect(requetes.map((q) => q.chemin)).toEqual(['/api/wifi/mutate', '/api/wifi/snapshot']);
    expect(c.tables().clients_rdv.map((f) => f.nom)).toEqual(['n', 'A renommée par le propriétaire']);
    expect(c.etat()).toMatchObject({ enLigne: true, maitreSansEcriture: true });
    expect(c.etat().file).toHaveLength(1);
    plein = false;
    await c.tic();
    expect(c.etat()).toMatchObject({ maitreSansEcriture: false, file: [] });
  });
});

describe('déconnexion', () => {
  it('prévient le serveur, ignore son absence, montre le message', async () => {
    const { c, requetes, fins } = await client({ '/api/wifi/logout': () => 'panne' }, { jeton: 'j' });
    await c.deconnecter();
    expect(requetes[0]).toMatchObject({ chemin: '/api/wifi/logout', headers: { Authorization: 'Bearer j' } });
    expect(fins).toEqual([MESSAGES_CLIENT.deconnexion]);
    expect(c.etat().jeton).toBeNull();
  });
});
