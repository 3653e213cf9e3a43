// Identité du salon (« structure »), rangée dans `parametres` sous la clé "structure".
// À chaque lecture, les valeurs par défaut d'abord, puis les membres stockés par-dessus.

export interface Structure {
  nomOrganisme: string;
  niveaux: unknown[];
  paysCode: string;
  devise: string;
  mentionsDroite: string;
  villeSignature: string;
  signataireTitre: string;
  signataireNom: string;
  signataireFonction: string;
  afficherLogo: boolean;
  apposerSignature: boolean;
  apposerCachet: boolean;
  logoDataUrl?: string;
  signatureDataUrl?: string;
  cachetDataUrl?: string;
}

export const CLE_STRUCTURE = 'structure';

export function structure_par_defaut(): Structure {
  return {
    nomOrganisme: 'Mon Entreprise',
    niveaux: [],
    paysCode: 'CG',
    devise: 'FCFA',
    mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)',
    villeSignature: 'Brazzaville',
    signataireTitre: '',
    signataireNom: '',
    signataireFonction: 'Le Responsable',
    afficherLogo: false,
    apposerSignature: false,
    apposerCachet: false,
  };
}

/**
 * Valeurs par défaut recouvertes par les membres stockés (la valeur stockée peut être
 * absente ou illisible : on obtient alors les défauts). Renvoie toujours un objet neuf.
 */
export function structure_avec_defauts(stockee: unknown): Structure {
  const base = structure_par_defaut();
  if (!stockee || typeof stockee !== 'object' || Array.isArray(stockee)) return base;
  const fusion = { ...base, ...(stockee as Partial<Structure>) };
  if (Array.isArray(fusion.niveaux)) fusion.niveaux = [...fusion.niveaux];
  return fusion;
}
