// Porte d'automatisation des essais de bout en bout et des mesures : mêmes opérations et mêmes
// refus que les menus. Elle n'existe que dans les constructions d'essai (VITE_KALDRA_AUTOMATISATION=1,
// posé par CMake quand BUILD_TESTING est actif) ; la page livrée ne l'a pas.
import type { Ecran, EntreeHistorique } from './types';

interface PorteAutomatisation {
  allerA(ecran: Ecran, reinitialiser?: boolean): void;
  ouvrirModule(moduleId: string): void;
  ecran(): Ecran;
  historique(): EntreeHistorique[];
  /** Toutes les tables de modules sont chargées en mémoire (mesures). */
  tablesPretes(): boolean;
}

declare global {
  interface Window {
    __kaldraCoquille?: PorteAutomatisation;
  }
}

const AUTOMATISATION_ACTIVE: boolean = import.meta.env.VITE_KALDRA_AUTOMATISATION === '1';

/** Ouvre la porte (constructions d'essai seulement) ; rend sa fermeture. */
export function ouvrir_porte_automatisation(porte: PorteAutomatisation): () => void {
  if (!AUTOMATISATION_ACTIVE) return () => undefined;
  window.__kaldraCoquille = Object.freeze({ ...porte });
  return () => {
    delete window.__kaldraCoquille;
  };
}
