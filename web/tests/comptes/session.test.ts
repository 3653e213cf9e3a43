// Le service de session sans page : démarrage (verrou, compte repris, erreurs), connexion, verrouillage
// manuel, par inactivité et en arrière-plan, rôle et droits, déconnexion d'un téléphone, conflits.
// Le temps, les minuteries et les événements sont ceux d'un environnement d'essai que l'on fait avancer.
import { describe, expect, it, vi } from 'vitest';
import { creer_session } from '../../src/comptes/session';
import type { EnvironnementSession } from '../../src/comptes/session-dependances';
import { RAISON_ARRIERE_PLAN, RAISON_DEMARRAGE, RAISON_INACTIVITE, RAISON_MANUELLE } from '../../src/comptes/inactivite';
import type { Compte } from '../../src/donnees/comptes';
import { FileConflits } from '../../src/echanges/conflits';
import { modules_masques_par_defaut } from '../../src/comptes/modules-masques';

const MIN = 60_000;

function compte(id: string, role: string, actif = true): Compte {
  return { id, identifiant: id, nom_complet: id, role, actif } as unknown as Compte;
}

/** Environnement d'essai : une horloge que l'on avance, les minuteries et les écoutes à portée de main. */
function environnement() {
  let maintenant = 1_000_000;
  const repetitions = new Set<{ rappel: () => void; ms: number }>();
  const activite = new Set<() => void>();
  const visibilite = new Set<(cachee: boolean) => void>();
  const departs = new Set<() => boolean>();
  const env: EnvironnementSession = {
    maintenant: () => maintenant,
    repeter: (rappel, ms) => {
      const r = { rappel, ms };
      repetitions.add(r);
      return () => repetitions.delete(r);
    },
    image: () => () => {},
    apres_image: () => () => {},
    ecouter_activite: (rappel) => (activite.add(rappel), () => activite.delete(rappel)),
    ecouter_visibilite: (rappel) => (visibilite.add(rappel), () => visibilite.delete(rappel)),
    retenir_depart: (retenir) => (departs.add(retenir), () => departs.delete(retenir)),
    remonter_page: () => {},
  };
  return {
    env,
    /** Avance l'horloge sans faire tourner les minuteries. */
    passer(ms: number) {
      maintenant += ms;
    },
    /** Avance l'horloge, puis fait tourner une fois chaque minuterie. */
    avancer(ms: number) {
      maintenant += ms;
      for (const r of [...repetitions]) r.rappel();
    },
    agir: () => [...activite].forEach((a) => a()),
    cacher: (cachee: boolean) => [...visibilite].forEach((v) => v(cachee)),
    retenu: () => [...departs].some((r) => r()),
    minuteries: () => repetitions.size,
  };
}

function magasin() {
  const m = new Map<string, string>();
  return {
    getItem: (c: string) => m.get(c) ?? null,
    setItem: (c: string, v: string) => void m.set(c, v),
    removeItem: (c: string) => void m.delete(c),
  };
}

interface Options {
  comptes?: Compte[];
  uid?: string;
  reconcilier?: (progression: (f: number) => void, quandMessage: (message: string) => void) => Promise<{ message: string | null; erreur?: string }>;
  collaborateur?: ReturnType<typeof faux_client>;
  maitre?: ReturnType<typeof faux_maitre>;
}

function faux_maitre() {
  const arrete = { actif: false, url_base: '', sessions: [] as unknown[] };
  return {
    etat: () => arrete,
    relireEtat: async () => arrete,
    basculer: vi.fn(async () => ({ message: 'Partage Wi-Fi local actif.', etat: { actif: true, url_base: 'http://192.0.2.1:47820/', sessions: [] }, demarre: true })),
    abonner: () => () => {},
    cycle: async () => null,
    revoquer: vi.fn(async () => 'Appareil révoqué.'),
  };
}

function faux_client(etat: { file: unknown[]; compte: unknown; jeton?: string | null; repris?: boolean }) {
  const abonnes = new Set<() => void>();
  let fin: (m: string) => void = () => {};
  const c = {
    etat: () => ({ enLigne: true, file: etat.file, jeton: etat.jeton ?? 'jeton', compte: etat.compte, structure: null }),
    reprendre: async () => ({ repris: etat.repris ?? true, erreur: etat.repris === false ? 'Session expirée.' : '' }),
    abonner: (r: () => void) => (abonnes.add(r), () => abonnes.delete(r)),
    surFinSession: (r: (m: string) => void) => ((fin = r), () => {}),
    surConflit: () => () => {},
    tic: vi.fn(async () => {}),
    deconnecter: vi.fn(async (m: string) => fin(m)),
    /** Le client relit l'instantané (compte, rôle) et prévient ses abonnés. */
    changer(compte: unknown) {
      etat.compte = compte;
      for (const a of abonnes) a();
    },
  };
  return c;
}

function session(o: Options = {}) {
  const t = environnement();
  const stockageSession = magasin();
  if (o.uid) stockageSession.setItem('kaldra-session-uid', o.uid);
  const nav = { fermerTiroirs: vi.fn(), revenirAccueil: vi.fn(), definirModuleCourant: vi.fn() };
  const conflits = new FileConflits();
  const resoudreConflitAppareil = vi.fn(async () => 'Conflit résolu.');
  const s = creer_session(
    {
      env: t.env,
      navigation: () => nav,
      hotePresent: () => o.maitre !== undefined,
      detecterCollaborateur: async () => (o.collaborateur ? { structure_nom: 'Salon Awa' } : null),
      originePage: () => 'http://localhost',
      stockageSession,
      stockageLocal: magasin(),
      reconcilierCopie: o.reconcilier ?? (async () => ({ message: null })),
      copieActive: () => false,
      oublierPerteBase: () => {},
      lireComptes: async () => o.comptes ?? [],
      lireStructure: async () => undefined,
      lireInvitations: async () => [],
      lireModulesMasques: async () => modules_masques_par_defaut(),
      compterFiches: async () => ({ module1: 3 }),
      abonnerTables: () => () => {},
      chargerTables: async () => {},
      preparerRecherche: () => () => {},
      chargerMoteur: async () => {},
      creerMaitre: () => {
        if (!o.maitre) throw new Error('pas de partage sans hôte');
        return o.maitre;
      },
      creerClient: () => {
        if (!o.collaborateur) throw new Error('pas de client');
        return o.collaborateur;
      },
      periodeRafraichissementMs: 4000,
      conflits,
      resoudreConflitWifi: () => null,
      resoudreConflitAppareil,
    },
    { actif: false as boolean, url_base: '', sessions: [] as unknown[] },
  );
  return { s, t, nav, stockageSession, conflits, resoudreConflitAppareil };
}

describe('démarrage sur l’appareil maître', () => {
  const awa = compte('awa', 'proprietaire');
  const ruth = compte('ruth', 'operateur');
  it.each([
    ['aucun compte : l’assistant', [], undefined, null, false, ''],
    ['sans session : verrou du démarrage sur le premier compte', [awa, ruth], undefined, 'awa', true, RAISON_DEMARRAGE],
    ['session d’un compte actif : reprise sans verrou', [awa, ruth], 'ruth', 'ruth', false, ''],
    ['session d’un compte révoqué : verrou', [awa, compte('ruth', 'operateur', false)], 'ruth', 'awa', true, RAISON_DEMARRAGE],
    ['session d’un compte inconnu : verrou', [awa], 'zoe', 'awa', true, RAISON_DEMARRAGE],
  ] as const)('%s', async (_cas, comptes, uid, attendu, verrouille, raison) => {
    const { s } = session({ comptes: [...comptes], uid });
    await s.demarrer();
    const e = s.etat();
    expect(e.pret).toBe(true);
    expect(e.compte?.id ?? null).toBe(attendu);
    expect(e.verrouille).toBe(verrouille);
    expect(e.raison).toBe(raison);
    expect(e.dispositionPrincipale).toBe(attendu !== null && !verrouille);
    expect(e.compteurs).toEqual({ module1: 3 });
  });

  it('base inaccessible : la page reste au chargement avec la raison ; copie non tenue : la phrase et la raison', async () => {
    const { s } = session({ comptes: [awa], reconcilier: async () => Promise.reject(new Error('IndexedDB indisponible')) });
    await s.demarrer();
    expect(s.etat()).toMatchObject({ pret: false, erreurDemarrage: 'IndexedDB indisponible' });
    const sansCopie = session({ comptes: [awa], reconcilier: async () => ({ message: null, erreur: 'disque plein' }) }).s;
    await sansCopie.demarrer();
    expect(sansCopie.etat().pret).toBe(true);
    expect(sansCopie.etat().messageCopie).toMatch(/copie de sécurité .* : disque plein$/);
  });

  it('une remise d’accord faite en cours de session (copie abîmée refaite, base reprise) : sa phrase s’affiche aussitôt', async () => {
    let dire: ((message: string) => void) | undefined;
    const { s } = session({
      comptes: [awa],
      reconcilier: async (_progression, quandMessage) => {
        dire = quandMessage;
        return { message: null };
      },
    });
    await s.demarrer();
    expect(s.etat().messageCopie).toBe('');
    dire?.('La copie de sécurité gardée sur ce PC était abîmée : elle a été mise de côté.');
    expect(s.etat().messageCopie).toBe('La copie de sécurité gardée sur ce PC était abîmée : elle a été mise de côté.');
  });
});

describe('connexion, verrou et droits', () => {
  it('la connexion ouvre la session du compte et ses droits ; le verrou manuel la referme', async () => {
    const { s, nav, stockageSession } = session({ comptes: [compte('awa', 'proprietaire'), compte('ruth', 'lecteur')] });
    await s.demarrer();
    const prevenu = vi.fn();
    s.abonner(prevenu);
    s.surConnexion(compte('ruth', 'lecteur'));
    let e = s.etat();
    expect(prevenu).toHaveBeenCalled();
    expect(e).toMatchObject({ verrouille: false, raison: '', role: 'lecteur', acteur: { identifiant: 'ruth', role: 'lecteur' } });
    expect(e.permissions).toMatchObject({ peutEcrire: false, peutGererEquipe: false });
    expect(stockageSession.getItem('kaldra-session-uid')).toBe('ruth');
    expect(nav.revenirAccueil).toHaveBeenCalledWith(true);
    // Même acteur tant que le compte ne change pas : les écrans s'en servent comme clé.
    e.definirMessageEquipe('x');
    expect(s.etat().acteur).toBe(e.acteur);

    e.verrouiller();
    e = s.etat();
    expect(e).toMatchObject({ verrouille: true, raison: RAISON_MANUELLE, dispositionPrincipale: false });
    expect(stockageSession.getItem('kaldra-session-uid')).toBeNull();
    expect(nav.fermerTiroirs).toHaveBeenCalled();
  });

  it.each([
    ['proprietaire', 'proprietaire', true],
    ['gestionnaire', 'gestionnaire', false],
    ['Proprietaire', 'lecteur', false],
    ['', 'lecteur', false],
  ])('rôle %j → %s (gérer l’équipe : %s)', async (mot, role, equipe) => {
    const { s } = session({ comptes: [compte('awa', mot)], uid: 'awa' });
    await s.demarrer();
    expect(s.etat().role).toBe(role);
    expect(s.etat().permissions.peutGererEquipe).toBe(equipe);
    expect(s.acces().permissions.peutGererEquipe).toBe(equipe);
  });

  it('un conflit se résout au nom du compte connecté, avec son rôle', async () => {
    const { s, conflits, resoudreConflitAppareil } = session({ comptes: [compte('ruth', 'operateur')], uid: 'ruth' });
    await s.demarrer();
    const item = { table: 'clientes_rendez_vous', id: 'r1', local: {}, distant: {}, source: 'paquet' };
    s.etat().ajouterConflits([item]);
    expect(s.etat().conflits).toHaveLength(1);
    await s.etat().resoudreConflit(item, 'distant');
    expect(resoudreConflitAppareil).toHaveBeenCalledWith(item, 'distant', { identifiant: 'ruth', role: 'operateur' });
    expect(conflits.liste).toHaveLength(0);
    expect(s.etat()).toMatchObject({ conflits: [], messageEquipe: 'Conflit résolu.' });
  });

  it('un choix refusé par le noyau laisse le conflit dans la file', async () => {
    const { s, resoudreConflitAppareil } = session({ comptes: [compte('ruth', 'lecteur')], uid: 'ruth' });
    await s.demarrer();
    resoudreConflitAppareil.mockRejectedValueOnce(new Error('Votre rôle ne permet pas de résoudre un conflit.'));
    const item = { table: 'clientes_rendez_vous', id: 'r1', local: {}, distant: {}, source: 'paquet' };
    s.etat().ajouterConflits([item]);
    await expect(s.etat().resoudreConflit(item, 'local')).rejects.toThrow('résoudre un conflit');
    expect(s.etat().conflits).toEqual([item]);
  });
});

describe('partage de l’appareil maître', () => {
  it.each([
    ['proprietaire', true],
    ['gestionnaire', false],
    ['lecteur', false],
  ])('rôle %s : démarrer le partage et révoquer un appareil permis : %s', async (role, permis) => {
    const maitre = faux_maitre();
    const { s } = session({ comptes: [compte('awa', role)], uid: 'awa', maitre });
    await s.demarrer();
    const refus = "Votre rôle ne permet pas de gérer l'équipe.";
    expect(await s.etat().basculerPartage()).toBe(permis ? 'Partage Wi-Fi local actif.' : refus);
    expect(await s.etat().revoquerAppareil({ token: 't' })).toBe(permis ? 'Appareil révoqué.' : refus);
    expect(maitre.basculer).toHaveBeenCalledTimes(permis ? 1 : 0);
    expect(maitre.revoquer).toHaveBeenCalledTimes(permis ? 1 : 0);
    expect(s.etat().partage.actif).toBe(permis);
  });
});

describe('verrouillage automatique', () => {
  it('15 minutes sans activité verrouillent ; une activité repart de zéro ; le verrou arrête la surveillance', async () => {
    const { s, t } = session({ comptes: [compte('awa', 'proprietaire')], uid: 'awa' });
    await s.demarrer();
    t.avancer(10 * MIN);
    t.agir();
    t.avancer(10 * MIN);
    expect(s.etat().verrouille).toBe(false);
    t.avancer(5 * MIN);
    expect(s.etat()).toMatchObject({ verrouille: true, raison: RAISON_INACTIVITE });
    expect(t.minuteries()).toBe(0);
  });

  it('15 minutes en arrière-plan verrouillent au retour ; moins, non', async () => {
    const { s, t } = session({ comptes: [compte('awa', 'proprietaire')], uid: 'awa' });
    await s.demarrer();
    // Page gelée en arrière-plan : le temps passe sans minuterie, seul le retour le constate.
    t.cacher(true);
    t.passer(14 * MIN);
    t.cacher(false);
    expect(s.etat().verrouille).toBe(false);
    t.cacher(true);
    t.passer(15 * MIN);
    t.cacher(false);
    expect(s.etat()).toMatchObject({ verrouille: true, raison: RAISON_ARRIERE_PLAN });
  });
});

describe('téléphone collaborateur', () => {
  const fatou = { id: 'fatou', identifiant: 'fatou', role: 'operateur', nom_complet: 'Fatou' };

  it('session reprise : le compte du maître ; son rôle suit l’instantané ; 5 minutes sans activité déconnectent', async () => {
    const client = faux_client({ file: [], compte: fatou });
    const { s, t } = session({ collaborateur: client });
    await s.demarrer();
    expect(s.etat()).toMatchObject({ pret: true, modeCollaborateur: true, role: 'operateur', dispositionPrincipale: true });
    expect(s.etat().partageMaitre).toBeNull();
    client.changer({ ...fatou, role: 'lecteur' });
    expect(s.etat().role).toBe('lecteur');
    t.avancer(5 * MIN);
    expect(client.deconnecter).toHaveBeenCalledWith("Session Wi-Fi expirée après 5 minutes d'inactivité.");
    expect(s.etat()).toMatchObject({ compte: null, identifiantJonction: 'fatou', messageJonction: "Session Wi-Fi expirée après 5 minutes d'inactivité." });
  });

  it('session non reprise : l’écran de jonction avec la raison', async () => {
    const { s } = session({ collaborateur: faux_client({ file: [], compte: null, repris: false }) });
    await s.demarrer();
    expect(s.etat()).toMatchObject({ pret: true, modeCollaborateur: true, compte: null, messageJonction: 'Session expirée.' });
  });

  it('déconnexion avec des opérations en attente : le dialogue d’abord, puis la déconnexion confirmée', async () => {
    const client = faux_client({ file: [{ op: 1 }, { op: 2 }], compte: fatou });
    const { s, t } = session({ collaborateur: client });
    await s.demarrer();
    expect(t.retenu()).toBe(false);
    s.etat().verrouiller();
    await vi.waitFor(() => expect(s.etat().deconnexionEnAttente).toBe(2));
    expect(client.tic).toHaveBeenCalled();
    expect(client.deconnecter).not.toHaveBeenCalled();
    s.etat().confirmerDeconnexion(true);
    expect(client.deconnecter).toHaveBeenCalledWith("Vous avez été déconnecté de l'équipe.");
    expect(s.etat()).toMatchObject({ compte: null, deconnexionEnAttente: 0 });
  });
});
