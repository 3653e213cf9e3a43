// Provisoire : l'assistant d'initialisation remplacera ce cadre (mêmes propriétés).
import type { Compte } from './types';
import type { Structure } from '../interface/identite';

export interface ProprietesAssistant {
  /**
   * Appelé une fois le compte propriétaire et l'identité enregistrés : la coquille pose le
   * marqueur de session, rend le compte courant, déverrouille, recompte et affiche l'accueil.
   */
  surCompteCree(compte: Compte, structure: Structure): void;
}

export function AssistantProprietaire(_props: ProprietesAssistant) {
  return (
    <section class="kaldra-card kaldra-ecran-a-venir" data-testid="assistant-a-venir">
      <h2>Initialisation de l'appareil maître</h2>
      <p>L'assistant de création du compte Propriétaire arrive bientôt.</p>
    </section>
  );
}
