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
//   avec `enregistrer_orientation(type, o)` ; `reinitialiser_orientations()` pour les paramètres.
// - Alignement de la liste : `charger_alignement(id)`, `enregistrer_alignement(id, prefs)`,
//   `reinitialiser_alignement(id)`, `resoudre_style_cellule(prefs, idLigne|LIGNE_ENTETE, cle, type)`,
//   `marge_ecran(densite)` ; barre : `appliquer_choix`, `style_affiche`, `libelle_cible`, `libelle_bouton_alignement`.
// - Opérations directes : `requete_depuis_fiches(...)`, `exporter_pdf(requete, nom, ouvrir)`,
//   `imprimer_requete(requete)`, `rendre_requete(requete)`, `exporter_fiche_vierge(module, structure, o?)`.
// - Fichiers : `enregistrer_fichier(nom, typeMedia, base64, ouvrirApres)`, `texte_vers_base64(texte)`,
//   `partager_fichier(...)` ; CSV, paquets et sauvegardes passent par `enregistrer_fichier`.
// - `ouvrir_whats_app(message, numero?)` ; `generer_qr_svg_data_url(texte, taillePx = 220)`.
// - Certificat de formation : `charger_moteur()`, `rendre_pdf(definition)` puis `enregistrer_fichier`.
// Le moteur PDF (pdfmake et ses polices) n'est chargé qu'au premier rendu, dans son propre morceau.

export * from './preferences';
export * from './barre-alignement';
export * from './requetes';
export { requete_depuis_fiches as requete_depuis_fiches } from './requetes';
export * from './fichiers';
export * from './impression';
export * from './definition';
export * from './moteur';
export * from './operations';
export * from './apercu';
export * from './qr';
export { SelecteurOrientation } from './SelecteurOrientation';
export { VisualiseurA4 } from './VisualiseurA4';
export { useDocumentsModule } from './use-documents-module';
