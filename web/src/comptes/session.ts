// Session de la page, en service : démarrage (remise d'accord avec la copie de l'hôte, comptes,
// identité, réglages), connexion, verrouillage manuel, par inactivité ou en arrière-plan, rôle et
// droits du compte, partage de l'appareil maître et client collaborateur, compteurs de l'accueil,
// conflits. Un état lu d'un coup (`etat`), des abonnés prévenus à chaque changement (`abonner`), et
// tout ce qui touche la page, le partage ou le temps reçu de l'appelant (session-dependances.ts).
import type { Compte } from '../donnees/comptes';
import { CATALOGUE } from '../donnees/catalogue';
import { pays_par_code } from '../donnees/pays';
import { MESSAGES_REFUS, normaliser_role, peut, permissions_role, type Permissions } from '../donnees/roles';
import type { Acteur } from '../donnees/noyau';
import { structure_avec_defauts, structure_par_defaut, type Structure } from '../donnees/identite';
import { CLE_SESSION_UID, ecrire_cle, lire_cle, supprimer_cle } from '../donnees/stockage';
import type { RoleCompte } from '../donnees/comptes';
import type { DefinitionModule } from '../donnees/types-catalogue';
import { invitation_sur_base, type Invitation } from './invitations';
import { lire_modules_masques, modules_masques_par_defaut, modules_visibles, type ModulesMasques } from './modules-masques';
import type {
  ChoixConflitVu,
  ConflitVu,
  DependancesSession,
  EffetsCycleVus,
  EtatPartageVu,
  PortClient,
  PortMaitre,
} from './session-dependances';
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

const donnees_initiales = <P, I>(partage: P, conflits: readonly ConflitVu[]): Donnees<P, I> => ({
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
  conflits,
  partage,
  modeFormation: false,
  modulesMasquesMaitre: modules_masques_par_defaut(),
  collaborateurEnLigne: false,
  messageJournal: '',
  lectureJournal: 0,
  versionClient: 0,
});

/** Ce que la coquille garde de l'état du partage : ce qui change l'affichage hors de la carte du partage. */
const etat_coquille = <P extends EtatPartageVu>(e: P): P => ({ ...e, sessions: [] });

const reaction = (cle: () => string | null, lancer: () => () => void): Reaction => ({ cle, lancer, courante: null, arret: null });

class SessionPage<P extends EtatPartageVu, S, M extends PortMaitre<P, S>, K extends PortClient, I> implements ServiceSession<P, S, M, K, I> {
  private x: Donnees<P, I>;
  private maitre: M | null = null;
  private client: K | null = null;
  private derniereActivite: number;
  private cacheLe: number | null = null;
  private arrete = false;
  private demarre = false;
  private readonly abonnes = new Set<() => void>();
  private instantane: EtatSession<P, S, M, K, I> | null = null;
  private copieVue: boolean;
  private acteurVu: Acteur = { identifiant: '', role: 'lecteur' };
  private enReaction = false;
  private readonly reactions: Reaction[];
  private readonly operations: OperationsSession<S>;

  constructor(
    private readonly d: DependancesSession<P, S, M, K, I>,
    partageInitial: P,
  ) {
    this.x = donnees_initiales(partageInitial, d.conflits.liste);
    this.derniereActivite = d.env.maintenant();
    this.copieVue = d.copieActive();
    this.reactions = [
      this.reactionMoteur(),
      this.reactionTables(),
      this.reactionVeille(),
      this.reactionPartage(),
      this.reactionInvitation(),
      this.reactionCollaborateur(),
    ];
    this.operations = this.creerOperations();
    d.conflits.abonner((file) => this.modifier({ conflits: file }));
  }

  // ---------- Ce que la session offre ----------

  etat = (): EtatSession<P, S, M, K, I> => {
    // La copie de l'hôte peut cesser d'être tenue sans que la session change : relue à chaque lecture.
    const copie = this.d.copieActive();
    if (copie !== this.copieVue) {
      this.copieVue = copie;
      this.instantane = null;
    }
    if (!this.instantane) this.instantane = this.construire();
    return this.instantane;
  };

  abonner = (rappel: () => void): (() => void) => {
    this.abonnes.add(rappel);
    return () => this.abonnes.delete(rappel);
  };

  demarrer = async (): Promise<void> => {
    if (this.demarre) return;
    this.demarre = true;
    const collab = await this.d.detecterCollaborateur();
    if (this.arrete) return;
    if (collab) await this.demarrerCollaborateur(collab);
    else await this.demarrerProprietaire();
  };

  arreter = (): void => {
    this.arrete = true;
    this.actualiserReactions();
  };

  acces = (): AccesSession => ({
    permissions: permissions_role(this.x.compte?.role),
    modeCollaborateur: this.x.modeCollaborateur,
    modeFormation: this.x.modeFormation,
    compte: this.x.compte,
    invitations: this.x.invitations,
    structure: this.x.structure,
    modulesOfferts: this.modulesOfferts().map((m) => m.id),
  });

  surArrivee = (cible: string): void => {
    if (cible === 'accueil') void this.recompter();
    if (cible === 'journal') this.modifier({ lectureJournal: this.x.lectureJournal + 1 });
    if (cible === 'equipe' && !this.x.modeCollaborateur) {
      this.d.lireComptes().then(
        (l) => this.modifier({ comptes: l }),
        () => undefined,
      );
    }
  };

  surConnexion = (c: Compte): void => {
    ecrire_cle(this.d.stockageSession, CLE_SESSION_UID, c.id);
    this.derniereActivite = this.d.env.maintenant();
    this.modifier({ compte: c, verrouille: false, raison: '' });
    // Retour à l'accueil : le formulaire d'avant le verrou n'est plus affiché, son dialogue de sortie non plus.
    this.d.navigation().revenirAccueil(true);
    void this.recompter();
  };

  surCompteCree = (c: Compte, s: Structure): void => {
    this.d.oublierPerteBase();
    ecrire_cle(this.d.stockageSession, CLE_SESSION_UID, c.id);
    this.derniereActivite = this.d.env.maintenant();
    this.modifier({ comptes: [c], compte: c, verrouille: false, raison: '', structure: structure_avec_defauts(s) });
    this.d.navigation().revenirAccueil();
    void this.recompter();
  };

  ouvrirSessionCollaborateur = (): void => {
    const cl = this.client;
    if (!cl) return;
    const e = cl.etat();
    this.derniereActivite = this.d.env.maintenant();
    this.modifier({ structure: structure_avec_defauts(e.structure), collaborateurEnLigne: e.enLigne, messageJonction: '' });
    this.d.navigation().revenirAccueil();
    this.modifier({ compte: e.compte as Compte });
    // L'accueil s'ouvre en haut, bandeau en vue (le formulaire de connexion laissait la page défilée).
    this.d.env.remonter_page();
    // L'instantané reçu à la connexion a été posé avant que l'accueil n'écoute les tables ;
    // un rafraîchissement sans changement (304) ne le reposera pas : on compte maintenant.
    void this.recompter();
  };

  expirer = (arrierePlan: boolean): void => {
    if (this.x.modeCollaborateur) void this.client?.deconnecter(arrierePlan ? MESSAGE_COLLAB_ARRIERE_PLAN : MESSAGE_COLLAB_INACTIVITE);
    else this.verrouillerAvec(arrierePlan ? RAISON_ARRIERE_PLAN : RAISON_INACTIVITE);
  };

  // ---------- Changements d'état ----------

  private modifier(patch: Partial<Donnees<P, I>>): void {
    this.x = { ...this.x, ...patch };
    this.instantane = null;
    if (!this.enReaction) {
      this.enReaction = true;
      try {
        // Une réaction lancée peut changer l'état à son tour : on reprend jusqu'à ce que plus rien ne bouge.
        for (let tour = 0; tour < 5 && this.reactions.some((r) => this.cleEffective(r) !== r.courante); tour++) this.actualiserReactions();
      } finally {
        this.enReaction = false;
      }
    }
    for (const a of [...this.abonnes]) a();
  }

  private compteId(): string | null {
    return this.x.compte?.id ?? null;
  }

  private identifiant(): string {
    return this.x.compte?.identifiant ?? '';
  }

  private dispositionPrincipale(): boolean {
    return this.x.pret && this.x.compte !== null && !(this.x.verrouille && !this.x.modeCollaborateur);
  }

  private partageActif(): boolean {
    return this.x.partage.actif && !this.x.modeCollaborateur && this.d.hotePresent();
  }

  private modulesMasques(): ModulesMasques {
    return this.x.modeCollaborateur
      ? lire_modules_masques((this.x.structure as unknown as Record<string, unknown>).modulesMasques)
      : this.x.modulesMasquesMaitre;
  }

  private modulesOfferts(): DefinitionModule[] {
    return modules_visibles(CATALOGUE, this.modulesMasques(), this.x.compte?.role);
  }

  private construire(): EtatSession<P, S, M, K, I> {
    const { modulesMasquesMaitre: _m, versionClient: _v, ...donnees } = this.x;
    const role = normaliser_role(this.x.compte?.role);
    // Même objet tant que le compte et son rôle ne changent pas : les écrans s'en servent comme clé.
    if (this.acteurVu.identifiant !== this.identifiant() || this.acteurVu.role !== role) this.acteurVu = { identifiant: this.identifiant(), role };
    const { partage } = this.x;
    return {
      ...donnees,
      role,
      permissions: permissions_role(this.x.compte?.role),
      acteur: this.acteurVu,
      modulesMasques: this.modulesMasques(),
      modulesOfferts: this.modulesOfferts(),
      // L'indicatif suit l'identité : juste après l'assistant aussi, le numéro d'invitation commence par lui.
      prefixeWhatsapp: pays_par_code(this.x.structure.paysCode).indicatif + ' ',
      baseInvitation: partage.actif && partage.url_base ? partage.url_base : this.d.originePage(),
      dispositionPrincipale: this.dispositionPrincipale(),
      copieActive: this.copieVue,
      partageMaitre: this.x.modeCollaborateur ? null : this.maitre,
      clientCollaborateur: this.client,
      ...this.operations,
    };
  }

  // ---------- Recompte ----------
  // Le noyau compte depuis la mémoire (collaborateur : l'instantané), ou dans la base tant qu'une
  // table n'est pas encore chargée.
  private recompter = async (): Promise<void> => {
    try {
      const compteurs = await this.d.compterFiches();
      if (!this.arrete) this.modifier({ compteurs });
    } catch {
      /* base illisible : on garde les compteurs précédents */
    }
  };

  // ---------- Verrouillage ----------

  private verrouillerAvec(texte: string): void {
    supprimer_cle(this.d.stockageSession, CLE_SESSION_UID);
    this.modifier({ raison: texte, verrouille: true });
    this.d.navigation().fermerTiroirs();
  }

  // Appelé par le client à chaque fin de session (le jeton est déjà oublié).
  private deconnecterCollaborateur(message: string): void {
    this.d.conflits.vider();
    const id = this.x.compte?.identifiant;
    this.modifier({ ...(id ? { identifiantJonction: id } : {}), deconnexionEnAttente: 0, compte: null, messageJonction: message });
    this.d.navigation().revenirAccueil();
  }

  /**
   * Collaborateur : des opérations faites hors ligne attendent encore ? Un essai d'envoi d'abord ;
   * s'il en reste, le dialogue prévient qu'elles restent sur l'appareil, à son nom.
   */
  private async demanderDeconnexion(): Promise<void> {
    const cl = this.client;
    if (!cl) return;
    if (cl.etat().file.length > 0) await cl.tic();
    const reste = cl.etat().file.length;
    if (reste > 0 && cl.etat().jeton) this.modifier({ deconnexionEnAttente: reste });
    else void cl.deconnecter(MESSAGE_DECONNEXION_COLLAB);
  }

  // ---------- Partage : appareil maître et client collaborateur ----------

  private partageMaitre(): M {
    if (!this.maitre) {
      this.maitre = this.d.creerMaitre({ invitations: () => this.x.invitations, structure: () => this.x.structure });
      this.instantane = null;
    }
    return this.maitre;
  }

  private brancherClient(): K {
    const cl = this.d.creerClient();
    this.client = cl;
    // Chaque lecture de l'instantané porte l'identité du salon et le compte (rôle compris) : une
    // fois la session ouverte, ils sont repris à chaque changement, pas seulement à la connexion
    // (renommage du salon, devise, rôle changé par le propriétaire).
    let compteVu = '';
    let structureVue: unknown = null;
    cl.abonner(() => {
      const e = cl.etat();
      const patch: Partial<Donnees<P, I>> = { versionClient: this.x.versionClient + 1, collaborateurEnLigne: e.enLigne };
      if (this.x.compte && e.compte) {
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
      this.modifier(patch);
    });
    cl.surFinSession((message) => this.deconnecterCollaborateur(message));
    // Un 409 porteur de la version de l'appareil maître ouvre le dialogue des conflits ; une fiche déjà
    // dans la file n'y revient pas (le choix portera sur sa dernière version locale).
    cl.surConflit((cf) => {
      const deja = this.d.conflits.liste.some((i) => i.source === 'wifi' && i.table === cf.table && i.id === cf.id);
      if (!deja) this.d.conflits.ajouter([{ table: cf.table, id: cf.id, local: cf.local, distant: cf.serveur, source: 'wifi', ...(cf.base ? { base: cf.base } : {}) }]);
    });
    return cl;
  }

  private definirComptes(liste: Compte[]): void {
    const courant = this.x.compte;
    const maj = courant ? liste.find((c) => c.id === courant.id) : undefined;
    this.modifier({ comptes: liste, ...(maj ? { compte: maj } : {}) });
  }

  private appliquerEffetsCycle(effets: EffetsCycleVus | null): void {
    if (!effets) return;
    if (effets.comptes) {
      this.d.lireComptes().then(
        (l) => this.definirComptes(l),
        () => undefined,
      );
    }
    if (effets.invitations) this.modifier({ invitations: effets.invitations });
    if (effets.fichesAppliquees > 0) void this.recompter();
    if (effets.abandons && effets.abandons.length > 0) this.modifier({ messageEquipe: effets.abandons.join(' ') });
  }

  private async lancerCycle(): Promise<void> {
    const m = this.maitre;
    if (!m || this.x.modeCollaborateur) return;
    this.appliquerEffetsCycle(await m.cycle());
  }

  private signalerDonneesModifiees(): void {
    void this.recompter();
    // Le noyau signale au partage chaque table changée ; le cycle la publie aussitôt.
    if (!this.x.modeCollaborateur && this.partageActif()) void this.lancerCycle();
  }

  // ---------- Ce qui tourne selon l'état ----------

  private cleEffective(r: Reaction): string | null {
    return this.arrete ? null : r.cle();
  }

  private actualiserReactions(): void {
    for (const r of this.reactions) {
      const cle = this.cleEffective(r);
      if (cle === r.courante) continue;
      r.arret?.();
      r.arret = null;
      r.courante = cle;
      if (cle !== null) r.arret = r.lancer();
    }
  }

  /**
   * Moteur des PDF d'un téléphone : il se charge à la demande depuis l'appareil maître ; pris pendant
   * que le Wi-Fi répond, les outils d'un module (fiche vierge, PDF) marchent encore hors ligne. Un
   * premier essai manqué (Wi-Fi coupé, morceau refusé) est repris au prochain passage en ligne.
   */
  private reactionMoteur(): Reaction {
    return reaction(
      () => (this.x.modeCollaborateur && this.compteId() !== null ? `moteur:${this.compteId()}` : null),
      () => {
        let arreterEssais = () => {};
        arreterEssais = this.d.env.repeter(() => {
          if (!this.client?.etat().enLigne) return;
          // Un chargement en cours rend la même promesse ; un échec est oublié par le moteur, et repris ici.
          this.d.chargerMoteur().then(
            () => arreterEssais(),
            () => undefined,
          );
        }, PERIODE_MOTEUR_MS);
        return () => arreterEssais();
      },
    );
  }

  /**
   * Tables en mémoire : une fois l'accueil affiché, le noyau les charge en arrière-plan (l'accueil
   * n'a besoin que des compteurs). Tout changement d'une table recompte, une fois par image au plus.
   */
  private reactionTables(): Reaction {
    return reaction(
      () => (this.dispositionPrincipale() ? `tables:${this.x.modeCollaborateur}` : null),
      () => {
        let annulerImage: (() => void) | null = null;
        const desabonner = this.d.abonnerTables(() => {
          if (annulerImage) return;
          annulerImage = this.d.env.image(() => {
            annulerImage = null;
            void this.recompter();
          });
        });
        const preparation = this.d.preparerRecherche(() => this.x.modeFormation);
        const annulerChargement = this.x.modeCollaborateur
          ? () => {}
          : this.d.env.apres_image(() => void this.d.chargerTables().catch(() => undefined));
        return () => {
          desabonner();
          preparation();
          annulerChargement();
          annulerImage?.();
        };
      },
    );
  }

  /** Inactivité et arrière-plan, tant qu'un compte est connecté et la page déverrouillée. */
  private reactionVeille(): Reaction {
    return reaction(
      () => (this.x.pret && this.x.compte !== null && !this.x.verrouille ? `veille:${this.x.modeCollaborateur}:${this.compteId()}` : null),
      () => {
        const { env } = this.d;
        this.derniereActivite = env.maintenant();
        this.cacheLe = null;
        const collab = this.x.modeCollaborateur;
        const minuterie = env.repeter(() => {
          if (delai_atteint(env.maintenant(), this.derniereActivite, collab)) this.expirer(false);
        }, PERIODE_VERIFICATION_MS);
        const activite = env.ecouter_activite(() => {
          this.derniereActivite = env.maintenant();
        });
        const visibilite = env.ecouter_visibilite((cachee) => {
          if (cachee) this.cacheLe = env.maintenant();
          else if (delai_atteint(env.maintenant(), this.cacheLe, collab)) this.expirer(true);
          else this.cacheLe = null;
        });
        return () => {
          minuterie();
          activite();
          visibilite();
        };
      },
    );
  }

  /** Partage local actif (propriétaire, hôte présent) : un cycle toutes les 2 secondes. */
  private reactionPartage(): Reaction {
    return reaction(
      () => (this.partageActif() ? 'partage' : null),
      () => {
        const desabonner = this.partageMaitre().abonner((e) => {
          const p = this.x.partage;
          if (p.actif !== e.actif || p.url_base !== e.url_base) this.modifier({ partage: etat_coquille(e) });
        });
        const minuterie = this.d.env.repeter(() => void this.lancerCycle(), PERIODE_CYCLE_PARTAGE_MS);
        return () => {
          minuterie();
          desabonner();
        };
      },
    );
  }

  /**
   * Le partage démarre pendant qu'une invitation est affichée : son lien suit l'adresse du serveur
   * (la liste rangée garde le lien de sa création).
   */
  private reactionInvitation(): Reaction {
    return reaction(
      () => (this.x.partage.actif && this.x.partage.url_base ? `invitation:${this.x.partage.url_base}` : null),
      () => {
        const inv = this.x.invitationAffichee;
        if (inv) this.modifier({ invitationAffichee: invitation_sur_base(inv, this.x.partage.url_base) });
        return () => {};
      },
    );
  }

  /**
   * Collaborateur connecté : rejeu de la file ou lecture de l'instantané à son rythme. Hors ligne avec
   * des opérations en attente, quitter la page les perdrait (l'origine du réseau local n'est pas sûre,
   * donc sans service worker) : le navigateur demande confirmation.
   */
  private reactionCollaborateur(): Reaction {
    return reaction(
      () => (this.x.modeCollaborateur && this.x.compte !== null ? 'collaborateur' : null),
      () => {
        const minuterie = this.d.env.repeter(() => void this.client?.tic(), this.d.periodeRafraichissementMs);
        const depart = this.d.env.retenir_depart(() => {
          const e = this.client?.etat();
          return !!e && !e.enLigne && e.file.length > 0;
        });
        return () => {
          minuterie();
          depart();
        };
      },
    );
  }

  // ---------- Démarrage ----------

  private async demarrerCollaborateur(collab: I): Promise<void> {
    const cl = this.brancherClient();
    this.modifier({ modeCollaborateur: true, infoCollab: collab });
    const reprise = await cl.reprendre();
    if (this.arrete) return;
    if (reprise.repris) this.ouvrirSessionCollaborateur();
    else this.modifier({ messageJonction: reprise.erreur });
    void this.recompter();
    this.modifier({ pret: true });
  }

  private async demarrerProprietaire(): Promise<void> {
    const { d } = this;
    try {
      const bilan = await d.reconcilierCopie(
        (f) => this.modifier({ progressionCopie: f }),
        (message) => {
          if (!this.arrete) this.modifier({ messageCopie: message });
        },
      );
      if (this.arrete) return;
      this.modifier({ progressionCopie: null });
      if (bilan.message) this.modifier({ messageCopie: bilan.message });
      else if (bilan.erreur) this.modifier({ messageCopie: MESSAGE_COPIE_INDISPONIBLE + bilan.erreur });
      const liste = await d.lireComptes();
      if (this.arrete) return;
      this.modifier({ comptes: liste });
      if (liste.length > 0) {
        const uid = lire_cle(d.stockageSession, CLE_SESSION_UID);
        const actif = uid ? liste.find((c) => c.id === uid && c.actif === true) : undefined;
        if (actif) this.modifier({ compte: actif, verrouille: false });
        else this.modifier({ compte: liste[0], raison: RAISON_DEMARRAGE, verrouille: true });
      }
      const stockee = await d.lireStructure();
      if (stockee !== undefined) this.modifier({ structure: structure_avec_defauts(stockee) });
      const inv = await d.lireInvitations();
      if (Array.isArray(inv)) this.modifier({ invitations: inv });
      this.modifier({ modulesMasquesMaitre: await d.lireModulesMasques() });
      let reprendrePartage = false;
      if (d.hotePresent()) {
        const lu = await this.partageMaitre().relireEtat();
        this.modifier({ partage: etat_coquille(lu) });
        // L'hôte relancé part sans serveur : le partage laissé en marche par le propriétaire reprend.
        reprendrePartage = !lu.actif && lire_cle(d.stockageLocal, CLE_PARTAGE_ACTIF) === '1';
      }
      await this.recompter();
      if (this.arrete) return;
      this.modifier({ pret: true });
      if (reprendrePartage) {
        const r = await this.partageMaitre().basculer('');
        if (!this.arrete) this.modifier({ partage: etat_coquille(r.etat) });
      }
    } catch (e) {
      // Base locale inaccessible : la page reste sur le chargement, avec la raison.
      this.modifier({ erreurDemarrage: e instanceof Error ? e.message : String(e) });
    }
  }

  // ---------- Opérations des écrans ----------

  private creerOperations(): OperationsSession<S> {
    const { d } = this;
    return {
      verrouiller: () => {
        if (this.x.modeCollaborateur) void this.demanderDeconnexion();
        else this.verrouillerAvec(RAISON_MANUELLE);
      },
      confirmerDeconnexion: (oui) => {
        this.modifier({ deconnexionEnAttente: 0 });
        if (oui) void this.client?.deconnecter(MESSAGE_DECONNEXION_COLLAB);
      },
      recompter: this.recompter,
      signalerDonneesModifiees: () => this.signalerDonneesModifiees(),
      // Démarrer ou arrêter le partage, révoquer un appareil : gérer l'équipe (refusé avant la commande
      // de l'hôte et son entrée de journal). La reprise du partage au démarrage n'est faite par personne.
      basculerPartage: async () => {
        if (!peut(this.x.compte?.role, 'equipe')) return MESSAGES_REFUS.equipe;
        const avant = this.partageMaitre().etat().actif;
        const r = await this.partageMaitre().basculer(this.identifiant());
        this.modifier({ partage: etat_coquille(r.etat) });
        // Retenu pour le prochain lancement : en marche tant que le propriétaire ne l'arrête pas.
        if (r.demarre) ecrire_cle(d.stockageLocal, CLE_PARTAGE_ACTIF, '1');
        else if (avant && !r.etat.actif) supprimer_cle(d.stockageLocal, CLE_PARTAGE_ACTIF);
        return r.message;
      },
      revoquerAppareil: async (s) =>
        peut(this.x.compte?.role, 'equipe') ? this.partageMaitre().revoquer(s, this.identifiant()) : MESSAGES_REFUS.equipe,
      demanderFormation: (moduleId) => {
        d.navigation().definirModuleCourant(moduleId);
        this.modifier({ modeFormation: true });
      },
      definirModeFormation: (actif) => this.modifier({ modeFormation: actif }),
      definirStructure: (s) => this.modifier({ structure: structure_avec_defauts(s) }),
      definirModulesMasques: (m) => this.modifier({ modulesMasquesMaitre: m }),
      definirInvitations: (liste) => this.modifier({ invitations: liste }),
      definirInvitationAffichee: (inv) => this.modifier({ invitationAffichee: inv }),
      definirMessageEquipe: (m) => this.modifier({ messageEquipe: m }),
      definirMessageJournal: (m) => this.modifier({ messageJournal: m }),
      relireComptes: async () => this.definirComptes(await d.lireComptes()),
      republierPartage: () => {
        if (this.partageActif()) void this.lancerCycle();
      },
      ajouterConflits: (items) => d.conflits.ajouter(items),
      resoudreConflit: (item, choix) => this.resoudreConflit(item, choix),
      reporterConflits: () => d.conflits.vider(),
    };
  }

  /**
   * Conflit Wi-Fi sur un téléphone collaborateur connecté : la résolution du client (forçage ou
   * abandon, purge de la file hors ligne, rafraîchissement) ; le conflit quitte la file même quand
   * l'envoi échoue. Partout ailleurs : la version retenue est rangée ici, au nom du compte.
   */
  private async resoudreConflit(item: ConflitVu, choix: ChoixConflitVu): Promise<void> {
    if (this.x.modeCollaborateur && this.x.compte && item.source === 'wifi') {
      const envoi = this.d.resoudreConflitWifi(item, choix);
      if (envoi) {
        try {
          await envoi;
        } finally {
          this.d.conflits.retirer(item);
        }
        return;
      }
    }
    const acteur = { identifiant: this.identifiant() || 'proprietaire', role: normaliser_role(this.x.compte?.role) };
    const message = await this.d.resoudreConflitAppareil(item, choix, acteur);
    this.d.conflits.retirer(item);
    this.modifier({ messageEquipe: message });
    this.signalerDonneesModifiees();
  }
}

export function creer_session<P extends EtatPartageVu, S, M extends PortMaitre<P, S>, K extends PortClient, I>(
  d: DependancesSession<P, S, M, K, I>,
  partageInitial: P,
): ServiceSession<P, S, M, K, I> {
  return new SessionPage(d, partageInitial);
}
