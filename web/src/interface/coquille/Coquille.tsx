// Racine de la page : démarrage, choix de l'écran, état partagé, navigation et retour.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { CATALOGUE } from '../../donnees/catalogue';
import { pays_par_code } from '../../donnees/pays';
import { normaliser_role, permissions_role } from '../../comptes/roles';
import type { Compte } from '../../comptes/types';
import { invitation_sur_base, type Invitation } from '../../comptes/invitations';
import { FileConflits, type ChoixConflit, type ItemConflit } from '../../echanges/conflits';
import { resoudre_conflit_appareil } from '../../echanges/synchronisation';
import { AssistantProprietaire } from '../comptes/AssistantProprietaire';
import { EcranConnexion } from '../comptes/EcranConnexion';
import { hotePresent } from '../../hote/hote';
import { structure_avec_defauts, structure_par_defaut, type Structure } from '../identite';
import {
  appliquer_preferences_affichage,
  appliquer_theme,
  basculer_theme,
  disposition_telephone,
  lire_preferences_affichage,
  lire_theme,
  type PreferencesAffichage,
  type Theme,
} from '../theme';
import { installer_detection_clavier } from '../theme-clavier';
import { RAISON_DEMARRAGE, RAISON_MANUELLE } from './application';
import { brancher_coquille, branchements_coquille, PERIODE_CYCLE_PARTAGE_MS } from './branchements';
import { ouvrir_porte_automatisation } from './automatisation';
import { CadreEnTete, TexteChargement } from './Cadres';
import { ContexteCoquille, type Coquille as ContratCoquille } from './contexte';
import { detecter_collaborateur, interroger_info_wifi, lire_indices } from './detection';
import { abonner, charger_tables_en_arriere_plan, compter_fiches_hors_formation, tables_pretes } from '../../donnees/noyau';
import { lire_comptes, lire_invitations_stockees, lire_structure_stockee } from '../../donnees/reglages';
import {
  MESSAGE_COLLAB_ARRIERE_PLAN,
  MESSAGE_COLLAB_INACTIVITE,
  PERIODE_VERIFICATION_MS,
  RAISON_ARRIERE_PLAN,
  RAISON_INACTIVITE,
  delai_atteint,
} from './inactivite';
import { useHistoriqueNavigateur } from './historiqueNavigateur';
import { MiseEnPage } from './MiseEnPage';
import { preparer_recherche_en_arriere_plan } from '../espace/preparation';
import {
  depiler,
  ecran_autorise,
  empiler,
  entree_courante,
  etape_retour,
  profondeur_navigation,
  EVENEMENT_ABANDON_FORMULAIRE,
  EVENEMENT_RETOUR_SAUVEGARDE,
  SELECTEUR_DIALOGUE_SAUVEGARDE,
  SELECTEUR_SOUS_VUE_OUVERTE,
} from './navigation';
import { CLE_SESSION_UID, ecrire_cle, lire_cle, stockageSession, supprimer_cle } from './stockage';
import { PERIODE_RAFRAICHISSEMENT_MS, type ClientCollaborateur } from '../../partage/client';
import type { EffetsCycle, PartageMaitre } from '../../partage/maitre';
import { brancher_collaborateur } from '../../donnees/noyau';
import { EcranRejoindre } from '../partage/EcranRejoindre';
import { creer_client_collaborateur, creer_partage_maitre } from '../partage/services';
import {
  etat_partage_par_defaut,
  type ContexteListe,
  type Ecran,
  type EntreeHistorique,
  type EtatPartage,
  type InfoCollaborateur,
  type VueModule,
} from './types';

declare global {
  interface Window {
    __kaldraBackHandled?: boolean;
  }
}

export const MESSAGE_DECONNEXION_COLLAB = "Vous avez été déconnecté de l'équipe.";

/** Ce que la coquille garde de l'état du partage : ce qui change l'affichage hors de la carte du partage. */
function etat_coquille(e: EtatPartage): EtatPartage {
  return { ...e, sessions: [] };
}

function copie_contexte(c: ContexteListe): ContexteListe {
  return { recherche: c.recherche, filtreStatut: c.filtreStatut, triColonne: c.triColonne, triSens: c.triSens, scrollY: c.scrollY };
}

function origine_page(): string {
  try {
    return window.location.origin;
  } catch {
    return '';
  }
}

function faire_defiler_en_haut(): void {
  try {
    window.scrollTo(0, 0);
  } catch {
    /* environnement sans défilement */
  }
}

export function Coquille() {
  const [pret, setPret] = useState(false);
  const [erreurDemarrage, setErreurDemarrage] = useState('');
  const [infoCollab, setInfoCollab] = useState<InfoCollaborateur | null>(null);
  const [messageJonction, setMessageJonction] = useState('');
  const [comptes, setComptes] = useState<Compte[]>([]);
  const [compte, setCompte] = useState<Compte | null>(null);
  const [verrouille, setVerrouille] = useState(false);
  const [raison, setRaison] = useState('');
  const [structure, setStructure] = useState<Structure>(structure_par_defaut);
  const [prefixeWhatsapp, setPrefixeWhatsapp] = useState('');
  const [ecran, setEcran] = useState<Ecran>('accueil');
  const [moduleCourant, setModuleCourant] = useState<string>(CATALOGUE[0].id);
  const [historique, setHistorique] = useState<EntreeHistorique[]>([]);
  const [vueModule, setVueModule] = useState<VueModule>('liste');
  const [formulaireModifie, setFormulaireModifie] = useState(false);
  const [actionEnAttente, setActionEnAttente] = useState<(() => void) | null>(null);
  const [tiroirModules, setTiroirModules] = useState(false);
  const [tiroirPlus, setTiroirPlus] = useState(false);
  const [barreRepliee, setBarreRepliee] = useState(false);
  const [compteurs, setCompteurs] = useState<Record<string, number>>({});
  const [invitations, setInvitations] = useState<unknown[]>([]);
  const [invitationAffichee, setInvitationAffichee] = useState<Invitation | null>(null);
  const [messageEquipe, setMessageEquipe] = useState('');
  const fileConflits = useRef(new FileConflits());
  const [conflits, setConflits] = useState<readonly ItemConflit[]>([]);
  useEffect(() => fileConflits.current.abonner(setConflits), []);
  const [partage, setPartage] = useState<EtatPartage>(etat_partage_par_defaut);
  const [modeFormation, setModeFormation] = useState(false);
  const [collaborateurEnLigne, setCollaborateurEnLigne] = useState(false);
  const [messageJournal, setMessageJournal] = useState('');
  // Chaque navigation vers le journal relit ses entrées, même depuis le journal lui-même.
  const [lectureJournal, setLectureJournal] = useState(0);
  const [telephone, setTelephone] = useState<boolean>(disposition_telephone);
  // Thème et préférences portent l'id du compte pour lequel ils ont été lus :
  // on n'applique (et n'écrit) jamais les réglages d'un compte sous la clé d'un autre.
  const [etatTheme, setEtatTheme] = useState<{ compteId: string | null; theme: Theme }>(() => ({
    compteId: null,
    theme: lire_theme(null),
  }));
  const [etatPrefs, setEtatPrefs] = useState<{ compteId: string | null; telephone: boolean; prefs: PreferencesAffichage }>(() => {
    const tel = disposition_telephone();
    return { compteId: null, telephone: tel, prefs: lire_preferences_affichage(null, tel) };
  });

  const contextesListe = useRef(new Map<string, ContexteListe>());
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

  // Les opérations offertes aux écrans lisent toujours l'état le plus récent.
  const courant = {
    ecran,
    moduleCourant,
    historique,
    formulaireModifie,
    actionEnAttente,
    tiroirModules,
    tiroirPlus,
    permissions,
    modeCollaborateur,
    modeFormation,
    compte,
    telephone,
    invitations,
    structure,
  };
  const etat = useRef(courant);
  etat.current = courant;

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
      const collab = await detecter_collaborateur(lire_indices(hotePresent()), interroger_info_wifi);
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
        const liste = await lire_comptes();
        if (annule) return;
        setComptes(liste);
        if (liste.length > 0) {
          const uid = lire_cle(stockageSession(), CLE_SESSION_UID);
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
          setPrefixeWhatsapp(pays_par_code(s.paysCode).indicatif + ' ');
        }
        const inv = await lire_invitations_stockees();
        if (Array.isArray(inv)) setInvitations(inv);
        if (hotePresent()) setPartage(etat_coquille(await partage_maitre().relireEtat()));
        await recompter();
        if (!annule) setPret(true);
      } catch (e) {
        // Base locale inaccessible : la page reste sur le chargement, avec la raison.
        setErreurDemarrage(e instanceof Error ? e.message : String(e));
      }
    })();
    return () => {
      annule = true;
    };
  }, []);

  // ---------- Apparence ----------
  useEffect(() => {
    if (etatTheme.compteId !== compteId) setEtatTheme({ compteId, theme: lire_theme(compteId) });
  }, [compteId]);
  useEffect(() => {
    if (etatTheme.compteId === compteId) appliquer_theme(etatTheme.theme, compteId);
  }, [etatTheme, compteId]);

  useEffect(() => {
    if (etatPrefs.compteId !== compteId || etatPrefs.telephone !== telephone) {
      setEtatPrefs({ compteId, telephone, prefs: lire_preferences_affichage(compteId, telephone) });
    }
  }, [compteId, telephone]);
  useEffect(() => {
    if (etatPrefs.compteId === compteId && etatPrefs.telephone === telephone) {
      appliquer_preferences_affichage(etatPrefs.prefs, compteId, telephone);
    }
  }, [etatPrefs, compteId, telephone]);

  // Disposition téléphone : à l'image suivante après chaque changement d'état, tout de suite au redimensionnement.
  useEffect(() => {
    const id = requestAnimationFrame(() => setTelephone(disposition_telephone()));
    return () => cancelAnimationFrame(id);
  }, [compteId, modeCollaborateur, verrouille, ecran]);
  useEffect(() => {
    const surRedimension = () => setTelephone(disposition_telephone());
    window.addEventListener('resize', surRedimension);
    window.addEventListener('orientationchange', surRedimension);
    return () => {
      window.removeEventListener('resize', surRedimension);
      window.removeEventListener('orientationchange', surRedimension);
    };
  }, []);
  useLayoutEffect(() => {
    document.documentElement.classList.toggle('kaldra-apk-phone', telephone);
  }, [telephone]);

  const dispositionPrincipale = pret && compte !== null && !(verrouille && !modeCollaborateur);
  const detectionClavier = useRef<(() => void) | null>(null);
  const [clavierOuvert, setClavierOuvert] = useState(false);
  useEffect(() => {
    if (dispositionPrincipale && !detectionClavier.current) detectionClavier.current = installer_detection_clavier(setClavierOuvert);
  }, [dispositionPrincipale]);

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
    supprimer_cle(stockageSession(), CLE_SESSION_UID);
    setRaison(texte);
    setVerrouille(true);
    setTiroirModules(false);
    setTiroirPlus(false);
  };

  // Appelé par le client à chaque fin de session (le jeton est déjà oublié).
  const deconnecter_collaborateur = (message: string) => {
    fileConflits.current.vider();
    setCompte(null);
    setMessageJonction(message);
    setTiroirModules(false);
    setTiroirPlus(false);
    setActionEnAttente(null);
    setFormulaireModifie(false);
    setVueModule('liste');
    setEcran('accueil');
    setHistorique([]);
  };

  const verrouiller = () => {
    if (etat.current.modeCollaborateur) void client.current?.deconnecter(MESSAGE_DECONNEXION_COLLAB);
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
    cl.abonner(() => {
      setVersionClient((n) => n + 1);
      setCollaborateurEnLigne(cl.etat().enLigne);
    });
    cl.surFinSession(deconnecter_collaborateur);
    // Un 409 porteur de la version de l'appareil maître ouvre le dialogue des conflits ; une fiche déjà
    // dans la file n'y revient pas (le choix portera sur sa dernière version locale).
    cl.surConflit((cf) => {
      const deja = fileConflits.current.liste.some((i) => i.source === 'wifi' && i.table === cf.table && i.id === cf.id);
      if (!deja) fileConflits.current.ajouter([{ table: cf.table, id: cf.id, local: cf.local, distant: cf.serveur, source: 'wifi' }]);
    });
    brancher_coquille({
      resoudreConflitWifi: (item, choix) => cl.resoudreFiche(item.table, item.id, choix === 'local' ? 'local' : 'serveur'),
    });
    // Hors formation, l'espace de travail lit les tables de l'instantané et écrit par ce client.
    brancher_collaborateur({ envoyer: (m) => cl.envoyer(m) });
    return cl;
  }

  function ouvrir_session_collaborateur(cl: ClientCollaborateur): void {
    const e = cl.etat();
    derniereActivite.current = Date.now();
    setStructure(structure_avec_defauts(e.structure));
    setCollaborateurEnLigne(e.enLigne);
    setMessageJonction('');
    setEcran('accueil');
    setHistorique([]);
    setCompte(e.compte as unknown as Compte);
    // L'instantané reçu à la connexion a été posé avant que l'accueil n'écoute les tables ;
    // un rafraîchissement sans changement (304) ne le reposera pas : on compte maintenant.
    void recompter();
  }

  const appliquer_effets_cycle = (effets: EffetsCycle | null) => {
    if (!effets) return;
    if (effets.comptes) lire_comptes().then(valeur.definirComptes, () => undefined);
    if (effets.invitations) setInvitations(effets.invitations);
    if (effets.fichesAppliquees > 0) void recompter();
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
  const partageActif = partage.actif && !modeCollaborateur && hotePresent();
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
    return () => clearInterval(minuterie);
  }, [sessionCollaborateur]);

  // ---------- Navigation ----------
  const fermer_tiroirs = () => {
    setTiroirModules(false);
    setTiroirPlus(false);
  };

  /** Protection des formulaires : l'action attend la réponse du dialogue quand le formulaire est modifié. */
  const proteger = (action: () => void) => {
    if (etat.current.ecran === 'module' && etat.current.formulaireModifie) {
      fermer_tiroirs();
      setActionEnAttente(() => action);
      return;
    }
    action();
  };

  const allerA = (cible: Ecran, reinitialiser = false) => {
    const e = etat.current;
    if (!ecran_autorise(cible, e.permissions, e.modeCollaborateur)) return;
    proteger(() => {
      const courant = entree_courante(etat.current.ecran, etat.current.moduleCourant);
      if (reinitialiser || cible === 'accueil') setHistorique([]);
      else setHistorique((h) => empiler(h, courant, { ecran: cible }));
      setFormulaireModifie(false);
      setVueModule('liste');
      setEcran(cible);
      fermer_tiroirs();
      faire_defiler_en_haut();
      if (cible === 'accueil') void recompter();
      if (cible === 'journal') setLectureJournal((n) => n + 1);
      if (cible === 'equipe' && !etat.current.modeCollaborateur) {
        lire_comptes().then(setComptes, () => undefined);
      }
    });
  };

  const ouvrirModule = (moduleId: string) => {
    proteger(() => {
      const courant = entree_courante(etat.current.ecran, etat.current.moduleCourant);
      setHistorique((h) => empiler(h, courant, { ecran: 'module', moduleId }));
      setFormulaireModifie(false);
      setVueModule('liste');
      setModuleCourant(moduleId);
      setEcran('module');
      fermer_tiroirs();
      faire_defiler_en_haut();
    });
  };

  const demanderRetour = () => {
    window.__kaldraBackHandled = false;
    window.dispatchEvent(new Event('kaldra-back'));
  };

  // Le bouton Précédent du navigateur passe par la même chaîne.
  // La sous-vue se lit dans la page : l'espace la signale à la coquille seulement après son rendu.
  useHistoriqueNavigateur(
    () =>
      profondeur_navigation(
        etat.current.historique,
        etat.current.ecran,
        document.querySelector(SELECTEUR_SOUS_VUE_OUVERTE) !== null,
      ),
    dispositionPrincipale,
    demanderRetour,
    [historique, ecran, vueModule],
  );

  // Chaîne du retour : la première étape qui s'applique, et rien d'autre.
  useEffect(() => {
    const surRetour = () => {
      const e = etat.current;
      const etape = etape_retour({
        calendrierOuvert: document.querySelector('.kaldra-cal-popover') !== null,
        protectionOuverte: e.actionEnAttente !== null,
        sauvegardeOuverte: document.querySelector(SELECTEUR_DIALOGUE_SAUVEGARDE) !== null,
        conflitsEnAttente: fileConflits.current.liste.length > 0,
        tiroirOuvert: e.tiroirModules || e.tiroirPlus,
      });
      switch (etape) {
        case 'calendrier':
          window.dispatchEvent(new Event('kaldra-back-cal'));
          break;
        case 'fermer-protection':
          setActionEnAttente(null);
          break;
        case 'fermer-sauvegarde':
          window.dispatchEvent(new Event(EVENEMENT_RETOUR_SAUVEGARDE));
          break;
        case 'vider-conflits':
          fileConflits.current.vider();
          break;
        case 'fermer-tiroirs':
          fermer_tiroirs();
          break;
        case 'module-puis-depiler': {
          const evenement = new Event('kaldra-back-module', { cancelable: true });
          if (!window.dispatchEvent(evenement)) break;
          const r = depiler(e.historique, e.ecran);
          if (!r) return;
          setHistorique(r.historique);
          if (r.precedent.ecran === 'module' && r.precedent.moduleId) setModuleCourant(r.precedent.moduleId);
          setFormulaireModifie(false);
          setVueModule('liste');
          setEcran(r.precedent.ecran);
          if (r.precedent.ecran === 'accueil') void recompter();
          break;
        }
      }
      window.__kaldraBackHandled = true;
    };
    window.addEventListener('kaldra-back', surRetour);
    return () => window.removeEventListener('kaldra-back', surRetour);
  }, []);

  useEffect(
    () =>
      ouvrir_porte_automatisation({
        allerA,
        ouvrirModule,
        ecran: () => etat.current.ecran,
        historique: () => etat.current.historique.map((e) => ({ ...e })),
        tablesPretes: tables_pretes,
      }),
    [],
  );

  // ---------- Fin de connexion, fin d'assistant ----------
  const surConnexion = (c: Compte) => {
    ecrire_cle(stockageSession(), CLE_SESSION_UID, c.id);
    derniereActivite.current = Date.now();
    setCompte(c);
    setVerrouille(false);
    setRaison('');
    // Retour à l'accueil : le formulaire d'avant le verrou n'est plus affiché, son dialogue de sortie non plus.
    setActionEnAttente(null);
    setFormulaireModifie(false);
    setVueModule('liste');
    setEcran('accueil');
    void recompter();
  };

  const surCompteCree = (c: Compte, s: Structure) => {
    ecrire_cle(stockageSession(), CLE_SESSION_UID, c.id);
    derniereActivite.current = Date.now();
    setComptes([c]);
    setCompte(c);
    setVerrouille(false);
    setRaison('');
    setStructure(structure_avec_defauts(s));
    setEcran('accueil');
    setHistorique([]);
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

  // ---------- Contexte offert aux écrans ----------
  const valeur: ContratCoquille = {
    compte,
    comptes,
    role,
    permissions,
    structure,
    prefixeWhatsapp,
    modeFormation,
    modeCollaborateur,
    infoCollaborateur: infoCollab,
    collaborateurEnLigne,
    dispositionTelephone: telephone,
    theme: etatTheme.theme,
    preferencesAffichage: etatPrefs.prefs,
    ecran,
    moduleCourant,
    vueModule,
    compteurs,
    invitations,
    invitationAffichee,
    baseInvitation,
    messageEquipe,
    partage,
    conflits,
    messageJournal,
    lectureJournal,
    allerA,
    ouvrirModule,
    demanderRetour,
    verrouiller,
    recompter,
    memoriserContexteListe: (moduleId, c) => {
      contextesListe.current.set(moduleId, copie_contexte(c));
    },
    lireContexteListe: (moduleId) => {
      const c = contextesListe.current.get(moduleId);
      return c ? copie_contexte(c) : null;
    },
    signalerDonneesModifiees,
    partageMaitre: modeCollaborateur ? null : maitre.current,
    clientCollaborateur: client.current,
    basculerPartage: async () => {
      const r = await partage_maitre().basculer(etat.current.compte?.identifiant ?? '');
      setPartage(etat_coquille(r.etat));
      return r.message;
    },
    revoquerAppareil: (s) => partage_maitre().revoquer(s, etat.current.compte?.identifiant ?? ''),
    signalerFormulaireModifie: (modifie) => setFormulaireModifie(modifie),
    signalerVueModule: (vue) => setVueModule(vue),
    demanderFormation: (moduleId) => {
      setModuleCourant(moduleId);
      setModeFormation(true);
    },
    definirModeFormation: setModeFormation,
    definirStructure: (s) => setStructure(structure_avec_defauts(s)),
    basculerTheme: () => setEtatTheme((t) => ({ compteId: t.compteId, theme: basculer_theme(t.theme) })),
    definirPreferencesAffichage: (p) => setEtatPrefs((e) => ({ ...e, prefs: { ...p } })),
    definirComptes: (liste) => {
      setComptes(liste);
      const courant = etat.current.compte;
      if (courant) {
        const maj = liste.find((c) => c.id === courant.id);
        if (maj) setCompte(maj);
      }
    },
    definirInvitations: setInvitations,
    definirInvitationAffichee: setInvitationAffichee,
    definirMessageEquipe: setMessageEquipe,
    relireComptes: async () => {
      const liste = await lire_comptes();
      setComptes(liste);
      const courant = etat.current.compte;
      const maj = courant ? liste.find((x) => x.id === courant.id) : undefined;
      if (maj) setCompte(maj);
    },
    republierPartage: () => {
      if (partageActif) void lancer_cycle();
    },
    definirPartage: setPartage,
    ajouterConflits: (items) => fileConflits.current.ajouter(items),
    resoudreConflit,
    reporterConflits: () => fileConflits.current.vider(),
    definirCollaborateurEnLigne: setCollaborateurEnLigne,
    definirMessageJournal: setMessageJournal,
  };

  let contenu;
  if (!pret) {
    contenu = <TexteChargement erreur={erreurDemarrage} />;
  } else if (modeCollaborateur && !compte) {
    contenu = (
      <CadreEnTete>
        {client.current ? (
          <EcranRejoindre
            client={client.current}
            structureNom={infoCollab?.structure_nom ?? ''}
            invite={infoCollab?.inviteParam ?? ''}
            message={messageJonction}
            surConnexion={() => {
              if (client.current) ouvrir_session_collaborateur(client.current);
            }}
          />
        ) : null}
      </CadreEnTete>
    );
  } else if (!compte) {
    contenu = (
      <CadreEnTete>
        <AssistantProprietaire surCompteCree={surCompteCree} />
      </CadreEnTete>
    );
  } else if (verrouille && !modeCollaborateur) {
    contenu = (
      <CadreEnTete>
        <EcranConnexion comptes={comptes} raison={raison} surConnexion={surConnexion} />
      </CadreEnTete>
    );
  } else {
    contenu = (
      <MiseEnPage
        historique={historique}
        tiroirModules={tiroirModules}
        tiroirPlus={tiroirPlus}
        barreRepliee={barreRepliee}
        clavierOuvert={clavierOuvert}
        protectionOuverte={actionEnAttente !== null}
        basculerTiroirModules={() => {
          setTiroirPlus(false);
          setTiroirModules((o) => !o);
        }}
        basculerTiroirPlus={() => {
          setTiroirModules(false);
          setTiroirPlus((o) => !o);
        }}
        fermerTiroirs={fermer_tiroirs}
        basculerBarre={() => setBarreRepliee((r) => !r)}
        continuerSaisie={() => setActionEnAttente(null)}
        quitterSansEnregistrer={() => {
          const action = actionEnAttente;
          window.dispatchEvent(new Event(EVENEMENT_ABANDON_FORMULAIRE));
          setActionEnAttente(null);
          setFormulaireModifie(false);
          etat.current.formulaireModifie = false;
          if (action) action();
        }}
      />
    );
  }

  return <ContexteCoquille.Provider value={valeur}>{contenu}</ContexteCoquille.Provider>;
}
