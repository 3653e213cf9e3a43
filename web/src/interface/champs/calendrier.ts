// Calendrier de l'éditeur de date : grille du mois (lundi d'abord) et sauts de dix ans bornés.
import { ANNEE_MAX_CALENDRIER, ANNEE_MIN_CALENDRIER } from '../../donnees/dates';

interface GrilleMois {
  /** Cases vides avant le 1er : 0 pour un lundi … 6 pour un dimanche. */
  casesVides: number;
  nombreJours: number;
}

/** `mois` est l'indice 0 à 11. */
export function grille_mois(annee: number, mois: number): GrilleMois {
  const premier = new Date(annee, mois, 1);
  // getDay() : 0 = dimanche ; on compte depuis lundi.
  const casesVides = (premier.getDay() + 6) % 7;
  const nombreJours = new Date(annee, mois + 1, 0).getDate();
  return { casesVides, nombreJours };
}

function borner_annee(annee: number): number {
  return Math.min(ANNEE_MAX_CALENDRIER, Math.max(ANNEE_MIN_CALENDRIER, annee));
}

export function decennie_precedente(annee: number): number {
  return borner_annee(annee - 10);
}

export function decennie_suivante(annee: number): number {
  return borner_annee(annee + 10);
}

/** Texte « JJ/MM/AAAA » d'un jour choisi dans la grille. */
export function texte_jour(annee: number, mois: number, jour: number): string {
  return `${String(jour).padStart(2, '0')}/${String(mois + 1).padStart(2, '0')}/${String(annee).padStart(4, '0')}`;
}
