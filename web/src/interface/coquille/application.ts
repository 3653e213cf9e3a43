// Identité constante de l'application.
export const NOM_APPLICATION = 'KALDRA Lumessa Pro';
export const IDENTIFIANT_PAQUET = 'com.kaldra.lumessa';
export const VERSION_APPLICATION = '1.0.1';
export const RAISON_DEMARRAGE = 'Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.';
export const RAISON_MANUELLE = 'Session verrouillée manuellement.';
