// Symbola réduite aux emoji et symboles (voir scripts/polices-pdf.sh ; licence dans LICENCES.md) :
// une seule face monochrome, dans son propre morceau chargé à la demande.
import symbola from './Symbola.ttf?inline';
import { contenuBase64 } from './base64';

export const FICHIERS = { 'Symbola.ttf': contenuBase64(symbola) };
export const FACES = { normal: 'Symbola.ttf', bold: 'Symbola.ttf', italics: 'Symbola.ttf', bolditalics: 'Symbola.ttf' };
