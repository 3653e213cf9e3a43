// Comptes collaborateurs : contrôles du formulaire de création, fiche du compte, révocation.
// Règles pures ; les écritures passent par les opérations de l'équipe (equipe-ecritures.ts).
import { nouvel_uuid } from '../donnees/hex';
import { libelle_role, normaliser_role } from '../donnees/roles';
import type { Compte, RoleCompte } from '../donnees/comptes';

export interface SaisieCollaborateur {
  nomComplet: string;
  identifiant: string;
  motDePasse: string;
  pin: string;
  role: RoleCompte | string;
  telephoneWhatsapp: string;
}

export const ERREUR_SAISIE_COLLABORATEUR =
  "Saisissez le nom complet, l'identifiant, un mot de passe initial (6 caractères min.) et un PIN initial à 6 chiffres.";
export const ERREUR_IDENTIFIANT_EXISTANT = 'Cet identifiant existe déjà sur cet appareil.';
export const NOM_WIFI_DEFAUT = 'Wi-Fi Équipe';

/** Identifiant d'un collaborateur : sans espaces autour, en minuscules. */
function identifiant_collaborateur(saisie: string): string {
  return String(saisie).trim().toLowerCase();
}

export function identifiant_pris(comptes: readonly Pick<Compte, 'identifiant'>[], identifiant: string): boolean {
  const cherche = identifiant_collaborateur(identifiant);
  return comptes.some((c) => String(c.identifiant ?? '').toLowerCase() === cherche);
}

/** Premier refus du formulaire, ou null quand la création peut avoir lieu. */
export function controler_collaborateur(s: SaisieCollaborateur, comptes: readonly Pick<Compte, 'identifiant'>[]): string | null {
  if (
    String(s.nomComplet).trim() === '' ||
    String(s.identifiant).trim() === '' ||
    String(s.motDePasse).length < 6 ||
    !/^[0-9]{6}$/.test(String(s.pin))
  ) {
    return ERREUR_SAISIE_COLLABORATEUR;
  }
  if (identifiant_pris(comptes, s.identifiant)) return ERREUR_IDENTIFIANT_EXISTANT;
  return null;
}

/** Rôles proposés par le formulaire : un mot inconnu devient « lecteur », jamais « proprietaire ». */
export function role_collaborateur(role: unknown): RoleCompte {
  const r = normaliser_role(role);
  return r === 'proprietaire' ? 'lecteur' : r;
}

/** Fiche d'un collaborateur, sel et empreintes déjà calculés (un seul sel pour le PIN et le mot de passe). */
export function fiche_collaborateur(s: SaisieCollaborateur, sel: string, pinHash: string, mdpHash: string, maintenant: Date): Compte {
  const identifiant = identifiant_collaborateur(s.identifiant);
  return {
    id: nouvel_uuid(),
    identifiant,
    nom_affiche: identifiant,
    nom_complet: String(s.nomComplet).trim(),
    role: role_collaborateur(s.role),
    sel_hex: sel,
    pin_hash_hex: pinHash,
    mot_de_passe_hash_hex: mdpHash,
    actif: true,
    premier_acces: true,
    telephone_whatsapp: String(s.telephoneWhatsapp ?? '').trim(),
    cree_le: maintenant.toISOString(),
  };
}

export function message_creation(code: string): string {
  return `Collaborateur créé (premier accès protégé). Invitation ${code} valable 15 minutes prête.`;
}

export function message_nouvelle_invitation(nomComplet: string, code: string): string {
  return `Nouvelle invitation 15 minutes générée pour ${nomComplet} : code ${code}.`;
}

/** Message après révocation (actif devenu faux) ou réactivation. */
export function message_bascule(identifiant: string, actif: boolean): string {
  return actif ? `Compte ${identifiant} réactivé.` : `Accès de ${identifiant} révoqué immédiatement.`;
}

/** Message après un changement de rôle (ses appareils connectés le prennent aussitôt). */
export function message_role(identifiant: string, role: string): string {
  return `Rôle de ${identifiant} : ${libelle_role(role)}. Ses appareils connectés l'appliquent aussitôt.`;
}

export const MESSAGE_LIEN_COPIE = "Lien d'invitation exact copié dans le presse-papiers.";
export const MESSAGE_INVITATION_COPIEE = "Message d'invitation copié dans le presse-papiers.";
