// Exemples : une journée cohérente du salon. Les rendez-vous du module 1 sont servis et encaissés
// au module 2, les coiffeuses du module 3 y exécutent les prestations, et la caisse (module 5)
// enregistre les recettes du jour et les loyers des fauteuils. Personnes fictives.
// Valeurs de champs seulement : le chargeur ajoute les métadonnées et calcule les champs calculés.
import type { Fiche } from './types-catalogue';

interface Personne {
  nom: string;
  telephone: string;
}

export const PERSONNES_EXEMPLES = {
  C1: { nom: 'Grâce Mabiala', telephone: '+242 06 512 34 01' },
  C2: { nom: 'Prisca Nkounkou', telephone: '+242 05 347 21 08' },
  C3: { nom: 'Merveille Samba (Mariée)', telephone: '+242 06 689 12 45' },
  C4: { nom: 'Ornella Moukoko', telephone: '+242 05 602 88 14' },
  C5: { nom: 'Divine Loemba', telephone: '+242 06 731 09 52' },
  H1: { nom: 'Carine Makosso', telephone: '+242 06 455 78 12' },
  H2: { nom: 'Sandrine Ngoma', telephone: '+242 05 521 63 90' },
  H3: { nom: 'Flore Bouanga', telephone: '+242 04 418 27 36' },
  O: { nom: 'Mireille Kaya (Patronne)', telephone: '+242 06 900 11 22' },
} as const satisfies Record<string, Personne>;

const P = PERSONNES_EXEMPLES;

function prenom(nom: string): string {
  return nom.split(' ')[0] ?? nom;
}

export const EXEMPLES_MODULE1: readonly Fiche[] = [
  {
    numero_rdv: 'RDV-2026-101',
    client_nom: P.C1.nom,
    telephone_client: P.C1.telephone,
    date_rdv: '29/11/2026',
    heure_rdv: '09:00',
    categorie_prestation: 'Tresses, Nattes & Locks',
    designation: 'Knotless Braids longues avec mèches fournies',
    coiffeuse_assignee: P.H2.nom,
    montant_attendu: 25000,
    montant_verse: 10000,
    statut: 'Confirmé',
    observations: 'Cuir chevelu sensible : ne pas trop serrer les bordures. Mèches couleur 1B réservées.',
  },
  {
    numero_rdv: 'RDV-2026-102',
    client_nom: P.C2.nom,
    telephone_client: P.C2.telephone,
    date_rdv: '29/11/2026',
    heure_rdv: '11:30',
    categorie_prestation: 'Pose & Coiffage Perruque (Lace Wig)',
    designation: 'Customisation & Pose Lace Frontal 13x4 + Baby Hair',
    coiffeuse_assignee: P.H1.nom,
    montant_attendu: 20000,
    montant_verse: 20000,
    statut: 'En cours au fauteuil',
    observations: 'Perruque déposée 24h avant pour décoloration des nœuds et soin vapeur.',
  },
  {
    numero_rdv: 'RDV-2026-103',
    client_nom: P.C3.nom,
    telephone_client: P.C3.telephone,
    date_rdv: '05/12/2026',
    heure_rdv: '07:30',
    categorie_prestation: 'Maquillage Cérémonie / Mariée',
    designation: 'Forfait Mariée : Maquillage glamour + Pose perruque + Ongles',
    coiffeuse_assignee: P.O.nom,
    montant_attendu: 75000,
    montant_verse: 40000,
    statut: 'Confirmé',
    observations: 'Essai validé. Prévoir kit retouche poudre et gloss pour la cérémonie.',
  },
];

export const EXEMPLES_MODULE2: readonly Fiche[] = [
  {
    numero_recu: 'REC-2026-201',
    date_prestation: '28/11/2026',
    client_nom: P.C2.nom,
    numero_rdv: 'RDV-2026-102',
    categorie_service: 'Pose / Entretien Perruque',
    designation: 'Pose Lace Frontal 13x4 + Soin vapeur',
    coiffeuse_nom: P.H1.nom,
    quantite: 1,
    prix_unitaire: 20000,
    montant_verse: 20000,
    mode_reglement: 'MTN Mobile Money',
    statut: 'Payée',
    observations: 'Colle waterproof sans résidu, recommandation retouche sous 2 semaines.',
  },
  {
    numero_recu: 'REC-2026-202',
    date_prestation: '28/11/2026',
    client_nom: P.C4.nom,
    numero_rdv: '',
    categorie_service: 'Vente Perruque / Mèches',
    designation: 'Perruque Cheveux Humains Body Wave 22 pouces + Pose offerte',
    coiffeuse_nom: P.O.nom,
    quantite: 1,
    prix_unitaire: 115000,
    montant_verse: 115000,
    mode_reglement: 'Espèces',
    statut: 'Payée',
    observations: 'Qualité 100 % cheveux naturels contrôlée devant la cliente.',
  },
  {
    numero_recu: 'REC-2026-203',
    date_prestation: '28/11/2026',
    client_nom: P.C5.nom,
    numero_rdv: '',
    categorie_service: 'Défrisage & Soins Capillaires',
    designation: 'Défrisage doux + Masque protéiné + Brushing soyeux',
    coiffeuse_nom: P.H2.nom,
    quantite: 1,
    prix_unitaire: 15000,
    montant_verse: 15000,
    mode_reglement: 'Airtel Money',
    statut: 'Payée',
    observations: 'Kit défrisant doux sans soude utilisé, soin hydratant appliqué.',
  },
];

// Codes de poste propres au salon : ils ne suivent pas la règle du numéro automatique.
export const EXEMPLES_MODULE3: readonly Fiche[] = [
  {
    code_coiffeuse: 'FAU-01',
    nom_complet: P.H1.nom,
    telephone: P.H1.telephone,
    statut_contrat: 'Location de fauteuil (Hebdomadaire)',
    numero_fauteuil: 'Fauteuil n° 1 — Espace Perruques',
    specialite: 'Pose Lace Wig, Customisation & Brushing',
    periode_suivi: 'Semaine 48 (Novembre 2026)',
    date_reglement: '28/11/2026',
    montant_attendu: 25000,
    montant_verse: 25000,
    statut: 'Soldé',
    observations: 'Loyer hebdomadaire du fauteuil réglé le samedi, eau et électricité incluses.',
  },
  {
    code_coiffeuse: 'FAU-02',
    nom_complet: P.H2.nom,
    telephone: P.H2.telephone,
    statut_contrat: 'Coiffeuse employée (Salaire + Commission)',
    numero_fauteuil: 'Fauteuil n° 2 — Tresses & Soins',
    specialite: 'Tresses, Knotless Braids, Défrisage & Soins',
    periode_suivi: 'Mois de Novembre 2026',
    date_reglement: '28/11/2026',
    montant_attendu: 95000,
    montant_verse: 95000,
    statut: 'Soldé',
    observations: 'Fixe 75 000 FCFA + 20 000 FCFA de commissions sur prestations réalisées.',
  },
  {
    code_coiffeuse: 'FAU-03',
    nom_complet: P.H3.nom,
    telephone: P.H3.telephone,
    statut_contrat: 'Location de fauteuil (Hebdomadaire)',
    numero_fauteuil: 'Cabine Maquillage & Onglerie',
    specialite: 'Maquillage cérémonie, Cils & Ongles gel',
    periode_suivi: 'Semaine 48 (Novembre 2026)',
    date_reglement: '28/11/2026',
    montant_attendu: 20000,
    montant_verse: 12000,
    statut: 'Partiel / En retard',
    observations: 'Acompte de 12 000 FCFA versé, reste 8 000 FCFA convenus lundi matin.',
  },
];

// Références du fournisseur, hors règle du numéro automatique.
export const EXEMPLES_MODULE4: readonly Fiche[] = [
  {
    reference_article: 'PER-BW-001',
    categorie_beaute: 'Perruques & Lace Wigs',
    designation: 'Perruque Cheveux Humains Body Wave 13x4 — 22 pouces',
    usage_destination: 'Revente cliente uniquement',
    quantite_stock: 5,
    seuil_alerte: 2,
    prix_unitaire: 115000,
    fournisseur: 'Grossiste Cheveux & Beauté Centre-Ville',
    date_controle: '28/11/2026',
    statut: 'Disponible',
    observations: 'Densité 180 %, dentelle HD transparente.',
  },
  {
    reference_article: 'MCH-XP-002',
    categorie_beaute: 'Mèches & Extensions tresses',
    designation: 'Paquet Mèches Xpression Pré-étirées 1B / Noir',
    usage_destination: 'Revente cliente & Utilisation salon',
    quantite_stock: 24,
    seuil_alerte: 10,
    prix_unitaire: 2500,
    fournisseur: 'Dépôt Cosmétique Poto-Poto',
    date_controle: '28/11/2026',
    statut: 'Disponible',
    observations: 'Forte demande tresses longues et box braids.',
  },
  {
    reference_article: 'SOI-DEF-003',
    categorie_beaute: 'Produits Défrisage & Soins',
    designation: 'Kit Défrisant Doux sans soude + Masque Karité 1 kg',
    usage_destination: 'Utilisation cabine / fauteuil',
    quantite_stock: 3,
    seuil_alerte: 5,
    prix_unitaire: 8500,
    fournisseur: 'Distribution Cosmétiques Brazzaville',
    date_controle: '28/11/2026',
    statut: 'Stock bas',
    observations: 'Seuil atteint : commander 10 pots cette semaine.',
  },
];

export const EXEMPLES_MODULE5: readonly Fiche[] = [
  {
    reference_mvt: 'CAI-2026-501',
    date_mvt: '28/11/2026',
    type_mouvement: 'Entrée — Recettes prestations & ventes',
    libelle_operation: 'Clôture prestations coiffure & vente perruque du jour',
    tiers_nom: 'Caisse salon',
    mode_paiement: 'Espèces',
    montant_mvt: 150000,
    statut: 'Validé',
    observations: 'Cumul des reçus REC-2026-201 à 203 vérifié en caisse.',
  },
  {
    reference_mvt: 'CAI-2026-502',
    date_mvt: '28/11/2026',
    type_mouvement: 'Entrée — Loyers fauteuils coiffeuses',
    libelle_operation: `Encaissement loyers fauteuils Semaine 48 (${prenom(P.H1.nom)} + acompte ${prenom(P.H3.nom)})`,
    tiers_nom: 'Coiffeuses locataires',
    mode_paiement: 'MTN Mobile Money',
    montant_mvt: 37000,
    statut: 'Validé',
    observations: '25 000 FCFA (Fauteuil 1) + 12 000 FCFA (Cabine Maquillage).',
  },
  {
    reference_mvt: 'CAI-2026-503',
    date_mvt: '28/11/2026',
    type_mouvement: 'Sortie — Achat produits, mèches & perruques',
    libelle_operation: 'Approvisionnement mèches Xpression, colles lace & soins',
    tiers_nom: 'Dépôt Cosmétique Poto-Poto',
    mode_paiement: 'Espèces',
    montant_mvt: 48000,
    statut: 'Validé',
    observations: 'Facture grossiste archivée.',
  },
];
