// Ligne de message de l'écran de l'équipe, posée par la carte du partage sous son bouton.
import { useCoquille } from '../coquille/contexte';

/** Ligne de message de l'écran : le dernier message de chaque opération, gardé jusqu'à son remplacement. */
export function LigneMessageEquipe() {
  const c = useCoquille();
  if (!c.messageEquipe) return null;
  return (
    <div class="kaldra-alert-info" data-testid="message-equipe" role="status">
      <span>{c.messageEquipe}</span>
      <button type="button" class="kaldra-btn" onClick={() => c.definirMessageEquipe('')}>
        Fermer
      </button>
    </div>
  );
}
