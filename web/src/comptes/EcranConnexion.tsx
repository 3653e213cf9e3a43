// Provisoire : l'écran de connexion et de verrouillage remplacera ce cadre (mêmes propriétés).
import type { Compte } from './types';

export interface ProprietesConnexion {
  comptes: Compte[];
  /** Raison du verrouillage (texte vide : message par défaut). */
  raison: string;
  /** Appelé après vérification du PIN ; la coquille pose le marqueur de session et déverrouille. */
  surConnexion(compte: Compte): void;
}

export function EcranConnexion({ raison }: ProprietesConnexion) {
  return (
    <section class="kaldra-card kaldra-ecran-a-venir" data-testid="ecran-connexion">
      <h2>Connexion</h2>
      <p data-testid="raison-verrouillage">{raison || 'Session verrouillée — Déverrouillage local par PIN'}</p>
      <p>L'écran de déverrouillage par PIN arrive bientôt.</p>
    </section>
  );
}
