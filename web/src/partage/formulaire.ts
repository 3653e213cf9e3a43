// Règles des champs de l'écran « Rejoindre l'équipe » : contrôles dans l'ordre où l'utilisateur les lit.

export const MESSAGES_REJOINDRE = {
  codeInvalide: "Saisissez le code d'invitation à 6 chiffres fourni par le Propriétaire.",
  codeRefuse: "Code d'invitation refusé par l'appareil maître.",
  reseauJonction: "Impossible de joindre l'appareil maître sur le réseau Wi-Fi local.",
  identifiantVide: 'Saisissez votre identifiant collaborateur.',
  pinInvalide: 'Saisissez votre code PIN à 6 chiffres.',
  compteIntrouvable: 'Compte collaborateur introuvable sur l\'appareil maître.',
  premierAccesDetecte:
    'Premier accès détecté : définissez votre nouveau mot de passe personnel et votre nouveau PIN à 6 chiffres ci-dessous.',
  motDePasseVide: 'Saisissez votre mot de passe.',
  nouveauMdpCourt: 'Votre nouveau mot de passe personnel doit contenir au moins 6 caractères.',
  confirmationMdp: 'La confirmation du nouveau mot de passe ne correspond pas.',
  mdpIdentique: 'Choisissez un mot de passe différent du mot de passe initial.',
  nouveauPinInvalide: 'Votre nouveau PIN personnel doit comporter exactement 6 chiffres.',
  confirmationPin: 'La confirmation du nouveau PIN ne correspond pas.',
  pinIdentique: 'Choisissez un PIN personnel différent du PIN initial.',
  connexionRefusee: "Connexion refusée par l'appareil maître.",
  reseauConnexion: "Erreur de communication avec l'appareil maître sur le Wi-Fi local.",
} as const;

/** Garde les chiffres, six au plus (code d'invitation et champs PIN). */
export function six_chiffres(texte: string): string {
  return texte.replace(/\D+/g, '').slice(0, 6);
}

export function est_six_chiffres(texte: string): boolean {
  return /^\d{6}$/.test(texte);
}

export interface SaisieConnexion {
  identifiant: string;
  motDePasse: string;
  pin: string;
  nouveauMdp: string;
  confirmationMdp: string;
  nouveauPin: string;
  confirmationPin: string;
}

/** Ce que l'on sait du compte (jonction ou lecture du sel). */
export interface ProfilCompte {
  aMotDePasse: boolean;
  premierAcces: boolean;
}

/** Contrôles faits avant de demander le sel : identifiant, puis PIN. */
export function controle_initial(s: Pick<SaisieConnexion, 'identifiant' | 'pin'>): string {
  if (s.identifiant.trim() === '') return MESSAGES_REJOINDRE.identifiantVide;
  if (!est_six_chiffres(s.pin)) return MESSAGES_REJOINDRE.pinInvalide;
  return '';
}

/** Contrôles faits une fois le profil du compte connu ; '' quand tout va. */
export function controle_profil(s: SaisieConnexion, p: ProfilCompte): string {
  if (p.aMotDePasse && s.motDePasse === '') return MESSAGES_REJOINDRE.motDePasseVide;
  if (!p.premierAcces) return '';
  if (s.nouveauMdp.length < 6) return MESSAGES_REJOINDRE.nouveauMdpCourt;
  if (s.confirmationMdp !== s.nouveauMdp) return MESSAGES_REJOINDRE.confirmationMdp;
  if (p.aMotDePasse && s.nouveauMdp === s.motDePasse) return MESSAGES_REJOINDRE.mdpIdentique;
  if (!est_six_chiffres(s.nouveauPin)) return MESSAGES_REJOINDRE.nouveauPinInvalide;
  if (s.confirmationPin !== s.nouveauPin) return MESSAGES_REJOINDRE.confirmationPin;
  if (s.nouveauPin === s.pin) return MESSAGES_REJOINDRE.pinIdentique;
  return '';
}
