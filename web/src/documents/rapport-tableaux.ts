// Tableaux et graphiques d'un rapport : la même description sert à l'écran, au PDF et aux CSV,
// pour que les trois montrent les mêmes chiffres. Pur.
import { formater_montant } from '../donnees/nombres';
import { BOM, FIN_LIGNE, SEPARATEUR_EXPORT, csv_echapper } from './csv';
import { date_de_jour, libelle_intervalle, texte_ecart, type ChiffresDuJour, type Comparaison, type Rapport } from './rapports';

type TypeColonne = 'texte' | 'montant' | 'nombre';

interface ColonneRapport {
  libelle: string;
  type: TypeColonne;
}

/** Cellule : texte, nombre (montant ou compte selon la colonne), ou null quand rien ne s'applique. */
type CelluleRapport = string | number | null;

export interface TableauRapport {
  /** Identifiant stable : testid de l'écran, nom du fichier CSV. */
  id: string;
  titre: string;
  colonnes: ColonneRapport[];
  lignes: CelluleRapport[][];
  total?: CelluleRapport[];
  /** Texte montré à la place du tableau quand il n'a aucune ligne. */
  vide: string;
}

interface SerieGraphique {
  nom: string;
  valeurs: number[];
}

export interface DonneesGraphique {
  id: string;
  titre: string;
  libelles: string[];
  series: SerieGraphique[];
  /** Barres horizontales : pour des noms longs (coiffeuses, modes, catégories). */
  horizontal: boolean;
}

const NOMS_GRANULARITE = { jour: 'par jour', semaine: 'par semaine', mois: 'par mois' } as const;

function ligne_comparaison(libelle: string, c: Comparaison): CelluleRapport[] {
  return [libelle, c.courant, c.precedent, texte_ecart(c)];
}

const somme = (valeurs: readonly number[]) => valeurs.reduce((s, v) => s + v, 0);

/** Tous les tableaux du rapport, dans l'ordre de l'écran et du PDF. */
export function tableaux_rapport(r: Rapport): TableauRapport[] {
  const g = NOMS_GRANULARITE[r.periode.granularite];
  const cat = r.recettes.parCategorie;
  const co = r.coiffeuses;
  const modes = r.modes;
  return [
    {
      id: 'synthese',
      titre: 'Synthèse de la période',
      colonnes: [
        { libelle: 'Chiffre', type: 'texte' },
        { libelle: 'Période', type: 'montant' },
        { libelle: 'Période précédente', type: 'montant' },
        { libelle: 'Écart', type: 'texte' },
      ],
      lignes: [
        ligne_comparaison('Encaissé (prestations)', r.recettes.encaisse),
        ligne_comparaison('Facturé (prestations)', r.recettes.facture),
        ligne_comparaison('Reste dû sur la période', r.recettes.du),
        ligne_comparaison('Entrées de caisse validées', r.caisse.entrees),
        ligne_comparaison('Sorties de caisse validées', r.caisse.sorties),
        ligne_comparaison('Solde net de caisse', r.caisse.net),
      ],
      vide: '',
    },
    {
      id: 'recettes',
      titre: `Recettes ${g}`,
      colonnes: [
        { libelle: 'Période', type: 'texte' },
        { libelle: 'Facturé', type: 'montant' },
        { libelle: 'Encaissé', type: 'montant' },
      ],
      // Les tranches sans rien ne font pas de ligne (le graphique, lui, montre tous les jours).
      lignes: r.recettes.parTranche.filter((t) => t.facture > 0 || t.encaisse > 0).map((t) => [t.libelleLong, t.facture, t.encaisse]),
      total: ['Total', r.recettes.facture.courant, r.recettes.encaisse.courant],
      vide: 'Aucune prestation sur la période.',
    },
    {
      id: 'categories',
      titre: 'Recettes par catégorie de service',
      colonnes: [
        { libelle: 'Catégorie', type: 'texte' },
        { libelle: 'Prestations', type: 'nombre' },
        { libelle: 'Facturé', type: 'montant' },
        { libelle: 'Encaissé', type: 'montant' },
        { libelle: 'Encaissé préc.', type: 'montant' },
        { libelle: 'Écart', type: 'texte' },
      ],
      lignes: cat.map((l) => [l.libelle, l.nombre, l.facture, l.encaisse, l.encaissePrecedent, texte_ecart({ courant: l.encaisse, precedent: l.encaissePrecedent })]),
      total: [
        'Total',
        somme(cat.map((l) => l.nombre)),
        somme(cat.map((l) => l.facture)),
        somme(cat.map((l) => l.encaisse)),
        somme(cat.map((l) => l.encaissePrecedent)),
        texte_ecart(r.recettes.encaisse),
      ],
      vide: 'Aucune prestation sur la période.',
    },
    {
      id: 'coiffeuses',
      titre: 'Par coiffeuse',
      colonnes: [
        { libelle: 'Coiffeuse', type: 'texte' },
        { libelle: 'Prestations', type: 'nombre' },
        { libelle: 'Facturé', type: 'montant' },
        { libelle: 'Encaissé', type: 'montant' },
        { libelle: 'Panier moyen', type: 'montant' },
        { libelle: 'Encaissé préc.', type: 'montant' },
        { libelle: 'Loyer / paie attendu', type: 'montant' },
        { libelle: 'Loyer / paie réglé', type: 'montant' },
      ],
      lignes: co.map((l) => [l.nom, l.prestations, l.facture, l.encaisse, l.prestations > 0 ? l.panierMoyen : null, l.encaissePrecedent, l.loyerAttendu, l.loyerRegle]),
      total: [
        'Total',
        somme(co.map((l) => l.prestations)),
        somme(co.map((l) => l.facture)),
        somme(co.map((l) => l.encaisse)),
        null,
        somme(co.map((l) => l.encaissePrecedent)),
        somme(co.map((l) => l.loyerAttendu)),
        somme(co.map((l) => l.loyerRegle)),
      ],
      vide: "Aucune prestation ni fiche de l'équipe sur la période.",
    },
    {
      id: 'modes',
      titre: 'Modes de règlement',
      colonnes: [
        { libelle: 'Mode', type: 'texte' },
        { libelle: 'Reçus', type: 'nombre' },
        { libelle: 'Encaissé', type: 'montant' },
        { libelle: 'Encaissé préc.', type: 'montant' },
        { libelle: 'Écart', type: 'texte' },
      ],
      lignes: modes.map((l) => [l.mode, l.nombre, l.montant, l.montantPrecedent, texte_ecart({ courant: l.montant, precedent: l.montantPrecedent })]),
      total: [
        'Total',
        somme(modes.map((l) => l.nombre)),
        somme(modes.map((l) => l.montant)),
        somme(modes.map((l) => l.montantPrecedent)),
        texte_ecart(r.recettes.encaisse),
      ],
      vide: 'Aucun encaissement sur la période.',
    },
    {
      id: 'caisse',
      titre: `Livre de caisse ${g} (mouvements validés)`,
      colonnes: [
        { libelle: 'Période', type: 'texte' },
        { libelle: 'Entrées', type: 'montant' },
        { libelle: 'Sorties', type: 'montant' },
        { libelle: 'Net', type: 'montant' },
      ],
      lignes: r.caisse.parTranche.filter((t) => t.entrees > 0 || t.sorties > 0).map((t) => [t.libelle, t.entrees, t.sorties, t.net]),
      total: ['Total', r.caisse.entrees.courant, r.caisse.sorties.courant, r.caisse.net.courant],
      vide: 'Aucun mouvement validé sur la période.',
    },
    tableau_dettes(r),
    tableau_stock(r),
  ];
}

/** Dettes à ce jour (ne dépend pas de la période). */
export function tableau_dettes(r: ChiffresDuJour): TableauRapport {
  return {
    id: 'dettes',
    titre: 'Dettes clientes à ce jour (toutes dates)',
    colonnes: [
      { libelle: 'Cliente', type: 'texte' },
      { libelle: 'Téléphone', type: 'texte' },
      { libelle: 'Dossiers', type: 'nombre' },
      { libelle: 'Depuis le', type: 'texte' },
      { libelle: 'Reste dû', type: 'montant' },
    ],
    lignes: r.dettes.map((d) => [d.client, d.telephone, d.dossiers, d.depuis, d.montant]),
    total: ['Total', null, somme(r.dettes.map((d) => d.dossiers)), null, r.totalDettes],
    vide: 'Aucune cliente ne doit d’argent au salon.',
  };
}

/** Articles en alerte à ce jour (ne dépend pas de la période). */
export function tableau_stock(r: ChiffresDuJour): TableauRapport {
  return {
    id: 'stock',
    titre: 'Stock à ce jour : articles au seuil d’alerte ou en dessous',
    colonnes: [
      { libelle: 'Référence', type: 'texte' },
      { libelle: 'Désignation', type: 'texte' },
      { libelle: 'Quantité', type: 'nombre' },
      { libelle: 'Seuil', type: 'nombre' },
      { libelle: 'Statut', type: 'texte' },
    ],
    lignes: r.stock.alertes.map((a) => [a.reference, a.designation, a.quantite, a.seuil, a.statut]),
    vide: 'Aucun article en alerte.',
  };
}

/** Texte d'une cellule pour l'écran et le PDF (montants au format du salon). */
export function texte_cellule(c: CelluleRapport, type: TypeColonne, devise: string): string {
  if (c === null) return '—';
  if (typeof c === 'number') {
    if (type === 'montant') return formater_montant(c, devise);
    return String(Math.round(c * 100) / 100).replace('.', ',');
  }
  return c;
}

/** CSV d'un tableau : comme celui des listes (BOM, « ; », CR LF) ; montants en nombres bruts. */
export function csv_tableau(t: TableauRapport): string {
  const brut = (c: CelluleRapport) => csv_echapper(c === null ? '' : typeof c === 'number' ? Math.round(c * 100) / 100 : c);
  const lignes = [t.colonnes.map((c) => csv_echapper(c.libelle)).join(SEPARATEUR_EXPORT)];
  for (const l of t.lignes) lignes.push(l.map(brut).join(SEPARATEUR_EXPORT));
  if (t.total && t.lignes.length > 0) lignes.push(t.total.map(brut).join(SEPARATEUR_EXPORT));
  return BOM + lignes.join(FIN_LIGNE);
}

const aaaammjj = (n: number) => date_de_jour(n).split('/').reverse().join('');

/** « rapport-coiffeuses-20261201-20261231.csv » */
export function nom_fichier_rapport(r: Rapport, quoi: string, extension: 'csv' | 'pdf'): string {
  const p = r.periode.courante;
  return `rapport-${quoi}-${aaaammjj(p.debut)}-${aaaammjj(p.fin)}.${extension}`;
}

/** Libellé de la période et de sa comparaison. */
export function libelle_periode(r: Rapport): string {
  const { courante, precedente } = r.periode;
  if (courante.debut === courante.fin) return `Le ${libelle_intervalle(courante)}, comparé au ${libelle_intervalle(precedente)}`;
  return `Du ${libelle_intervalle(courante)}, comparé à la période du ${libelle_intervalle(precedente)}`;
}

/** Graphiques du rapport (sans les vides) : recettes, coiffeuses, modes, catégories, caisse. */
export function graphiques_rapport(r: Rapport): DonneesGraphique[] {
  const g = NOMS_GRANULARITE[r.periode.granularite];
  const res: DonneesGraphique[] = [];
  const t = r.recettes.parTranche;
  if (r.recettes.prestations.courant > 0) {
    res.push({
      id: 'recettes',
      titre: `Recettes ${g}`,
      libelles: t.map((x) => x.libelle),
      series: [
        { nom: 'Facturé', valeurs: t.map((x) => x.facture) },
        { nom: 'Encaissé', valeurs: t.map((x) => x.encaisse) },
      ],
      horizontal: false,
    });
  }
  const co = r.coiffeuses.filter((l) => l.prestations > 0);
  if (co.length > 0) {
    res.push({
      id: 'coiffeuses',
      titre: 'Facturé et encaissé par coiffeuse',
      libelles: co.map((l) => l.nom),
      series: [
        { nom: 'Facturé', valeurs: co.map((l) => l.facture) },
        { nom: 'Encaissé', valeurs: co.map((l) => l.encaisse) },
      ],
      horizontal: true,
    });
  }
  // Une seule série, barres horizontales : un nom par ligne, l'encaissé.
  const encaissePar = (id: string, titre: string, lignes: readonly { nom: string; encaisse: number }[]) => {
    if (lignes.length > 0) {
      res.push({ id, titre, libelles: lignes.map((l) => l.nom), series: [{ nom: 'Encaissé', valeurs: lignes.map((l) => l.encaisse) }], horizontal: true });
    }
  };
  encaissePar('modes', 'Encaissé par mode de règlement', r.modes.filter((l) => l.nombre > 0).map((l) => ({ nom: l.mode, encaisse: l.montant })));
  encaissePar('categories', 'Encaissé par catégorie de service', r.recettes.parCategorie.filter((l) => l.nombre > 0).map((l) => ({ nom: l.libelle, encaisse: l.encaisse })));
  const c = r.caisse.parTranche;
  if (r.caisse.entrees.courant > 0 || r.caisse.sorties.courant > 0) {
    res.push({
      id: 'caisse',
      titre: `Caisse ${g} : entrées et sorties validées`,
      libelles: r.recettes.parTranche.map((x) => x.libelle),
      series: [
        { nom: 'Entrées', valeurs: c.map((x) => x.entrees) },
        { nom: 'Sorties', valeurs: c.map((x) => x.sorties) },
      ],
      horizontal: false,
    });
  }
  return res;
}
