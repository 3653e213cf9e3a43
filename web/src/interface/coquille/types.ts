// Types partagés entre la coquille et les écrans qu'elle héberge.

export type Ecran = 'accueil' | 'module' | 'parametres' | 'equipe' | 'journal' | 'formation' | 'aide' | 'apropos';

export const ECRANS: readonly Ecran[] = ['accueil', 'module', 'parametres', 'equipe', 'journal', 'formation', 'aide', 'apropos'];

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

/** Session d'un appareil collaborateur, telle que l'hôte la rapporte. */
export interface SessionPartage {
  token: string;
  identifiant: string;
  nom_complet: string;
  role: string;
  device_label: string;
  derniere_activite_ms: number;
  [autre: string]: unknown;
}

/** État du partage Wi-Fi local (réponse de `etat_serveur_wifi`). */
export interface EtatPartage {
  actif: boolean;
  ip: string;
  port: number;
  url_base: string;
  sessions: SessionPartage[];
  revision: number;
}

export function etat_partage_par_defaut(): EtatPartage {
  return { actif: false, ip: '127.0.0.1', port: 47820, url_base: '', sessions: [], revision: 0 };
}
