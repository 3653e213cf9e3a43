// Textes de l'écran du journal.
import type { ResultatVerification } from '../../donnees/journal';

export function texte_verification(r: ResultatVerification): string {
  return r.intact ? 'Chaîne SHA-256 intacte (' + r.total + ' entrées).' : "Anomalie détectée à l'index " + (r.anomalieIndex ?? 0) + '.';
}
