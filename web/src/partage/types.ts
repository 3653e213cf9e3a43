// Formes échangées avec le serveur Wi-Fi local de l'appareil maître (membres tels que le serveur les lit).
import type { Fiche } from '../donnees/types-catalogue';

/** Vue publique du compte d'une session (sans empreintes). */
export interface CompteSession {
  id: string;
  identifiant: string;
  nom_complet: string;
  role: string;
  [autre: string]: unknown;
}

/** Conflit de version reçu du serveur (HTTP 409), en attente du choix de l'utilisateur. */
export interface ConflitWifi {
  id: string;
  table: string;
  local: Fiche;
  serveur: Fiche;
  source: 'wifi';
  /** Version d'où la modification est partie, quand elle est connue (fusion champ par champ). */
  base?: Fiche;
}
