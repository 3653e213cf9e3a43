// Ce que le service de session reçoit de l'appelant : le temps et les événements de la page, la
// navigation, le partage de l'appareil maître, le client d'un téléphone, la file des conflits et
// les lectures du noyau. La coquille les branche sur la page ; les essais, sur des doublures.
import type { Compte } from '../donnees/comptes';
import type { Acteur } from '../donnees/noyau';
import type { Structure } from '../donnees/identite';
import type { Magasin } from '../donnees/stockage';
import type { ModulesMasques } from './modules-masques';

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
export interface EtatPartageVu {
  actif: boolean;
  url_base: string;
  sessions: readonly unknown[];
}

/** Ce qu'un cycle du partage a changé sur cet appareil. */
export interface EffetsCycleVus {
  comptes?: unknown[];
  invitations?: unknown[];
  fichesAppliquees: number;
  abandons?: string[];
}

/** Le partage de l'appareil maître. */
export interface PortMaitre<P extends EtatPartageVu, S> {
  etat(): P;
  relireEtat(): Promise<P>;
  basculer(utilisateur: string): Promise<{ message: string; etat: P; demarre: boolean }>;
  abonner(rappel: (etat: P) => void): () => void;
  cycle(): Promise<EffetsCycleVus | null>;
  revoquer(session: S, utilisateur: string): Promise<string | null>;
}

/** Un conflit de la file (table, fiche, les deux versions, d'où il vient). */
export interface ConflitVu {
  table: string;
  id: string;
  local: Record<string, unknown>;
  distant: Record<string, unknown>;
  source: string;
  base?: Record<string, unknown>;
}

export type ChoixConflitVu = 'local' | 'distant';

/** La file des conflits (en mémoire) ; le dialogue est ouvert tant qu'elle n'est pas vide. */
interface PortConflits {
  readonly liste: readonly ConflitVu[];
  ajouter(items: readonly ConflitVu[]): void;
  retirer(item: ConflitVu): void;
  vider(): void;
  abonner(rappel: (file: readonly ConflitVu[]) => void): () => void;
}

/** Le client d'un téléphone collaborateur. */
export interface PortClient {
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

export interface DependancesSession<P extends EtatPartageVu, S, M extends PortMaitre<P, S>, K extends PortClient, I> {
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
