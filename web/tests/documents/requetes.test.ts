import { describe, expect, it } from 'vitest';
import { module_par_id } from '../../src/donnees/catalogue';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { alignement_par_defaut, definir_surcharge_cellule, definir_surcharge_colonne } from '../../src/documents/preferences';
import {
  colonnes_etat,
  nom_fichier_export,
  nom_fichier_vierge,
  numero_whats_app_fiche,
  recapitulatif_whats_app,
  requete_depuis_fiches,
  requete_fiche_vierge,
  type IdentiteDocument,
} from '../../src/documents/requetes';

const m1 = module_par_id('module1')!;
const m2 = module_par_id('module2')!;
const salon: IdentiteDocument = { nomOrganisme: 'Salon Éclat', devise: 'FCFA' };
const NB = '\u00A0';

const rdv = (id: string, extra: Record<string, unknown> = {}): Fiche => ({
  id,
  numero_rdv: `RDV-${id}`,
  client_nom: 'Awa',
  date_rdv: '02/03/2026',
  categorie_prestation: 'Forfait Beauté Complète',
  montant_attendu: 25000,
  statut: 'Confirmé',
  ...extra,
});

function liste(module = m1, fiches: Fiche[], orientation: 'portrait' | 'landscape' = 'portrait', alignement = alignement_par_defaut()) {
  return requete_depuis_fiches({ module, fiches, titre: 'État', orientation, type: 'liste', structure: salon, alignement, dateDocument: '01/01/2026' });
}

describe('colonnes d’un état', () => {
  it('portrait : les six colonnes de liste ; paysage : complétées jusqu’à neuf sans textarea', () => {
    expect(colonnes_etat(m1, 'portrait')).toEqual(['numero_rdv', 'client_nom', 'date_rdv', 'categorie_prestation', 'montant_attendu', 'statut']);
    expect(colonnes_etat(m1, 'landscape')).toEqual([
      'numero_rdv', 'client_nom', 'date_rdv', 'categorie_prestation', 'montant_attendu', 'statut',
      'telephone_client', 'heure_rdv', 'designation',
    ]);
    const r = liste(m1, [rdv('a')], 'landscape');
    expect(r.entetes).toHaveLength(9);
    expect(r.entetes[6]).toBe('Téléphone WhatsApp');
  });
});

describe('ligne de totaux', () => {
  it.each([
    ['une fiche : pas de totaux', [rdv('a')], undefined],
    ['deux fiches', [rdv('a'), rdv('b', { montant_attendu: 7500 })], [['TOTAL (2)', '', '', '', `32${NB}500 FCFA`, '']]],
    ['valeurs absentes ou non numériques comptent 0', [rdv('a'), rdv('b', { montant_attendu: 'abc' }), rdv('c', { montant_attendu: undefined }), rdv('d', { montant_attendu: '1000' })],
      [['TOTAL (4)', '', '', '', `26${NB}000 FCFA`, '']]],
    ['aucune fiche', [], undefined],
  ])('%s', (_, fiches, attendu) => {
    expect(liste(m1, fiches as Fiche[]).lignesTotaux).toEqual(attendu);
  });

  it('sans colonne monétaire : pas de totaux même avec plusieurs fiches', () => {
    const sansMontant = { ...m1, colonnes: ['numero_rdv', 'client_nom'] };
    expect(liste(sansMontant, [rdv('a'), rdv('b')]).lignesTotaux).toBeUndefined();
  });

  it('la première cellule porte le libellé même quand la première colonne est monétaire', () => {
    const montantDabord = { ...m2, colonnes: ['montant_total', 'client_nom', 'montant_verse'] };
    const r = liste(montantDabord, [{ id: 'x', montant_total: 1000, montant_verse: 500 }, { id: 'y', montant_total: 2000, montant_verse: 2000 }]);
    expect(r.lignesTotaux).toEqual([['TOTAL (2)', '', `2${NB}500 FCFA`]]);
    expect(r.lignes[0]).toEqual([`1${NB}000 FCFA`, '', `500 FCFA`]);
  });

  it('règles des indicateurs : une fiche « Annulée » est listée mais hors du total', () => {
    const r = liste(m1, [rdv('a'), rdv('b', { montant_attendu: 8000, statut: 'Annulée' }), rdv('c', { montant_attendu: 5000 })]);
    expect(r.lignes).toHaveLength(3);
    expect(r.lignesTotaux).toEqual([['TOTAL (2)', '', '', '', `30${NB}000 FCFA`, '']]);
  });

  it('caisse : entrées, sorties et solde net sur trois lignes, jamais additionnés', () => {
    const m5 = module_par_id('module5')!;
    const mvt = (id: string, type: string, montant: number, statut = 'Validé'): Fiche => ({
      id, reference_mvt: 'CAI-' + id, date_mvt: '14/12/2026', type_mouvement: type, tiers_nom: 'X', montant_mvt: montant, statut,
    });
    const r = liste(m5, [
      mvt('1', 'Entrée — Recettes prestations & ventes', 50000),
      mvt('2', 'Entrée — Loyers fauteuils coiffeuses', 27500),
      mvt('3', 'Sortie — Achat produits, mèches & perruques', 15000),
      mvt('4', 'Sortie — Loyer salon, eau, courant & charges', 9000, 'Annulée'),
    ]);
    expect(r.lignesTotaux).toEqual([
      ['ENTRÉES (2)', '', '', '', `77${NB}500 FCFA`, ''],
      ['SORTIES (1)', '', '', '', `15${NB}000 FCFA`, ''],
      ['SOLDE NET', '', '', '', `62${NB}500 FCFA`, ''],
    ]);
  });
});

describe('cellules, styles et référence d’un état', () => {
  it('montants au format monétaire, autres valeurs en texte brut, styles résolus', () => {
    let prefs = definir_surcharge_colonne(alignement_par_defaut(), 'client_nom', { h: 'right' });
    prefs = definir_surcharge_cellule(prefs, 'b', 'statut', { v: 'bottom', pad: 'confort' });
    prefs = { ...prefs, densiteGlobale: 'compact' };
    const r = liste(m1, [rdv('a', { montant_attendu: undefined, date_rdv: undefined }), rdv('b')], 'portrait', prefs);
    expect(r.lignes[0]).toEqual(['RDV-a', 'Awa', '', 'Forfait Beauté Complète', '0 FCFA', 'Confirmé']);
    expect(r.alignements).toEqual(['center', 'right', 'center', 'left', 'right', 'center']);
    expect(r.alignementsCellules![1][5]).toEqual({ h: 'center', v: 'bottom', pad: 'confort' });
    expect(r.alignementsCellules![0][5]).toEqual({ h: 'center', v: 'middle', pad: 'compact' });
    expect(r.densiteTableau).toBe('compact');
    expect(r.reference).toBeUndefined();
  });

  it.each([
    ['valeur de la première colonne', rdv('abcdef123456'), 'RDV-abcdef123456'],
    ['sans valeur : 8 premiers caractères de l’identifiant', { id: 'abcdef123456' }, 'abcdef12'],
  ])('référence d’un état d’une fiche : %s', (_, fiche, attendu) => {
    expect(liste(m1, [fiche as Fiche]).reference).toBe(attendu);
  });
});

describe('fiche individuelle', () => {
  const fiche = (o: 'portrait' | 'landscape', f: Fiche) =>
    requete_depuis_fiches({ module: m1, fiches: [f], titre: m1.objetCentral, orientation: o, type: 'fiche', structure: salon, dateDocument: '01/01/2026' });

  it('portrait : une ligne par champ, « — » pour un texte vide, montant vide à 0', () => {
    const r = fiche('portrait', rdv('a', { heure_rdv: '   ', montant_verse: undefined, reste_a_payer: 25000 }));
    expect(r.entetes).toEqual(['Rubrique', 'Information enregistrée']);
    expect(r.largeursColonnes).toEqual(['34%', '66%']);
    expect(r.lignes).toHaveLength(13);
    expect(r.lignes[4]).toEqual(['Heure du rendez-vous', '—']);
    expect(r.lignes[9]).toEqual(['Acompte versé (FCFA)', '0 FCFA']);
    expect(r.lignes[10]).toEqual(['Reste à payer (FCFA)', `25${NB}000 FCFA`]);
    expect(r.reference).toBe('RDV-a');
    expect(r.lignesTotaux).toBeUndefined();
    expect(r.signable).toBe(true);
  });

  it('paysage : deux moitiés côte à côte, 7 lignes pour 13 champs, dernière moitié droite vide', () => {
    const r = fiche('landscape', rdv('a'));
    expect(r.entetes).toEqual(['Rubrique', 'Information', 'Rubrique', 'Information']);
    expect(r.largeursColonnes).toEqual(['19%', '31%', '19%', '31%']);
    expect(r.lignes).toHaveLength(7);
    expect(r.lignes[0][0]).toBe('N° dossier / RDV');
    expect(r.lignes[0][2]).toBe(m1.champs[7].libelle);
    expect(r.lignes[6]).toEqual(['Prestation souhaitée', '—', '', '']);
    expect(r.lignes[5]).toEqual(['Type de prestation', 'Forfait Beauté Complète', 'Type de cheveux, préférences & allergies', '—']);
  });

  it('référence : identifiant tronqué sans valeur, aucune ligne pour un texte vide', () => {
    expect(fiche('portrait', { id: '0123456789', client_nom: 'x' }).reference).toBe('01234567');
    expect(fiche('portrait', { id: '0123456789', numero_rdv: '' }).reference).toBeUndefined();
  });

  it('type « fiche » avec plusieurs fiches : un état', () => {
    const r = requete_depuis_fiches({ module: m1, fiches: [rdv('a'), rdv('b')], titre: 't', orientation: 'portrait', type: 'fiche', structure: salon, alignement: alignement_par_defaut() });
    expect(r.typeDocument).toBe('liste');
    expect(r.lignesTotaux?.[0]?.[0]).toBe('TOTAL (2)');
  });
});

describe('fiche vierge', () => {
  it('portrait module1 : 8 colonnes et 12 lignes numérotées', () => {
    const r = requete_fiche_vierge(m1, salon, 'portrait', '01/01/2026');
    expect(r.entetes).toEqual(['Repère', 'N° dossier / RDV', 'Nom complet de la cliente', 'Téléphone WhatsApp', 'Date du rendez-vous', 'Heure du rendez-vous', 'Reporté', 'Réf. app']);
    expect(r.lignes.map((l) => l[0])).toEqual(['1', '2', '3', '4', '5', '6', '7', '8', '9', '10', '11', '12']);
    expect(r.lignes[0]).toEqual(['1', '', '', '', '', '', '[ ]', '']);
    expect(r.titre).toBe('Fiche de saisie vierge — Clientes et rendez-vous salon');
    expect(r.signable).toBe(false);
    expect(r.alignements!.every((a) => a === 'left')).toBe(true);
  });

  it('paysage : 8 champs hors calculés, 10 lignes', () => {
    const r = requete_fiche_vierge(m2, salon, 'landscape');
    expect(r.entetes).toHaveLength(11);
    expect(r.entetes).not.toContain('Montant total (FCFA)');
    expect(r.entetes.slice(1, 9)).toEqual(m2.champs.filter((c) => c.type !== 'calcule').slice(0, 8).map((c) => c.libelle));
    expect(r.lignes).toHaveLength(10);
  });

  it('sans orientation : préférence « vierge » stockée (paysage par défaut)', () => {
    expect(requete_fiche_vierge(m1, salon).orientation).toBe('landscape');
    expect(nom_fichier_vierge('module1', 'landscape')).toBe('fiche-vierge-module1-landscape.pdf');
    expect(nom_fichier_export('module2', 'portrait', 1700000000000)).toBe('module2-portrait-1700000000000.pdf');
  });
});

describe('récapitulatif WhatsApp', () => {
  it('titre en gras, champs non vides seulement, montants formatés', () => {
    const t = recapitulatif_whats_app(m1, rdv('a', { telephone_client: '  ', reste_a_payer: 5000 }), salon);
    const lignes = t.split('\n');
    expect(lignes[0]).toBe('*Salon Éclat — Cliente / Rendez-vous*');
    expect(lignes).toContain(`- Tarif convenu (FCFA) : 25${NB}000 FCFA`);
    expect(lignes).toContain(`- Reste à payer (FCFA) : 5${NB}000 FCFA`);
    expect(t).not.toContain('Téléphone');
    expect(lignes).toHaveLength(8);
  });
});

describe('salon dont la devise n’est pas celle par défaut (CDF)', () => {
  const kinshasa: IdentiteDocument = { nomOrganisme: 'Salon Kin', devise: 'CDF' };
  // Tout montant écrit se termine par la devise du salon, jamais par celle par défaut.
  const montantsEn = (textes: readonly string[], devise: string) =>
    textes.filter((t) => /\d (?:FCFA|CDF)$/.test(t)).every((t) => t.endsWith(' ' + devise));

  it('état : montants des lignes et des totaux en CDF', () => {
    const r = requete_depuis_fiches({
      module: m1, fiches: [rdv('a'), rdv('b', { montant_attendu: 7500 })], titre: 'État', orientation: 'portrait', type: 'liste',
      structure: kinshasa, alignement: alignement_par_defaut(), dateDocument: '01/01/2026',
    });
    expect(r.lignes.map((l) => l[4])).toEqual([`25${NB}000 CDF`, `7${NB}500 CDF`]);
    expect(r.lignesTotaux).toEqual([['TOTAL (2)', '', '', '', `32${NB}500 CDF`, '']]);
    expect(montantsEn([...r.lignes.flat(), ...(r.lignesTotaux ?? []).flat()], 'CDF')).toBe(true);
  });

  it('fiche individuelle : chaque montant en CDF, vide compris', () => {
    const r = requete_depuis_fiches({
      module: m1, fiches: [rdv('a', { montant_verse: undefined, reste_a_payer: 25000 })], titre: m1.objetCentral, orientation: 'portrait',
      type: 'fiche', structure: kinshasa, dateDocument: '01/01/2026',
    });
    expect(r.lignes[8]).toEqual(['Tarif convenu (FCFA)', `25${NB}000 CDF`]);
    expect(r.lignes[9]).toEqual(['Acompte versé (FCFA)', '0 CDF']);
    expect(r.lignes[10]).toEqual(['Reste à payer (FCFA)', `25${NB}000 CDF`]);
    expect(montantsEn(r.lignes.flat(), 'CDF')).toBe(true);
  });

  it('récapitulatif WhatsApp : montants en CDF', () => {
    const t = recapitulatif_whats_app(m1, rdv('a', { montant_verse: 10000, reste_a_payer: 15000 }), kinshasa);
    const lignes = t.split('\n');
    expect(lignes[0]).toBe('*Salon Kin — Cliente / Rendez-vous*');
    expect(lignes).toContain(`- Tarif convenu (FCFA) : 25${NB}000 CDF`);
    expect(lignes).toContain(`- Acompte versé (FCFA) : 10${NB}000 CDF`);
    expect(lignes).toContain(`- Reste à payer (FCFA) : 15${NB}000 CDF`);
    expect(t).not.toMatch(/\d FCFA/);
  });
});

describe('numéro WhatsApp d’une fiche', () => {
  it.each([
    ['numéro local : indicatif du salon ajouté', { telephone_client: '06 611 20 30' }, '242066112030'],
    ['numéro complet', { telephone_client: '+242 05 347 21 08' }, '242053472108'],
    ['indicatif seul : vide (le numéro est demandé)', { telephone_client: '+242' }, ''],
    ['aucun téléphone', { client_nom: 'Awa' }, ''],
  ])('%s', (_, fiche, attendu) => {
    expect(numero_whats_app_fiche(m1, fiche as Fiche, '+242')).toBe(attendu);
  });
});
