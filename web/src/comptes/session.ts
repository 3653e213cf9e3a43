// Session de la page, en service : démarrage (remise d'accord avec la copie de l'hôte, comptes,
// identité, réglages), connexion, verrouillage manuel, par inactivité ou en arrière-plan, rôle et
// droits du compte, partage de l'appareil maître et client collaborateur, compteurs de l'accueil,
// conflits. Un état lu d'un coup (`etat`), des abonnés prévenus à chaque changement (`abonner`), et
// tout ce qui touche la page, le partage ou le temps reçu de l'appelant (`DependancesSession`).
import type { Compte } from '../donnees/comptes';
import { CATALOGUE } from '../donnees/catalogue';
import { pays_par_code } from '../donnees/pays';
import { MESSAGES_REFUS, normaliser_role, peut, permissions_role, type Permissions } from '../donnees/roles';
import type { Acteur } from '../donnees/noyau';
import { structure_avec_defauts, structure_par_defaut, type Structure } from '../donnees/identite';
import { CLE_SESSION_UID, ecrire_cle, lire_cle, supprimer_cle, type Magasin } from '../donnees/stockage';
import type { RoleCompte } from '../donnees/comptes';
import type { DefinitionModule } from '../donnees/types-catalogue';
import { invitation_sur_base, type Invitation } from './invitations';
import { lire_modules_masques, modules_masques_par_defaut, modules_visibles, type ModulesMasques } from './modules-masques';
import {
  MESSAGE_COLLAB_ARRIERE_PLAN,
  MESSAGE_COLLAB_INACTIVITE,
  PERIODE_VERIFICATION_MS,
  RAISON_ARRIERE_PLAN,
  RAISON_DEMARRAGE,
  RAISON_INACTIVITE,
  RAISON_MANUELLE,
  delai_atteint,
} from './inactivite';

const MESSAGE_DECONNEXION_COLLAB = "Vous avez été déconnecté de l'équipe.";
const MESSAGE_COPIE_INDISPONIBLE =
  "La copie de sécurité de l'application sur ce PC n'a pas pu être tenue ; vos fiches restent dans la base de ce navigateur : ";
/** Le propriétaire a laissé le partage en marche : il reprend de lui-même au prochain lancement. */
const CLE_PARTAGE_ACTIF = 'kaldra-partage-wifi-actif-v1';
/** Un cycle du partage (tirer les modifications des collaborateurs, republier) toutes les 2 secondes. */
const PERIODE_CYCLE_PARTAGE_MS = 2000;
/** Téléphone : nouvel essai de chargement du moteur des PDF tant qu'il manque. */
const PERIODE_MOTEUR_MS = 3000;

// ---------- Ce que la session reçoit ----------

/** Le temps, les minuteries et les événements de la page. */
export interface EnvironnementSession {
  maintenant(): number;
  /** Appelle `rappel` toutes les `ms` ; rend l'arrêt. */
  repeter(rappel: () => void, ms: number): () => void;
  /** Appelle `rappel` à la prochaine image ; rend l'annulation. */
  image(rappel: () => void): () => void;
  /** Appelle `rappel` quand la page est laissée libre (après la prochaine image) ; rend l'annulation. */
  apres_image(rappel: () => void): () => void;
  /** Pointeur ou touche : une activité de la personne ; rend l'arrêt de l'écoute. */
  ecouter_activite(rappel: () => void): () => void;
  /** La page passe en arrière-plan (vrai) ou revient (faux) ; rend l'arrêt de l'écoute. */
  ecouter_visibilite(rappel: (cachee: boolean) => void): () => void;
  /** Quitter la page demande confirmation tant que `retenir()` est vrai ; rend l'arrêt. */
  retenir_depart(retenir: () => boolean): () => void;
  /** Remonte la page tout en haut à la prochaine image. */
  remonter_page(): void;
}

/** Ce que la session demande à la navigation de la coquille. */
interface NavigationSession {
  fermerTiroirs(): void;
  revenirAccueil(reinitialiser?: boolean): void;
  definirModuleCourant(moduleId: string): void;
}

/** État du partage tel que la session le lit (marche, adresse du serveur, appareils connectés). */
interface EtatPartageVu {
  actif: boolean;
  url_base: string;
  sessions: readonly unknown[];
}

/** Ce qu'un cycle du partage a changé sur cet appareil. */
interface EffetsCycleVus {
  comptes?: unknown[];
  invitations?: unknown[];
  fichesAppliquees: number;
  abandons?: string[];
}

/** Le partage de l'appareil maître. */
interface PortMaitre<P extends EtatPartageVu, S> {
  etat(): P;
  relireEtat(): Promise<P>;
  basculer(utilisateur: string): Promise<{ message: string; etat: P; demarre: boolean }>;
  abonner(rappel: (etat: P) => void): () => void;
  cycle(): Promise<EffetsCycleVus | null>;
  revoquer(session: S, utilisateur: string): Promise<string | null>;
}

/** Un conflit de la file (table, fiche, les deux versions, d'où il vient). */
interface ConflitVu {
  table: string;
  id: string;
  local: Record<string, unknown>;
  distant: Record<string, unknown>;
  source: string;
  base?: Record<string, unknown>;
}

type ChoixConflitVu = 'local' | 'distant';

/** La file des conflits (en mémoire) ; le dialogue est ouvert tant qu'elle n'est pas vide. */
interface PortConflits {
  readonly liste: readonly ConflitVu[];
  ajouter(items: readonly ConflitVu[]): void;
  retirer(item: ConflitVu): void;
  vider(): void;
  abonner(rappel: (file: readonly ConflitVu[]) => void): () => void;
}

/** Le client d'un téléphone collaborateur. */
interface PortClient {
  etat(): { enLigne: boolean; file: readonly unknown[]; jeton: string | null; compte: unknown; structure: unknown };
  reprendre(): Promise<{ repris: boolean; erreur: string }>;
  abonner(rappel: () => void): () => void;
  surFinSession(rappel: (message: string) => void): () => void;
  surConflit(
    rappel: (cf: { table: string; id: string; local: Record<string, unknown>; serveur: Record<string, unknown>; base?: Record<string, unknown> }) => void,
  ): () => void;
  tic(): Promise<void>;
  deconnecter(message: string): Promise<void>;
}

interface DependancesSession<P extends EtatPartageVu, S, M extends PortMaitre<P, S>, K extends PortClient, I> {
  env: EnvironnementSession;
  /** Lue au moment d'agir (la navigation de la coquille se fait après la session). */
  navigation(): NavigationSession;
  hotePresent(): boolean;
  /** Page ouverte depuis l'adresse du partage d'un appareil maître : sa réponse, sinon null. */
  detecterCollaborateur(): Promise<I | null>;
  /** Origine de la page : base des liens d'invitation tant que le partage ne tourne pas. */
  originePage(): string;
  stockageSession: Magasin | null;
  stockageLocal: Magasin | null;
  /**
   * Avant tout écran : la base et la copie de l'hôte remises d'accord. `quandMessage` reçoit ensuite
   * la phrase de chaque remise d'accord faite en cours de session (base reprise, copie abîmée).
   */
  reconcilierCopie(
    progression: (fraction: number) => void,
    quandMessage: (message: string) => void,
  ): Promise<{ message: string | null; erreur?: string }>;
  copieActive(): boolean;
  oublierPerteBase(): void;
  lireComptes(): Promise<Compte[]>;
  lireStructure(): Promise<unknown>;
  lireInvitations(): Promise<unknown>;
  lireModulesMasques(): Promise<ModulesMasques>;
  compterFiches(): Promise<Record<string, number>>;
  /** Tout changement d'une table du noyau ; rend l'arrêt. */
  abonnerTables(rappel: () => void): () => void;
  chargerTables(): Promise<unknown>;
  /** Prépare la recherche dans les tables en mémoire pendant les temps morts ; rend l'arrêt. */
  preparerRecherche(formation: () => boolean): () => void;
  chargerMoteur(): Promise<unknown>;
  creerMaitre(memoire: { invitations(): unknown[]; structure(): Structure }): M;
  /** Client collaborateur, déjà branché sur le noyau. */
  creerClient(): K;
  /** Collaborateur connecté : rejeu de la file ou lecture de l'instantané à ce rythme. */
  periodeRafraichissementMs: number;
  conflits: PortConflits;
  /** Résolution d'un conflit Wi-Fi par le client (null : aucun client branché). */
  resoudreConflitWifi(item: ConflitVu, choix: ChoixConflitVu): Promise<unknown> | null;
  /** Résolution rangée sur cet appareil, au nom de `acteur` ; rend le message de l'écran d'équipe. */
  resoudreConflitAppareil(item: ConflitVu, choix: ChoixConflitVu, acteur: Acteur): Promise<string>;
}

// ---------- Ce que la session montre ----------

interface Donnees<P, I> {
  pret: boolean;
  erreurDemarrage: string;
  /** Reprise depuis la copie de l'hôte au démarrage : avancement (0 à 1), sinon null. */
  progressionCopie: number | null;
  messageCopie: string;
  infoCollab: I | null;
  modeCollaborateur: boolean;
  messageJonction: string;
  /** Identifiant de la dernière session collaborateur : l'écran de connexion le reprend. */
  identifiantJonction: string;
  /** Déconnexion demandée alors que des opérations attendent : le nombre montré par le dialogue. */
  deconnexionEnAttente: number;
  comptes: Compte[];
  compte: Compte | null;
  verrouille: boolean;
  raison: string;
  structure: Structure;
  compteurs: Record<string, number>;
  invitations: unknown[];
  invitationAffichee: Invitation | null;
  messageEquipe: string;
  conflits: readonly ConflitVu[];
  partage: P;
  modeFormation: boolean;
  /** Appareil maître : le réglage rangé (un collaborateur lit celui que publie l'identité). */
  modulesMasquesMaitre: ModulesMasques;
  collaborateurEnLigne: boolean;
  messageJournal: string;
  /** Compteur des navigations vers le journal : l'écran relit ses entrées à chaque changement. */
  lectureJournal: number;
  /** Mode collaborateur : compteur des changements du client (file, liaison, tables). */
  versionClient: number;
}

type EtatSession<P, S, M, K, I> = Omit<Donnees<P, I>, 'modulesMasquesMaitre' | 'versionClient'> & {
  role: RoleCompte;
  permissions: Permissions;
  /** Qui agit, tel que le noyau le reçoit : il revérifie le rôle avant chaque écriture. */
  acteur: Acteur;
  modulesMasques: ModulesMasques;
  modulesOfferts: readonly DefinitionModule[];
  /** Indicatif du pays de l'identité, suivi d'une espace (numéro WhatsApp d'un collaborateur). */
  prefixeWhatsapp: string;
  baseInvitation: string;
  /** La mise en page principale est affichée (ni chargement, ni assistant, ni écran de connexion). */
  dispositionPrincipale: boolean;
  copieActive: boolean;
  partageMaitre: M | null;
  clientCollaborateur: K | null;
} & OperationsSession<S>;

/** Ce que la session offre aux écrans (chaque opération lit l'état le plus récent). */
interface OperationsSession<S> {
  verrouiller(): void;
  confirmerDeconnexion(oui: boolean): void;
  recompter(): Promise<void>;
  signalerDonneesModifiees(): void;
  basculerPartage(): Promise<string>;
  revoquerAppareil(session: S): Promise<string | null>;
  demanderFormation(moduleId: string): void;
  definirModeFormation(actif: boolean): void;
  definirStructure(structure: Structure): void;
  definirModulesMasques(masques: ModulesMasques): void;
  definirInvitations(invitations: unknown[]): void;
  definirInvitationAffichee(invitation: Invitation | null): void;
  definirMessageEquipe(message: string): void;
  definirMessageJournal(message: string): void;
  relireComptes(): Promise<void>;
  republierPartage(): void;
  ajouterConflits(items: readonly ConflitVu[]): void;
  resoudreConflit(item: ConflitVu, choix: ChoixConflitVu): Promise<void>;
  reporterConflits(): void;
}

/** Ce que la navigation lit au moment d'agir. */
interface AccesSession {
  permissions: Permissions;
  modeCollaborateur: boolean;
  modeFormation: boolean;
  compte: Compte | null;
  invitations: unknown[];
  structure: Structure;
  modulesOfferts: string[];
}

export interface ServiceSession<P, S, M, K, I> {
  etat(): EtatSession<P, S, M, K, I>;
  abonner(rappel: () => void): () => void;
  /** Démarrage de la page (une fois) ; `arreter` coupe minuteries et écoutes. */
  demarrer(): Promise<void>;
  arreter(): void;
  acces(): AccesSession;
  /** Arrivée sur un écran par la navigation ou le retour. */
  surArrivee(cible: string): void;
  /** Code PIN accepté sur l'écran de connexion. */
  surConnexion(compte: Compte): void;
  /** Fin de l'assistant : le compte propriétaire et l'identité du salon viennent d'être rangés. */
  surCompteCree(compte: Compte, structure: Structure): void;
  /** Téléphone : la connexion à l'appareil maître a réussi. */
  ouvrirSessionCollaborateur(): void;
  /** Réponse du délai d'inactivité ou d'arrière-plan atteint (la minuterie l'appelle aussi). */
  expirer(arrierePlan: boolean): void;
}

// ---------- Le service ----------

/** Une réaction : tant que sa clé ne change pas, ce qu'elle a lancé tourne ; clé nulle, rien ne tourne. */
interface Reaction {
  cle(): string | null;
  lancer(): () => void;
  courante: string | null;
  arret: (() => void) | null;
}

export function creer_session<P extends EtatPartageVu, S, M extends PortMaitre<P, S>, K extends PortClient, I>(
  d: DependancesSession<P, S, M, K, I>,
  partageInitial: P,
): ServiceSession<P, S, M, K, I> {
  const { env } = d;
  let x: Donnees<P, I> = {
    pret: false,
    erreurDemarrage: '',
    progressionCopie: null,
    messageCopie: '',
    infoCollab: null,
    modeCollaborateur: false,
    messageJonction: '',
    identifiantJonction: '',
    deconnexionEnAttente: 0,
    comptes: [],
    compte: null,
    verrouille: false,
    raison: '',
    structure: structure_par_defaut(),
    compteurs: {},
    invitations: [],
    invitationAffichee: null,
    messageEquipe: '',
    conflits: d.conflits.liste,
    partage: partageInitial,
    modeFormation: false,
    modulesMasquesMaitre: modules_masques_par_defaut(),
    collaborateurEnLigne: false,
    messageJournal: '',
    lectureJournal: 0,
    versionClient: 0,
  };
  let maitre: M | null = null;
  let client: K | null = null;
  let derniereActivite = env.maintenant();
  let cacheLe: number | null = null;
  let arrete = false;
  const abonnes = new Set<() => void>();
  let instantane: EtatSession<P, S, M, K, I> | null = null;
  let copieVue = d.copieActive();
  let acteurVu: Acteur = { identifiant: '', role: 'lecteur' };

  // ---------- Changements d'état ----------
  let enReaction = false;
  const modifier = (patch: Partial<Donnees<P, I>>) => {
    x = { ...x, ...patch };
    instantane = null;
    if (!enReaction) {
      enReaction = true;
      try {
        // Une réaction lancée peut changer l'état à son tour : on reprend jusqu'à ce que plus rien ne bouge.
        for (let tour = 0; tour < 5 && reactions.some((r) => cle_effective(r) !== r.courante); tour++) actualiser_reactions();
      } finally {
        enReaction = false;
      }
    }
    for (const a of [...abonnes]) a();
  };

  const compte_id = () => x.compte?.id ?? null;
  const disposition_principale = () => x.pret && x.compte !== null && !(x.verrouille && !x.modeCollaborateur);
  const partage_actif = () => x.partage.actif && !x.modeCollaborateur && d.hotePresent();
  const modules_masques = () =>
    x.modeCollaborateur ? lire_modules_masques((x.structure as unknown as Record<string, unknown>).modulesMasques) : x.modulesMasquesMaitre;
  const modules_offerts = () => modules_visibles(CATALOGUE, modules_masques(), x.compte?.role);
  const identifiant = () => x.compte?.identifiant ?? '';

  // ---------- Recompte ----------
  // Le noyau compte depuis la mémoire (collaborateur : l'instantané), ou dans la base tant qu'une
  // table n'est pas encore chargée.
  const recompter = async (): Promise<void> => {
    try {
      const compteurs = await d.compterFiches();
      if (!arrete) modifier({ compteurs });
    } catch {
      /* base illisible : on garde les compteurs précédents */
    }
  };

  // ---------- Verrouillage ----------
  const verrouiller_avec = (texte: string) => {
    supprimer_cle(d.stockageSession, CLE_SESSION_UID);
    modifier({ raison: texte, verrouille: true });
    d.navigation().fermerTiroirs();
  };

  // Appelé par le client à chaque fin de session (le jeton est déjà oublié).
  const deconnecter_collaborateur = (message: string) => {
    d.conflits.vider();
    const id = x.compte?.identifiant;
    modifier({ ...(id ? { identifiantJonction: id } : {}), deconnexionEnAttente: 0, compte: null, messageJonction: message });
    d.navigation().revenirAccueil();
  };

  /**
   * Collaborateur : des opérations faites hors ligne attendent encore ? Un essai d'envoi d'abord ;
   * s'il en reste, le dialogue prévient qu'elles restent sur l'appareil, à son nom.
   */
  const demander_deconnexion = async () => {
    const cl = client;
    if (!cl) return;
    if (cl.etat().file.length > 0) await cl.tic();
    const reste = cl.etat().file.length;
    if (reste > 0 && cl.etat().jeton) modifier({ deconnexionEnAttente: reste });
    else void cl.deconnecter(MESSAGE_DECONNEXION_COLLAB);
  };

  const expirer = (arrierePlan: boolean) => {
    if (x.modeCollaborateur) void client?.deconnecter(arrierePlan ? MESSAGE_COLLAB_ARRIERE_PLAN : MESSAGE_COLLAB_INACTIVITE);
    else verrouiller_avec(arrierePlan ? RAISON_ARRIERE_PLAN : RAISON_INACTIVITE);
  };

  // ---------- Partage : appareil maître et client collaborateur ----------
  const partage_maitre = (): M => {
    if (!maitre) {
      maitre = d.creerMaitre({ invitations: () => x.invitations, structure: () => x.structure });
      instantane = null;
    }
    return maitre;
  };

  /** Ce que la coquille garde de l'état du partage : ce qui change l'affichage hors de la carte du partage. */
  const etat_coquille = (e: P): P => ({ ...e, sessions: [] });

  const brancher_client = (): K => {
    const cl = d.creerClient();
    client = cl;
    // Chaque lecture de l'instantané porte l'identité du salon et le compte (rôle compris) : une
    // fois la session ouverte, ils sont repris à chaque changement, pas seulement à la connexion
    // (renommage du salon, devise, rôle changé par le propriétaire).
    let compteVu = '';
    let structureVue: unknown = null;
    cl.abonner(() => {
      const e = cl.etat();
      const patch: Partial<Donnees<P, I>> = { versionClient: x.versionClient + 1, collaborateurEnLigne: e.enLigne };
      if (x.compte && e.compte) {
        const texteCompte = JSON.stringify(e.compte);
        if (texteCompte !== compteVu) {
          compteVu = texteCompte;
          patch.compte = e.compte as Compte;
        }
        if (e.structure && e.structure !== structureVue) {
          structureVue = e.structure;
          patch.structure = structure_avec_defauts(e.structure);
        }
      }
      modifier(patch);
    });
    cl.surFinSession(deconnecter_collaborateur);
    // Un 409 porteur de la version de l'appareil maître ouvre le dialogue des conflits ; une fiche déjà
    // dans la file n'y revient pas (le choix portera sur sa dernière version locale).
    cl.surConflit((cf) => {
      const deja = d.conflits.liste.some((i) => i.source === 'wifi' && i.table === cf.table && i.id === cf.id);
      if (!deja) d.conflits.ajouter([{ table: cf.table, id: cf.id, local: cf.local, distant: cf.serveur, source: 'wifi', ...(cf.base ? { base: cf.base } : {}) }]);
    });
    return cl;
  };

  const ouvrir_session_collaborateur = () => {
    const cl = client;
    if (!cl) return;
    const e = cl.etat();
    derniereActivite = env.maintenant();
    modifier({ structure: structure_avec_defauts(e.structure), collaborateurEnLigne: e.enLigne, messageJonction: '' });
    d.navigation().revenirAccueil();
    modifier({ compte: e.compte as Compte });
    // L'accueil s'ouvre en haut, bandeau en vue (le formulaire de connexion laissait la page défilée).
    env.remonter_page();
    // L'instantané reçu à la connexion a été posé avant que l'accueil n'écoute les tables ;
    // un rafraîchissement sans changement (304) ne le reposera pas : on compte maintenant.
    void recompter();
  };

  const definir_comptes = (liste: Compte[]) => {
    const maj = x.compte ? liste.find((c) => c.id === x.compte?.id) : undefined;
    modifier({ comptes: liste, ...(maj ? { compte: maj } : {}) });
  };

  const appliquer_effets_cycle = (effets: EffetsCycleVus | null) => {
    if (!effets) return;
    if (effets.comptes) d.lireComptes().then(definir_comptes, () => undefined);
    if (effets.invitations) modifier({ invitations: effets.invitations });
    if (effets.fichesAppliquees > 0) void recompter();
    if (effets.abandons && effets.abandons.length > 0) modifier({ messageEquipe: effets.abandons.join(' ') });
  };

  const lancer_cycle = async () => {
    const m = maitre;
    if (!m || x.modeCollaborateur) return;
    appliquer_effets_cycle(await m.cycle());
  };

  const signaler_donnees_modifiees = () => {
    void recompter();
    // Le noyau signale au partage chaque table changée ; le cycle la publie aussitôt.
    if (!x.modeCollaborateur && partage_actif()) void lancer_cycle();
  };

  // ---------- Ce qui tourne selon l'état ----------
  const cle_effective = (r: Reaction) => (arrete ? null : r.cle());
  const reaction = (cle: () => string | null, lancer: () => () => void): Reaction => ({ cle, lancer, courante: null, arret: null });
  const reactions: Reaction[] = [
    // Moteur des PDF d'un téléphone : il se charge à la demande depuis l'appareil maître ; pris pendant
    // que le Wi-Fi répond, les outils d'un module (fiche vierge, PDF) marchent encore hors ligne. Un
    // premier essai manqué (Wi-Fi coupé, morceau refusé) est repris au prochain passage en ligne.
    reaction(
      () => (x.modeCollaborateur && compte_id() !== null ? `moteur:${compte_id()}` : null),
      () => {
        let arreter_essais = () => {};
        arreter_essais = env.repeter(() => {
          if (!client?.etat().enLigne) return;
          // Un chargement en cours rend la même promesse ; un échec est oublié par le moteur, et repris ici.
          d.chargerMoteur().then(
            () => arreter_essais(),
            () => undefined,
          );
        }, PERIODE_MOTEUR_MS);
        return () => arreter_essais();
      },
    ),
    // Tables en mémoire : une fois l'accueil affiché, le noyau les charge en arrière-plan (l'accueil
    // n'a besoin que des compteurs). Tout changement d'une table recompte, une fois par image au plus.
    reaction(
      () => (disposition_principale() ? `tables:${x.modeCollaborateur}` : null),
      () => {
        let annuler_image: (() => void) | null = null;
        const desabonner = d.abonnerTables(() => {
          if (annuler_image) return;
          annuler_image = env.image(() => {
            annuler_image = null;
            void recompter();
          });
        });
        const preparation = d.preparerRecherche(() => x.modeFormation);
        const annuler_chargement = x.modeCollaborateur ? () => {} : env.apres_image(() => void d.chargerTables().catch(() => undefined));
        return () => {
          desabonner();
          preparation();
          annuler_chargement();
          annuler_image?.();
        };
      },
    ),
    // Inactivité et arrière-plan, tant qu'un compte est connecté et la page déverrouillée.
    reaction(
      () => (x.pret && x.compte !== null && !x.verrouille ? `veille:${x.modeCollaborateur}:${compte_id()}` : null),
      () => {
        derniereActivite = env.maintenant();
        cacheLe = null;
        const collab = x.modeCollaborateur;
        const minuterie = env.repeter(() => {
          if (delai_atteint(env.maintenant(), derniereActivite, collab)) expirer(false);
        }, PERIODE_VERIFICATION_MS);
        const activite = env.ecouter_activite(() => {
          derniereActivite = env.maintenant();
        });
        const visibilite = env.ecouter_visibilite((cachee) => {
          if (cachee) cacheLe = env.maintenant();
          else if (delai_atteint(env.maintenant(), cacheLe, collab)) expirer(true);
          else cacheLe = null;
        });
        return () => {
          minuterie();
          activite();
          visibilite();
        };
      },
    ),
    // Partage local actif (propriétaire, hôte présent) : un cycle toutes les 2 secondes.
    reaction(
      () => (partage_actif() ? 'partage' : null),
      () => {
        const desabonner = partage_maitre().abonner((e) => {
          const p = x.partage;
          if (p.actif !== e.actif || p.url_base !== e.url_base) modifier({ partage: etat_coquille(e) });
        });
        const minuterie = env.repeter(() => void lancer_cycle(), PERIODE_CYCLE_PARTAGE_MS);
        return () => {
          minuterie();
          desabonner();
        };
      },
    ),
    // Le partage démarre pendant qu'une invitation est affichée : son lien suit l'adresse du serveur
    // (la liste rangée garde le lien de sa création).
    reaction(
      () => (x.partage.actif && x.partage.url_base ? `invitation:${x.partage.url_base}` : null),
      () => {
        const inv = x.invitationAffichee;
        if (inv) modifier({ invitationAffichee: invitation_sur_base(inv, x.partage.url_base) });
        return () => {};
      },
    ),
    // Collaborateur connecté : rejeu de la file ou lecture de l'instantané toutes les 4 secondes. Hors
    // ligne avec des opérations en attente, quitter la page les perdrait (l'origine du réseau local
    // n'est pas sûre, donc sans service worker) : le navigateur demande confirmation.
    reaction(
      () => (x.modeCollaborateur && x.compte !== null ? 'collaborateur' : null),
      () => {
        const minuterie = env.repeter(() => void client?.tic(), d.periodeRafraichissementMs);
        const depart = env.retenir_depart(() => {
          const e = client?.etat();
          return !!e && !e.enLigne && e.file.length > 0;
        });
        return () => {
          minuterie();
          depart();
        };
      },
    ),
  ];
  const actualiser_reactions = () => {
    for (const r of reactions) {
      const cle = cle_effective(r);
      if (cle === r.courante) continue;
      r.arret?.();
      r.arret = null;
      r.courante = cle;
      if (cle !== null) r.arret = r.lancer();
    }
  };

  d.conflits.abonner((file) => modifier({ conflits: file }));

  // ---------- Démarrage ----------
  const demarrer_collaborateur = async (collab: I) => {
    const cl = brancher_client();
    modifier({ modeCollaborateur: true, infoCollab: collab });
    const reprise = await cl.reprendre();
    if (arrete) return;
    if (reprise.repris) ouvrir_session_collaborateur();
    else modifier({ messageJonction: reprise.erreur });
    void recompter();
    modifier({ pret: true });
  };

  const demarrer_proprietaire = async () => {
    try {
      const bilan = await d.reconcilierCopie(
        (f) => modifier({ progressionCopie: f }),
        (message) => {
          if (!arrete) modifier({ messageCopie: message });
        },
      );
      if (arrete) return;
      modifier({ progressionCopie: null });
      if (bilan.message) modifier({ messageCopie: bilan.message });
      else if (bilan.erreur) modifier({ messageCopie: MESSAGE_COPIE_INDISPONIBLE + bilan.erreur });
      const liste = await d.lireComptes();
      if (arrete) return;
      modifier({ comptes: liste });
      if (liste.length > 0) {
        const uid = lire_cle(d.stockageSession, CLE_SESSION_UID);
        const actif = uid ? liste.find((c) => c.id === uid && c.actif === true) : undefined;
        if (actif) modifier({ compte: actif, verrouille: false });
        else modifier({ compte: liste[0], raison: RAISON_DEMARRAGE, verrouille: true });
      }
      const stockee = await d.lireStructure();
      if (stockee !== undefined) modifier({ structure: structure_avec_defauts(stockee) });
      const inv = await d.lireInvitations();
      if (Array.isArray(inv)) modifier({ invitations: inv });
      modifier({ modulesMasquesMaitre: await d.lireModulesMasques() });
      let reprendrePartage = false;
      if (d.hotePresent()) {
        const lu = await partage_maitre().relireEtat();
        modifier({ partage: etat_coquille(lu) });
        // L'hôte relancé part sans serveur : le partage laissé en marche par le propriétaire reprend.
        reprendrePartage = !lu.actif && lire_cle(d.stockageLocal, CLE_PARTAGE_ACTIF) === '1';
      }
      await recompter();
      if (arrete) return;
      modifier({ pret: true });
      if (reprendrePartage) {
        const r = await partage_maitre().basculer('');
        if (!arrete) modifier({ partage: etat_coquille(r.etat) });
      }
    } catch (e) {
      // Base locale inaccessible : la page reste sur le chargement, avec la raison.
      modifier({ erreurDemarrage: e instanceof Error ? e.message : String(e) });
    }
  };

  let demarre = false;
  const demarrer = async () => {
    if (demarre) return;
    demarre = true;
    const collab = await d.detecterCollaborateur();
    if (arrete) return;
    if (collab) await demarrer_collaborateur(collab);
    else await demarrer_proprietaire();
  };

  // ---------- Opérations ----------
  const operations: OperationsSession<S> = {
    verrouiller: () => {
      if (x.modeCollaborateur) void demander_deconnexion();
      else verrouiller_avec(RAISON_MANUELLE);
    },
    confirmerDeconnexion: (oui) => {
      modifier({ deconnexionEnAttente: 0 });
      if (oui) void client?.deconnecter(MESSAGE_DECONNEXION_COLLAB);
    },
    recompter,
    signalerDonneesModifiees: signaler_donnees_modifiees,
    // Démarrer ou arrêter le partage, révoquer un appareil : gérer l'équipe (refusé avant la commande
    // de l'hôte et son entrée de journal). La reprise du partage au démarrage n'est faite par personne.
    basculerPartage: async () => {
      if (!peut(x.compte?.role, 'equipe')) return MESSAGES_REFUS.equipe;
      const avant = partage_maitre().etat().actif;
      const r = await partage_maitre().basculer(identifiant());
      modifier({ partage: etat_coquille(r.etat) });
      // Retenu pour le prochain lancement : en marche tant que le propriétaire ne l'arrête pas.
      if (r.demarre) ecrire_cle(d.stockageLocal, CLE_PARTAGE_ACTIF, '1');
      else if (avant && !r.etat.actif) supprimer_cle(d.stockageLocal, CLE_PARTAGE_ACTIF);
      return r.message;
    },
    revoquerAppareil: async (s) => (peut(x.compte?.role, 'equipe') ? partage_maitre().revoquer(s, identifiant()) : MESSAGES_REFUS.equipe),
    demanderFormation: (moduleId) => {
      d.navigation().definirModuleCourant(moduleId);
      modifier({ modeFormation: true });
    },
    definirModeFormation: (actif) => modifier({ modeFormation: actif }),
    definirStructure: (s) => modifier({ structure: structure_avec_defauts(s) }),
    definirModulesMasques: (m) => modifier({ modulesMasquesMaitre: m }),
    definirInvitations: (liste) => modifier({ invitations: liste }),
    definirInvitationAffichee: (inv) => modifier({ invitationAffichee: inv }),
    definirMessageEquipe: (m) => modifier({ messageEquipe: m }),
    definirMessageJournal: (m) => modifier({ messageJournal: m }),
    relireComptes: async () => definir_comptes(await d.lireComptes()),
    republierPartage: () => {
      if (partage_actif()) void lancer_cycle();
    },
    ajouterConflits: (items) => d.conflits.ajouter(items),
    /**
     * Conflit Wi-Fi sur un téléphone collaborateur connecté : la résolution du client (forçage ou
     * abandon, purge de la file hors ligne, rafraîchissement) ; le conflit quitte la file même quand
     * l'envoi échoue. Partout ailleurs : la version retenue est rangée ici, au nom du compte.
     */
    resoudreConflit: async (item, choix) => {
      if (x.modeCollaborateur && x.compte && item.source === 'wifi') {
        const envoi = d.resoudreConflitWifi(item, choix);
        if (envoi) {
          try {
            await envoi;
          } finally {
            d.conflits.retirer(item);
          }
          return;
        }
      }
      const message = await d.resoudreConflitAppareil(item, choix, { identifiant: identifiant() || 'proprietaire', role: normaliser_role(x.compte?.role) });
      d.conflits.retirer(item);
      modifier({ messageEquipe: message });
      signaler_donnees_modifiees();
    },
    reporterConflits: () => d.conflits.vider(),
  };

  const construire = (): EtatSession<P, S, M, K, I> => {
    const { modulesMasquesMaitre: _m, versionClient: _v, ...donnees } = x;
    const role = normaliser_role(x.compte?.role);
    // Même objet tant que le compte et son rôle ne changent pas : les écrans s'en servent comme clé.
    if (acteurVu.identifiant !== identifiant() || acteurVu.role !== role) acteurVu = { identifiant: identifiant(), role };
    return {
      ...donnees,
      role,
      permissions: permissions_role(x.compte?.role),
      acteur: acteurVu,
      modulesMasques: modules_masques(),
      modulesOfferts: modules_offerts(),
      // L'indicatif suit l'identité : juste après l'assistant aussi, le numéro d'invitation commence par lui.
      prefixeWhatsapp: pays_par_code(x.structure.paysCode).indicatif + ' ',
      baseInvitation: x.partage.actif && x.partage.url_base ? x.partage.url_base : d.originePage(),
      dispositionPrincipale: disposition_principale(),
      copieActive: copieVue,
      partageMaitre: x.modeCollaborateur ? null : maitre,
      clientCollaborateur: client,
      ...operations,
    };
  };

  return {
    etat: () => {
      // La copie de l'hôte peut cesser d'être tenue sans que la session change : relue à chaque lecture.
      const copie = d.copieActive();
      if (copie !== copieVue) {
        copieVue = copie;
        instantane = null;
      }
      if (!instantane) instantane = construire();
      return instantane;
    },
    abonner: (rappel) => {
      abonnes.add(rappel);
      return () => abonnes.delete(rappel);
    },
    demarrer,
    arreter: () => {
      arrete = true;
      actualiser_reactions();
    },
    acces: () => ({
      permissions: permissions_role(x.compte?.role),
      modeCollaborateur: x.modeCollaborateur,
      modeFormation: x.modeFormation,
      compte: x.compte,
      invitations: x.invitations,
      structure: x.structure,
      modulesOfferts: modules_offerts().map((m) => m.id),
    }),
    surArrivee: (cible) => {
      if (cible === 'accueil') void recompter();
      if (cible === 'journal') modifier({ lectureJournal: x.lectureJournal + 1 });
      if (cible === 'equipe' && !x.modeCollaborateur) d.lireComptes().then((l) => modifier({ comptes: l }), () => undefined);
    },
    surConnexion: (c) => {
      ecrire_cle(d.stockageSession, CLE_SESSION_UID, c.id);
      derniereActivite = env.maintenant();
      modifier({ compte: c, verrouille: false, raison: '' });
      // Retour à l'accueil : le formulaire d'avant le verrou n'est plus affiché, son dialogue de sortie non plus.
      d.navigation().revenirAccueil(true);
      void recompter();
    },
    surCompteCree: (c, s) => {
      d.oublierPerteBase();
      ecrire_cle(d.stockageSession, CLE_SESSION_UID, c.id);
      derniereActivite = env.maintenant();
      modifier({ comptes: [c], compte: c, verrouille: false, raison: '', structure: structure_avec_defauts(s) });
      d.navigation().revenirAccueil();
      void recompter();
    },
    ouvrirSessionCollaborateur: ouvrir_session_collaborateur,
    expirer,
  };
}
