// Chargement des exemples depuis le tableau de bord : branché par le module des exemples
// quand il est présent (le tableau de bord ne dépend pas de lui à la compilation).

export type ChargeurExemples = (identifiant: string) => Promise<unknown>;

let chargeur: ChargeurExemples | null = null;

export function brancher_chargeur_exemples(f: ChargeurExemples | null): void {
  chargeur = f;
}

export function chargeur_exemples(): ChargeurExemples | null {
  return chargeur;
}
