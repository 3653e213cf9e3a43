// Documents A4, fichiers, impression, WhatsApp et QR codes.
//
// Mode d'emploi pour les écrans :
// - Espace de travail et fiche d'un module : `useDocumentsModule({ module, structure, afficherMessage,
//   messageCourant, alignement })` rend `orientationListe`, `orientationFiche`, `changerOrientation(type, o)`,
//   `apercuListe(fichesAffichees)`, `apercuFiche(fiche)`, `exporterFiche(fiche)`, `imprimerFiche(fiche)`,
//   `exporterSelection(fichesSelectionneesDansLOrdreAffiche)`, `ficheVierge()`, `whatsappFiche(fiche)`
//   et `elementApercu` (le visualiseur, à placer au-dessus de la vue ; null s'il est fermé).
//   Chaque action écrit son message via `afficherMessage`.
// - Sélecteur d'orientation : `<SelecteurOrientation valeur type onChange compact prefixe />`
//   (préfixes "orientation-liste", "orientation-fiche", "param-orientation-…") ; le propriétaire enregistre
//   avec `enregistrerOrientation(type, o)` ; `reinitialiserOrientations()` pour les paramètres.
// - Alignement de la liste : `chargerAlignement(id)`, `enregistrerAlignement(id, prefs)`,
//   `reinitialiserAlignement(id)`, `resoudreStyleCellule(prefs, idLigne|LIGNE_ENTETE, cle, type)`,
//   `margeEcran(densite)` ; barre : `appliquerChoix`, `styleAffiche`, `libelleCible`, `libelleBoutonAlignement`.
// - Opérations directes : `demanderDocument(...)` (= `requeteDepuisFiches`), `exporterPdf(requete, nom, ouvrir)`,
//   `imprimerRequete(requete)`, `rendreRequete(requete)`, `exporterFicheVierge(module, structure, o?)`.
// - Fichiers : `enregistrerFichier(nom, typeMedia, base64, ouvrirApres)`, `texteVersBase64(texte)`,
//   `partagerFichier(...)` ; CSV, paquets et sauvegardes passent par `enregistrerFichier`.
// - `ouvrirWhatsApp(message, numero?)` ; `genererQrSvgDataUrl(texte, taillePx = 220)`.
// - Certificat de formation : `chargerMoteur()`, `rendrePdf(definition)` puis `enregistrerFichier`.
// Le moteur PDF (pdfmake et ses polices) n'est chargé qu'au premier rendu, dans son propre morceau.

export * from './preferences';
export * from './barreAlignement';
export * from './requetes';
export { requeteDepuisFiches as demanderDocument } from './requetes';
export * from './fichiers';
export * from './impression';
export * from './definition';
export * from './moteur';
export * from './operations';
export * from './apercu';
export * from './qr';
export { SelecteurOrientation } from './SelecteurOrientation';
export { VisualiseurA4 } from './VisualiseurA4';
export { useDocumentsModule } from './useDocumentsModule';
