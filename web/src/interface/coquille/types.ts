// Types partagés entre la coquille et les écrans qu'elle héberge.

export type Ecran = 'accueil' | 'agenda' | 'module' | 'parametres' | 'equipe' | 'journal' | 'formation' | 'aide' | 'apropos' | 'rapports';


/** Entrée d'historique ; `moduleId` seulement pour l'écran `module`. */
export interface EntreeHistorique {
  ecran: Ecran;
  moduleId?: string;
}

export type VueModule = 'liste' | 'formulaire' | 'fiche';

/** Contexte de liste mémorisé par module (recherche, filtre, tri, défilement). */
export interface ContexteListe {
  recherche: string;
  /** "TOUS" pour tous les statuts. */
  filtreStatut: string;
  triColonne: string;
  triSens: 'asc' | 'desc';
  scrollY: number;
}

/** Réponse de la détection collaborateur (GET /api/wifi/info). */
export interface InfoCollaborateur {
  estSecondaire: boolean;
  app_nom: string;
  app_version: string;
  structure_nom: string;
  revision: number;
  inviteParam: string;
}
