// Point d'entrée du paquet injecté dans la vraie page (essais de bout en bout et mesures) :
// la base, le journal, les aides et le catalogue, exposés sur window.KaldraBase.
export * as base from '../web/src/donnees/base';
export * as journal from '../web/src/donnees/journal';
export * as hex from '../web/src/donnees/hex';
export { CATALOGUE } from '../web/src/donnees/catalogue';
export * as sauvegarde from '../web/src/echanges/sauvegarde';
export { octets_vers_base64 as octetsVersBase64 } from '../web/src/documents/fichiers';
