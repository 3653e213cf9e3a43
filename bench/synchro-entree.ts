// Point d'entrée injecté dans la vraie page pour la mesure des paquets de synchronisation :
// import, export, et l'accès brut à la base pour poser le plancher mesuré dans la même page.
export * as base from '../web/src/donnees/base';
export * as noyau from '../web/src/donnees/noyau';
export * as synchro from '../web/src/echanges/synchronisation';
export { CATALOGUE } from '../web/src/donnees/catalogue';
