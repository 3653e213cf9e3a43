// Seul point d'accès au pont de l'hôte natif (fenêtre de bureau ou transport local).
// La page décide « hôte présent » uniquement par la présence de cet objet.

interface PontHote {
  invoke(commande: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __KALDRA_HOTE__?: PontHote;
  }
}

function pont(): PontHote | null {
  if (typeof window === 'undefined') return null;
  const p = window.__KALDRA_HOTE__;
  return p && typeof p.invoke === 'function' ? p : null;
}

export function hote_present(): boolean {
  return pont() !== null;
}

/**
 * Appelle une commande de l'hôte. Rejette avec le texte d'erreur français de l'hôte
 * (toujours une instance d'Error dont le message est ce texte).
 */
export async function invoquer_hote<T = unknown>(commande: string, args: Record<string, unknown> = {}): Promise<T> {
  const p = pont();
  if (!p) throw new Error('Hôte natif indisponible : ' + commande);
  try {
    return (await p.invoke(commande, args)) as T;
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}
