// Ancien chemin : le stockage gardé vit dans donnees/stockage.ts.
export * from '../../donnees/stockage';
