import { describe, expect, it } from 'vitest';
import { CATALOGUE, module_par_id } from '../../../src/donnees/catalogue';
import { libelle_court, TABLE_NORMALISATION } from '../../../src/interface/champs/libelles-courts';
import {
  colonnes_telephone,
  largeur_estimee,
  presentation,
  type ChampPresentable,
} from '../../../src/interface/champs/presentation';

// Libellé affiché (suffixe monétaire FCFA compris) pour chaque champ des cinq modules.
const LIBELLES_ATTENDUS: Record<string, Record<string, string>> = {
  module1: {
    numero_rdv: 'N° dossier / RDV',
    client_nom: 'Nom complet',
    telephone_client: 'Téléphone WhatsApp',
    date_rdv: 'Date du rendez-vous',
    heure_rdv: 'Heure du rendez-vous',
    categorie_prestation: 'Type de prestation',
    designation: 'Prestation souhaitée',
    coiffeuse_assignee: 'Coiffeuse',
    montant_attendu: 'Tarif convenu (FCFA)',
    montant_verse: 'Acompte versé (FCFA)',
    reste_a_payer: 'Reste à payer (FCFA)',
    statut: 'Statut',
    observations: 'Type de cheveux',
  },
  module2: {
    numero_recu: 'N° reçu salon',
    date_prestation: 'Date',
    client_nom: 'Cliente',
    numero_rdv: 'RDV associé',
    categorie_service: 'Catégorie de service',
    designation: 'Prestation réalisée',
    coiffeuse_nom: 'Coiffeuse exécutante',
    quantite: 'Quantité / Séances',
    prix_unitaire: 'Prix unitaire (FCFA)',
    montant_total: 'Montant total (FCFA)',
    montant_verse: 'Montant encaissé (FCFA)',
    reste_a_payer: 'Reste à payer (FCFA)',
    mode_reglement: 'Règlement',
    statut: 'Statut',
    observations: 'Produits utilisés',
  },
  module3: {
    code_coiffeuse: 'Code / Poste fauteuil',
    nom_complet: 'Nom complet',
    telephone: 'Téléphone WhatsApp',
    statut_contrat: 'Statut / Mode',
    numero_fauteuil: 'Fauteuil / Cabine',
    specialite: 'Spécialité beauté',
    periode_suivi: 'Période',
    date_reglement: 'Date de versement',
    montant_attendu: 'Loyer fauteuil attendu (FCFA)',
    montant_verse: 'Montant réglé (FCFA)',
    reste_a_payer: 'Reste dû / Écart (FCFA)',
    statut: 'Statut',
    observations: 'Conditions contrat',
  },
  module4: {
    reference_article: 'Réf. article',
    categorie_beaute: 'Catégorie beauté',
    designation: 'Désignation',
    usage_destination: 'Destination',
    quantite_stock: 'Quantité en stock',
    seuil_alerte: "Seuil d'alerte",
    prix_unitaire: 'Prix unitaire (FCFA)',
    valeur_stock: 'Valeur totale du stock (FCFA)',
    fournisseur: 'Fournisseur habituel',
    date_controle: 'Date de contrôle stock',
    statut: 'Statut stock',
    observations: 'Teinte',
  },
  module5: {
    reference_mvt: 'Réf. pièce',
    date_mvt: 'Date',
    type_mouvement: 'Type de mouvement',
    libelle_operation: "Libellé de l'opération",
    tiers_nom: 'Cliente',
    mode_paiement: 'Règlement',
    montant_mvt: 'Montant (FCFA)',
    statut: 'Statut',
    observations: 'Justificatif',
  },
};

describe('libellé court des champs du catalogue', () => {
  for (const module of CATALOGUE) {
    it(`${module.id} : chaque champ a le libellé attendu`, () => {
      const obtenus = Object.fromEntries(module.champs.map((c) => [c.cle, presentation(c).label]));
      expect(obtenus).toEqual(LIBELLES_ATTENDUS[module.id]);
    });
  }

  it('seul « Mode de règlement » passe par la table de normalisation', () => {
    expect(TABLE_NORMALISATION).toHaveLength(122);
    const reconnus = CATALOGUE.flatMap((m) => m.champs)
      .filter((c) => TABLE_NORMALISATION.some((l) => l.motif.test(c.libelle.replace(/\s*\(\s*FCFA\s*\)/g, ''))))
      .map((c) => c.libelle);
    expect(new Set(reconnus)).toEqual(new Set(['Mode de règlement']));
  });
});

describe('libellé court : autres formulations', () => {
  it.each([
    // table de normalisation (accents et apostrophes facultatifs, libellé entier)
    ['Mode de règlement utilisée', 'Règlement'],
    ['Mode de reglement utilise', 'Règlement'],
    ['Numero de contrat', 'N° contrat'],
    ['Numéro de la facture', 'N° facture'],
    ["Date d’expiration de l’assurance", 'Fin assurance'],
    ['Kilométrage', 'Kilométrage (km)'],
    ['Phrase secrète Wi-Fi', 'Phrase secrète'],
    ['Code PIN', 'Code PIN'],
    // réécritures
    ["Numéro d'ordre", 'N° ordre'],
    ['Numéro de la pièce', 'N° pièce'],
    ['Numero du lot', 'N° lot'],
    ['Date de mise en circulation', 'Date circulation'],
    ['Date prévue de départ', 'Date départ'],
    ["Date d'expiration du passeport", 'Fin passeport'],
    ['Montant total des frais', 'Total des frais'],
    ['Montant restant à verser', 'Reste à verser'],
    ['Montant du loyer', 'Loyer'],
    ['Montant des frais', 'Frais'],
    ['Quantité totale reçue', 'Qté reçue'],
    ['Nombre total de séances', 'Nb séances'],
    ['Nombre de places', 'Nb places'],
    ['Référence du bien', 'Réf. bien'],
    ["Référence d'achat", 'Réf. achat'],
    ['Charges déductibles admises', 'Charges déductibles'],
    ['Taux officiel', 'Taux'],
    ['Écart constaté', 'Écart'],
    ['Solde actuellement disponible', 'Solde disponible'],
    ['Frais (USD)', 'Frais'],
    // coupure à la ponctuation, puis mot à mot ; en fin, les mots-outils (tous) puis un séparateur sont retirés
    ['Adresse : rue, quartier et ville', 'Adresse'],
    ['Nom complet de la cliente', 'Nom complet'],
    ['Date de versement / règlement du loyer', 'Date de versement'],
    ['Catégorie de service & vente du jour', 'Catégorie de service'],
    ['Observations, remarques et consignes du jour', 'Observations'],
    ['Type de cheveux, préférences & allergies', 'Type de cheveux'],
    ['Désignation (Modèle, longueur, marque)', 'Désignation'],
    ['RDV associé (optionnel)', 'RDV associé'],
    // « calculé » disparaît sans laisser d'espace en trop ; « concernés » aussi
    ['Période   concernée', 'Période'],
    ['', ''],
  ])('%s → %s', (libelle, attendu) => {
    expect(libelle_court(libelle)).toBe(attendu);
  });

  it('un libellé vide prend la clé', () => {
    expect(libelle_court('', 'quartier')).toBe('Quartier');
  });
});

describe('suffixe monétaire', () => {
  const module1 = module_par_id('module1')!;
  const module4 = module_par_id('module4')!;
  const champ = (m: typeof module1, cle: string) => m.champs.find((c) => c.cle === cle)!;

  it.each([
    ['FCFA', 'Tarif convenu (FCFA)', 'Valeur totale du stock (FCFA)'],
    ['CDF', 'Tarif convenu (CDF)', 'Valeur totale du stock (CDF)'],
  ])('devise %s', (devise, tarif, valeur) => {
    expect(presentation(champ(module1, 'montant_attendu'), devise).label).toBe(tarif);
    expect(presentation(champ(module4, 'valeur_stock'), devise).label).toBe(valeur);
  });

  it.each<[ChampPresentable, string]>([
    // calculé non déclaré monétaire : pas de suffixe, quels que soient sa clé ou son libellé
    [{ cle: 'taux_occupation', libelle: 'Taux occupation', type: 'calcule' }, 'Taux occupation'],
    [{ cle: 'solde_final', libelle: 'Solde final', type: 'calcule' }, 'Solde final'],
    // calculé déclaré monétaire : suffixe même si le libellé ne nomme pas la devise
    [{ cle: 'solde_final', libelle: 'Solde final', type: 'calcule', montant: true }, 'Solde final (XAF)'],
    // code de la devise courante répété : retiré puis remis une fois
    [{ cle: 'frais', libelle: 'Frais (XAF) (XAF)', type: 'montant' }, 'Frais (XAF)'],
    // parenthèse qui contient une devise dans un champ non monétaire : retirée
    [{ cle: 'note', libelle: 'Note', type: 'texte' }, 'Note'],
  ])('%j → %s', (c, attendu) => {
    expect(presentation(c, 'XAF').label).toBe(attendu);
  });
});

describe('aide, texte indicatif, infobulle', () => {
  const m = (id: string) => module_par_id(id)!;
  const par_cle = (id: string, cle: string) => m(id).champs.find((c) => c.cle === cle)!;

  it.each([
    ['module4', 'designation', 'Modèle, longueur, marque', 'Saisir désignation'],
    ['module2', 'numero_rdv', 'Optionnel', 'Saisir rdv associé'],
    ['module1', 'montant_attendu', 'Chiffres uniquement (espaces auto)', 'Ex. 25 000'],
    ['module1', 'reste_a_payer', 'Calcul automatique en temps réel', 'Saisir reste à payer'],
    ['module1', 'statut', 'Choisir une option', 'Saisir statut'],
    ['module1', 'observations', 'Notes facultatives', 'Précisions ou notes (facultatif)'],
    ['module1', 'client_nom', 'Renseigner : nom complet', 'Saisir nom complet'],
    ['module2', 'quantite', 'Renseigner : quantité / séances', 'Ex. 1'],
  ])('%s.%s', (id, cle, hint, placeholder) => {
    const p = presentation(par_cle(id, cle));
    expect(p.hint).toBe(hint);
    expect(p.placeholder).toBe(placeholder);
    expect(p.tooltip).toBe(par_cle(id, cle).libelle + ' — ' + hint);
  });

  it('téléphone : exemple international, et parenthèse « auto » ignorée pour l’aide', () => {
    expect(presentation(par_cle('module1', 'telephone_client')).placeholder).toMatch(/^Ex\. \+242 [\d ]+$/);
    expect(presentation({ cle: 'decimal_x', libelle: 'Coefficient (auto)', type: 'decimal' }).hint).toBe(
      'Renseigner : coefficient',
    );
    expect(presentation({ cle: 'x', libelle: 'Coefficient', type: 'decimal' }).placeholder).toBe('Ex. 10,5');
  });
});

describe('largeur estimée et demi-colonne', () => {
  it.each([
    ['Statut *', 3.94],
    ['Montant (FCFA) *', 8.56],
    ['Tarif convenu (FCFA) *', 11.2],
    ['MW@#%', 4.6],
    ['ÉÀÜ', 2.04],
    ['mw', 1.56],
    ['il1!.,;:\'’|()[] ', 5.12],
    // « I » est d'abord une majuscule
    ['I', 0.68],
    ['frtj-/', 2.52],
    ['', 0],
  ])('%s → %s em', (texte, em) => {
    expect(largeur_estimee(texte)).toBe(em);
  });

  it.each<[ChampPresentable, boolean]>([
    [{ cle: 'statut', libelle: 'Statut', type: 'statut', obligatoire: true }, true],
    [{ cle: 'montant_mvt', libelle: 'Montant (FCFA)', type: 'montant', obligatoire: true }, true],
    [{ cle: 'montant_attendu', libelle: 'Tarif convenu (FCFA)', type: 'montant', obligatoire: true }, false],
    [{ cle: 'ville', libelle: 'Ville', type: 'texte', court: true }, true],
    [{ cle: 'ville', libelle: 'Ville', type: 'texte' }, false],
    [{ cle: 'rdv', libelle: 'RDV', type: 'reference', reference: 'clientes_rendez_vous' }, false],
    [{ cle: 'obs', libelle: 'Obs', type: 'textarea' }, false],
    [{ cle: 'ok', libelle: 'Actif', type: 'booleen' }, false],
    [{ cle: 'mode', libelle: 'Mode', type: 'select', options: ['Espèces', 'Virement bancaire'] }, true],
    [{ cle: 'mode', libelle: 'Mode', type: 'select', options: ['Espèces', 'Virement bancaire urgent'] }, false],
  ])('%j → %s', (champ, attendu) => {
    expect(presentation(champ).compatibleDemiColonne).toBe(attendu);
  });
});

describe('colonnes sur téléphone', () => {
  const compatible = (cle: string): ChampPresentable => ({ cle, libelle: 'Date', type: 'date' });
  const large = (cle: string): ChampPresentable => ({ cle, libelle: 'Notes', type: 'textarea' });

  it.each<[string, ChampPresentable[], string[]]>([
    ['trois compatibles', [compatible('a'), compatible('b'), compatible('c')], ['half', 'half', 'full']],
    ['quatre compatibles', [compatible('a'), compatible('b'), compatible('c'), compatible('d')], ['half', 'half', 'half', 'half']],
    ['séparés par un large', [compatible('a'), large('x'), compatible('b')], ['full', 'full', 'full']],
    ['un large puis deux', [large('x'), compatible('a'), compatible('b')], ['full', 'half', 'half']],
  ])('%s', (_nom, champs, attendu) => {
    const r = colonnes_telephone(champs);
    expect(champs.map((c) => r.get(c.cle))).toEqual(attendu);
  });

  it.each([
    ['module2', ['half', 'half', 'full', 'full', 'full', 'full', 'full', 'full', 'full', 'full', 'full', 'full', 'half', 'half', 'full']],
    ['module5', ['half', 'half', 'full', 'full', 'half', 'half', 'half', 'half', 'full']],
  ])('%s', (id, attendu) => {
    const champs = module_par_id(id)!.champs;
    const r = colonnes_telephone(champs);
    expect(champs.map((c) => r.get(c.cle))).toEqual(attendu);
  });

  it('module1 : aucun couple adjacent compatible, tout en pleine largeur', () => {
    const r = colonnes_telephone(module_par_id('module1')!.champs);
    expect(new Set(r.values())).toEqual(new Set(['full']));
  });
});
