// Ancien chemin : l'identité du salon vit dans donnees/identite.ts.
export * from '../donnees/identite';
