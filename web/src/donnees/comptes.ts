// Fiche de compte (table `comptes`, clé `id`). Partagée par l'assistant,
// la connexion, l'équipe, le serveur local et la coquille.

export type RoleCompte = 'proprietaire' | 'gestionnaire' | 'operateur' | 'lecteur';

export interface Compte {
  /** UUID v4, jamais modifié. */
  id: string;
  /** Identifiant de connexion (propriétaire : casse conservée ; collaborateur : minuscules). */
  identifiant: string;
  nom_affiche: string;
  nom_complet: string;
  /** Mot de rôle tel que stocké : tout mot inconnu vaut « lecteur » (voir roles.ts). */
  role: string;
  /** Sel de 16 octets en hexadécimal minuscule (32 caractères). */
  sel_hex: string;
  /** PBKDF2-HMAC-SHA-256 du PIN, 64 caractères hexadécimaux. */
  pin_hash_hex: string;
  /** Collaborateurs seulement. */
  mot_de_passe_hash_hex?: string;
  /** Faux tant que le compte est révoqué. */
  actif: boolean;
  /** Collaborateurs seulement : vrai jusqu'au remplacement du mot de passe et du PIN initiaux. */
  premier_acces?: boolean;
  /** Collaborateurs seulement. */
  telephone_whatsapp?: string;
  /** Instant ISO 8601 UTC avec millisecondes. */
  cree_le: string;
}
