// Invitations d'équipe : code à six chiffres valable 15 minutes, lié à un compte collaborateur,
// partagé par lien, QR code et message WhatsApp. Règles pures : l'écran de l'équipe range la liste
// (meta "invitations_equipe") et le serveur local la reçoit dans l'instantané partagé.
import { octets_aleatoires } from '../donnees/hex';

export const CLE_INVITATIONS = 'invitations_equipe';
const DUREE_INVITATION_MS = 900_000;
const MAX_INVITATIONS = 30;
const CHEMIN_REJOINDRE = '/rejoindre-equipe';

type StatutInvitation = 'active' | 'reservee' | 'consommee' | 'expiree' | 'annulee';

export interface Invitation {
  code: string;
  collaborateur_id: string;
  identifiant: string;
  nom_complet: string;
  telephone_whatsapp: string;
  lien_local: string;
  cree_le: string;
  expire_le: string;
  expire_le_ms: number;
  statut: StatutInvitation | string;
}

/** Le collaborateur auquel l'invitation est liée. */
interface DestinataireInvitation {
  collaborateur_id: string;
  identifiant: string;
  nom_complet: string;
  telephone_whatsapp?: string;
}

export const RAISON_ANNULEE = 'Cette invitation a été annulée.';
export const RAISON_CONSOMMEE = 'Cette invitation a déjà été utilisée.';
export const RAISON_EXPIREE = 'Cette invitation de 15 minutes a expiré. Demandez-en une nouvelle au propriétaire.';
export const RAISON_CODE_INCORRECT = "Code d'invitation incorrect.";

/** Six chiffres : un entier non signé de 32 bits du générateur cryptographique, modulo 1 000 000. */
export function nouveau_code_invitation(octets: Uint8Array = octets_aleatoires(4)): string {
  const valeur = new DataView(octets.buffer, octets.byteOffset, 4).getUint32(0);
  return String(valeur % 1_000_000).padStart(6, '0');
}

/** Adresse de base sans ses barres finales, puis le chemin de jonction et le code. */
function lien_invitation(base: string, code: string): string {
  return String(base).replace(/\/+$/, '') + CHEMIN_REJOINDRE + '?invite=' + code;
}

export function nouvelle_invitation(
  d: DestinataireInvitation,
  base: string,
  maintenant: Date = new Date(),
  code: string = nouveau_code_invitation(),
): Invitation {
  const debut = maintenant.getTime();
  const fin = debut + DUREE_INVITATION_MS;
  return {
    code,
    collaborateur_id: d.collaborateur_id,
    identifiant: d.identifiant,
    nom_complet: d.nom_complet,
    telephone_whatsapp: d.telephone_whatsapp ?? '',
    lien_local: lien_invitation(base, code),
    cree_le: new Date(debut).toISOString(),
    expire_le: new Date(fin).toISOString(),
    expire_le_ms: fin,
    statut: 'active',
  };
}

/** Liste lue du stockage : seuls les objets sont gardés (une valeur illisible donne une liste vide). */
export function liste_invitations(valeur: unknown): Invitation[] {
  return Array.isArray(valeur) ? (valeur.filter((e) => e !== null && typeof e === 'object' && !Array.isArray(e)) as Invitation[]) : [];
}

/** La plus récente en tête, les plus anciennes au-delà de 30 abandonnées. */
export function ajouter_invitation(liste: readonly Invitation[], invitation: Invitation): Invitation[] {
  return [invitation, ...liste].slice(0, MAX_INVITATIONS);
}

/** Fin de validité en millisecondes ; une date illisible vaut une invitation échue. */
function fin_validite_ms(inv: Pick<Invitation, 'expire_le' | 'expire_le_ms'>): number {
  const t = Date.parse(String(inv.expire_le));
  if (Number.isFinite(t)) return t;
  return typeof inv.expire_le_ms === 'number' && Number.isFinite(inv.expire_le_ms) ? inv.expire_le_ms : -Infinity;
}

type ResultatValidation = { valide: true } | { valide: false; raison: string };

/**
 * Contrôles dans cet ordre : annulée, déjà utilisée, échue, mauvais code. « reservee » et « expiree »
 * se traitent comme « active » : seule l'heure de fin compte. Valide jusqu'à l'instant de fin compris.
 */
export function valider_invitation(inv: Invitation, codeSaisi: string, maintenantMs: number): ResultatValidation {
  if (inv.statut === 'annulee') return { valide: false, raison: RAISON_ANNULEE };
  if (inv.statut === 'consommee') return { valide: false, raison: RAISON_CONSOMMEE };
  if (maintenantMs > fin_validite_ms(inv)) return { valide: false, raison: RAISON_EXPIREE };
  if (inv.code !== String(codeSaisi).trim()) return { valide: false, raison: RAISON_CODE_INCORRECT };
  return { valide: true };
}

export const MESSAGE_CODE_A_SAISIR = "Saisissez le code d'invitation à 6 chiffres.";
export const MESSAGE_CODE_INCONNU = "Aucun code d'invitation correspondant trouvé sur cet appareil maître.";
const MESSAGE_CODE_REFUSE = 'Code refusé.';

export type ResultatVerificationCode =
  | { accepte: false; message: string }
  | { accepte: true; message: string; invitation: Invitation; liste: Invitation[] };

/**
 * Vérification manuelle d'un code sur l'appareil maître. Acceptée : toutes les invitations de ce code
 * passent « consommee » (la liste rendue est à ranger) ; l'invitation retenue est la plus récente.
 */
export function verifier_code_invitation(liste: readonly Invitation[], saisie: string, maintenantMs: number): ResultatVerificationCode {
  const code = String(saisie);
  if (!/^[0-9]{6}$/.test(code)) return { accepte: false, message: MESSAGE_CODE_A_SAISIR };
  const candidates = liste.filter((i) => i.code === code);
  if (candidates.length === 0) return { accepte: false, message: MESSAGE_CODE_INCONNU };
  const retenue = candidates.reduce((a, b) => (Date.parse(String(b.cree_le)) > Date.parse(String(a.cree_le)) ? b : a));
  const v = valider_invitation(retenue, code, maintenantMs);
  if (!v.valide) return { accepte: false, message: v.raison || MESSAGE_CODE_REFUSE };
  return {
    accepte: true,
    invitation: retenue,
    liste: liste.map((i) => (i.code === code ? { ...i, statut: 'consommee' } : i)),
    message: `Invitation ${code} vérifiée et validée pour ${retenue.nom_complet} (${retenue.identifiant}). Ce collaborateur peut se connecter.`,
  };
}

function deux_chiffres(n: number): string {
  return String(n).padStart(2, '0');
}

/** Heure locale « HH:MM » (format français, sur 24 heures). */
function heure_locale(instant: Date): string {
  return deux_chiffres(instant.getHours()) + ':' + deux_chiffres(instant.getMinutes());
}

/** Le message à envoyer, 18 lignes ; les astérisques mettent le texte en gras dans WhatsApp. */
export function message_invitation(nomApplication: string, inv: Invitation, nomWifi: string, nomProprietaire: string): string {
  const reseau = String(nomWifi ?? '').trim() === '' ? "le réseau Wi-Fi de l'équipe" : nomWifi;
  const fin = Number.isFinite(Date.parse(String(inv.expire_le))) ? new Date(inv.expire_le) : new Date(fin_validite_ms(inv));
  return [
    "*KALDRA | Invitation à rejoindre l'équipe*",
    '',
    `Bonjour *${inv.nom_complet}*,`,
    '',
    `Votre accès collaborateur à *${nomApplication}* est prêt.`,
    '',
    "*1. Rejoignez le Wi-Fi de l'équipe*",
    `Connectez votre appareil à ${reseau}. L'appareil maître doit être allumé et le partage local actif.`,
    '',
    '*2. Ouvrez votre invitation*',
    inv.lien_local,
    `Code d'invitation : *${inv.code}*`,
    `Valable jusqu'à *${heure_locale(fin)}*, soit 15 minutes après sa génération.`,
    '',
    '*3. Connectez-vous à votre compte*',
    `Sur « Rejoindre l'équipe », saisissez le code d'invitation. Sur « Connexion collaborateur », utilisez votre identifiant *${inv.identifiant}*, votre mot de passe et votre PIN personnel à six chiffres.`,
    '',
    `Si votre invitation a expiré, demandez-en une nouvelle à ${nomProprietaire}.`,
  ].join('\n');
}

/** L'invitation affichée, son lien refait sur une nouvelle adresse de base (la liste rangée garde l'ancien). */
export function invitation_sur_base(inv: Invitation, base: string): Invitation {
  return { ...inv, lien_local: lien_invitation(base, inv.code) };
}
