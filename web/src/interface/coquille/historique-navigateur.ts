// Historique du navigateur calqué sur la navigation de l'application : une entrée par niveau
// (écran empilé, sous-vue du module). Le bouton Précédent du navigateur devient le « Retour » de
// la coquille au lieu de quitter la page (et la saisie en cours) pour la page d'avant.
import { useEffect, useRef } from 'preact/hooks';

/** Niveau porté par chaque entrée poussée par la page (0 : l'entrée de la page elle-même). */
const CLE_NIVEAU = 'kaldraNiveau';

function niveau_entree(etat: unknown): number {
  const n = etat && typeof etat === 'object' ? (etat as Record<string, unknown>)[CLE_NIVEAU] : undefined;
  return typeof n === 'number' && Number.isInteger(n) && n >= 0 ? n : 0;
}

/** Un déplacement lancé par la page qui n'a pas abouti en une seconde est oublié. */
const DELAI_DEPLACEMENT_MS = 1000;

/**
 * `profondeur()` : niveaux attendus au-dessus de l'entrée de la page, lus au moment de l'ajustement
 * (après le rendu qui suit un « Retour ») ; `actif` : disposition principale affichée (hors assistant,
 * connexion, chargement) ; `retour` : la chaîne du retour de la coquille ; `suivi` : ce dont la
 * profondeur dépend (un changement relance l'ajustement).
 */
export function useHistoriqueNavigateur(profondeur: () => number, actif: boolean, retour: () => void, suivi: unknown[]): void {
  const voulu = useRef(profondeur);
  const enService = useRef(actif);
  const relais = useRef(retour);
  voulu.current = profondeur;
  enService.current = actif;
  relais.current = retour;
  // Niveau de l'entrée où se trouve le navigateur, et déplacement lancé par la page en cours.
  const niveau = useRef(0);
  const deplacement = useRef<{ cible: number; le: number } | null>(null);
  const ajuster = useRef<() => void>(() => undefined);

  useEffect(() => {
    const h = window.history;
    ajuster.current = () => {
      if (!enService.current) return;
      if (deplacement.current && Date.now() - deplacement.current.le < DELAI_DEPLACEMENT_MS) return;
      deplacement.current = null;
      const cible = voulu.current();
      try {
        if (cible > niveau.current) {
          for (let n = niveau.current + 1; n <= cible; n++) h.pushState({ [CLE_NIVEAU]: n }, '');
          niveau.current = cible;
        } else if (cible < niveau.current) {
          deplacement.current = { cible, le: Date.now() };
          h.go(cible - niveau.current);
        }
      } catch {
        /* historique indisponible : le bouton Précédent garde son effet ordinaire */
      }
    };
    // L'application remet elle-même le défilement (position de la liste au retour d'une fiche) :
    // le navigateur ne doit pas le refaire à chaque déplacement dans ses entrées.
    try {
      h.scrollRestoration = 'manual';
    } catch {
      /* sans effet */
    }
    // Après un rechargement, le navigateur est peut-être sur une entrée poussée avant : la page
    // repart à l'accueil, l'ajustement la ramène sur l'entrée de la page.
    niveau.current = niveau_entree(h.state);
    if (niveau.current === 0) {
      try {
        h.replaceState({ ...(h.state && typeof h.state === 'object' ? h.state : {}), [CLE_NIVEAU]: 0 }, '');
      } catch {
        /* sans effet */
      }
    }
    const surPopstate = (e: PopStateEvent) => {
      const avant = niveau.current;
      niveau.current = niveau_entree(e.state);
      const attendu = deplacement.current;
      deplacement.current = null;
      if (attendu && attendu.cible === niveau.current) {
        // Fin d'un déplacement lancé par la page (retour de l'application, rechargement).
        ajuster.current();
        return;
      }
      if (!enService.current) return;
      // Précédent (même de plusieurs entrées) vaut un « Retour » ; Suivant n'ouvre rien.
      if (niveau.current < avant) relais.current();
      // La chaîne du retour a pu ne fermer qu'un dialogue : l'entrée perdue est remise après le rendu.
      window.setTimeout(() => ajuster.current(), 0);
    };
    window.addEventListener('popstate', surPopstate);
    return () => window.removeEventListener('popstate', surPopstate);
  }, []);

  useEffect(() => ajuster.current(), [...suivi, actif]);
}
