// Où en est la sécurité des données : la copie gardée par l'application sur ce PC, et la date de
// la dernière sauvegarde chiffrée, avec un rappel après 7 jours sans (ou jamais faite).
// La date est gardée dans le stockage local de l'origine, hors de la base : elle survit à une
// base recréée vide par le navigateur.

import { ecrire_cle, lire_cle, stockage_local } from '../donnees/stockage';

const CLE_DERNIERE_SAUVEGARDE = 'kaldra-derniere-sauvegarde-v1';
const JOURS_RAPPEL_SAUVEGARDE = 7;
const JOUR_MS = 24 * 60 * 60 * 1000;

/** Note qu'une sauvegarde chiffrée vient d'être enregistrée. */
export function noter_sauvegarde(maintenant: Date = new Date()): void {
  ecrire_cle(stockage_local(), CLE_DERNIERE_SAUVEGARDE, maintenant.toISOString());
}

export function derniere_sauvegarde(): Date | null {
  const texte = lire_cle(stockage_local(), CLE_DERNIERE_SAUVEGARDE);
  const date = texte ? new Date(texte) : null;
  return date && Number.isFinite(date.getTime()) ? date : null;
}

function jj_mm_aaaa(d: Date): string {
  const deux = (n: number) => String(n).padStart(2, '0');
  return `${deux(d.getDate())}/${deux(d.getMonth() + 1)}/${d.getFullYear()}`;
}

interface LigneSecurite {
  texte: string;
  /** Vrai quand la dernière sauvegarde date de plus de 7 jours, ou n'a jamais été faite. */
  rappel: boolean;
}

/** La ligne du tableau de bord. */
export function ligne_securite(copieActive: boolean, derniere: Date | null, maintenant: Date = new Date()): LigneSecurite {
  const copie = copieActive
    ? "Vos données sont aussi gardées par l'application sur ce PC."
    : "Vos données ne sont gardées que dans la base de ce navigateur.";
  const rappel = derniere === null || maintenant.getTime() - derniere.getTime() > JOURS_RAPPEL_SAUVEGARDE * JOUR_MS;
  const date = derniere ? `Dernière sauvegarde chiffrée : ${jj_mm_aaaa(derniere)}.` : 'Aucune sauvegarde chiffrée pour le moment.';
  const conseil = rappel
    ? ' Faites-en une (Paramètres › Exporter sauvegarde) et copiez-la sur une clé USB ou un téléphone.'
    : '';
  return { texte: `${copie} ${date}${conseil}`, rappel };
}
