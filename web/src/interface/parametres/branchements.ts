// Actions de l'écran des paramètres qui appartiennent à d'autres sous-systèmes (sauvegarde chiffrée,
// exemples, partage local) : ils se branchent ici au chargement, l'écran ne dépend pas d'eux à la compilation.

export interface BranchementsParametres {
  /** Ouvre le dialogue de sauvegarde en export. */
  exporterSauvegarde?: () => void;
  /** Ouvre le dialogue de sauvegarde en restauration avec le texte du fichier choisi. */
  restaurerSauvegarde?: (texte: string) => void;
  /** Crée les exemples ; rend leur nombre. */
  genererExemples?: (identifiant: string) => Promise<number>;
  /** Efface les exemples ; rend leur nombre. */
  effacerExemples?: () => Promise<number>;
  /** Un cycle « tirer puis publier » du partage local, lancé tout de suite. */
  cyclePartage?: () => Promise<void> | void;
}

const branchements: BranchementsParametres = {};

/** Ajoute ou remplace des actions (undefined retire celle nommée). */
export function brancher_parametres(b: BranchementsParametres): void {
  Object.assign(branchements, b);
}

export function branchements_parametres(): Readonly<BranchementsParametres> {
  return branchements;
}
