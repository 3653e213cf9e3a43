// Règles de l'agenda, sans écran : lecture tolérante de l'heure saisie librement, colonnes des
// coiffeuses, créneaux d'une demi-heure, blocs d'une journée, doubles réservations, grille de la
// semaine. Les rendez-vous restent les fiches du module des clientes : rien n'est écrit ici.
import type { Fiche } from '../../donnees/types-catalogue';

// ---------- Heures ----------

/** Minutes depuis minuit lues dans une heure saisie librement, ou null quand rien n'est lisible. */
export function lire_heure(saisie: unknown): number | null {
  const t = String(saisie ?? '')
    .toLowerCase()
    .replace(/[\u00a0\u202f]/g, ' ')
    .trim();
  if (t === '') return null;
  if (/^midi\b/.test(t)) return 12 * 60;
  let h: number;
  let mn: number;
  // « 9h », « 9h30 », « 9 h 30 », « 09:00 », « 9.30 », « 14 heures », « 10h-11h » (la première heure)
  let m = /^(\d{1,2})\s*(?:h(?:eures?)?|:|\.)\s*(\d{2})?(?!\d)/.exec(t);
  if (m) {
    h = Number(m[1]);
    mn = m[2] ? Number(m[2]) : 0;
  } else if ((m = /^(\d{1,2})$/.exec(t))) {
    h = Number(m[1]);
    mn = 0;
  } else if ((m = /^(\d{1,2})(\d{2})$/.exec(t))) {
    // « 930 », « 1430 » : chiffres collés
    h = Number(m[1]);
    mn = Number(m[2]);
  } else {
    return null;
  }
  if (h > 23 || mn > 59) return null;
  return h * 60 + mn;
}

/** « 09:30 » */
export function texte_heure(minutes: number): string {
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return String(h).padStart(2, '0') + ':' + String(m).padStart(2, '0');
}

const PAS_MINUTES = 30;
/** Journée affichée par défaut : 07:00 à 21:00 ; elle s'étend aux rendez-vous plus tôt ou plus tard. */
const DEBUT_DEFAUT = 7 * 60;
const FIN_DEFAUT = 21 * 60;

/** Début du créneau d'une demi-heure qui contient l'heure. */
function creneau_de(minutes: number): number {
  return Math.floor(minutes / PAS_MINUTES) * PAS_MINUTES;
}

/** Débuts des créneaux affichés (07:00 … 20:30 par défaut), étendus aux heures données. */
export function creneaux_journee(heures: Iterable<number>): number[] {
  let debut = DEBUT_DEFAUT;
  let fin = FIN_DEFAUT;
  for (const h of heures) {
    const c = creneau_de(h);
    if (c < debut) debut = c;
    if (c + PAS_MINUTES > fin) fin = c + PAS_MINUTES;
  }
  const r: number[] = [];
  for (let c = debut; c < fin; c += PAS_MINUTES) r.push(c);
  return r;
}

// ---------- Dates ----------

const MOTIF_DATE = /^(\d{2})\/(\d{2})\/(\d{4})$/;

/** Date locale de midi (évite les sauts d'heure d'été) d'un texte « JJ/MM/AAAA », ou null. */
export function date_de_texte(texte: string): Date | null {
  const m = MOTIF_DATE.exec(String(texte ?? '').trim());
  if (!m) return null;
  const d = new Date(Number(m[3]), Number(m[2]) - 1, Number(m[1]), 12);
  if (d.getDate() !== Number(m[1]) || d.getMonth() !== Number(m[2]) - 1) return null;
  return d;
}

function texte_de_date(d: Date): string {
  return String(d.getDate()).padStart(2, '0') + '/' + String(d.getMonth() + 1).padStart(2, '0') + '/' + d.getFullYear();
}

/** Le jour `n` jours plus loin (négatif : plus tôt) ; un texte illisible est rendu tel quel. */
export function decaler_jour(texte: string, n: number): string {
  const d = date_de_texte(texte);
  if (!d) return texte;
  d.setDate(d.getDate() + n);
  return texte_de_date(d);
}

/** Les sept jours (lundi d'abord) de la semaine qui contient la date. */
export function jours_semaine(texte: string): string[] {
  const d = date_de_texte(texte);
  if (!d) return [];
  const decalage = (d.getDay() + 6) % 7; // lundi = 0
  const lundi = decaler_jour(texte, -decalage);
  return Array.from({ length: 7 }, (_, i) => decaler_jour(lundi, i));
}

const NOMS_JOURS = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];
const NOMS_JOURS_COURTS = ['Dim.', 'Lun.', 'Mar.', 'Mer.', 'Jeu.', 'Ven.', 'Sam.'];
const MOIS = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];

/** « mardi 15 décembre 2026 » ; le texte tel quel quand ce n'est pas une date. */
export function date_en_toutes_lettres(texte: string): string {
  const d = date_de_texte(texte);
  if (!d) return texte;
  return `${NOMS_JOURS[d.getDay()]} ${d.getDate()} ${MOIS[d.getMonth()]} ${d.getFullYear()}`;
}

/** « Mar. 15/12 » pour les en-têtes de la semaine. */
export function date_courte(texte: string): string {
  const d = date_de_texte(texte);
  if (!d) return texte;
  return `${NOMS_JOURS_COURTS[d.getDay()]} ${texte.slice(0, 5)}`;
}

// ---------- Statuts ----------

export const STATUT_CONFIRME = 'Confirmé';
/** Statuts qui ne tiennent pas le créneau : montrés à part, le créneau reste libre. */
const STATUTS_A_PART = new Set(['Annulée', 'Reporté']);

type CouleurAgenda = 'bleu' | 'orange' | 'vert' | 'gris' | 'rouge';

const COULEURS: Readonly<Record<string, CouleurAgenda>> = {
  Confirmé: 'bleu',
  'En cours au fauteuil': 'orange',
  Terminé: 'vert',
  Reporté: 'gris',
  Annulée: 'rouge',
};

function couleur_agenda(statut: unknown): CouleurAgenda {
  return COULEURS[String(statut ?? '')] ?? 'bleu';
}

function est_a_part(statut: unknown): boolean {
  return STATUTS_A_PART.has(String(statut ?? ''));
}

// ---------- Coiffeuses ----------

/** Clé de rapprochement d'un nom : casse, espaces multiples et espaces de bord ignorés. */
export function cle_coiffeuse(nom: unknown): string {
  return String(nom ?? '')
    .replace(/\s+/g, ' ')
    .trim()
    .toLocaleLowerCase('fr');
}

/** Colonne des rendez-vous sans coiffeuse (champ vide). */
export const COLONNE_SANS_COIFFEUSE = '';
const LIBELLE_SANS_COIFFEUSE = 'Sans coiffeuse';

export interface Colonne {
  cle: string;
  nom: string;
}

/**
 * Colonnes d'une période : les coiffeuses de l'équipe (`nom_complet`, fiches archivées exceptées,
 * pour qu'une coiffeuse libre ait sa colonne) et toute autre coiffeuse nommée dans les rendez-vous ;
 * noms rapprochés sans tenir compte de la casse ni des espaces, triés ; « Sans coiffeuse » en dernier,
 * seulement quand un rendez-vous n'en nomme aucune.
 */
export function colonnes(rendezVous: readonly Fiche[], equipe: readonly Fiche[]): Colonne[] {
  const par = new Map<string, string>();
  for (const f of equipe) {
    if (String(f.statut ?? '') === 'Archivé') continue;
    const nom = String(f.nom_complet ?? '').replace(/\s+/g, ' ').trim();
    const cle = cle_coiffeuse(nom);
    if (cle && !par.has(cle)) par.set(cle, nom);
  }
  let sans = false;
  for (const f of rendezVous) {
    const nom = String(f.coiffeuse_assignee ?? '').replace(/\s+/g, ' ').trim();
    const cle = cle_coiffeuse(nom);
    if (!cle) sans = true;
    else if (!par.has(cle)) par.set(cle, nom);
  }
  const r = Array.from(par, ([cle, nom]) => ({ cle, nom })).sort((a, b) => a.nom.localeCompare(b.nom, 'fr', { sensitivity: 'base' }));
  if (sans) r.push({ cle: COLONNE_SANS_COIFFEUSE, nom: LIBELLE_SANS_COIFFEUSE });
  return r;
}

// ---------- Index des rendez-vous par jour ----------

export type IndexJours = ReadonlyMap<string, readonly Fiche[]>;

const index = new WeakMap<readonly Fiche[], Map<string, Fiche[]>>();

/**
 * Rendez-vous groupés par `date_rdv` (texte nettoyé). Un passage sur la table, gardé tant que le
 * tableau est le même (le noyau rend le même tableau gelé tant que la table ne change pas) : changer
 * de jour ou de semaine n'est plus qu'une lecture.
 */
export function index_par_jour(fiches: readonly Fiche[]): IndexJours {
  let r = index.get(fiches);
  if (r) return r;
  r = new Map();
  for (const f of fiches) {
    const d = String(f.date_rdv ?? '').trim();
    const l = r.get(d);
    if (l) l.push(f);
    else r.set(d, [f]);
  }
  index.set(fiches, r);
  return r;
}

// ---------- Blocs d'une journée ----------

export interface Bloc {
  fiche: Fiche;
  id: string;
  colonne: string;
  /** Minutes depuis minuit, null : « Sans heure ». */
  minutes: number | null;
  /** Début du créneau d'une demi-heure, null : « Sans heure ». */
  creneau: number | null;
  couleur: CouleurAgenda;
  /** Annulée ou reportée : montrée à part, ne tient pas le créneau. */
  aPart: boolean;
  /** Une autre réservation active de la même coiffeuse dans le même créneau. */
  double: boolean;
  reste: number;
}

function nombre(v: unknown): number {
  const n = typeof v === 'number' ? v : Number(String(v ?? '').replace(/[\s\u00a0\u202f]/g, '').replace(',', '.'));
  return Number.isFinite(n) ? n : 0;
}

/** Reste à payer, recalculé des deux montants (la valeur rangée peut dater d'un autre calcul). */
export function reste_du(f: Fiche): number {
  return Math.max(0, Math.round(nombre(f.montant_attendu) - nombre(f.montant_verse)));
}

/** Par créneau (« Sans heure » en dernier), les réservations actives avant les annulées, puis par heure. */
function ordre_blocs(a: Bloc, b: Bloc): number {
  if (a.creneau !== b.creneau) {
    if (a.creneau === null) return 1;
    if (b.creneau === null) return -1;
    return a.creneau - b.creneau;
  }
  if (a.aPart !== b.aPart) return a.aPart ? 1 : -1;
  if (a.minutes !== b.minutes) return (a.minutes ?? 0) - (b.minutes ?? 0);
  return String(a.fiche.client_nom ?? '').localeCompare(String(b.fiche.client_nom ?? ''), 'fr');
}

/** Blocs d'un ensemble de rendez-vous (d'un même jour), doubles réservations marquées, triés par heure. */
function blocs(rendezVous: readonly Fiche[]): Bloc[] {
  const r: Bloc[] = rendezVous.map((f) => {
    const minutes = lire_heure(f.heure_rdv);
    return {
      fiche: f,
      id: String(f.id ?? ''),
      colonne: cle_coiffeuse(f.coiffeuse_assignee),
      minutes,
      creneau: minutes === null ? null : creneau_de(minutes),
      couleur: couleur_agenda(f.statut),
      aPart: est_a_part(f.statut),
      double: false,
      reste: reste_du(f),
    };
  });
  const occupes = new Map<string, Bloc[]>();
  for (const b of r) {
    if (b.aPart || b.creneau === null || b.colonne === COLONNE_SANS_COIFFEUSE) continue;
    const k = b.colonne + '|' + b.creneau;
    const l = occupes.get(k);
    if (l) l.push(b);
    else occupes.set(k, [b]);
  }
  for (const l of occupes.values()) if (l.length > 1) for (const b of l) b.double = true;
  return r.sort(ordre_blocs);
}

interface Journee {
  colonnes: Colonne[];
  creneaux: number[];
  /** Colonne → créneau → blocs. */
  grille: Map<string, Map<number, Bloc[]>>;
  /** Colonne → blocs dont l'heure ne se lit pas. */
  sansHeure: Map<string, Bloc[]>;
  nombreDoubles: number;
  total: number;
}

/** Tout ce que la vue du jour affiche, des rendez-vous du jour et de l'équipe. */
export function journee(rendezVous: readonly Fiche[], equipe: readonly Fiche[]): Journee {
  const bs = blocs(rendezVous);
  const cols = colonnes(rendezVous, equipe);
  const grille = new Map<string, Map<number, Bloc[]>>();
  const sansHeure = new Map<string, Bloc[]>();
  for (const c of cols) {
    grille.set(c.cle, new Map());
    sansHeure.set(c.cle, []);
  }
  const heures: number[] = [];
  let nombreDoubles = 0;
  for (const b of bs) {
    if (b.double) nombreDoubles++;
    if (b.creneau === null) {
      sansHeure.get(b.colonne)?.push(b);
      continue;
    }
    heures.push(b.creneau);
    const g = grille.get(b.colonne) as Map<number, Bloc[]>;
    const l = g.get(b.creneau);
    if (l) l.push(b);
    else g.set(b.creneau, [b]);
  }
  return { colonnes: cols, creneaux: creneaux_journee(heures), grille, sansHeure, nombreDoubles, total: bs.length };
}

// ---------- Semaine ----------

interface CaseSemaine {
  /** Rendez-vous qui tiennent un créneau (ni annulés ni reportés). */
  actifs: number;
  blocs: Bloc[];
  doubles: number;
}

interface Semaine {
  jours: string[];
  colonnes: Colonne[];
  /** Colonne → une case par jour. */
  cases: Map<string, CaseSemaine[]>;
  /** Rendez-vous actifs par jour, toutes coiffeuses. */
  totaux: number[];
}

export function semaine(index: IndexJours, date: string, equipe: readonly Fiche[]): Semaine {
  const jours = jours_semaine(date);
  const parJour = jours.map((j) => index.get(j) ?? []);
  const cols = colonnes(parJour.flat(), equipe);
  const cases = new Map<string, CaseSemaine[]>();
  for (const c of cols) cases.set(c.cle, jours.map(() => ({ actifs: 0, blocs: [], doubles: 0 })));
  const totaux = jours.map(() => 0);
  parJour.forEach((rdv, i) => {
    for (const b of blocs(rdv)) {
      const k = (cases.get(b.colonne) as CaseSemaine[])[i];
      k.blocs.push(b);
      if (!b.aPart) {
        k.actifs++;
        totaux[i]++;
      }
      if (b.double) k.doubles++;
    }
  });
  return { jours, colonnes: cols, cases, totaux };
}

// ---------- Avertissement du formulaire ----------

/**
 * Autres réservations actives de la même coiffeuse, le même jour, dans le même créneau d'une
 * demi-heure que les valeurs saisies (la fiche elle-même exclue) ; vide quand la saisie elle-même
 * ne tient pas de créneau.
 */
function reservations_en_conflit(valeurs: Fiche, rendezVous: readonly Fiche[]): Fiche[] {
  if (est_a_part(valeurs.statut)) return [];
  const colonne = cle_coiffeuse(valeurs.coiffeuse_assignee);
  const minutes = lire_heure(valeurs.heure_rdv);
  const date = String(valeurs.date_rdv ?? '').trim();
  if (!colonne || minutes === null || !date) return [];
  const creneau = creneau_de(minutes);
  const id = String(valeurs.id ?? '');
  const jour = index_par_jour(rendezVous).get(date) ?? [];
  return jour.filter((f) => {
    if (id && String(f.id ?? '') === id) return false;
    if (est_a_part(f.statut) || cle_coiffeuse(f.coiffeuse_assignee) !== colonne) return false;
    const m = lire_heure(f.heure_rdv);
    return m !== null && creneau_de(m) === creneau;
  });
}

/** Texte de l'avertissement (« » quand il n'y a pas de conflit). L'enregistrement n'est pas refusé. */
export function avertissement_double_reservation(valeurs: Fiche, rendezVous: readonly Fiche[]): string {
  const autres = reservations_en_conflit(valeurs, rendezVous);
  if (autres.length === 0) return '';
  const nom = String(valeurs.coiffeuse_assignee ?? '').replace(/\s+/g, ' ').trim();
  const qui = autres
    .slice(0, 3)
    .map((f) => `${String(f.client_nom ?? '').trim() || 'sans nom'} (${String(f.heure_rdv ?? '').trim()})`)
    .join(', ');
  const plus = autres.length > 3 ? ` et ${autres.length - 3} autre(s)` : '';
  return `Attention : ${nom} a déjà un rendez-vous dans ce créneau le ${String(valeurs.date_rdv ?? '').trim()} : ${qui}${plus}. Double réservation.`;
}
