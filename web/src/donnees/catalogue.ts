// Catalogue des cinq modules du salon : tout ce qui manipule des données métier est piloté
// par ces définitions (tables, listes, formulaires, indicateurs, documents, exemples).
import { compter, fiches_pour_indicateurs, nombre_formule, non_annulee, numero_reference, somme, statut_texte } from './catalogue-regles';
import { date_du_jour } from './dates';
import { EXEMPLES_MODULE1, EXEMPLES_MODULE2, EXEMPLES_MODULE3, EXEMPLES_MODULE4, EXEMPLES_MODULE5 } from './catalogue-exemples';

import type { DefinitionModule, Fiche, RegleAuto } from './types-catalogue';

const aujourdhui: RegleAuto = (maintenant) => date_du_jour(maintenant ?? new Date());
// Numéro provisoire à la saisie ; l'appareil maître donne le numéro suivi (numerotation.ts) quand la
// fiche lui parvient. Le préfixe reste lisible sur la règle.
const numero = (prefixe: string): RegleAuto =>
  Object.assign((maintenant?: Date) => numero_reference(prefixe, maintenant ?? new Date()), { prefixeNumero: prefixe });

/** max(0, a − b) avec la lecture numérique des formules. */
const reste = (attendu: string, verse: string) => (f: Fiche): number =>
  Math.max(0, nombre_formule(f[attendu]) - nombre_formule(f[verse]));
const produit = (a: string, b: string) => (f: Fiche): number =>
  Math.max(0, nombre_formule(f[a]) * nombre_formule(f[b]));

const a_statut = (statut: string) => (f: Fiche): boolean => statut_texte(f) === statut;

const MODES_REGLEMENT = ['Espèces', 'MTN Mobile Money', 'Airtel Money', 'Orange Money', 'Wave'] as const;

/** Mouvement d'entrée : son type, en minuscules, contient « entr » ; tout le reste est une sortie. */
export function est_entree(fiche: Fiche): boolean {
  const t = fiche['type_mouvement'];
  return (t === undefined || t === null ? '' : String(t)).toLowerCase().includes('entr');
}

/** Article en alerte : statut « Stock bas » ou quantité au plus égale au seuil (absents à 0). */
export function est_en_alerte_stock(fiche: Fiche): boolean {
  return (
    statut_texte(fiche) === 'Stock bas' ||
    nombre_formule(fiche['quantite_stock']) <= nombre_formule(fiche['seuil_alerte'])
  );
}

/**
 * Fiches d'un module à signaler (articles en alerte), comptées comme l'indicateur : sans les
 * exemples quand il reste des fiches réelles ; aucune pour un module sans règle d'alerte.
 */
export function fiches_en_alerte(module: DefinitionModule, fiches: readonly Fiche[]): Fiche[] {
  const enAlerte = module.enAlerte;
  return enAlerte ? fiches_pour_indicateurs(fiches).filter((f) => enAlerte(f)) : [];
}

const MODULE1: DefinitionModule = {
  id: 'module1',
  nom: 'Clientes et rendez-vous salon',
  nomCourt: 'Clientes & RDV',
  icone: 'calendrier',
  table: 'clientes_rendez_vous',
  objetCentral: 'Cliente / Rendez-vous',
  prefixeReference: 'RDV',
  champs: [
    { cle: 'numero_rdv', libelle: 'N° dossier / RDV', type: 'texte', obligatoire: true, court: true, auto: numero('RDV') },
    { cle: 'client_nom', libelle: 'Nom complet de la cliente', type: 'texte', obligatoire: true },
    { cle: 'telephone_client', libelle: 'Téléphone WhatsApp', type: 'texte', obligatoire: true, court: true },
    { cle: 'date_rdv', libelle: 'Date du rendez-vous', type: 'date', obligatoire: true, court: true, auto: aujourdhui },
    { cle: 'heure_rdv', libelle: 'Heure du rendez-vous', type: 'texte', court: true },
    {
      cle: 'categorie_prestation',
      libelle: 'Type de prestation',
      type: 'select',
      obligatoire: true,
      court: true,
      options: [
        'Tresses, Nattes & Locks',
        'Pose & Coiffage Perruque (Lace Wig)',
        'Défrisage & Soin Capillaire',
        'Maquillage Cérémonie / Mariée',
        'Manucure, Pédicure & Onglerie',
        'Forfait Beauté Complète',
      ],
    },
    { cle: 'designation', libelle: 'Prestation souhaitée', type: 'texte', obligatoire: true },
    { cle: 'coiffeuse_assignee', libelle: 'Coiffeuse / Maquilleuse', type: 'texte', obligatoire: true, court: true },
    { cle: 'montant_attendu', libelle: 'Tarif convenu (FCFA)', type: 'montant', obligatoire: true, court: true },
    { cle: 'montant_verse', libelle: 'Acompte versé (FCFA)', type: 'montant', obligatoire: true, court: true },
    { cle: 'reste_a_payer', libelle: 'Reste à payer (FCFA)', type: 'calcule', montant: true, court: true, calcule: reste('montant_attendu', 'montant_verse') },
    {
      cle: 'statut',
      libelle: 'Statut',
      type: 'statut',
      obligatoire: true,
      court: true,
      options: ['Confirmé', 'En cours au fauteuil', 'Terminé', 'Reporté', 'Annulée'],
    },
    { cle: 'observations', libelle: 'Type de cheveux, préférences & allergies', type: 'textarea' },
  ],
  colonnes: ['numero_rdv', 'client_nom', 'date_rdv', 'categorie_prestation', 'montant_attendu', 'statut'],
  triDefaut: { colonne: 'date_rdv', sens: 'desc' },
  indicateurs: [
    { libelle: 'Total encaissé', estMontant: true, formule: (fs) => somme(fs, 'montant_verse', non_annulee) },
    { libelle: 'Reste à recouvrer', estMontant: true, formule: (fs) => somme(fs, 'reste_a_payer', non_annulee) },
    { libelle: 'Clientes & RDV (Confirmé)', formule: (fs) => compter(fs, a_statut('Confirmé')) },
    { libelle: 'Total clientes & rdv', formule: (fs) => compter(fs) },
  ],
  documents: [
    { id: 'fiche-cliente', nom: 'Fiche cliente et suivi capillaire A4', format: 'A4', signable: true },
    { id: 'confirmation-rdv', nom: 'Confirmation de rendez-vous salon A4', format: 'A4', signable: false },
  ],
  exemples: EXEMPLES_MODULE1,
};

const MODULE2: DefinitionModule = {
  id: 'module2',
  nom: 'Prestations, reçus et ventes beauté',
  nomCourt: 'Prestations',
  icone: 'facture',
  table: 'prestations_encaissements',
  objetCentral: 'Prestation / Reçu',
  prefixeReference: 'REC',
  champs: [
    { cle: 'numero_recu', libelle: 'N° reçu salon', type: 'texte', obligatoire: true, court: true, auto: numero('REC') },
    { cle: 'date_prestation', libelle: 'Date', type: 'date', obligatoire: true, court: true, auto: aujourdhui },
    { cle: 'client_nom', libelle: 'Cliente', type: 'texte', obligatoire: true },
    { cle: 'numero_rdv', libelle: 'RDV associé (optionnel)', type: 'reference', court: true, reference: 'clientes_rendez_vous' },
    {
      cle: 'categorie_service',
      libelle: 'Catégorie de service / vente',
      type: 'select',
      obligatoire: true,
      court: true,
      options: [
        'Tresses & Tissage',
        'Pose / Entretien Perruque',
        'Défrisage & Soins Capillaires',
        'Vente Perruque / Mèches',
        'Maquillage & Cils',
        'Manucure & Pédicure',
      ],
    },
    { cle: 'designation', libelle: 'Prestation réalisée ou produit vendu', type: 'texte', obligatoire: true },
    { cle: 'coiffeuse_nom', libelle: 'Coiffeuse exécutante', type: 'texte', obligatoire: true, court: true },
    { cle: 'quantite', libelle: 'Quantité / Séances', type: 'entier', obligatoire: true, court: true },
    { cle: 'prix_unitaire', libelle: 'Prix unitaire (FCFA)', type: 'montant', obligatoire: true, court: true },
    { cle: 'montant_total', libelle: 'Montant total (FCFA)', type: 'calcule', montant: true, court: true, calcule: produit('quantite', 'prix_unitaire') },
    { cle: 'montant_verse', libelle: 'Montant encaissé (FCFA)', type: 'montant', obligatoire: true, court: true },
    {
      cle: 'reste_a_payer',
      libelle: 'Reste à payer (FCFA)',
      type: 'calcule',
      montant: true,
      court: true,
      // Le total est recalculé ici : la formule ne lit pas le `montant_total` stocké.
      calcule: (f) => Math.max(0, produit('quantite', 'prix_unitaire')(f) - nombre_formule(f['montant_verse'])),
    },
    { cle: 'mode_reglement', libelle: 'Mode de règlement', type: 'select', obligatoire: true, court: true, options: [...MODES_REGLEMENT] },
    {
      cle: 'statut',
      libelle: 'Statut',
      type: 'statut',
      obligatoire: true,
      court: true,
      options: ['Payée', 'Acompte / Solde dû', 'En attente', 'Annulée'],
    },
    { cle: 'observations', libelle: "Produits utilisés et conseils d'entretien", type: 'textarea' },
  ],
  colonnes: ['numero_recu', 'date_prestation', 'client_nom', 'coiffeuse_nom', 'montant_total', 'statut'],
  triDefaut: { colonne: 'date_prestation', sens: 'desc' },
  indicateurs: [
    { libelle: 'Total montant total (fcfa)', estMontant: true, formule: (fs) => somme(fs, 'montant_total', non_annulee) },
    { libelle: 'Reste à recouvrer', estMontant: true, formule: (fs) => somme(fs, 'reste_a_payer', non_annulee) },
    { libelle: 'Prestations (Payée)', formule: (fs) => compter(fs, a_statut('Payée')) },
    { libelle: 'Total prestations', formule: (fs) => compter(fs) },
  ],
  documents: [
    { id: 'recu-salon', nom: 'Reçu prestation salon de beauté A4', format: 'A4', signable: true },
    { id: 'facture-forfait', nom: 'Facture forfait beauté & perruque A4', format: 'A4', signable: true },
  ],
  exemples: EXEMPLES_MODULE2,
};

const MODULE3: DefinitionModule = {
  id: 'module3',
  nom: 'Coiffeuses, commissions et location fauteuils',
  nomCourt: 'Équipe & Fauteuils',
  icone: 'equipe',
  table: 'coiffeuses_fauteuils',
  objetCentral: 'Coiffeuse / Fauteuil',
  prefixeReference: 'COI',
  champs: [
    { cle: 'code_coiffeuse', libelle: 'Code / Poste fauteuil', type: 'texte', obligatoire: true, court: true, auto: numero('COI') },
    { cle: 'nom_complet', libelle: 'Nom complet de la coiffeuse', type: 'texte', obligatoire: true },
    { cle: 'telephone', libelle: 'Téléphone WhatsApp', type: 'texte', obligatoire: true, court: true },
    {
      cle: 'statut_contrat',
      libelle: 'Statut / Mode de travail',
      type: 'select',
      obligatoire: true,
      court: true,
      options: [
        'Location de fauteuil (Hebdomadaire)',
        'Location de fauteuil (Mensuelle)',
        'Coiffeuse employée (Salaire + Commission)',
        'Coiffeuse à la commission (%)',
        'Apprentie / Assistante',
      ],
    },
    { cle: 'numero_fauteuil', libelle: 'Fauteuil / Cabine attribuée', type: 'texte', court: true },
    { cle: 'specialite', libelle: 'Spécialité beauté', type: 'texte', obligatoire: true },
    { cle: 'periode_suivi', libelle: 'Période concernée', type: 'texte', obligatoire: true, court: true },
    { cle: 'date_reglement', libelle: 'Date de versement / paie', type: 'date', obligatoire: true, court: true, auto: aujourdhui },
    { cle: 'montant_attendu', libelle: 'Loyer fauteuil attendu / Paie due (FCFA)', type: 'montant', obligatoire: true, court: true },
    { cle: 'montant_verse', libelle: 'Montant réglé (FCFA)', type: 'montant', obligatoire: true, court: true },
    { cle: 'reste_a_payer', libelle: 'Reste dû / Écart (FCFA)', type: 'calcule', montant: true, court: true, calcule: reste('montant_attendu', 'montant_verse') },
    {
      cle: 'statut',
      libelle: 'Statut',
      type: 'statut',
      obligatoire: true,
      court: true,
      options: ['Soldé', 'Partiel / En retard', 'Actif', 'Suspendu', 'Archivé'],
    },
    { cle: 'observations', libelle: 'Conditions contrat, taux commission ou règles salon', type: 'textarea' },
  ],
  colonnes: ['code_coiffeuse', 'nom_complet', 'statut_contrat', 'montant_attendu', 'reste_a_payer', 'statut'],
  triDefaut: { colonne: 'code_coiffeuse', sens: 'asc' },
  indicateurs: [
    // « Annulée » n'est pas un statut de ce module, mais une fiche qui le porte reste exclue.
    { libelle: 'Total encaissé', estMontant: true, formule: (fs) => somme(fs, 'montant_verse', non_annulee) },
    { libelle: 'Reste à recouvrer', estMontant: true, formule: (fs) => somme(fs, 'reste_a_payer', non_annulee) },
    { libelle: 'Équipe & Fauteuils (Soldé)', formule: (fs) => compter(fs, a_statut('Soldé')) },
    { libelle: 'Total équipe & fauteuils', formule: (fs) => compter(fs) },
  ],
  documents: [
    { id: 'recu-fauteuil', nom: 'Reçu loyer fauteuil / paie coiffeuse A4', format: 'A4', signable: true },
    { id: 'fiche-poste', nom: "Convention simple d'occupation fauteuil A4", format: 'A4', signable: true },
  ],
  exemples: EXEMPLES_MODULE3,
};

const MODULE4: DefinitionModule = {
  id: 'module4',
  nom: 'Stock perruques, mèches et produits',
  nomCourt: 'Stocks Beauté',
  icone: 'inventaire',
  table: 'stock_perruques_produits',
  objetCentral: 'Perruque / Produit',
  prefixeReference: 'ART',
  champs: [
    { cle: 'reference_article', libelle: 'Référence article', type: 'texte', obligatoire: true, court: true, auto: numero('ART') },
    {
      cle: 'categorie_beaute',
      libelle: 'Catégorie beauté',
      type: 'select',
      obligatoire: true,
      court: true,
      options: [
        'Perruques & Lace Wigs',
        'Mèches & Extensions tresses',
        'Produits Défrisage & Soins',
        'Maquillage & Faux cils',
        'Onglerie & Vernis',
        'Consommables (Colles, Bonnets, Serviettes)',
      ],
    },
    { cle: 'designation', libelle: 'Désignation (Modèle, longueur, marque)', type: 'texte', obligatoire: true },
    {
      cle: 'usage_destination',
      libelle: 'Destination',
      type: 'select',
      court: true,
      options: ['Revente cliente & Utilisation salon', 'Utilisation cabine / fauteuil', 'Revente cliente uniquement'],
    },
    { cle: 'quantite_stock', libelle: 'Quantité en stock', type: 'entier', obligatoire: true, court: true },
    { cle: 'seuil_alerte', libelle: "Seuil d'alerte", type: 'entier', obligatoire: true, court: true },
    { cle: 'prix_unitaire', libelle: 'Prix unitaire (FCFA)', type: 'montant', obligatoire: true, court: true },
    { cle: 'valeur_stock', libelle: 'Valeur totale du stock (FCFA)', type: 'calcule', montant: true, court: true, calcule: produit('quantite_stock', 'prix_unitaire') },
    { cle: 'fournisseur', libelle: 'Fournisseur habituel', type: 'texte', court: true },
    { cle: 'date_controle', libelle: 'Date de contrôle stock', type: 'date', court: true, auto: aujourdhui },
    {
      cle: 'statut',
      libelle: 'Statut stock',
      type: 'statut',
      obligatoire: true,
      court: true,
      options: ['Disponible', 'Stock bas', 'Réservé cliente', 'Rupture', 'Archivé'],
    },
    { cle: 'observations', libelle: 'Teinte, pouces ou date limite', type: 'textarea' },
  ],
  colonnes: ['reference_article', 'designation', 'categorie_beaute', 'quantite_stock', 'valeur_stock', 'statut'],
  // La valeur du stock est un montant, mais le tableau téléphone du stock n'en montre aucun.
  telephoneSansMontant: true,
  enAlerte: est_en_alerte_stock,
  triDefaut: { colonne: 'reference_article', sens: 'asc' },
  indicateurs: [
    { libelle: 'Valeur totale du stock', estMontant: true, formule: (fs) => somme(fs, 'valeur_stock', non_annulee) },
    // Le statut est saisi à la main : « Rupture » et « Archivé » ne retirent pas un article de l'alerte.
    { libelle: 'Articles en alerte stock', formule: (fs) => compter(fs, est_en_alerte_stock) },
    { libelle: 'Stocks Beauté (Disponible)', formule: (fs) => compter(fs, a_statut('Disponible')) },
    { libelle: 'Total stocks beauté', formule: (fs) => compter(fs) },
  ],
  documents: [
    { id: 'inventaire-beaute', nom: 'Inventaire perruques, mèches et produits A4', format: 'A4', signable: true },
    { id: 'bon-commande-beaute', nom: 'Bon de réapprovisionnement salon A4', format: 'A4', signable: true },
  ],
  exemples: EXEMPLES_MODULE4,
};

const MODULE5: DefinitionModule = {
  id: 'module5',
  nom: 'Caisse du salon, charges et bénéfices',
  nomCourt: 'Caisse',
  icone: 'banque',
  table: 'caisse_charges_salon',
  objetCentral: 'Mouvement de caisse',
  prefixeReference: 'CAI',
  estEntree: est_entree,
  champs: [
    { cle: 'reference_mvt', libelle: 'Référence pièce', type: 'texte', obligatoire: true, court: true, auto: numero('CAI') },
    { cle: 'date_mvt', libelle: 'Date', type: 'date', obligatoire: true, court: true, auto: aujourdhui },
    {
      cle: 'type_mouvement',
      libelle: 'Type de mouvement',
      type: 'select',
      obligatoire: true,
      court: true,
      options: [
        'Entrée — Recettes prestations & ventes',
        'Entrée — Loyers fauteuils coiffeuses',
        'Sortie — Achat produits, mèches & perruques',
        'Sortie — Salaires & commissions coiffeuses',
        'Sortie — Loyer salon, eau, courant & charges',
      ],
    },
    { cle: 'libelle_operation', libelle: "Libellé de l'opération", type: 'texte', obligatoire: true },
    { cle: 'tiers_nom', libelle: 'Cliente, coiffeuse ou fournisseur', type: 'texte', obligatoire: true, court: true },
    {
      cle: 'mode_paiement',
      libelle: 'Mode de règlement',
      type: 'select',
      obligatoire: true,
      court: true,
      options: [...MODES_REGLEMENT, 'Virement bancaire'],
    },
    // Toujours positif : le sens vient du type de mouvement.
    { cle: 'montant_mvt', libelle: 'Montant (FCFA)', type: 'montant', obligatoire: true, court: true },
    { cle: 'statut', libelle: 'Statut', type: 'statut', obligatoire: true, court: true, options: ['Validé', 'En attente', 'Annulée'] },
    { cle: 'observations', libelle: 'Justificatif ou pointage caisse', type: 'textarea' },
  ],
  colonnes: ['reference_mvt', 'date_mvt', 'type_mouvement', 'tiers_nom', 'montant_mvt', 'statut'],
  triDefaut: { colonne: 'date_mvt', sens: 'desc' },
  indicateurs: [
    // « En attente » compte dans les trois montants ; seule « Annulée » est écartée.
    { libelle: 'Total entrées', estMontant: true, formule: (fs) => somme(fs, 'montant_mvt', (f) => non_annulee(f) && est_entree(f)) },
    { libelle: 'Total sorties', estMontant: true, formule: (fs) => somme(fs, 'montant_mvt', (f) => non_annulee(f) && !est_entree(f)) },
    {
      libelle: 'Solde net',
      estMontant: true,
      formule: (fs) =>
        somme(fs, 'montant_mvt', (f) => non_annulee(f) && est_entree(f)) -
        somme(fs, 'montant_mvt', (f) => non_annulee(f) && !est_entree(f)),
    },
    { libelle: 'Caisse (Validé)', formule: (fs) => compter(fs, a_statut('Validé')) },
  ],
  documents: [
    { id: 'bordereau-salon', nom: 'Bordereau de caisse salon de beauté A4', format: 'A4', signable: true },
    { id: 'bilan-salon', nom: 'Bilan financier salon de beauté A4', format: 'A4', signable: true },
  ],
  exemples: EXEMPLES_MODULE5,
};

/** Les cinq modules, dans l'ordre de la navigation, des paquets, des sauvegardes et des exemples. */
export const CATALOGUE: readonly DefinitionModule[] = [MODULE1, MODULE2, MODULE3, MODULE4, MODULE5];

export function module_par_id(id: string): DefinitionModule | undefined {
  return CATALOGUE.find((m) => m.id === id);
}

export function module_par_table(table: string): DefinitionModule | undefined {
  return CATALOGUE.find((m) => m.table === table);
}
