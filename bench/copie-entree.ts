// Point d'entrée injecté dans la vraie page par les essais de la copie durable de l'hôte : la porte
// des fiches, le journal, la création d'un collaborateur et l'enregistrement de l'identité du salon.
export * as noyau from '../web/src/donnees/noyau';
export * as journal from '../web/src/donnees/journal';
export { creer_collaborateur } from '../web/src/comptes/equipe-ecritures';
export { stocker_identite } from '../web/src/interface/parametres/parametres';
export { structure_par_defaut } from '../web/src/donnees/identite';
// Pour le banc de la copie (bench/copie_durable.mjs) : la base brute, la copie et le démarrage.
export * as base from '../web/src/donnees/base';
export * as copie from '../web/src/donnees/copie';
export * as demarrage from '../web/src/donnees/copie-demarrage';
export { invoquer_hote as invoquerHote } from '../web/src/hote/hote';
export { CATALOGUE } from '../web/src/donnees/catalogue';
export * as lot from '../web/src/donnees/copie-lot';
export * as connexion from '../web/src/donnees/connexion';
