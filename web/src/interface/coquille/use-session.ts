// Session de la coquille : démarrage, comptes, verrouillage et inactivité, identité du salon,
// partage (appareil maître) et client collaborateur, compteurs de l'accueil, tables en mémoire,
// conflits ; ce que la session offre aux écrans par le contexte de la coquille.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { pays_par_code } from '../../donnees/pays';
import { charger_moteur } from '../../documents/moteur';
import { normaliser_role, permissions_role } from '../../donnees/roles';
import type { Compte } from '../../donnees/comptes';
import { invitation_sur_base, type Invitation } from '../../comptes/invitations';
import { FileConflits, fiche_a_renvoyer, type ChoixConflit } from '../../echanges/conflits';
import type { ItemConflit } from '../../echanges/paquets';
import { CATALOGUE } from '../../donnees/catalogue';
import {
  lire_modules_masques,
  lire_modules_masques_stockes,
  modules_masques_par_defaut,
  modules_visibles,
  type ModulesMasques,
} from '../../comptes/modules-masques';
import { resoudre_conflit_appareil } from '../../echanges/synchronisation';
import { hote_present } from '../../hote/hote';
import { structure_avec_defauts, structure_par_defaut, type Structure } from '../../donnees/identite';
import { RAISON_DEMARRAGE, RAISON_MANUELLE } from './application';
import { brancher_coquille, branchements_coquille, PERIODE_CYCLE_PARTAGE_MS } from './branchements';
import type { Coquille as ContratCoquille } from './contexte';
import { detecter_collaborateur, interroger_info_wifi, lire_indices } from './detection';
import { abonner, charger_tables_en_arriere_plan, compter_fiches_hors_formation } from '../../donnees/noyau';
import { oublier_perte_base } from '../../donnees/connexion';
import { copie_active } from '../../donnees/copie-lot';
import { reconcilier_copie } from '../../donnees/copie-demarrage';
import { lire_comptes, lire_invitations_stockees, lire_structure_stockee } from '../../donnees/reglages';
import {
  MESSAGE_COLLAB_ARRIERE_PLAN,
  MESSAGE_COLLAB_INACTIVITE,
  PERIODE_VERIFICATION_MS,
  RAISON_ARRIERE_PLAN,
  RAISON_INACTIVITE,
  delai_atteint,
} from './inactivite';
import { preparer_recherche_en_arriere_plan } from '../espace/preparation';
import type { Navigation } from './use-navigation';
import { CLE_SESSION_UID, ecrire_cle, lire_cle, stockage_local, stockage_session, supprimer_cle } from '../../donnees/stockage';
import { PERIODE_RAFRAICHISSEMENT_MS, type ClientCollaborateur } from '../../partage/client';
import type { EffetsCycle, PartageMaitre } from '../../partage/maitre';
import { brancher_collaborateur } from '../../donnees/noyau';
import { creer_client_collaborateur, creer_partage_maitre } from '../partage/services';
import { etat_par_defaut, type EtatServeurPartage } from '../../partage/maitre';
import type { Ecran, InfoCollaborateur } from './types';

const MESSAGE_DECONNEXION_COLLAB = "Vous avez été déconnecté de l'équipe.";
/** Le propriétaire a laissé le partage en marche : il reprend de lui-même au prochain lancement. */
const CLE_PARTAGE_ACTIF = 'kaldra-partage-wifi-actif-v1';

/** Ce que la coquille garde de l'état du partage : ce qui change l'affichage hors de la carte du partage. */
function etat_coquille(e: EtatServeurPartage): EtatServeurPartage {
  return { ...e, sessions: [] };
}

function origine_page(): string {
  try {
    return window.location.origin;
  } catch {
    return '';
  }
}

/** Ce que le contexte de la coquille tient de la session (le reste : navigation et apparence). */
type ContexteSession = Omit<
  ContratCoquille,
  | 'dispositionTelephone'
  | 'theme'
  | 'preferencesAffichage'
  | 'ecran'
  | 'moduleCourant'
  | 'vueModule'
  | 'allerA'
  | 'ouvrirModule'
  | 'demanderRetour'
  | 'memoriserContexteListe'
  | 'lireContexteListe'
  | 'signalerFormulaireModifie'
  | 'signalerVueModule'
  | 'basculerTheme'
  | 'definirPreferencesAffichage'
>;

const MESSAGE_COPIE_INDISPONIBLE =
  "La copie de sécurité de l'application sur ce PC n'a pas pu être tenue ; vos fiches restent dans la base de ce navigateur : ";

/** `navigation` rend la navigation de la coquille ; elle n'est lue qu'au moment d'agir. */
export function useSession(navigation: () => Navigation) {
  const [pret, setPret] = useState(false);
  const [erreurDemarrage, setErreurDemarrage] = useState('');
  // Reprise depuis la copie de l'hôte au démarrage : avancement (0 à 1), puis la phrase du bilan.
  const [progressionCopie, setProgressionCopie] = useState<number | null>(null);
  const [messageCopie, setMessageCopie] = useState('');
  const [infoCollab, setInfoCollab] = useState<InfoCollaborateur | null>(null);
  const [messageJonction, setMessageJonction] = useState('');
  /** Identifiant de la dernière session collaborateur : l'écran de connexion le reprend. */
  const [identifiantJonction, setIdentifiantJonction] = useState('');
  /** Déconnexion demandée alors que des opérations attendent : le nombre montré par le dialogue. */
  const [deconnexionEnAttente, setDeconnexionEnAttente] = useState(0);
  const [comptes, setComptes] = useState<Compte[]>([]);
  const [compte, setCompte] = useState<Compte | null>(null);
  const [verrouille, setVerrouille] = useState(false);
  const [raison, setRaison] = useState('');
  const [structure, setStructure] = useState<Structure>(structure_par_defaut);
  // L'indicatif du salon suit son identité : juste après l'assistant aussi, le champ du numéro d'invitation commence par lui.
  const prefixeWhatsapp = pays_par_code(structure.paysCode).indicatif + ' ';
  const [compteurs, setCompteurs] = useState<Record<string, number>>({});
  const [invitations, setInvitations] = useState<unknown[]>([]);
  const [invitationAffichee, setInvitationAffichee] = useState<Invitation | null>(null);
  const [messageEquipe, setMessageEquipe] = useState('');
  const fileConflits = useRef(new FileConflits());
  const [conflits, setConflits] = useState<readonly ItemConflit[]>([]);
  useEffect(() => fileConflits.current.abonner(setConflits), []);
  const [partage, setPartage] = useState<EtatServeurPartage>(etat_par_defaut);
  const [modeFormation, setModeFormation] = useState(false);
  /** Appareil maître : le réglage rangé. Collaborateur : celui que publie l'appareil maître avec l'identité. */
  const [modulesMasquesMaitre, setModulesMasquesMaitre] = useState<ModulesMasques>(modules_masques_par_defaut);
  const [collaborateurEnLigne, setCollaborateurEnLigne] = useState(false);
  const [messageJournal, setMessageJournal] = useState('');
  // Chaque navigation vers le journal relit ses entrées, même depuis le journal lui-même.
  const [lectureJournal, setLectureJournal] = useState(0);
  const maitre = useRef<PartageMaitre | null>(null);
  const client = useRef<ClientCollaborateur | null>(null);
  // Mode collaborateur : compteur des changements du client (file, liaison, tables) pour le rendu.
  const [, setVersionClient] = useState(0);
  const derniereActivite = useRef(Date.now());
  const cacheLe = useRef<number | null>(null);

  const modeCollaborateur = infoCollab !== null;
  const compteId = compte?.id ?? null;
  const role = normaliser_role(compte?.role);
  const permissions = permissions_role(compte?.role);
  const acteur = useMemo(() => ({ identifiant: compte?.identifiant ?? '', role }), [compte?.identifiant, role]);
  const modulesMasques = modeCollaborateur
    ? lire_modules_masques((structure as unknown as Record<string, unknown>).modulesMasques)
    : modulesMasquesMaitre;
  const modulesOfferts = modules_visibles(CATALOGUE, modulesMasques, compte?.role);

  // Les opérations offertes aux écrans lisent toujours l'état le plus récent.
  const courant = {
    permissions,
    modeCollaborateur,
    modeFormation,
    compte,
    invitations,
    structure,
    modulesOfferts: modulesOfferts.map((m) => m.id),
  };
  const etat = useRef(courant);
  etat.current = courant;

  /** Arrivée sur un écran par la navigation ou le retour. */
  const surArrivee = (cible: Ecran) => {
    if (cible === 'accueil') void recompter();
    if (cible === 'journal') setLectureJournal((n) => n + 1);
    if (cible === 'equipe' && !etat.current.modeCollaborateur) {
      lire_comptes().then(setComptes, () => undefined);
    }
  };

  // ---------- Recompte ----------
  // Le noyau compte depuis la mémoire (collaborateur : l'instantané), ou dans la base tant qu'une
  // table n'est pas encore chargée.
  const recompter = async (): Promise<void> => {
    try {
      setCompteurs(await compter_fiches_hors_formation());
    } catch {
      /* base illisible : on garde les compteurs précédents */
    }
  };

  // ---------- Démarrage ----------
  useEffect(() => {
    let annule = false;
    (async () => {
      const collab = await detecter_collaborateur(lire_indices(hote_present()), interroger_info_wifi);
      if (annule) return;
      if (collab) {
        etat.current.modeCollaborateur = true;
        const cl = brancher_client();
        setInfoCollab(collab);
        const reprise = await cl.reprendre();
        if (annule) return;
        if (reprise.repris) ouvrir_session_collaborateur(cl);
        else setMessageJonction(reprise.erreur);
        void recompter();
        setPret(true);
        return;
      }
      try {
        // Avant tout écran : la base et la copie de l'hôte sont remises d'accord.
        const bilan = await reconcilier_copie((f) => setProgressionCopie(f));
        if (annule) return;
        setProgressionCopie(null);
        if (bilan.message) setMessageCopie(bilan.message);
        else if (bilan.erreur) setMessageCopie(MESSAGE_COPIE_INDISPONIBLE + bilan.erreur);
        const liste = await lire_comptes();
        if (annule) return;
        setComptes(liste);
        if (liste.length > 0) {
          const uid = lire_cle(stockage_session(), CLE_SESSION_UID);
          const actif = uid ? liste.find((c) => c.id === uid && c.actif === true) : undefined;
          if (actif) {
            setCompte(actif);
            setVerrouille(false);
          } else {
            setCompte(liste[0]);
            setRaison(RAISON_DEMARRAGE);
            setVerrouille(true);
          }
        }
        const stockee = await lire_structure_stockee();
        if (stockee !== undefined) {
          const s = structure_avec_defauts(stockee);
          setStructure(s);
        }
        const inv = await lire_invitations_stockees();
        if (Array.isArray(inv)) setInvitations(inv);
        setModulesMasquesMaitre(await lire_modules_masques_stockes());
        let reprendrePartage = false;
        if (hote_present()) {
          const lu = await partage_maitre().relireEtat();
          setPartage(etat_coquille(lu));
          // L'hôte relancé part sans serveur : le partage laissé en marche par le propriétaire reprend.
          reprendrePartage = !lu.actif && lire_cle(stockage_local(), CLE_PARTAGE_ACTIF) === '1';
        }
        await recompter();
        if (!annule) setPret(true);
        if (reprendrePartage && !annule) {
          const r = await partage_maitre().basculer('');
          if (!annule) setPartage(etat_coquille(r.etat));
        }
      } catch (e) {
        // Base locale inaccessible : la page reste sur le chargement, avec la raison.
        setErreurDemarrage(e instanceof Error ? e.message : String(e));
      }
    })();
    return () => {
      annule = true;
    };
  }, []);

  // La mise en page principale est affichée (ni chargement, ni assistant, ni écran de connexion).
  const dispositionPrincipale = pret && compte !== null && !(verrouille && !modeCollaborateur);

  // ---------- Moteur des PDF d'un téléphone ----------
  // Il se charge à la demande depuis l'appareil maître : pris pendant que le Wi-Fi répond, les outils
  // d'un module (fiche vierge, PDF) marchent encore hors ligne. Un premier essai manqué (Wi-Fi coupé
  // juste après la connexion, morceau refusé) est repris au prochain passage en ligne.
  useEffect(() => {
    if (!modeCollaborateur || compteId === null) return undefined;
    const minuteur = window.setInterval(() => {
      if (!client.current?.etat().enLigne) return;
      // Un chargement en cours rend la même promesse ; un échec est oublié par le moteur, et repris ici.
      charger_moteur().then(
        () => window.clearInterval(minuteur),
        () => undefined,
      );
    }, 3000);
    return () => window.clearInterval(minuteur);
  }, [modeCollaborateur, compteId]);

  // ---------- Tables en mémoire ----------
  // Une fois l'accueil affiché, le noyau charge les tables en arrière-plan (l'accueil n'a besoin que
  // des compteurs). Tout changement d'une table (chargement fini, écriture, tirage, instantané)
  // recompte, une fois par image au plus.
  useEffect(() => {
    if (!dispositionPrincipale) return undefined;
    let image = 0;
    const desabonner = abonner(() => {
      if (image) return;
      image = requestAnimationFrame(() => {
        image = 0;
        void recompter();
      });
    });
    const preparation = preparer_recherche_en_arriere_plan(() => etat.current.modeFormation);
    let minuteur = 0;
    if (!modeCollaborateur) {
      const apres = requestAnimationFrame(() => {
        minuteur = window.setTimeout(() => void charger_tables_en_arriere_plan().catch(() => undefined), 0);
      });
      return () => {
        desabonner();
        preparation();
        cancelAnimationFrame(apres);
        cancelAnimationFrame(image);
        window.clearTimeout(minuteur);
      };
    }
    return () => {
      desabonner();
      preparation();
      cancelAnimationFrame(image);
    };
  }, [dispositionPrincipale, modeCollaborateur]);

  // ---------- Verrouillage ----------
  const verrouiller_avec = (texte: string) => {
    supprimer_cle(stockage_session(), CLE_SESSION_UID);
    setRaison(texte);
    setVerrouille(true);
    navigation().fermerTiroirs();
  };

  // Appelé par le client à chaque fin de session (le jeton est déjà oublié).
  const deconnecter_collaborateur = (message: string) => {
    fileConflits.current.vider();
    const identifiant = etat.current.compte?.identifiant;
    if (identifiant) setIdentifiantJonction(identifiant);
    setDeconnexionEnAttente(0);
    setCompte(null);
    setMessageJonction(message);
    navigation().revenirAccueil();
  };

  /**
   * Collaborateur : des opérations faites hors ligne attendent encore ? Un essai d'envoi d'abord ;
   * s'il en reste, le dialogue prévient qu'elles restent sur l'appareil, à son nom.
   */
  const demander_deconnexion = async () => {
    const cl = client.current;
    if (!cl) return;
    if (cl.etat().file.length > 0) await cl.tic();
    const reste = cl.etat().file.length;
    if (reste > 0 && cl.etat().jeton) setDeconnexionEnAttente(reste);
    else void cl.deconnecter(MESSAGE_DECONNEXION_COLLAB);
  };

  const verrouiller = () => {
    if (etat.current.modeCollaborateur) void demander_deconnexion();
    else verrouiller_avec(RAISON_MANUELLE);
  };

  // ---------- Partage : appareil maître et client collaborateur ----------
  function partage_maitre(): PartageMaitre {
    if (!maitre.current) {
      maitre.current = creer_partage_maitre({
        invitations: () => etat.current.invitations,
        structure: () => etat.current.structure,
      });
    }
    return maitre.current;
  }

  function brancher_client(): ClientCollaborateur {
    const cl = creer_client_collaborateur();
    client.current = cl;
    // Chaque lecture de l'instantané porte l'identité du salon et le compte (rôle compris) : une
    // fois la session ouverte par la coquille, ils sont repris à chaque changement, pas seulement
    // à la connexion (renommage du salon, devise, rôle changé par le propriétaire).
    let compteVu = '';
    let structureVue: unknown = null;
    cl.abonner(() => {
      setVersionClient((n) => n + 1);
      const e = cl.etat();
      setCollaborateurEnLigne(e.enLigne);
      if (!etat.current.compte || !e.compte) return;
      const texteCompte = JSON.stringify(e.compte);
      if (texteCompte !== compteVu) {
        compteVu = texteCompte;
        setCompte(e.compte as unknown as Compte);
      }
      if (e.structure && e.structure !== structureVue) {
        structureVue = e.structure;
        setStructure(structure_avec_defauts(e.structure));
      }
    });
    cl.surFinSession(deconnecter_collaborateur);
    // Un 409 porteur de la version de l'appareil maître ouvre le dialogue des conflits ; une fiche déjà
    // dans la file n'y revient pas (le choix portera sur sa dernière version locale).
    cl.surConflit((cf) => {
      const deja = fileConflits.current.liste.some((i) => i.source === 'wifi' && i.table === cf.table && i.id === cf.id);
      if (!deja) fileConflits.current.ajouter([{ table: cf.table, id: cf.id, local: cf.local, distant: cf.serveur, source: 'wifi', ...(cf.base ? { base: cf.base } : {}) }]);
    });
    brancher_coquille({
      // Le choix porte sur les champs en conflit ; le reste est fusionné, posé sur la version de
      // l'appareil maître la plus récente reçue. Rien à renvoyer : la version du maître reste.
      // Cette version est celle de l'instantané, pas la fiche en mémoire : sur le téléphone, la
      // mémoire montre déjà l'envoi refusé en file, et « ma version » semblait n'avoir rien à changer.
      resoudreConflitWifi: (item, choix) => {
        const renvoi = fiche_a_renvoyer(item, choix, cl.ficheServeur(item.table, item.id));
        return renvoi ? cl.resoudreFiche(item.table, item.id, 'local', renvoi) : cl.resoudreFiche(item.table, item.id, 'serveur');
      },
    });
    // Hors formation, l'espace de travail lit les tables de l'instantané et écrit par ce client.
    brancher_collaborateur({ envoyer: (m, origine) => cl.envoyer(m, origine) });
    return cl;
  }

  function ouvrir_session_collaborateur(cl: ClientCollaborateur): void {
    const e = cl.etat();
    derniereActivite.current = Date.now();
    setStructure(structure_avec_defauts(e.structure));
    setCollaborateurEnLigne(e.enLigne);
    setMessageJonction('');
    navigation().revenirAccueil();
    setCompte(e.compte as unknown as Compte);
    etat.current.compte = e.compte as unknown as Compte;
    // L'accueil s'ouvre en haut, bandeau en vue (le formulaire de connexion laissait la page défilée).
    requestAnimationFrame(() => window.scrollTo(0, 0));
    // L'instantané reçu à la connexion a été posé avant que l'accueil n'écoute les tables ;
    // un rafraîchissement sans changement (304) ne le reposera pas : on compte maintenant.
    void recompter();
  }

  const appliquer_effets_cycle = (effets: EffetsCycle | null) => {
    if (!effets) return;
    if (effets.comptes) lire_comptes().then(definirComptes, () => undefined);
    if (effets.invitations) setInvitations(effets.invitations);
    if (effets.fichesAppliquees > 0) void recompter();
    if (effets.abandons && effets.abandons.length > 0) setMessageEquipe(effets.abandons.join(' '));
  };

  const lancer_cycle = async () => {
    const m = maitre.current;
    if (!m || etat.current.modeCollaborateur) return;
    appliquer_effets_cycle(await m.cycle());
  };

  // Inactivité et arrière-plan, tant qu'un compte est connecté et la page déverrouillée.
  const surveiller = pret && compte !== null && !verrouille;
  useEffect(() => {
    if (!surveiller) return;
    derniereActivite.current = Date.now();
    cacheLe.current = null;
    const activite = () => {
      derniereActivite.current = Date.now();
    };
    const expirer = (arrierePlan: boolean) => {
      if (modeCollaborateur) void client.current?.deconnecter(arrierePlan ? MESSAGE_COLLAB_ARRIERE_PLAN : MESSAGE_COLLAB_INACTIVITE);
      else verrouiller_avec(arrierePlan ? RAISON_ARRIERE_PLAN : RAISON_INACTIVITE);
    };
    const minuterie = setInterval(() => {
      if (delai_atteint(Date.now(), derniereActivite.current, modeCollaborateur)) expirer(false);
    }, PERIODE_VERIFICATION_MS);
    const visibilite = () => {
      if (document.visibilityState === 'hidden') {
        cacheLe.current = Date.now();
      } else if (delai_atteint(Date.now(), cacheLe.current, modeCollaborateur)) {
        expirer(true);
      } else {
        cacheLe.current = null;
      }
    };
    window.addEventListener('pointerdown', activite);
    window.addEventListener('keydown', activite);
    document.addEventListener('visibilitychange', visibilite);
    return () => {
      clearInterval(minuterie);
      window.removeEventListener('pointerdown', activite);
      window.removeEventListener('keydown', activite);
      document.removeEventListener('visibilitychange', visibilite);
    };
  }, [surveiller, modeCollaborateur, compteId]);

  // Partage local actif (propriétaire, hôte présent) : un cycle toutes les 2 secondes, jamais deux à la fois.
  const partageActif = partage.actif && !modeCollaborateur && hote_present();
  useEffect(() => {
    if (!partageActif) return;
    const desabonner = partage_maitre().abonner((e) => {
      setPartage((p) => (p.actif === e.actif && p.url_base === e.url_base ? p : etat_coquille(e)));
    });
    const minuterie = setInterval(() => void lancer_cycle(), PERIODE_CYCLE_PARTAGE_MS);
    return () => {
      clearInterval(minuterie);
      desabonner();
    };
  }, [partageActif]);

  // Le partage démarre pendant qu'une invitation est affichée : son lien suit l'adresse du serveur
  // (la liste rangée garde le lien de sa création).
  const baseInvitation = partage.actif && partage.url_base ? partage.url_base : origine_page();
  useEffect(() => {
    if (partage.actif && partage.url_base) setInvitationAffichee((inv) => (inv ? invitation_sur_base(inv, partage.url_base) : inv));
  }, [partage.actif, partage.url_base]);

  // Collaborateur connecté : rejeu de la file ou lecture de l'instantané toutes les 4 secondes.
  const sessionCollaborateur = modeCollaborateur && compte !== null;
  useEffect(() => {
    if (!sessionCollaborateur) return;
    const minuterie = setInterval(() => void client.current?.tic(), PERIODE_RAFRAICHISSEMENT_MS);
    // Hors ligne avec des opérations en attente, recharger ou quitter la page la perdrait : l'origine
    // du réseau local n'est pas sûre, donc sans service worker, et le navigateur ne pourrait pas la
    // rouvrir avant le retour du Wi-Fi. Le navigateur demande confirmation.
    const avantDepart = (ev: BeforeUnloadEvent) => {
      const e = client.current?.etat();
      if (e && !e.enLigne && e.file.length > 0) {
        ev.preventDefault();
        ev.returnValue = '';
      }
    };
    window.addEventListener('beforeunload', avantDepart);
    return () => {
      clearInterval(minuterie);
      window.removeEventListener('beforeunload', avantDepart);
    };
  }, [sessionCollaborateur]);

  // ---------- Fin de connexion, fin d'assistant ----------
  const surConnexion = (c: Compte) => {
    ecrire_cle(stockage_session(), CLE_SESSION_UID, c.id);
    derniereActivite.current = Date.now();
    setCompte(c);
    setVerrouille(false);
    setRaison('');
    // Retour à l'accueil : le formulaire d'avant le verrou n'est plus affiché, son dialogue de sortie non plus.
    navigation().revenirAccueil(true);
    void recompter();
  };

  const surCompteCree = (c: Compte, s: Structure) => {
    oublier_perte_base();
    ecrire_cle(stockage_session(), CLE_SESSION_UID, c.id);
    derniereActivite.current = Date.now();
    setComptes([c]);
    setCompte(c);
    setVerrouille(false);
    setRaison('');
    setStructure(structure_avec_defauts(s));
    navigation().revenirAccueil();
    void recompter();
  };

  // ---------- Conflits ----------
  const signalerDonneesModifiees = () => {
    void recompter();
    // Le noyau signale au partage chaque table changée ; le cycle la publie aussitôt.
    if (!etat.current.modeCollaborateur && partageActif) void lancer_cycle();
  };

  /**
   * Conflit Wi-Fi sur un navigateur collaborateur connecté : la résolution du client Wi-Fi (forçage ou
   * abandon, purge de la file hors ligne, rafraîchissement) ; le conflit quitte la file même quand
   * l'envoi échoue. Partout ailleurs : la version retenue est rangée ici, avec son entrée de journal.
   */
  const resoudreConflit = async (item: ItemConflit, choix: ChoixConflit): Promise<void> => {
    const e = etat.current;
    const resolutionWifi = branchements_coquille().resoudreConflitWifi;
    if (e.modeCollaborateur && e.compte && item.source === 'wifi' && resolutionWifi) {
      try {
        await resolutionWifi(item, choix);
      } finally {
        fileConflits.current.retirer(item);
      }
      return;
    }
    const message = await resoudre_conflit_appareil(item, choix, e.compte?.identifiant || 'proprietaire');
    fileConflits.current.retirer(item);
    setMessageEquipe(message);
    signalerDonneesModifiees();
  };

  const definirComptes = (liste: Compte[]) => {
    setComptes(liste);
    const courant = etat.current.compte;
    const maj = courant ? liste.find((x) => x.id === courant.id) : undefined;
    if (maj) setCompte(maj);
  };

  // ---------- Ce que la session offre aux écrans ----------
  const contexte: ContexteSession = {
    compte,
    comptes,
    role,
    permissions,
    acteur,
    structure,
    modulesMasques,
    modulesOfferts,
    definirModulesMasques: setModulesMasquesMaitre,
    prefixeWhatsapp,
    modeFormation,
    modeCollaborateur,
    collaborateurEnLigne,
    compteurs,
    copieActive: copie_active(),
    messageCopie,
    invitationAffichee,
    baseInvitation,
    messageEquipe,
    partage,
    conflits,
    messageJournal,
    lectureJournal,
    verrouiller,
    deconnexionEnAttente,
    confirmerDeconnexion: (oui: boolean) => {
      setDeconnexionEnAttente(0);
      if (oui) void client.current?.deconnecter(MESSAGE_DECONNEXION_COLLAB);
    },
    recompter,
    signalerDonneesModifiees,
    partageMaitre: modeCollaborateur ? null : maitre.current,
    clientCollaborateur: client.current,
    basculerPartage: async () => {
      const avant = partage_maitre().etat().actif;
      const r = await partage_maitre().basculer(etat.current.compte?.identifiant ?? '');
      setPartage(etat_coquille(r.etat));
      // Retenu pour le prochain lancement : en marche tant que le propriétaire ne l'arrête pas.
      if (r.demarre) ecrire_cle(stockage_local(), CLE_PARTAGE_ACTIF, '1');
      else if (avant && !r.etat.actif) supprimer_cle(stockage_local(), CLE_PARTAGE_ACTIF);
      return r.message;
    },
    revoquerAppareil: (s) => partage_maitre().revoquer(s, etat.current.compte?.identifiant ?? ''),
    demanderFormation: (moduleId) => {
      navigation().definirModuleCourant(moduleId);
      setModeFormation(true);
    },
    definirModeFormation: setModeFormation,
    definirStructure: (s) => setStructure(structure_avec_defauts(s)),
    definirInvitations: setInvitations,
    definirInvitationAffichee: setInvitationAffichee,
    definirMessageEquipe: setMessageEquipe,
    relireComptes: async () => definirComptes(await lire_comptes()),
    republierPartage: () => {
      if (partageActif) void lancer_cycle();
    },
    ajouterConflits: (items) => fileConflits.current.ajouter(items),
    resoudreConflit,
    reporterConflits: () => fileConflits.current.vider(),
    definirMessageJournal: setMessageJournal,
  };

  return {
    contexte,
    pret,
    erreurDemarrage,
    progressionCopie,
    messageCopie,
    infoCollab,
    messageJonction,
    identifiantJonction,
    client: client.current,
    verrouille,
    raison,
    dispositionPrincipale,
    acces: () => etat.current,
    fileConflits: fileConflits.current,
    surArrivee,
    surConnexion,
    surCompteCree,
    ouvrirSessionCollaborateur: ouvrir_session_collaborateur,
  };
}
