// Ancien chemin : la fiche de compte vit dans donnees/comptes.ts.
export type { Compte, RoleCompte } from '../donnees/comptes';
