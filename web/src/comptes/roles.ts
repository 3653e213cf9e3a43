// Ancien chemin : la table des rôles vit dans donnees/roles.ts (une seule, lue aussi par le noyau).
export * from '../donnees/roles';
