// Services que d'autres sous-systèmes branchent sur la coquille au démarrage de la page
// (partage local). Tant qu'un service n'est pas branché, la coquille s'en passe.

/** Un conflit de la file (même forme que celle des échanges : table, id, local, distant, source). */
interface ItemConflitWifi {
  table: string;
  id: string;
  local: Record<string, unknown>;
  distant: Record<string, unknown>;
  source: string;
  base?: Record<string, unknown>;
}

interface BranchementsCoquille {
  /** Un cycle « tirer les modifications des collaborateurs puis republier l'instantané ». */
  cyclePartage?(): Promise<unknown>;
  /**
   * Navigateur collaborateur connecté, conflit Wi-Fi (409) : garder sa version (envoi forcé) ou prendre
   * celle de l'appareil maître, puis purger la file hors ligne de cette fiche et rafraîchir l'instantané.
   */
  resoudreConflitWifi?(item: ItemConflitWifi, choix: 'local' | 'distant'): Promise<unknown>;
}

const branchements: BranchementsCoquille = {};

export function brancher_coquille(b: BranchementsCoquille): void {
  Object.assign(branchements, b);
}

export function branchements_coquille(): Readonly<BranchementsCoquille> {
  return branchements;
}

export const PERIODE_CYCLE_PARTAGE_MS = 2000;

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
