// Cycle du partage sans chevauchement : un appel pendant un cycle en cours est ignoré.

/** Enveloppe un cycle pour qu'il ne se chevauche jamais avec lui-même : un appel pendant un cycle est ignoré. */
export function sans_chevauchement(cycle: () => Promise<unknown>): () => Promise<void> {
  let enCours = false;
  return async () => {
    if (enCours) return;
    enCours = true;
    try {
      await cycle();
    } catch {
      /* l'écran de l'équipe rapporte ses erreurs ; le minuteur continue */
    } finally {
      enCours = false;
    }
  };
}
