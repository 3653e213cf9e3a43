// Navigation de la coquille : écran et module courants, historique, vue du module, protection
// d'un formulaire modifié, tiroirs et barre latérale, contextes de liste, chaîne du retour.
import { useEffect, useRef, useState } from 'preact/hooks';
import { CATALOGUE } from '../../donnees/catalogue';
import type { Permissions } from '../../donnees/roles';
import { agenda_offert } from '../../comptes/modules-masques';
import type { FileConflits } from '../../echanges/conflits';
import { useHistoriqueNavigateur } from './historique-navigateur';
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
import type { ContexteListe, Ecran, EntreeHistorique, VueModule } from './types';

declare global {
  interface Window {
    __kaldraBackHandled?: boolean;
  }
}

interface EntreesNavigation {
  /** Droits et mode lus au moment de naviguer (jamais ceux d'un rendu passé). */
  acces(): { permissions: Permissions; modeCollaborateur: boolean; modulesOfferts?: readonly string[] };
  fileConflits: FileConflits;
  /** Arrivée sur un écran par la navigation ou le retour (recompte de l'accueil, relecture…). */
  surArrivee(ecran: Ecran): void;
  /** La mise en page principale est affichée : l'historique du navigateur suit alors la navigation. */
  dispositionPrincipale: boolean;
}

export interface Navigation {
  ecran: Ecran;
  moduleCourant: string;
  historique: EntreeHistorique[];
  vueModule: VueModule;
  tiroirModules: boolean;
  tiroirPlus: boolean;
  barreRepliee: boolean;
  /** Une action attend la réponse du dialogue « Modifications non enregistrées ». */
  protectionOuverte: boolean;
  allerA(ecran: Ecran, reinitialiser?: boolean): void;
  ouvrirModule(moduleId: string): void;
  demanderRetour(): void;
  /**
   * Accueil, aucun formulaire ni dialogue de sortie ; historique vidé (fin de session, premier compte)
   * ou gardé (déverrouillage : le retour mène encore aux écrans d'avant le verrou).
   */
  revenirAccueil(garderHistorique?: boolean): void;
  /** Change le module courant sans naviguer (passage en formation). */
  definirModuleCourant(moduleId: string): void;
  fermerTiroirs(): void;
  basculerTiroirModules(): void;
  basculerTiroirPlus(): void;
  basculerBarre(): void;
  continuerSaisie(): void;
  quitterSansEnregistrer(): void;
  signalerFormulaireModifie(modifie: boolean): void;
  signalerVueModule(vue: VueModule): void;
  memoriserContexteListe(moduleId: string, contexte: ContexteListe): void;
  lireContexteListe(moduleId: string): ContexteListe | null;
}

function copie_contexte(c: ContexteListe): ContexteListe {
  return { recherche: c.recherche, filtreStatut: c.filtreStatut, triColonne: c.triColonne, triSens: c.triSens, scrollY: c.scrollY };
}

function faire_defiler_en_haut(): void {
  try {
    window.scrollTo(0, 0);
  } catch {
    /* environnement sans défilement */
  }
}

/** Ce que la chaîne du retour lit de la navigation au moment du retour. */
interface EtatRetour {
  ecran: Ecran;
  historique: EntreeHistorique[];
  actionEnAttente: (() => void) | null;
  tiroirModules: boolean;
  tiroirPlus: boolean;
  surArrivee(ecran: Ecran): void;
}

/**
 * Le retour (bouton de la coquille, Précédent du navigateur, Échap des dialogues) : calendrier ouvert,
 * dialogue de protection, dialogue de sauvegarde, conflits, tiroirs, puis la sous-vue du module ou
 * l'écran précédent de l'historique.
 */
function useChaineRetour(
  etat: { current: EtatRetour },
  fileConflits: FileConflits,
  actions: { fermerProtection(): void; fermerTiroirs(): void; revenirA(historique: EntreeHistorique[], precedent: EntreeHistorique): void },
): void {
  useEffect(() => {
    const surRetour = () => {
      const e = etat.current;
      const etape = etape_retour({
        calendrierOuvert: document.querySelector('.kaldra-cal-popover') !== null,
        protectionOuverte: e.actionEnAttente !== null,
        sauvegardeOuverte: document.querySelector(SELECTEUR_DIALOGUE_SAUVEGARDE) !== null,
        conflitsEnAttente: fileConflits.liste.length > 0,
        tiroirOuvert: e.tiroirModules || e.tiroirPlus,
      });
      switch (etape) {
        case 'calendrier':
          window.dispatchEvent(new Event('kaldra-back-cal'));
          break;
        case 'fermer-protection':
          actions.fermerProtection();
          break;
        case 'fermer-sauvegarde':
          window.dispatchEvent(new Event(EVENEMENT_RETOUR_SAUVEGARDE));
          break;
        case 'vider-conflits':
          fileConflits.vider();
          break;
        case 'fermer-tiroirs':
          actions.fermerTiroirs();
          break;
        case 'module-puis-depiler': {
          const evenement = new Event('kaldra-back-module', { cancelable: true });
          if (!window.dispatchEvent(evenement)) break;
          const r = depiler(e.historique, e.ecran);
          if (!r) return;
          actions.revenirA(r.historique, r.precedent);
          if (r.precedent.ecran === 'accueil') e.surArrivee('accueil');
          break;
        }
      }
      window.__kaldraBackHandled = true;
    };
    window.addEventListener('kaldra-back', surRetour);
    return () => window.removeEventListener('kaldra-back', surRetour);
  }, []);
}

export function useNavigation({ acces, fileConflits, surArrivee, dispositionPrincipale }: EntreesNavigation): Navigation {
  const [ecran, setEcran] = useState<Ecran>('accueil');
  const [moduleCourant, setModuleCourant] = useState<string>(CATALOGUE[0].id);
  const [historique, setHistorique] = useState<EntreeHistorique[]>([]);
  const [vueModule, setVueModule] = useState<VueModule>('liste');
  const [formulaireModifie, setFormulaireModifie] = useState(false);
  const [actionEnAttente, setActionEnAttente] = useState<(() => void) | null>(null);
  const [tiroirModules, setTiroirModules] = useState(false);
  const [tiroirPlus, setTiroirPlus] = useState(false);
  const [barreRepliee, setBarreRepliee] = useState(false);
  const contextesListe = useRef(new Map<string, ContexteListe>());

  // Les opérations lisent toujours l'état le plus récent (et les rappels de la coquille aussi).
  const courant = { ecran, moduleCourant, historique, formulaireModifie, actionEnAttente, tiroirModules, tiroirPlus, acces, surArrivee };
  const etat = useRef(courant);
  etat.current = courant;

  const fermerTiroirs = () => {
    setTiroirModules(false);
    setTiroirPlus(false);
  };

  /** Protection des formulaires : l'action attend la réponse du dialogue quand le formulaire est modifié. */
  const proteger = (action: () => void) => {
    if (etat.current.ecran === 'module' && etat.current.formulaireModifie) {
      fermerTiroirs();
      setActionEnAttente(() => action);
      return;
    }
    action();
  };

  const allerA = (cible: Ecran, reinitialiser = false) => {
    const { permissions, modeCollaborateur, modulesOfferts } = etat.current.acces();
    if (!ecran_autorise(cible, permissions, modeCollaborateur)) return;
    // L'agenda d'un rôle à qui le module des rendez-vous est masqué ne s'ouvre pas.
    if (cible === 'agenda' && modulesOfferts && !agenda_offert(modulesOfferts)) return;
    proteger(() => {
      const courant = entree_courante(etat.current.ecran, etat.current.moduleCourant);
      if (reinitialiser || cible === 'accueil') setHistorique([]);
      else setHistorique((h) => empiler(h, courant, { ecran: cible }));
      setFormulaireModifie(false);
      setVueModule('liste');
      setEcran(cible);
      fermerTiroirs();
      faire_defiler_en_haut();
      etat.current.surArrivee(cible);
    });
  };

  const ouvrirModule = (moduleId: string) => {
    // Un module masqué pour ce rôle ne s'ouvre pas (comme un écran sans le droit).
    const offerts = etat.current.acces().modulesOfferts;
    if (offerts && !offerts.includes(moduleId)) return;
    proteger(() => {
      const courant = entree_courante(etat.current.ecran, etat.current.moduleCourant);
      setHistorique((h) => empiler(h, courant, { ecran: 'module', moduleId }));
      setFormulaireModifie(false);
      setVueModule('liste');
      setModuleCourant(moduleId);
      setEcran('module');
      fermerTiroirs();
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
  useChaineRetour(etat, fileConflits, {
    fermerProtection: () => setActionEnAttente(null),
    fermerTiroirs,
    revenirA: (historiqueRestant, precedent) => {
      setHistorique(historiqueRestant);
      if (precedent.ecran === 'module' && precedent.moduleId) setModuleCourant(precedent.moduleId);
      setFormulaireModifie(false);
      setVueModule('liste');
      setEcran(precedent.ecran);
    },
  });

  return {
    ecran,
    moduleCourant,
    historique,
    vueModule,
    tiroirModules,
    tiroirPlus,
    barreRepliee,
    protectionOuverte: actionEnAttente !== null,
    allerA,
    ouvrirModule,
    demanderRetour,
    revenirAccueil: (garderHistorique = false) => {
      fermerTiroirs();
      setActionEnAttente(null);
      setFormulaireModifie(false);
      setVueModule('liste');
      setEcran('accueil');
      if (!garderHistorique) setHistorique([]);
      faire_defiler_en_haut();
    },
    definirModuleCourant: setModuleCourant,
    fermerTiroirs,
    basculerTiroirModules: () => {
      setTiroirPlus(false);
      setTiroirModules((o) => !o);
    },
    basculerTiroirPlus: () => {
      setTiroirModules(false);
      setTiroirPlus((o) => !o);
    },
    basculerBarre: () => setBarreRepliee((r) => !r),
    continuerSaisie: () => setActionEnAttente(null),
    quitterSansEnregistrer: () => {
      const action = etat.current.actionEnAttente;
      window.dispatchEvent(new Event(EVENEMENT_ABANDON_FORMULAIRE));
      setActionEnAttente(null);
      setFormulaireModifie(false);
      etat.current.formulaireModifie = false;
      if (action) action();
    },
    signalerFormulaireModifie: (modifie) => {
      // Lu tout de suite par `proteger`, sans attendre le rendu de la coquille.
      etat.current.formulaireModifie = modifie;
      setFormulaireModifie(modifie);
    },
    signalerVueModule: setVueModule,
    memoriserContexteListe: (moduleId, c) => {
      contextesListe.current.set(moduleId, copie_contexte(c));
    },
    lireContexteListe: (moduleId) => {
      const c = contextesListe.current.get(moduleId);
      return c ? copie_contexte(c) : null;
    },
  };
}
