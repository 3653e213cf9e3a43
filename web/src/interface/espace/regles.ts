// Règles pures de l'espace de travail d'un module : recherche, filtre, tri, indicateurs,
// colonnes du tableau téléphone, libellés courts, couleurs de statut, libellé d'une fiche.
// Tout est recalculé en mémoire à partir de la liste chargée : ces fonctions doivent tenir
// 20 000 fiches par frappe, d'où les caches par fiche (l'objet fiche n'est jamais modifié).
import type { DefinitionChamp, DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import { est_montant, evaluer_indicateurs, fiches_pour_indicateurs, libelle_ligne_totaux, lignes_totaux, nombre_formule } from '../../donnees/catalogue-regles';
import { texte_valeur } from '../../donnees/fiches';

export const FILTRE_TOUS = 'TOUS';

export type SensTri = 'asc' | 'desc';

/** Ce que reçoivent les deux tableaux de la liste (complet et téléphone) : fiches, sélection, tri. */
export interface ProprietesListeFiches {
  module: DefinitionModule;
  fiches: readonly Fiche[];
  devise: string;
  selection: ReadonlySet<string>;
  basculerSelection(id: string): void;
  basculerTout(): void;
  triCle: string;
  triSens: SensTri;
  trier(cle: string): void;
}

/** Valeur numérique d'une cellule : absente, vide ou illisible compte pour 0. */
function nombre_cellule(v: unknown): number {
  return nombre_formule(v);
}

// ---------- Recherche ----------

/** Décomposée, sans accents combinants, en minuscules, sans blancs autour. */
export function normaliser_recherche(texte: string): string {
  return texte.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().trim();
}

const CACHE_TEXTE = new WeakMap<Fiche, string>();
const NON_ASCII = /[^\x00-\x7f]/;

/** Texte cherché d'une fiche : toutes ses valeurs (métadonnées comprises) jointes par des espaces, normalisé. */
export function texte_recherche(fiche: Fiche): string {
  let t = CACHE_TEXTE.get(fiche);
  if (t === undefined) {
    const morceaux: string[] = [];
    for (const cle in fiche) {
      const v = fiche[cle];
      morceaux.push(v !== null && typeof v === 'object' ? JSON.stringify(v) : texte_valeur(v));
    }
    const brut = morceaux.join(' ');
    // Texte ASCII : la décomposition ne change rien, la mise en minuscules suffit (2 fois plus rapide).
    t = NON_ASCII.test(brut) ? normaliser_recherche(brut) : brut.toLowerCase().trim();
    CACHE_TEXTE.set(fiche, t);
  }
  return t;
}

/** Champ de statut du module : le premier de type « statut » qui a des options. */
export function champ_statut(module: DefinitionModule): DefinitionChamp | undefined {
  return module.champs.find((c) => c.type === 'statut' && (c.options?.length ?? 0) > 0);
}

/**
 * Fiches gardées par la recherche et le filtre de statut ; l'ordre d'entrée est conservé.
 * Sans recherche ni filtre, la liste donnée elle-même (ses mémos restent valables).
 */
export function filtrer_fiches(
  fiches: readonly Fiche[],
  module: DefinitionModule,
  recherche: string,
  filtre: string,
): readonly Fiche[] {
  const statut = champ_statut(module);
  const parStatut = statut !== undefined && filtre !== FILTRE_TOUS;
  const cherche = normaliser_recherche(recherche);
  if (!parStatut && cherche === '') return fiches;
  const resultat: Fiche[] = [];
  for (const f of fiches) {
    if (parStatut && texte_valeur(f[statut.cle]) !== filtre) continue;
    if (cherche !== '' && !texte_recherche(f).includes(cherche)) continue;
    resultat.push(f);
  }
  return resultat;
}

// ---------- Tri ----------

/** "JJ/MM/AAAA" → "AAAA-MM-JJ" ; tout autre texte reste tel quel. */
function cle_tri_date(v: unknown): string {
  const t = texte_valeur(v).trim();
  const m = /^(\d{2})\/(\d{2})\/(\d{4})$/.exec(t);
  return m ? `${m[3]}-${m[2]}-${m[1]}` : t;
}

const COLLATEUR = new Intl.Collator('fr');

type GenreTri = 'nombre' | 'date' | 'texte';

function genre_tri(champ: DefinitionChamp | undefined): GenreTri {
  if (!champ) return 'texte';
  if (est_montant(champ) || champ.type === 'entier' || champ.type === 'decimal') return 'nombre';
  if (champ.type === 'date') return 'date';
  return 'texte';
}


function comparer_textes_bruts(a: string, b: string): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

// Tris mémorisés par liste : les vues du noyau sont des tableaux gelés, identiques tant que la
// table ne change pas ; rouvrir un module déjà trié ne retrie donc pas 20 000 fiches.
const TRIS = new WeakMap<readonly Fiche[], Map<string, readonly Fiche[]>>();

/** Comme `trier_fiches`, mémorisé pour une liste gelée (même module, clé et sens). Ne pas modifier le résultat. */
export function trier_fiches_memo(fiches: readonly Fiche[], module: DefinitionModule, cle: string, sens: SensTri): readonly Fiche[] {
  if (!Object.isFrozen(fiches)) return trier_fiches(fiches, module, cle, sens);
  let parCle = TRIS.get(fiches);
  if (!parCle) TRIS.set(fiches, (parCle = new Map()));
  const cleMemo = `${module.id}|${cle}|${sens}`;
  let r = parCle.get(cleMemo);
  if (!r) parCle.set(cleMemo, (r = Object.freeze(trier_fiches(fiches, module, cle, sens))));
  return r;
}

const INDICATEURS = new WeakMap<readonly Fiche[], Map<string, number[]>>();

/** Indicateurs d'une liste affichée (base sans exemples, sauf s'il n'y a que des exemples), mémorisés par liste. */
export function indicateurs_affiches(module: DefinitionModule, affichees: readonly Fiche[]): number[] {
  let parModule = INDICATEURS.get(affichees);
  if (!parModule) INDICATEURS.set(affichees, (parModule = new Map()));
  let r = parModule.get(module.id);
  if (!r) parModule.set(module.id, (r = evaluer_indicateurs(module, base_indicateurs(affichees))));
  return r;
}

/**
 * Fiches triées (copie, tri stable). Les clés de tri sont calculées une fois par fiche :
 * avec 20 000 fiches, la comparaison française n'est ainsi pas refaite à chaque comparaison.
 */
export function trier_fiches(fiches: readonly Fiche[], module: DefinitionModule, cle: string, sens: SensTri): Fiche[] {
  if (!cle) return fiches.slice();
  const s = sens === 'asc' ? 1 : -1;
  const genre = genre_tri(module.champs.find((c) => c.cle === cle));
  const indices = fiches.map((_, i) => i);
  if (genre === 'nombre') {
    const cles = fiches.map((f) => nombre_cellule(f[cle]));
    indices.sort((i, j) => s * (cles[i] - cles[j]) || i - j);
  } else if (genre === 'date') {
    const cles = fiches.map((f) => cle_tri_date(f[cle]));
    indices.sort((i, j) => s * comparer_textes_bruts(cles[i], cles[j]) || i - j);
  } else {
    // Rang de chaque texte distinct dans l'ordre français, puis tri sur les rangs.
    const textes = fiches.map((f) => texte_valeur(f[cle]));
    const distincts = Array.from(new Set(textes)).sort(COLLATEUR.compare);
    const rang = new Map<string, number>();
    for (let i = 0, r = 0; i < distincts.length; i++) {
      if (i > 0 && COLLATEUR.compare(distincts[i - 1], distincts[i]) !== 0) r = i;
      rang.set(distincts[i], r);
    }
    const cles = textes.map((t) => rang.get(t) ?? 0);
    indices.sort((i, j) => s * (cles[i] - cles[j]) || i - j);
  }
  return indices.map((i) => fiches[i]);
}

/** Clic sur un en-tête : la colonne courante inverse le sens, une autre colonne trie en ascendant. */
export function tri_apres_clic(cleCourante: string, sensCourant: SensTri, cleCliquee: string): { cle: string; sens: SensTri } {
  if (cleCliquee === cleCourante) return { cle: cleCourante, sens: sensCourant === 'asc' ? 'desc' : 'asc' };
  return { cle: cleCliquee, sens: 'asc' };
}

// ---------- Indicateurs et en-tête ----------

/** Base des indicateurs : la liste affichée sans les exemples, sauf s'il ne reste que des exemples. */
export function base_indicateurs(affichees: readonly Fiche[]): readonly Fiche[] {
  return fiches_pour_indicateurs(affichees);
}

function tous_exemples(fiches: readonly Fiche[]): boolean {
  return fiches.length > 0 && fiches.every((f) => f.est_exemple === true);
}

/** Ligne de compte sous le titre du module. */
export function ligne_compte(affichees: readonly Fiche[], peutEcrire: boolean): string {
  const n = affichees.length;
  let t = `${n} ${n > 1 ? 'éléments' : 'élément'}`;
  if (tous_exemples(affichees)) t += ' (exemples)';
  if (!peutEcrire) t += ' · Lecture seule';
  return t;
}

// ---------- Tableau téléphone ----------

function sans_accents_minuscules(t: string): string {
  return t.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
}

/** Libellé court d'une colonne du tableau téléphone. */
export function libelle_colonne_court(libelle: string): string {
  const net = libelle.replace(/\([^)]*\)/g, ' ').replace(/\s+/g, ' ').trim();
  const l = sans_accents_minuscules(net);
  const commence = (m: string) => l.startsWith(m);
  if (commence('immatriculation')) return 'Véhicule';
  if (commence('numero') || l.includes('n°')) return 'Réf.';
  if (commence('categorie')) return 'Cat.';
  if (commence('conducteur')) return 'Conducteur';
  if (commence('statut')) return 'Statut';
  if (commence('date')) return 'Date';
  if (commence('montant reellement verse')) return 'Versé';
  if (commence('montant attendu')) return 'Attendu';
  if (commence('reste a verser') || l.includes('arrier')) return 'Arriéré';
  if (commence('solde')) return 'Solde';
  if (commence('cout total')) return 'Coût';
  if (commence('montant')) return 'Montant';
  if (commence('prix')) return 'Prix';
  if (Array.from(net).length <= 13) return net;
  const mot = net.split(' ')[0];
  const n = Array.from(mot).length;
  return n >= 4 && n <= 13 ? mot : Array.from(net).slice(0, 12).join('').trimEnd();
}

type AlignementColonne = 'left' | 'center' | 'right';

interface ColonneTelephone {
  cle: string;
  libelle: string;
  type: string;
  alignement: AlignementColonne;
  montant: boolean;
}

/** Au plus trois colonnes : la première, jusqu'à un montant, puis le statut. */
export function colonnes_tableau_telephone(module: DefinitionModule): ColonneTelephone[] {
  const cles = module.colonnes.length > 0 ? [...module.colonnes] : module.champs.slice(0, 3).map((c) => c.cle);
  if (cles.length === 0) return [];
  const champ = (cle: string) => module.champs.find((c) => c.cle === cle);
  const premiere = cles[0];
  const cleStatut = cles.find((k) => champ(k)?.type === 'statut');
  // Un module peut n'y montrer aucun montant (le stock) : la règle des montants reste la même.
  const montant_affiche = (c: DefinitionChamp | undefined) => !module.telephoneSansMontant && est_montant(c);
  const cleMontant = cles.find((k) => k !== premiere && montant_affiche(champ(k)));
  const places = cleStatut !== undefined ? 2 : 3;
  const prises = [premiere];
  for (const k of cles.slice(1)) {
    if (prises.length >= places) break;
    if (k === cleStatut || k === cleMontant) continue;
    prises.push(k);
  }
  if (cleMontant !== undefined) {
    if (prises.length < places) prises.push(cleMontant);
    else if (!prises.includes(cleMontant)) {
      if (prises.length < 2) prises.push(cleMontant);
      else prises[prises.length - 1] = cleMontant;
    }
  }
  // Le premier champ peut lui-même être le statut : il n'est pas répété.
  if (cleStatut !== undefined && !prises.includes(cleStatut)) prises.push(cleStatut);
  return prises.map((cle) => {
    const c = champ(cle);
    const type = c?.type ?? 'texte';
    const montant = montant_affiche(c);
    const alignement: AlignementColonne =
      montant || type === 'entier' || type === 'decimal' ? 'right' : type === 'statut' || type === 'date' ? 'center' : 'left';
    return { cle, libelle: libelle_colonne_court(c?.libelle ?? cle), type, alignement, montant };
  });
}

/** Une ligne de totaux du tableau téléphone : libellé de la première cellule, somme par colonne (null hors montants). */
interface LigneTotauxTelephone {
  libelle: string;
  sommes: (number | null)[];
}

/** Lignes de totaux du tableau téléphone (règles des indicateurs) ; aucune sans colonne monétaire. */
export function totaux_telephone(module: DefinitionModule, colonnes: readonly ColonneTelephone[], fiches: readonly Fiche[]): LigneTotauxTelephone[] {
  const cles = colonnes.filter((c) => c.montant).map((c) => c.cle);
  return lignes_totaux(module, fiches, cles).map((t) => ({
    libelle: libelle_ligne_totaux(t),
    sommes: colonnes.map((c) => (c.montant ? t.sommes[c.cle] : null)),
  }));
}

/** Les 6 premières colonnes de la liste (tableau complet). */
export function colonnes_tableau_complet(module: DefinitionModule): string[] {
  return module.colonnes.slice(0, 6);
}

// ---------- Sélection ----------

/** « Tout sélectionner » : tout l'affiché, ou rien quand tout l'affiché est déjà sélectionné. */
export function basculer_tout(selection: ReadonlySet<string>, affichees: readonly Fiche[]): Set<string> {
  const ids = affichees.map((f) => texte_valeur(f.id));
  const tout = ids.length > 0 && ids.every((id) => selection.has(id));
  if (tout) return new Set();
  // Les fiches sélectionnées puis masquées par un filtre restent sélectionnées.
  const resultat = new Set(selection);
  for (const id of ids) resultat.add(id);
  return resultat;
}

export function tout_selectionne(selection: ReadonlySet<string>, affichees: readonly Fiche[]): boolean {
  return affichees.length > 0 && affichees.every((f) => selection.has(texte_valeur(f.id)));
}
