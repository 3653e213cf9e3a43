// Stockages d'essai pour les accès gardés : un magasin en mémoire et un magasin qui refuse tout.
import type { Magasin } from '../../../src/donnees/stockage';

export function magasin(initial: Record<string, string> = {}): Magasin & { donnees: Map<string, string> } {
  const donnees = new Map(Object.entries(initial));
  return {
    donnees,
    getItem: (k) => donnees.get(k) ?? null,
    setItem: (k, v) => void donnees.set(k, String(v)),
    removeItem: (k) => void donnees.delete(k),
  };
}

export const enPanne: Magasin = {
  getItem: () => {
    throw new Error('SecurityError');
  },
  setItem: () => {
    throw new Error('QuotaExceededError');
  },
  removeItem: () => {
    throw new Error('SecurityError');
  },
};
