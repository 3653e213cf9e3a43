// Point d'entrée injecté dans la vraie page par les essais de coupures (processus tués en pleine
// rafale d'écritures) : la porte des fiches, le journal, la restauration et l'enregistrement de fichiers.
export * as noyau from '../web/src/donnees/noyau';
export * as journal from '../web/src/donnees/journal';
export { restaurer_tables } from '../web/src/echanges/restauration';
export { enregistrer_fichier as enregistrerFichier } from '../web/src/documents/fichiers';
