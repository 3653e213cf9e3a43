import { describe, expect, it } from 'vitest';
import { module_par_id } from '../../../src/donnees/catalogue';
import { placement, pourcentages, profil_largeur } from '../../../src/interface/champs/placement';
import type { ChampPresentable } from '../../../src/interface/champs/presentation';
import { decennie_precedente, decennie_suivante, grille_mois, texte_jour } from '../../../src/interface/champs/calendrier';

describe('pourcentages d’une ligne', () => {
  it.each([
    [[], []],
    [[30], [100]],
    [[40, 30, 30], [40, 30, 30]],
    [[20, 20, 20], [34, 33, 33]],
    [[10, 20], [33, 67]],
    [[40, 40, 30], [37, 36, 27]],
    [[30, 10, 10, 20], [43, 14, 14, 29]],
    [[20, 30, 20, 20], [22, 34, 22, 22]],
    [[0, 0, 0], [34, 33, 33]],
    // plancher de 10 : l'excès est repris sur les plus grands, au plus 4 × n pas
    [[100, 1, 1], [86, 10, 10]],
    [[60, 1], [90, 10]],
  ])('%j → %j', (poids, attendu) => {
    expect(pourcentages(poids)).toEqual(attendu);
  });
});

describe('profil de largeur', () => {
  it.each<[ChampPresentable, string]>([
    [{ cle: 'remarques', libelle: 'Remarques', type: 'texte' }, 'pleine_largeur'],
    [{ cle: 'x', libelle: 'X', type: 'textarea' }, 'pleine_largeur'],
    [{ cle: 'nb_enfants', libelle: 'Enfants', type: 'texte' }, 'compact'],
    [{ cle: 'x', libelle: 'Âge du patient', type: 'texte' }, 'compact'],
    [{ cle: 'x', libelle: 'Garage', type: 'texte' }, 'genereux'],
    [{ cle: 'kilometrage', libelle: 'Km', type: 'entier' }, 'modere'],
    [{ cle: 'pieces', libelle: 'Pièces', type: 'entier' }, 'compact'],
    [{ cle: 'actif', libelle: 'Actif', type: 'booleen' }, 'modere'],
    [{ cle: 'matricule', libelle: 'Matricule', type: 'texte' }, 'modere'],
    [{ cle: 'rubrique', libelle: 'Rubrique', type: 'select', options: ['A'] }, 'genereux'],
    [{ cle: 'sexe', libelle: 'Sexe', type: 'select', options: ['F', 'M'] }, 'modere'],
    [{ cle: 'email', libelle: 'Courriel', type: 'texte' }, 'etendu'],
    [{ cle: 'x', libelle: 'Nom complet', type: 'texte' }, 'etendu'],
    [{ cle: 'x', libelle: 'Adresse', type: 'texte' }, 'genereux'],
    [{ cle: 'x', libelle: 'Commune', type: 'texte' }, 'modere'],
    [{ cle: 'x', libelle: 'Divers', type: 'texte', court: true }, 'modere'],
    [{ cle: 'x', libelle: 'Divers', type: 'texte' }, 'genereux'],
  ])('%j → %s', (champ, profil) => {
    expect(profil_largeur(champ)).toBe(profil);
  });
});

/** Lignes sous forme [[clé, pourcentage], …] pour comparer d'un coup. */
function lignes(champs: readonly ChampPresentable[]): Array<Array<[string, number]>> {
  const p = placement(champs);
  const resultat: Array<Array<[string, number]>> = [];
  for (const c of champs) {
    const pl = p.get(c.cle)!;
    (resultat[pl.ligneIndex] ??= []).push([c.cle, pl.pourcentage]);
  }
  return resultat;
}

describe('placement en lignes', () => {
  it('40, 40, 30 puis un texte long : le 30 remonte sur la première ligne', () => {
    const champs: ChampPresentable[] = [
      { cle: 'client_nom', libelle: 'Client', type: 'texte' },
      { cle: 'designation', libelle: 'Objet', type: 'texte' },
      { cle: 'fournisseur', libelle: 'Fournisseur', type: 'texte' },
      { cle: 'notes', libelle: 'Notes', type: 'textarea' },
    ];
    expect(lignes(champs)).toEqual([
      [['client_nom', 37], ['designation', 36], ['fournisseur', 27]],
      [['notes', 100]],
    ]);
  });

  it.each([
    [
      'module1',
      [
        [['numero_rdv', 20], ['client_nom', 40], ['telephone_client', 20], ['date_rdv', 20]],
        [['heure_rdv', 22], ['categorie_prestation', 33], ['designation', 45]],
        [['coiffeuse_assignee', 34], ['montant_attendu', 33], ['montant_verse', 33]],
        [['reste_a_payer', 50], ['statut', 50]],
        [['observations', 100]],
      ],
    ],
    [
      'module2',
      [
        [['numero_recu', 20], ['date_prestation', 20], ['client_nom', 40], ['numero_rdv', 20]],
        [['categorie_service', 30], ['designation', 40], ['coiffeuse_nom', 20], ['quantite', 10]],
        [['prix_unitaire', 25], ['montant_total', 25], ['montant_verse', 25], ['reste_a_payer', 25]],
        [['mode_reglement', 50], ['statut', 50]],
        [['observations', 100]],
      ],
    ],
    [
      'module3',
      [
        [['code_coiffeuse', 25], ['nom_complet', 50], ['telephone', 25]],
        [['statut_contrat', 30], ['numero_fauteuil', 20], ['specialite', 30], ['periode_suivi', 20]],
        [['date_reglement', 34], ['montant_attendu', 33], ['montant_verse', 33]],
        [['reste_a_payer', 50], ['statut', 50]],
        [['observations', 100]],
      ],
    ],
    [
      'module4',
      [
        [['reference_article', 22], ['categorie_beaute', 33], ['designation', 45]],
        [['usage_destination', 43], ['quantite_stock', 14], ['seuil_alerte', 14], ['prix_unitaire', 29]],
        [['valeur_stock', 22], ['fournisseur', 34], ['date_controle', 22], ['statut', 22]],
        [['observations', 100]],
      ],
    ],
    [
      'module5',
      [
        [['reference_mvt', 29], ['date_mvt', 28], ['type_mouvement', 43]],
        [['libelle_operation', 50], ['tiers_nom', 25], ['mode_paiement', 25]],
        [['montant_mvt', 50], ['statut', 50]],
        [['observations', 100]],
      ],
    ],
  ])('%s', (id, attendu) => {
    expect(lignes(module_par_id(id)!.champs)).toEqual(attendu);
  });

  it('au plus quatre champs par ligne, et chaque ligne fait 100', () => {
    const petits: ChampPresentable[] = Array.from({ length: 9 }, (_, i) => ({ cle: 'nb_' + i, libelle: 'N', type: 'entier' }));
    const r = lignes(petits);
    // le neuvième, resté seul, attire le dernier de la ligne pleine
    expect(r.map((l) => l.map(([, p]) => p))).toEqual([[25, 25, 25, 25], [34, 33, 33], [50, 50]]);
  });
});

describe('calendrier', () => {
  it.each([
    // novembre 2026 commence un dimanche : six cases vides
    [2026, 10, 6, 30],
    [2026, 5, 0, 30], // juin 2026 : lundi
    [2024, 1, 3, 29], // février bissextile, jeudi
    [2100, 1, 0, 28], // 2100 n'est pas bissextile
  ])('%i-%i : %i cases vides, %i jours', (annee, mois, vides, jours) => {
    expect(grille_mois(annee, mois)).toEqual({ casesVides: vides, nombreJours: jours });
  });

  it.each([
    [1925, 1920, 1935],
    [2045, 2035, 2050],
    [1920, 1920, 1930],
    [2000, 1990, 2010],
  ])('année %i : -10a → %i, +10a → %i', (annee, moins, plus) => {
    expect(decennie_precedente(annee)).toBe(moins);
    expect(decennie_suivante(annee)).toBe(plus);
  });

  it('jour choisi écrit JJ/MM/AAAA', () => {
    expect(texte_jour(2026, 0, 5)).toBe('05/01/2026');
    expect(texte_jour(2026, 10, 20)).toBe('20/11/2026');
  });
});
