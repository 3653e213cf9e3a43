// Rapports du salon : recettes, coiffeuses, modes de règlement, dettes, caisse et stock, calculés
// sur les fiches en mémoire pour une période, chaque chiffre comparé à la période précédente.
// Pur : ni écran, ni base, ni horloge (la date du jour est un argument).
//
// Règles de lecture, pour qu'aucune valeur abîmée ne casse un total :
// - un montant absent, vide, illisible ou négatif compte 0 ; un montant écrit en texte
//   (« 15000 », « 15 000 », « 15 000 FCFA ») est lu comme le nombre qu'il écrit ;
// - un mode de règlement ou une catégorie hors des choix du catalogue va dans « Autre » ;
// - une date illisible met la fiche hors de toute période (jamais dans un total daté).
// Les fiches d'exemple sont écartées table par table comme le font les indicateurs (gardées
// seulement quand la table n'a rien d'autre) ; les fiches de formation ne sont jamais passées ici
// hors du mode formation (l'appelant lit les fiches de son mode).
import { CATALOGUE, est_en_alerte_stock, est_entree } from '../donnees/catalogue';
import { fiches_pour_indicateurs } from '../donnees/catalogue-regles';
import type { Fiche } from '../donnees/types-catalogue';
import { non_annulee, statut_texte } from '../donnees/catalogue-regles';
import { NOMS_MOIS, valider_date } from '../donnees/dates';

const LIBELLE_AUTRE = 'Autre';

// ---------------------------------------------------------------- Jours et périodes

/** Jours depuis le 01/01/1970 d'une date civile (calendrier grégorien proleptique). */
function jours_civils(annee: number, mois: number, jour: number): number {
  const a = mois <= 2 ? annee - 1 : annee;
  const ere = Math.floor(a / 400);
  const ae = a - ere * 400;
  const mp = (mois + 9) % 12;
  const jda = Math.floor((153 * mp + 2) / 5) + jour - 1;
  const jde = ae * 365 + Math.floor(ae / 4) - Math.floor(ae / 100) + jda;
  return ere * 146097 + jde - 719468;
}

/** Date civile d'un numéro de jour. */
function civil_de_jour(n: number): { annee: number; mois: number; jour: number } {
  const z = n + 719468;
  const ere = Math.floor(z / 146097);
  const jde = z - ere * 146097;
  const ae = Math.floor((jde - Math.floor(jde / 1460) + Math.floor(jde / 36524) - Math.floor(jde / 146096)) / 365);
  const jda = jde - (365 * ae + Math.floor(ae / 4) - Math.floor(ae / 100));
  const mp = Math.floor((5 * jda + 2) / 153);
  const jour = jda - Math.floor((153 * mp + 2) / 5) + 1;
  const mois = mp < 10 ? mp + 3 : mp - 9;
  return { annee: ae + ere * 400 + (mois <= 2 ? 1 : 0), mois, jour };
}

function jours_dans_mois(annee: number, mois: number): number {
  if (mois === 2) return (annee % 4 === 0 && annee % 100 !== 0) || annee % 400 === 0 ? 29 : 28;
  return mois === 4 || mois === 6 || mois === 9 || mois === 11 ? 30 : 31;
}

const CODE_0 = 48;

/**
 * Numéro de jour d'une date « JJ/MM/AAAA » (espaces autour tolérés), null quand le texte n'est pas
 * une date qui existe. Écrit à la main : il passe sur chaque fiche datée à chaque rapport.
 */
export function jour_de_date(valeur: unknown): number | null {
  if (typeof valeur !== 'string') return null;
  let t = valeur;
  if (t.length !== 10) {
    t = t.trim();
    if (t.length !== 10) return null;
  }
  if (t.charCodeAt(2) !== 47 || t.charCodeAt(5) !== 47) return null;
  let j = 0;
  let m = 0;
  let a = 0;
  for (const i of [0, 1, 3, 4, 6, 7, 8, 9]) {
    const c = t.charCodeAt(i) - CODE_0;
    if (c < 0 || c > 9) return null;
    if (i < 2) j = j * 10 + c;
    else if (i < 5) m = m * 10 + c;
    else a = a * 10 + c;
  }
  if (m < 1 || m > 12 || a < 1900 || a > 2100 || j < 1 || j > jours_dans_mois(a, m)) return null;
  return jours_civils(a, m, j);
}

const deux = (n: number) => String(n).padStart(2, '0');

/** « JJ/MM/AAAA » d'un numéro de jour. */
export function date_de_jour(n: number): string {
  const c = civil_de_jour(n);
  return `${deux(c.jour)}/${deux(c.mois)}/${c.annee}`;
}

/** Lundi = 0 … dimanche = 6 (le 01/01/1970 était un jeudi). */
function rang_semaine(n: number): number {
  return (((n + 3) % 7) + 7) % 7;
}

export type TypePeriode = 'jour' | 'semaine' | 'mois' | 'mois_dernier' | 'annee' | 'perso';

export const PERIODES: ReadonlyArray<{ type: TypePeriode; libelle: string }> = [
  { type: 'jour', libelle: "Aujourd'hui" },
  { type: 'semaine', libelle: 'Cette semaine' },
  { type: 'mois', libelle: 'Ce mois' },
  { type: 'mois_dernier', libelle: 'Mois dernier' },
  { type: 'annee', libelle: 'Cette année' },
  { type: 'perso', libelle: 'Personnalisée' },
];

/** Jours inclus, début et fin compris. */
interface Intervalle {
  debut: number;
  fin: number;
}

type Granularite = 'jour' | 'semaine' | 'mois';

export interface ChoixPeriode {
  type: TypePeriode;
  courante: Intervalle;
  precedente: Intervalle;
  granularite: Granularite;
}

type ResultatPeriode = { valide: true; periode: ChoixPeriode } | { valide: false; erreur: string };

const MESSAGE_PERIODE_INVERSEE = 'La date de début doit précéder la date de fin.';

function mois_de(annee: number, mois: number): Intervalle {
  const debut = jours_civils(annee, mois, 1);
  return { debut, fin: debut + jours_dans_mois(annee, mois) - 1 };
}

function mois_avant(annee: number, mois: number): { annee: number; mois: number } {
  return mois === 1 ? { annee: annee - 1, mois: 12 } : { annee, mois: mois - 1 };
}

/** Jour par jour jusqu'à un mois, par semaine jusqu'à un trimestre, par mois au-delà. */
function granularite_pour(i: Intervalle): Granularite {
  const n = i.fin - i.debut + 1;
  if (n <= 31) return 'jour';
  if (n <= 92) return 'semaine';
  return 'mois';
}

/**
 * Période choisie et période de comparaison. Jour, semaine (lundi à dimanche) et plage libre : la
 * même durée juste avant. Mois et année : le mois ou l'année calendaire d'avant (un mois se compare
 * au mois précédent, quel que soit son nombre de jours).
 */
export function choisir_periode(type: TypePeriode, aujourdhui: string, du = '', au = ''): ResultatPeriode {
  const n = jour_de_date(aujourdhui);
  if (n === null) return { valide: false, erreur: valider_date(aujourdhui).erreur ?? 'Date du jour illisible.' };
  const c = civil_de_jour(n);
  let courante: Intervalle;
  let precedente: Intervalle;
  const juste_avant = (i: Intervalle): Intervalle => ({ debut: 2 * i.debut - i.fin - 1, fin: i.debut - 1 });
  switch (type) {
    case 'jour':
      courante = { debut: n, fin: n };
      precedente = juste_avant(courante);
      break;
    case 'semaine': {
      const lundi = n - rang_semaine(n);
      courante = { debut: lundi, fin: lundi + 6 };
      precedente = juste_avant(courante);
      break;
    }
    case 'mois': {
      courante = mois_de(c.annee, c.mois);
      const p = mois_avant(c.annee, c.mois);
      precedente = mois_de(p.annee, p.mois);
      break;
    }
    case 'mois_dernier': {
      const p = mois_avant(c.annee, c.mois);
      courante = mois_de(p.annee, p.mois);
      const pp = mois_avant(p.annee, p.mois);
      precedente = mois_de(pp.annee, pp.mois);
      break;
    }
    case 'annee':
      courante = { debut: jours_civils(c.annee, 1, 1), fin: jours_civils(c.annee, 12, 31) };
      precedente = { debut: jours_civils(c.annee - 1, 1, 1), fin: jours_civils(c.annee - 1, 12, 31) };
      break;
    case 'perso': {
      const vd = valider_date(du);
      if (!vd.valide) return { valide: false, erreur: 'Début : ' + (vd.erreur ?? '') };
      const va = valider_date(au);
      if (!va.valide) return { valide: false, erreur: 'Fin : ' + (va.erreur ?? '') };
      const d = jour_de_date(du) as number;
      const f = jour_de_date(au) as number;
      if (d > f) return { valide: false, erreur: MESSAGE_PERIODE_INVERSEE };
      courante = { debut: d, fin: f };
      precedente = juste_avant(courante);
      break;
    }
  }
  return { valide: true, periode: { type, courante, precedente, granularite: granularite_pour(courante) } };
}

/** « 15/12/2026 » ou « 01/12/2026 au 31/12/2026 » ; la phrase autour est celle de l'appelant. */
export function libelle_intervalle(i: Intervalle): string {
  return i.debut === i.fin ? date_de_jour(i.debut) : `${date_de_jour(i.debut)} au ${date_de_jour(i.fin)}`;
}

interface Tranche {
  debut: number;
  fin: number;
  /** Court, pour l'axe d'un graphique : « 15/12 », « 14/12 », « Déc. 2026 ». */
  libelle: string;
  /** Complet, pour les tableaux : « 15/12/2026 », « Semaine du 14/12/2026 », « Décembre 2026 ». */
  libelleLong: string;
}

const MOIS_COURTS = ['Janv.', 'Févr.', 'Mars', 'Avr.', 'Mai', 'Juin', 'Juil.', 'Août', 'Sept.', 'Oct.', 'Nov.', 'Déc.'];

/** Tranches du graphique par jour, semaine (du lundi, rognée à la période) ou mois. */
export function tranches(i: Intervalle, g: Granularite): Tranche[] {
  const res: Tranche[] = [];
  let d = i.debut;
  while (d <= i.fin) {
    const c = civil_de_jour(d);
    let fin: number;
    let libelle: string;
    let libelleLong: string;
    if (g === 'jour') {
      fin = d;
      libelle = `${deux(c.jour)}/${deux(c.mois)}`;
      libelleLong = date_de_jour(d);
    } else if (g === 'semaine') {
      fin = Math.min(i.fin, d - rang_semaine(d) + 6);
      libelle = `${deux(c.jour)}/${deux(c.mois)}`;
      libelleLong = `Semaine du ${date_de_jour(d)}`;
    } else {
      fin = Math.min(i.fin, mois_de(c.annee, c.mois).fin);
      libelle = `${MOIS_COURTS[c.mois - 1]} ${c.annee}`;
      libelleLong = `${NOMS_MOIS[c.mois - 1]} ${c.annee}`;
    }
    res.push({ debut: d, fin, libelle, libelleLong });
    d = fin + 1;
  }
  return res;
}

/** Index de la tranche d'un jour de la période (les tranches se suivent sans trou). */
function index_tranche(liste: readonly Tranche[], n: number): number {
  let bas = 0;
  let haut = liste.length - 1;
  while (bas < haut) {
    const milieu = (bas + haut + 1) >> 1;
    if (liste[milieu].debut <= n) bas = milieu;
    else haut = milieu - 1;
  }
  return bas;
}

// ---------------------------------------------------------------- Lectures tolérantes

/**
 * Montant lu pour un rapport : nombre fini positif, ou le nombre qu'écrit un texte (espaces de
 * groupement et devise finale ignorées, virgule décimale admise) ; tout le reste compte 0.
 */
export function lire_montant(valeur: unknown): number {
  let n: number;
  if (typeof valeur === 'number') n = valeur;
  else if (typeof valeur === 'string') {
    const net = valeur.replace(/[\s\u00a0\u202f]/g, '').replace(/[A-Za-z]+$/, '').replace(',', '.');
    n = net === '' ? 0 : Number(net);
  } else n = 0;
  return Number.isFinite(n) && n > 0 ? n : 0;
}

function texte(valeur: unknown): string {
  return valeur === undefined || valeur === null ? '' : String(valeur).trim();
}

/** Clé de regroupement d'un nom : sans accents, minuscules, espaces réduites. */
function cle_nom(valeur: unknown): string {
  return texte(valeur).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase().replace(/\s+/g, ' ');
}

function options_de(moduleId: string, cle: string): readonly string[] {
  return CATALOGUE.find((m) => m.id === moduleId)?.champs.find((c) => c.cle === cle)?.options ?? [];
}

const MODES_REGLEMENT = options_de('module2', 'mode_reglement');
const CATEGORIES_SERVICE = options_de('module2', 'categorie_service');

/** Choix connu tel quel, sinon « Autre » (vide, faute de frappe, ancienne valeur). */
function rubrique(valeur: unknown, choix: readonly string[]): string {
  const t = texte(valeur);
  return choix.includes(t) ? t : LIBELLE_AUTRE;
}

// ---------------------------------------------------------------- Le rapport

export interface TablesRapport {
  /** Fiches du mode courant de chaque table (clientes_rendez_vous, prestations_encaissements…). */
  rdv: readonly Fiche[];
  prestations: readonly Fiche[];
  coiffeuses: readonly Fiche[];
  stock: readonly Fiche[];
  caisse: readonly Fiche[];
}

/** Un chiffre et sa valeur sur la période de comparaison. */
export interface Comparaison {
  courant: number;
  precedent: number;
}

interface LigneRubrique {
  libelle: string;
  nombre: number;
  facture: number;
  encaisse: number;
  /** Encaissé sur la période de comparaison. */
  encaissePrecedent: number;
}

interface LigneCoiffeuse {
  nom: string;
  prestations: number;
  facture: number;
  encaisse: number;
  /** Facturé / prestations, arrondi ; 0 sans prestation. */
  panierMoyen: number;
  encaissePrecedent: number;
  /** Fiches de l'équipe datées dans la période (date de versement) : loyer ou paie attendu et réglé. */
  loyerAttendu: number;
  loyerRegle: number;
}

interface LigneMode {
  mode: string;
  nombre: number;
  montant: number;
  montantPrecedent: number;
}

export interface LigneDette {
  client: string;
  telephone: string;
  /** Rendez-vous et reçus qui portent un reste à payer. */
  dossiers: number;
  montant: number;
  /** Date la plus ancienne des dossiers dus (« JJ/MM/AAAA »), vide si aucune n'est lisible. */
  depuis: string;
}

interface LigneCaisse {
  libelle: string;
  entrees: number;
  sorties: number;
  net: number;
}

interface LigneTranche {
  libelle: string;
  libelleLong: string;
  encaisse: number;
  facture: number;
}

interface LigneStock {
  reference: string;
  designation: string;
  quantite: number;
  seuil: number;
  statut: string;
}

export interface Rapport {
  periode: ChoixPeriode;
  recettes: {
    encaisse: Comparaison;
    facture: Comparaison;
    du: Comparaison;
    prestations: Comparaison;
    parTranche: LigneTranche[];
    parCategorie: LigneRubrique[];
  };
  coiffeuses: LigneCoiffeuse[];
  modes: LigneMode[];
  dettes: LigneDette[];
  totalDettes: number;
  caisse: { entrees: Comparaison; sorties: Comparaison; net: Comparaison; parTranche: LigneCaisse[] };
  stock: { valeur: number; articles: number; alertes: LigneStock[] };
  /** Rien de daté dans la période : ni prestation, ni fiche de l'équipe, ni mouvement validé. */
  vide: boolean;
}

const cmp = (): Comparaison => ({ courant: 0, precedent: 0 });

/** 0 hors des deux périodes, 1 dans la courante, 2 dans la précédente. */
function position(n: number | null, p: ChoixPeriode): 0 | 1 | 2 {
  if (n === null) return 0;
  if (n >= p.courante.debut && n <= p.courante.fin) return 1;
  if (n >= p.precedente.debut && n <= p.precedente.fin) return 2;
  return 0;
}

/** Montant facturé d'un reçu : le total stocké, ou quantité × prix quand il manque. */
function facture_de(f: Fiche): number {
  const stocke = f['montant_total'];
  if (stocke !== undefined && stocke !== null && texte(stocke) !== '') return lire_montant(stocke);
  return Math.max(0, lire_montant(f['quantite']) * lire_montant(f['prix_unitaire']));
}

function valeur_stock_de(f: Fiche): number {
  const stocke = f['valeur_stock'];
  if (stocke !== undefined && stocke !== null && texte(stocke) !== '') return lire_montant(stocke);
  return lire_montant(f['quantite_stock']) * lire_montant(f['prix_unitaire']);
}

/** Nombre brut (quantités, seuils) : absent ou illisible = 0, négatif gardé. */
function nombre(valeur: unknown): number {
  const n = typeof valeur === 'number' ? valeur : Number(texte(valeur).replace(/[\s\u00a0\u202f]/g, '').replace(',', '.'));
  return Number.isFinite(n) ? n : 0;
}

interface Groupe<T> {
  ordre: string[];
  par: Map<string, T>;
}

function groupe<T>(): Groupe<T> {
  return { ordre: [], par: new Map() };
}

function obtenir<T>(g: Groupe<T>, cle: string, creer: () => T): T {
  let v = g.par.get(cle);
  if (!v) {
    v = creer();
    g.par.set(cle, v);
    g.ordre.push(cle);
  }
  return v;
}

/** Rubriques dans l'ordre du catalogue, « Autre » à la fin ; seulement celles qui ont servi. */
function dans_l_ordre<T>(g: Groupe<T>, choix: readonly string[]): T[] {
  const res: T[] = [];
  for (const c of [...choix, LIBELLE_AUTRE]) {
    const v = g.par.get(c);
    if (v) res.push(v);
  }
  return res;
}

/** Ce qui ne dépend pas de la période : les dettes et le stock, à ce jour. */
export interface ChiffresDuJour {
  dettes: LigneDette[];
  totalDettes: number;
  stock: { valeur: number; articles: number; alertes: LigneStock[] };
}

/**
 * Dettes et stock à ce jour. Calculés à part : un changement de période ne les refait pas (l'écran
 * les garde tant que les tables ne changent pas).
 */
export function calculer_a_ce_jour(tables: TablesRapport): ChiffresDuJour {
  const rdv = fiches_pour_indicateurs(tables.rdv);
  const prestations = fiches_pour_indicateurs(tables.prestations);
  const stock = fiches_pour_indicateurs(tables.stock);
  const rdvFactures = new Set<string>();
  for (const f of prestations) {
    const lien = texte(f['numero_rdv']);
    if (lien !== '' && non_annulee(f)) rdvFactures.add(lien);
  }

  // --- Dettes : à ce jour, toutes dates. Un rendez-vous repris par un reçu non annulé (même
  // numéro) ne compte plus : c'est le reçu qui porte ce qui reste dû.
  const dettes = groupe<LigneDette & { ancien: number }>();
  const telephones = new Map<string, string>();
  for (const f of rdv) {
    const cle = cle_nom(f['client_nom']);
    const tel = texte(f['telephone_client']);
    if (tel !== '' && !telephones.has(cle)) telephones.set(cle, tel);
  }
  const ajouterDette = (f: Fiche, date: unknown) => {
    const reste = lire_montant(f['reste_a_payer']);
    if (reste <= 0) return;
    const nom = texte(f['client_nom']);
    const l = obtenir(dettes, cle_nom(nom), () => ({
      client: nom === '' ? LIBELLE_AUTRE : nom, telephone: '', dossiers: 0, montant: 0, depuis: '', ancien: Infinity,
    }));
    l.dossiers++;
    l.montant += reste;
    const n = jour_de_date(date);
    if (n !== null && n < l.ancien) l.ancien = n;
  };
  for (const f of rdv) {
    if (!non_annulee(f) || rdvFactures.has(texte(f['numero_rdv']))) continue;
    ajouterDette(f, f['date_rdv']);
  }
  for (const f of prestations) if (non_annulee(f)) ajouterDette(f, f['date_prestation']);
  const lignesDettes: LigneDette[] = dettes.ordre.map((k) => {
    const l = dettes.par.get(k) as LigneDette & { ancien: number };
    return {
      client: l.client,
      telephone: telephones.get(k) ?? '',
      dossiers: l.dossiers,
      montant: l.montant,
      depuis: Number.isFinite(l.ancien) ? date_de_jour(l.ancien) : '',
    };
  });
  lignesDettes.sort((a, b) => b.montant - a.montant || a.client.localeCompare(b.client, 'fr'));

  // --- Stock : à ce jour, règles des indicateurs du module
  let valeur = 0;
  const alertes: LigneStock[] = [];
  for (const f of stock) {
    if (non_annulee(f)) valeur += valeur_stock_de(f);
    if (est_en_alerte_stock(f)) {
      alertes.push({
        reference: texte(f['reference_article']),
        designation: texte(f['designation']),
        quantite: nombre(f['quantite_stock']),
        seuil: nombre(f['seuil_alerte']),
        statut: statut_texte(f),
      });
    }
  }
  // Les plus en manque d'abord (quantité la plus sous son seuil).
  alertes.sort((a, b) => a.quantite - a.seuil - (b.quantite - b.seuil) || a.reference.localeCompare(b.reference, 'fr'));

  return {
    dettes: lignesDettes,
    totalDettes: lignesDettes.reduce((s, l) => s + l.montant, 0),
    stock: { valeur, articles: stock.length, alertes },
  };
}

export function calculer_rapport(tables: TablesRapport, periode: ChoixPeriode, duJour: ChiffresDuJour = calculer_a_ce_jour(tables)): Rapport {
  const prestations = fiches_pour_indicateurs(tables.prestations);
  const equipe = fiches_pour_indicateurs(tables.coiffeuses);
  const caisse = fiches_pour_indicateurs(tables.caisse);
  let vide = true;

  // --- Recettes, catégories, modes, coiffeuses (prestations non annulées)
  const liste = tranches(periode.courante, periode.granularite);
  const parTranche: LigneTranche[] = liste.map((t) => ({ libelle: t.libelle, libelleLong: t.libelleLong, encaisse: 0, facture: 0 }));
  const encaisse = cmp();
  const facture = cmp();
  const du = cmp();
  const nb = cmp();
  const categories = groupe<LigneRubrique>();
  const modes = groupe<LigneMode>();
  const coiffeuses = groupe<LigneCoiffeuse>();
  const nouvelleCoiffeuse = (nom: string) => (): LigneCoiffeuse => ({
    nom, prestations: 0, facture: 0, encaisse: 0, panierMoyen: 0, encaissePrecedent: 0, loyerAttendu: 0, loyerRegle: 0,
  });

  for (const f of prestations) {
    if (!non_annulee(f)) continue;
    const n = jour_de_date(f['date_prestation']);
    const ou = position(n, periode);
    if (ou === 0) continue;
    const verse = lire_montant(f['montant_verse']);
    const cat = rubrique(f['categorie_service'], CATEGORIES_SERVICE);
    const mode = rubrique(f['mode_reglement'], MODES_REGLEMENT);
    const nomC = texte(f['coiffeuse_nom']);
    const cleC = cle_nom(nomC);
    const ligneCat = obtenir(categories, cat, () => ({ libelle: cat, nombre: 0, facture: 0, encaisse: 0, encaissePrecedent: 0 }));
    const ligneMode = obtenir(modes, mode, () => ({ mode, nombre: 0, montant: 0, montantPrecedent: 0 }));
    const ligneC = obtenir(coiffeuses, cleC, nouvelleCoiffeuse(nomC === '' ? LIBELLE_AUTRE : nomC));
    if (ou === 2) {
      encaisse.precedent += verse;
      facture.precedent += facture_de(f);
      du.precedent += lire_montant(f['reste_a_payer']);
      nb.precedent++;
      ligneCat.encaissePrecedent += verse;
      ligneMode.montantPrecedent += verse;
      ligneC.encaissePrecedent += verse;
      continue;
    }
    vide = false;
    const fac = facture_de(f);
    encaisse.courant += verse;
    facture.courant += fac;
    du.courant += lire_montant(f['reste_a_payer']);
    nb.courant++;
    const t = parTranche[index_tranche(liste, n as number)];
    t.encaisse += verse;
    t.facture += fac;
    ligneCat.nombre++;
    ligneCat.facture += fac;
    ligneCat.encaisse += verse;
    ligneMode.nombre++;
    ligneMode.montant += verse;
    ligneC.prestations++;
    ligneC.facture += fac;
    ligneC.encaisse += verse;
  }

  // --- Équipe : loyers et paies datés dans la période, rapprochés par nom
  for (const f of equipe) {
    const n = jour_de_date(f['date_reglement']);
    if (position(n, periode) !== 1) continue;
    vide = false;
    const nom = texte(f['nom_complet']);
    const ligne = obtenir(coiffeuses, cle_nom(nom), nouvelleCoiffeuse(nom === '' ? LIBELLE_AUTRE : nom));
    ligne.loyerAttendu += lire_montant(f['montant_attendu']);
    ligne.loyerRegle += lire_montant(f['montant_verse']);
  }
  const lignesCoiffeuses = coiffeuses.ordre.map((k) => coiffeuses.par.get(k) as LigneCoiffeuse);
  for (const l of lignesCoiffeuses) l.panierMoyen = l.prestations > 0 ? Math.round(l.facture / l.prestations) : 0;
  // Les plus productives d'abord ; « Autre » (nom vide) en dernier.
  lignesCoiffeuses.sort((a, b) => {
    const autreA = a.nom === LIBELLE_AUTRE ? 1 : 0;
    const autreB = b.nom === LIBELLE_AUTRE ? 1 : 0;
    return autreA - autreB || b.facture - a.facture || b.loyerAttendu - a.loyerAttendu || a.nom.localeCompare(b.nom, 'fr');
  });

  // --- Caisse : mouvements « Validé »
  const listeCaisse: LigneCaisse[] = liste.map((t) => ({ libelle: t.libelleLong, entrees: 0, sorties: 0, net: 0 }));
  const entrees = cmp();
  const sorties = cmp();
  for (const f of caisse) {
    if (statut_texte(f) !== 'Validé') continue;
    const n = jour_de_date(f['date_mvt']);
    const ou = position(n, periode);
    if (ou === 0) continue;
    const m = lire_montant(f['montant_mvt']);
    const entree = est_entree(f);
    const c = entree ? entrees : sorties;
    if (ou === 2) {
      c.precedent += m;
      continue;
    }
    vide = false;
    c.courant += m;
    const t = listeCaisse[index_tranche(liste, n as number)];
    if (entree) t.entrees += m;
    else t.sorties += m;
    t.net = t.entrees - t.sorties;
  }

  return {
    periode,
    recettes: {
      encaisse,
      facture,
      du,
      prestations: nb,
      parTranche,
      parCategorie: dans_l_ordre(categories, CATEGORIES_SERVICE),
    },
    coiffeuses: lignesCoiffeuses,
    modes: dans_l_ordre(modes, MODES_REGLEMENT),
    dettes: duJour.dettes,
    totalDettes: duJour.totalDettes,
    caisse: {
      entrees,
      sorties,
      net: { courant: entrees.courant - sorties.courant, precedent: entrees.precedent - sorties.precedent },
      parTranche: listeCaisse,
    },
    stock: duJour.stock,
    vide,
  };
}

// ---------------------------------------------------------------- Textes

/** Écart affiché à côté d'un chiffre : « +12 % », « −5 % », « = », « nouveau ». */
export function texte_ecart(c: Comparaison): string {
  if (c.precedent === c.courant) return '=';
  if (c.precedent === 0) return c.courant > 0 ? 'nouveau' : '—';
  const p = Math.round(((c.courant - c.precedent) / Math.abs(c.precedent)) * 100);
  if (p === 0) return c.courant > c.precedent ? '+0 %' : '−0 %';
  return (p > 0 ? '+' : '−') + Math.abs(p) + '\u00a0%';
}

/** Message de relance WhatsApp d'une cliente : poli, le montant déjà écrit au format du salon. */
export function message_relance(client: string, montantTexte: string, salon: string): string {
  const nom = client === LIBELLE_AUTRE ? '' : ' ' + client;
  const chez = salon.trim() === '' ? 'au salon' : `au salon ${salon.trim()}`;
  return (
    `Bonjour${nom}, nous espérons que vous allez bien. ` +
    `Sauf erreur de notre part, il reste ${montantTexte} à régler ${chez}. ` +
    'Vous pouvez passer nous voir ou nous répondre ici pour convenir du règlement. ' +
    'Merci pour votre confiance et à très bientôt !'
  );
}
