// Identité constante de l'application (une seule définition, dans les données).
export { NOM_APPLICATION, IDENTIFIANT_PAQUET, VERSION_APPLICATION } from '../../donnees/application';
export const RAISON_DEMARRAGE = 'Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.';
export const RAISON_MANUELLE = 'Session verrouillée manuellement.';
