// Noto Sans Arabic réduite aux blocs arabes (voir scripts/polices-pdf.sh ; licence OFL 1.1 dans
// LICENCES.md) : graisse normale et grasse, dans leur propre morceau chargé à la demande.
import regulier from './NotoSansArabic-Regular.ttf?inline';
import gras from './NotoSansArabic-Bold.ttf?inline';
import { contenuBase64 } from './base64';

export const FICHIERS = {
  'NotoSansArabic-Regular.ttf': contenuBase64(regulier),
  'NotoSansArabic-Bold.ttf': contenuBase64(gras),
};
export const FACES = {
  normal: 'NotoSansArabic-Regular.ttf',
  bold: 'NotoSansArabic-Bold.ttf',
  // L'arabe n'a pas d'italique : la face droite sert aussi aux passages en italique.
  italics: 'NotoSansArabic-Regular.ttf',
  bolditalics: 'NotoSansArabic-Bold.ttf',
};
