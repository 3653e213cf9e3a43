// Types du catalogue : modules, champs, indicateurs, fiches. Sans valeur ni import :
// tout le dossier donnees/ (règles, base, noyau) les lit sans dépendre du catalogue lui-même.

type TypeChamp =
  | 'texte'
  | 'textarea'
  | 'date'
  | 'select'
  | 'statut'
  | 'montant'
  | 'entier'
  | 'decimal'
  | 'calcule'
  | 'reference'
  | 'booleen';

/** Métadonnées posées par l'écriture des fiches. */
interface MetadonneesFiche {
  id?: string;
  op_uuid?: string;
  version_enregistrement?: number;
  cree_le?: string;
  modifie_le?: string;
  est_exemple?: boolean;
  est_formation?: boolean;
}

/** Fiche d'un module : valeurs à plat sous la `cle` de chaque champ, plus les métadonnées. */
export type Fiche = Record<string, unknown> & MetadonneesFiche;

/** Règle de valeur initiale ; l'instant est passé pour que l'appelant (et les tests) le maîtrisent. */
export type RegleAuto = (maintenant?: Date) => string;

export interface DefinitionChamp {
  cle: string;
  libelle: string;
  type: TypeChamp;
  obligatoire?: boolean;
  court?: boolean;
  auto?: RegleAuto;
  options?: readonly string[];
  calcule?: (fiche: Fiche) => number;
  /** Champ calculé dont la valeur est une somme d'argent (voir `est_montant`). */
  montant?: true;
  /** `table` du module désigné (champ de type "reference"). */
  reference?: string;
  afficheSi?: (valeurs: Fiche) => boolean;
}

interface DefinitionIndicateur {
  libelle: string;
  estMontant?: boolean;
  formule: (fiches: readonly Fiche[]) => number;
  unite?: string;
}

interface DescriptionDocument {
  id: string;
  nom: string;
  format: 'A4';
  signable: boolean;
}

interface TriDefaut {
  colonne: string;
  sens: 'asc' | 'desc';
}

export interface DefinitionModule {
  id: string;
  nom: string;
  nomCourt?: string;
  icone: string;
  table: string;
  objetCentral: string;
  /** Préfixe du numéro de dossier (premier champ). */
  prefixeReference: string;
  champs: readonly DefinitionChamp[];
  colonnes: readonly string[];
  triDefaut: TriDefaut;
  indicateurs: readonly DefinitionIndicateur[];
  documents: readonly DescriptionDocument[];
  exemples: readonly Fiche[];
  /** Le tableau téléphone n'y montre aucune colonne monétaire ni ligne de totaux. */
  telephoneSansMontant?: true;
  /**
   * Module de mouvements (la caisse) : vrai pour une entrée, faux pour une sortie. Ses totaux
   * montrent entrées, sorties et solde net à part, jamais leur somme.
   */
  estEntree?: (fiche: Fiche) => boolean;
  /** Fiche à signaler dans la liste et sur l'accueil (l'article du stock au plus à son seuil d'alerte). */
  enAlerte?: (fiche: Fiche) => boolean;
}
