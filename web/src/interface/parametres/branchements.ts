// Actions de l'écran des paramètres qui appartiennent à d'autres sous-systèmes (sauvegarde chiffrée,
// effacement des exemples) : ils se branchent ici au chargement, l'écran ne dépend pas d'eux à la
// compilation. Le chargement des exemples et le cycle du partage passent par les branchements de la coquille.

export interface BranchementsParametres {
  /** Ouvre le dialogue de sauvegarde en export. */
  exporterSauvegarde?: () => void;
  /** Ouvre le dialogue de sauvegarde en restauration avec le texte du fichier choisi. */
  restaurerSauvegarde?: (texte: string) => void;
  /** Efface les exemples ; rend leur nombre. */
  effacerExemples?: () => Promise<number>;
}

const branchements: BranchementsParametres = {};

/** Ajoute ou remplace des actions (undefined retire celle nommée). */
export function brancher_parametres(b: BranchementsParametres): void {
  Object.assign(branchements, b);
}

export function branchements_parametres(): Readonly<BranchementsParametres> {
  return branchements;
}
