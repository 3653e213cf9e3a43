import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  CLE_ALIGNEMENTS,
  CLE_ORIENTATIONS,
  alignement_par_defaut,
  alignement_par_defaut_colonne,
  charger_alignement,
  definir_surcharge_cellule,
  definir_surcharge_colonne,
  enregistrer_alignement,
  enregistrer_orientation,
  geometrie_page,
  libelle_orientation,
  lire_orientations,
  nombre_personnalisations,
  orientation_pour,
  orientation_recommandee,
  reinitialiser_alignement,
  reinitialiser_orientations,
  resoudre_style_cellule,
} from '../../src/documents/preferences';
import { appliquer_choix, cible_du_clic, libelle_bouton_alignement, libelle_cible, style_affiche } from '../../src/documents/barre-alignement';

/** Stockage local en mémoire ; `plein` fait échouer toute écriture, `absent` toute lecture. */
class StockageMemoire {
  donnees = new Map<string, string>();
  plein = false;
  casse = false;
  getItem(c: string) {
    if (this.casse) throw new Error('SecurityError');
    return this.donnees.get(c) ?? null;
  }
  setItem(c: string, v: string) {
    if (this.plein || this.casse) throw new Error('QuotaExceededError');
    this.donnees.set(c, v);
  }
  removeItem(c: string) {
    this.donnees.delete(c);
  }
}
let stock: StockageMemoire;
beforeEach(() => {
  stock = new StockageMemoire();
  (globalThis as { localStorage?: unknown }).localStorage = stock;
});
afterEach(() => {
  delete (globalThis as { localStorage?: unknown }).localStorage;
});

describe('orientations', () => {
  it('sans entrée : fiches en portrait, listes et fiches vierges en paysage', () => {
    expect(lire_orientations()).toEqual({
      fiche: 'portrait', liste: 'landscape', vierge: 'landscape', contrat: 'portrait', derniere: 'portrait',
    });
  });

  it.each([
    ['JSON invalide', '{fiche:', {}],
    ['tableau', '["landscape"]', {}],
    ['mot inconnu pour liste, fiche paysage', '{"fiche":"landscape","liste":"horizontal"}', { fiche: 'landscape', liste: 'landscape' }],
    ['casse différente refusée', '{"fiche":"Landscape","vierge":"portrait"}', { fiche: 'portrait', vierge: 'portrait' }],
  ])('entrée stockée : %s', (_, texte, attendu) => {
    stock.donnees.set(CLE_ORIENTATIONS, texte);
    expect(lire_orientations()).toMatchObject({ fiche: 'portrait', liste: 'landscape', vierge: 'landscape', contrat: 'portrait', ...attendu });
  });

  it('enregistrer vierge en portrait pose aussi « derniere » et laisse le reste', () => {
    stock.donnees.set(CLE_ORIENTATIONS, JSON.stringify({ fiche: 'landscape' }));
    const r = enregistrer_orientation('vierge', 'portrait');
    expect(r).toEqual({ fiche: 'landscape', liste: 'landscape', vierge: 'portrait', contrat: 'portrait', derniere: 'portrait' });
    expect(JSON.parse(stock.donnees.get(CLE_ORIENTATIONS)!)).toEqual(r);
    expect(orientation_pour('vierge')).toBe('portrait');
    expect(reinitialiser_orientations().vierge).toBe('landscape');
    expect(stock.donnees.has(CLE_ORIENTATIONS)).toBe(false);
  });

  it('un stockage plein ou refusé ne lève rien et rend les défauts', () => {
    stock.plein = true;
    expect(enregistrer_orientation('fiche', 'landscape').fiche).toBe('landscape');
    expect(orientation_pour('fiche')).toBe('portrait');
    stock.casse = true;
    expect(lire_orientations().liste).toBe('landscape');
    expect(charger_alignement('module1')).toEqual(alignement_par_defaut());
    delete (globalThis as { localStorage?: unknown }).localStorage;
    expect(orientation_pour('liste')).toBe('landscape');
  });

  it('recommandation, libellés et géométrie', () => {
    expect(['fiche', 'liste', 'vierge', 'contrat', 'autre'].map(orientation_recommandee)).toEqual([
      'portrait', 'landscape', 'landscape', 'portrait', 'portrait',
    ]);
    expect(libelle_orientation('landscape')).toBe('Paysage (A4 horizontal)');
    expect(libelle_orientation('n’importe')).toBe('Portrait (A4 vertical)');
    expect(geometrie_page('landscape')).toMatchObject({ largeurPt: 841.89, largeurUtilePt: 786, maxColonnes: 9, maxChampsVierge: 8, margeCssMm: 10, taillePolicePt: 8.5 });
    expect(geometrie_page('paysage')).toMatchObject({ largeurPt: 595.28, largeurUtilePt: 539, maxColonnes: 6, maxChampsVierge: 5, margeCssMm: 12, taillePolicePt: 9 });
  });
});

describe('alignement par défaut des colonnes', () => {
  it.each([
    ['reste_a_payer', 'calcule', 'right'],
    ['quantite_stock', 'entier', 'right'],
    ['seuil_alerte', 'entier', 'right'],
    ['prix_vente', 'montant', 'right'],
    ['ratio', 'DECIMAL', 'right'],
    ['commission_nette', 'calcule', 'right'], // contient « net »
    ['frais_dossier', 'texte', 'right'],
    ['libelle_calcul', 'calcule', 'left'],
    ['numero_rdv', 'texte', 'center'],
    ['code_coiffeuse', 'texte', 'center'],
    ['reference_article', 'texte', 'center'],
    ['  Ref_client', 'texte', 'center'],
    ['id', 'texte', 'center'],
    ['id client', 'texte', 'center'],
    ['idee_cadeau', 'texte', 'left'], // « id » suivi d'une lettre : pas un code
    ['client_code', 'texte', 'left'], // le test de code est ancré au début
    ['statut_contrat', 'select', 'center'],
    ['etat_stock', 'select', 'center'],
    ['date_rdv', 'date', 'center'],
    ['echeance', 'date', 'center'],
    ['statut', 'statut', 'center'],
    ['nom_complet', 'texte', 'left'],
    ['heure_rdv', 'texte', 'left'],
    ['designation', 'texte', 'left'],
  ])('%s (%s) → %s', (cle, type, attendu) => {
    expect(alignement_par_defaut_colonne(cle, type)).toBe(attendu);
  });
});

describe('préférences d’alignement', () => {
  it('colonne centrée + cellule en bas : centre, bas, densité globale', () => {
    let p = alignement_par_defaut();
    p = definir_surcharge_colonne(p, 'client_nom', { h: 'center' });
    p = definir_surcharge_cellule(p, 'r1', 'client_nom', { v: 'bottom' });
    p = { ...p, densiteGlobale: 'confort' };
    expect(resoudre_style_cellule(p, 'r1', 'client_nom', 'texte')).toEqual({ h: 'center', v: 'bottom', pad: 'confort' });
    expect(resoudre_style_cellule(p, 'r2', 'client_nom', 'texte')).toEqual({ h: 'center', v: 'middle', pad: 'confort' });
    expect(resoudre_style_cellule(p, '__header__', 'montant', 'montant')).toEqual({ h: 'right', v: 'middle', pad: 'confort' });
    // fusion : la surcharge existante garde ses autres membres
    p = definir_surcharge_cellule(p, 'r1', 'client_nom', { h: 'right', pad: 'compact' });
    expect(p.cellules['r1::client_nom']).toEqual({ v: 'bottom', h: 'right', pad: 'compact' });
    expect(nombre_personnalisations(p)).toBe(3);
  });

  it('normalise à la lecture : membres invalides retirés, surcharge vide supprimée', () => {
    stock.donnees.set(
      CLE_ALIGNEMENTS,
      JSON.stringify({
        module1: {
          densiteGlobale: 'serre',
          colonnes: { a: { h: 'middle', pad: 'large' }, b: { h: 'right', v: 'haut', x: 1 } },
          cellules: { 'r::a': 'center', 'r::b': { v: 'top' } },
          autre: 1,
        },
        module2: 'rien',
      }),
    );
    expect(charger_alignement('module1')).toEqual({ densiteGlobale: 'normal', colonnes: { b: { h: 'right' } }, cellules: { 'r::b': { v: 'top' } } });
    expect(charger_alignement('module2')).toEqual(alignement_par_defaut());
    expect(charger_alignement('module5')).toEqual(alignement_par_defaut());
  });

  it('enregistrer un module ne touche pas les autres ; réinitialiser rend les défauts', () => {
    enregistrer_alignement('module1', definir_surcharge_colonne(alignement_par_defaut(), 'x', { h: 'left' }));
    enregistrer_alignement('module2', { densiteGlobale: 'compact', colonnes: {}, cellules: {} });
    expect(charger_alignement('module1').colonnes).toEqual({ x: { h: 'left' } });
    expect(reinitialiser_alignement('module2')).toEqual(alignement_par_defaut());
    expect(charger_alignement('module1').colonnes).toEqual({ x: { h: 'left' } });
    expect(JSON.parse(stock.donnees.get(CLE_ALIGNEMENTS)!).module2).toEqual(alignement_par_defaut());
  });
});

describe('barre d’alignement', () => {
  it('« Marges » sans cible change la densité globale ; le compteur suit la densité', () => {
    let p = alignement_par_defaut();
    expect(appliquer_choix(p, null, 'cellule', { h: 'right' })).toBe(p);
    p = appliquer_choix(p, null, 'cellule', { pad: 'compact' });
    expect(p.densiteGlobale).toBe('compact');
    expect(libelle_bouton_alignement(p)).toBe('Alignement (1)');
    p = appliquer_choix(p, null, 'colonne', { pad: 'normal' });
    expect(libelle_bouton_alignement(p)).toBe('Alignement');
    expect(style_affiche(p, null, 'montant')).toEqual({ h: 'left', v: 'middle', pad: 'normal' });
  });

  it('clic sur l’en-tête : portée Colonne ; portée Cellule sur l’en-tête vise sa cellule', () => {
    const { cible, portee } = cible_du_clic(null, 'montant', 'Montant (FCFA)', 0);
    expect(portee).toBe('colonne');
    expect(libelle_cible(cible)).toBe('En-tête · Montant (FCFA)');
    const p1 = appliquer_choix(alignement_par_defaut(), cible, 'colonne', { h: 'center' });
    expect(p1.colonnes).toEqual({ montant: { h: 'center' } });
    const p2 = appliquer_choix(alignement_par_defaut(), cible, 'cellule', { v: 'top' });
    expect(p2.cellules).toEqual({ '__header__::montant': { v: 'top' } });
    expect(style_affiche(p2, cible, 'montant')).toEqual({ h: 'right', v: 'top', pad: 'normal' });
    const corps = cible_du_clic('abc', 'nom', 'Nom', 3);
    expect(corps.portee).toBe('cellule');
    expect(libelle_cible(corps.cible)).toBe('Ligne 3 · Nom');
    expect(libelle_cible(null)).toBe('Cliquez sur une cellule du tableau');
  });
});
