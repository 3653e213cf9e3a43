// Jeu d'icônes de l'interface : un fichier public/icones/<nom>.svg par nom.
// Les icônes sont affichées par <img>, donc dessinées en trait sombre fixe (#111318) ;
// le thème sombre et les boutons primaires les recolorent par un filtre CSS.

export const NOMS_ICONES = [
  'accueil',
  'aide',
  'ajouter',
  'alerte',
  'annuler',
  'apercu',
  'archive',
  'balance',
  'banque',
  'billet',
  'bouton-plus',
  'cadenas',
  'calendrier',
  'camion',
  'carte',
  'categorie',
  'certificat',
  'check',
  'chevron-bas',
  'chevron-droite',
  'chevron-gauche',
  'cle',
  'client',
  'cloche',
  'code-qr',
  'colis',
  'compte',
  'copier',
  'corbeille',
  'crayon',
  'dashboard',
  'deconnexion',
  'diplome',
  'document',
  'dossier',
  'entrepot',
  'equipe',
  'exporter',
  'facture',
  'fermer',
  'filtre',
  'formation',
  'horloge',
  'importer',
  'imprimer',
  'info',
  'inventaire',
  'journal',
  'liste',
  'menu',
  'mode-clair',
  'mode-sombre',
  'paiement',
  'parametres',
  'partage',
  'recherche',
] as const;

type NomIcone = (typeof NOMS_ICONES)[number];

const ENSEMBLE_NOMS: ReadonlySet<string> = new Set(NOMS_ICONES);

/** Vrai quand le texte (ex. l'icône d'un module du catalogue) désigne une icône existante. */
export function est_nom_icone(texte: string): texte is NomIcone {
  return ENSEMBLE_NOMS.has(texte);
}

/** Chemin de l'image, relatif à la page (la page est servie sous des chemins relatifs). */
export function chemin_icone(nom: NomIcone): string {
  return 'icones/' + nom + '.svg';
}
