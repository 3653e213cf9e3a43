// Contexte de la coquille : ce que les écrans hébergés lisent et les opérations qu'ils appellent.
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import type { Compte, RoleCompte } from '../../donnees/comptes';
import type { Invitation } from '../../comptes/invitations';
import type { ChoixConflit } from '../../echanges/conflits';
import type { ItemConflit } from '../../echanges/paquets';
import type { Permissions } from '../../donnees/roles';
import type { ModulesMasques } from '../../comptes/modules-masques';
import type { DefinitionModule } from '../../donnees/types-catalogue';
import type { Acteur } from '../../donnees/noyau';
import type { Structure } from '../../donnees/identite';
import type { PreferencesAffichage, Theme } from '../theme';
import type { ClientCollaborateur } from '../../partage/client';
import type { PartageMaitre } from '../../partage/maitre';
import type { ContexteListe, Ecran, VueModule } from './types';
import type { EtatServeurPartage, SessionAppareil } from '../../partage/maitre';

export interface Coquille {
  // --- État lu par les écrans ---
  /** Compte connecté (ou présélectionné quand la page est verrouillée), sinon null. */
  compte: Compte | null;
  /** Tous les comptes lus au démarrage (propriétaire). */
  comptes: Compte[];
  /** Rôle normalisé du compte courant ("lecteur" sans compte). */
  role: RoleCompte;
  permissions: Permissions;
  /** Qui agit, tel que le noyau le reçoit : il revérifie le rôle avant chaque écriture. */
  acteur: Acteur;
  /** Identité du salon, défauts fusionnés ; partagée par toute la page. */
  structure: Structure;
  /** Modules masqués par rôle de collaborateur (réglage du propriétaire). */
  modulesMasques: ModulesMasques;
  /** Les modules du catalogue offerts au compte courant, dans l'ordre du catalogue. */
  modulesOfferts: readonly DefinitionModule[];
  /** Indicatif du pays de l'identité lue au démarrage, suivi d'une espace (numéro WhatsApp d'un collaborateur). */
  prefixeWhatsapp: string;
  modeFormation: boolean;
  modeCollaborateur: boolean;
  /** Mode collaborateur : le dernier échange avec l'appareil maître a réussi. */
  collaborateurEnLigne: boolean;
  dispositionTelephone: boolean;
  theme: Theme;
  preferencesAffichage: PreferencesAffichage;
  ecran: Ecran;
  moduleCourant: string;
  vueModule: VueModule;
  /** Nombre de fiches hors formation par identifiant de module. */
  compteurs: Record<string, number>;
  /** Vrai quand les écritures sont aussi gardées par la copie de l'hôte sur ce PC. */
  copieActive?: boolean;
  /** Phrase du démarrage sur la copie de l'hôte (reprise, copie mise de côté), ou vide. */
  messageCopie?: string;
  /** Invitation affichée sur l'écran de l'équipe (la dernière créée ou renouvelée) ; en mémoire seulement. */
  invitationAffichee: Invitation | null;
  /** Base des liens d'invitation : l'adresse du serveur local quand le partage est actif, sinon l'origine de la page. */
  baseInvitation: string;
  /** Dernier message de l'écran de l'équipe, gardé jusqu'à son remplacement ou sa fermeture. */
  messageEquipe: string;
  /** État du partage tenu par la coquille (marche, adresse) ; les sessions vivent dans `partageMaitre`. */
  partage: EtatServeurPartage;
  /** File des conflits de synchronisation (en mémoire) ; le dialogue est ouvert tant qu'elle n'est pas vide. */
  conflits: readonly ItemConflit[];
  /** Appareil maître : le partage (état, sessions, cycles) ; null en mode collaborateur. */
  partageMaitre: PartageMaitre | null;
  /** Mode collaborateur : le client de l'appareil maître (file, conflits, synchronisation). */
  clientCollaborateur: ClientCollaborateur | null;
  /** Dernier message de l'écran du journal (résultat de la vérification) : gardé jusqu'à son remplacement ou sa fermeture. */
  messageJournal: string;
  /** Compteur des navigations vers le journal : l'écran relit ses entrées à chaque changement. */
  lectureJournal: number;

  // --- Opérations ---
  /** Navigation ; `reinitialiser` vide l'historique. Refusée en silence sans le droit requis. */
  allerA(ecran: Ecran, reinitialiser?: boolean): void;
  ouvrirModule(moduleId: string): void;
  /** Même effet que les boutons « Retour » de la coquille. */
  demanderRetour(): void;
  /** Verrouille (propriétaire) ou déconnecte (collaborateur ; avec des opérations en attente, le dialogue le demande d'abord). */
  verrouiller(): void;
  /** Collaborateur : opérations en attente montrées par le dialogue de déconnexion (0 : pas de dialogue). */
  deconnexionEnAttente: number;
  /** Réponse au dialogue : vrai se déconnecte (les opérations restent sur l'appareil, à leur auteur). */
  confirmerDeconnexion(oui: boolean): void;
  recompter(): Promise<void>;
  /** Mémorise une copie du contexte de liste du module. */
  memoriserContexteListe(moduleId: string, contexte: ContexteListe): void;
  /** Copie du contexte mémorisé, ou null. */
  lireContexteListe(moduleId: string): ContexteListe | null;
  /** Après un enregistrement, une suppression, un import… : recompte et republie le partage. */
  signalerDonneesModifiees(): void;
  signalerFormulaireModifie(modifie: boolean): void;
  signalerVueModule(vue: VueModule): void;
  /** Passe le module courant à `moduleId` et active le mode formation. */
  demanderFormation(moduleId: string): void;
  definirModeFormation(actif: boolean): void;
  /** Remplace l'identité en mémoire (après saisie ou enregistrement des paramètres). */
  definirStructure(structure: Structure): void;
  /** Remplace le réglage des modules masqués en mémoire (après son enregistrement). */
  definirModulesMasques(masques: ModulesMasques): void;
  basculerTheme(): void;
  /** Applique et mémorise les préférences d'affichage pour le compte courant. */
  definirPreferencesAffichage(preferences: PreferencesAffichage): void;
  definirInvitations(invitations: unknown[]): void;
  definirInvitationAffichee(invitation: Invitation | null): void;
  definirMessageEquipe(message: string): void;
  /** Relit les comptes de la base (après création, révocation…). */
  relireComptes(): Promise<void>;
  /** Partage actif : publie sans attendre (un cycle tout de suite) ; sinon rien. */
  republierPartage(): void;
  /** Ajoute des conflits à la fin de la file (import d'un paquet, refus 409 d'une modification Wi-Fi). */
  ajouterConflits(items: readonly ItemConflit[]): void;
  /** Applique un choix sur le premier conflit ; rejette si la version choisie n'a pas pu être rangée. */
  resoudreConflit(item: ItemConflit, choix: ChoixConflit): Promise<void>;
  /** « Reporter » : vide toute la file, les versions locales restent. */
  reporterConflits(): void;
  /** Bouton du partage : démarre ou arrête le serveur ; rend le message de l'écran. */
  basculerPartage(): Promise<string>;
  /** « Révoquer cet appareil » : rend le message, ou null quand l'hôte a refusé (rien ne change). */
  revoquerAppareil(session: SessionAppareil): Promise<string | null>;
  definirMessageJournal(message: string): void;
}

export const ContexteCoquille = createContext<Coquille | null>(null);

export function useCoquille(): Coquille {
  const c = useContext(ContexteCoquille);
  if (!c) throw new Error('useCoquille() appelé hors de la coquille');
  return c;
}
