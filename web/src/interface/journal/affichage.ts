// Textes de l'écran du journal.
import type { ResultatVerification } from '../../donnees/journal';

export function texte_verification(r: ResultatVerification): string {
  return r.intact ? 'Chaîne SHA-256 intacte (' + r.total + ' entrées).' : "Anomalie détectée à l'index " + (r.anomalieIndex ?? 0) + '.';
}

/** Instant ISO → "AAAA-MM-JJ HH:MM:SS". */
export function horodatage_affiche(iso: unknown): string {
  return String(iso ?? '').replace('T', ' ').slice(0, 19);
}
