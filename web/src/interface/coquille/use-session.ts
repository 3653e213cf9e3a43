// La session de la coquille : le service de session (comptes/session.ts) branché sur la page (le
// noyau, la copie de l'hôte, le partage, les conflits, le temps et les événements du navigateur),
// et le crochet qui s'y abonne pour les écrans.
import { useEffect, useLayoutEffect, useState } from 'preact/hooks';
import { charger_moteur } from '../../documents/moteur';
import type { Compte } from '../../donnees/comptes';
import { creer_session, type ServiceSession } from '../../comptes/session';
import type { EnvironnementSession } from '../../comptes/session-dependances';
import { FileConflits, fiche_a_renvoyer } from '../../echanges/conflits';
import type { ItemConflit } from '../../echanges/paquets';
import { lire_modules_masques_stockes } from '../../comptes/modules-masques';
import { resoudre_conflit_appareil } from '../../echanges/synchronisation';
import { hote_present } from '../../hote/hote';
import type { Structure } from '../../donnees/identite';
import type { Coquille as ContratCoquille } from './contexte';
import { detecter_collaborateur, interroger_info_wifi, lire_indices } from './detection';
import { abonner, brancher_collaborateur, charger_tables_en_arriere_plan, compter_fiches_hors_formation } from '../../donnees/noyau';
import { oublier_perte_base } from '../../donnees/connexion';
import { copie_active } from '../../donnees/copie-lot';
import { reconcilier_copie } from '../../donnees/copie-demarrage';
import { lire_comptes, lire_invitations_stockees, lire_structure_stockee } from '../../donnees/reglages';
import { preparer_recherche_en_arriere_plan } from '../espace/preparation';
import type { Navigation } from './use-navigation';
import { stockage_local, stockage_session } from '../../donnees/stockage';
import { PERIODE_RAFRAICHISSEMENT_MS, type ClientCollaborateur } from '../../partage/client';
import { etat_par_defaut, type EtatServeurPartage, type PartageMaitre, type SessionAppareil } from '../../partage/maitre';
import { creer_client_collaborateur, creer_partage_maitre } from '../partage/services';
import type { InfoCollaborateur } from './types';

type Session = ServiceSession<EtatServeurPartage, SessionAppareil, PartageMaitre, ClientCollaborateur, InfoCollaborateur>;

/** Le temps, les minuteries et les événements de la fenêtre. */
function environnement_navigateur(): EnvironnementSession {
  return {
    maintenant: () => Date.now(),
    repeter: (rappel, ms) => {
      const id = window.setInterval(rappel, ms);
      return () => window.clearInterval(id);
    },
    image: (rappel) => {
      const id = requestAnimationFrame(rappel);
      return () => cancelAnimationFrame(id);
    },
    apres_image: (rappel) => {
      let minuteur = 0;
      const image = requestAnimationFrame(() => {
        minuteur = window.setTimeout(rappel, 0);
      });
      return () => {
        cancelAnimationFrame(image);
        window.clearTimeout(minuteur);
      };
    },
    ecouter_activite: (rappel) => {
      window.addEventListener('pointerdown', rappel);
      window.addEventListener('keydown', rappel);
      return () => {
        window.removeEventListener('pointerdown', rappel);
        window.removeEventListener('keydown', rappel);
      };
    },
    ecouter_visibilite: (rappel) => {
      const ecoute = () => rappel(document.visibilityState === 'hidden');
      document.addEventListener('visibilitychange', ecoute);
      return () => document.removeEventListener('visibilitychange', ecoute);
    },
    retenir_depart: (retenir) => {
      const avantDepart = (ev: BeforeUnloadEvent) => {
        if (!retenir()) return;
        ev.preventDefault();
        ev.returnValue = '';
      };
      window.addEventListener('beforeunload', avantDepart);
      return () => window.removeEventListener('beforeunload', avantDepart);
    },
    remonter_page: () => {
      requestAnimationFrame(() => window.scrollTo(0, 0));
    },
  };
}

function origine_page(): string {
  try {
    return window.location.origin;
  } catch {
    return '';
  }
}

/** La session branchée sur la page ; `navigation` rend la navigation de la coquille au moment d'agir. */
function creer_session_coquille(navigation: () => Navigation, conflits: FileConflits): Session {
  let client: ClientCollaborateur | null = null;
  return creer_session(
    {
      env: environnement_navigateur(),
      navigation,
      hotePresent: hote_present,
      detecterCollaborateur: () => detecter_collaborateur(lire_indices(hote_present()), interroger_info_wifi),
      originePage: origine_page,
      stockageSession: stockage_session(),
      stockageLocal: stockage_local(),
      reconcilierCopie: reconcilier_copie,
      copieActive: copie_active,
      oublierPerteBase: oublier_perte_base,
      lireComptes: lire_comptes,
      lireStructure: lire_structure_stockee,
      lireInvitations: lire_invitations_stockees,
      lireModulesMasques: lire_modules_masques_stockes,
      compterFiches: compter_fiches_hors_formation,
      abonnerTables: (rappel) => abonner(() => rappel()),
      chargerTables: charger_tables_en_arriere_plan,
      preparerRecherche: preparer_recherche_en_arriere_plan,
      chargerMoteur: charger_moteur,
      creerMaitre: creer_partage_maitre,
      creerClient: () => {
        const cl = creer_client_collaborateur();
        client = cl;
        // Hors formation, l'espace de travail lit les tables de l'instantané et écrit par ce client.
        brancher_collaborateur({ envoyer: (m, origine) => cl.envoyer(m, origine) });
        return cl;
      },
      periodeRafraichissementMs: PERIODE_RAFRAICHISSEMENT_MS,
      conflits,
      // Le choix porte sur les champs en conflit ; le reste est fusionné, posé sur la version de
      // l'appareil maître la plus récente reçue. Rien à renvoyer : la version du maître reste.
      // Cette version est celle de l'instantané, pas la fiche en mémoire : sur le téléphone, la
      // mémoire montre déjà l'envoi refusé en file, et « ma version » semblait n'avoir rien à changer.
      resoudreConflitWifi: (item, choix) => {
        const cl = client;
        if (!cl) return null;
        const conflit = item as ItemConflit;
        const renvoi = fiche_a_renvoyer(conflit, choix, cl.ficheServeur(item.table, item.id));
        return renvoi ? cl.resoudreFiche(item.table, item.id, 'local', renvoi) : cl.resoudreFiche(item.table, item.id, 'serveur');
      },
      resoudreConflitAppareil: (item, choix, acteur) => resoudre_conflit_appareil(item as ItemConflit, choix, acteur),
    },
    etat_par_defaut(),
  );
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

/**
 * L'état du service à chaque rendu ; un changement annoncé par le service redemande un rendu. Sans
 * preact/compat (son useSyncExternalStore) : ce module change pour toute la page la façon dont les
 * événements des champs sont écoutés (onChange d'un champ texte lu comme onInput, focus et blur
 * remplacés par focusin et focusout).
 */
function useAbonnement(service: Session): ReturnType<Session['etat']> {
  const [, redessiner] = useState(0);
  const etat = service.etat();
  useLayoutEffect(() => {
    const relire = () => redessiner((n) => n + 1);
    const desabonner = service.abonner(relire);
    // Un changement entre le rendu et l'abonnement n'est pas perdu.
    if (service.etat() !== etat) relire();
    return desabonner;
  }, []);
  return etat;
}

/** `navigation` rend la navigation de la coquille ; elle n'est lue qu'au moment d'agir. */
export function useSession(navigation: () => Navigation) {
  const [{ service, fileConflits }] = useState(() => {
    const file = new FileConflits();
    return { service: creer_session_coquille(navigation, file), fileConflits: file };
  });
  const etat = useAbonnement(service);
  useEffect(() => {
    void service.demarrer();
    return () => service.arreter();
  }, []);
  const contexte: ContexteSession = etat as typeof etat & Pick<ContexteSession, 'conflits' | 'resoudreConflit' | 'ajouterConflits'>;
  return {
    contexte,
    pret: etat.pret,
    erreurDemarrage: etat.erreurDemarrage,
    progressionCopie: etat.progressionCopie,
    messageCopie: etat.messageCopie,
    infoCollab: etat.infoCollab,
    messageJonction: etat.messageJonction,
    identifiantJonction: etat.identifiantJonction,
    client: etat.clientCollaborateur,
    verrouille: etat.verrouille,
    raison: etat.raison,
    dispositionPrincipale: etat.dispositionPrincipale,
    acces: service.acces,
    fileConflits,
    surArrivee: service.surArrivee,
    surConnexion: (c: Compte) => service.surConnexion(c),
    surCompteCree: (c: Compte, s: Structure) => service.surCompteCree(c, s),
    ouvrirSessionCollaborateur: (_client: ClientCollaborateur) => service.ouvrirSessionCollaborateur(),
  };
}
