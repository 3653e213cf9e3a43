// Noyau des fiches : la seule porte par laquelle écrans et règles lisent et écrivent les fiches
// des modules.
//
// - Lecture : les tables de modules sont gardées en mémoire (memoire.ts), chargées une fois par
//   session, en arrière-plan et par lots lus dans un travailleur (aucune longue tâche), puis
//   tenues à jour par chaque écriture, suppression, import ou tirage qui passe ici. Les abonnés
//   sont prévenus à chaque changement d'une table.
// - Écriture d'une fiche : recalcul, validation, puis `ecrire_fiche`/`supprimer_fiches` dans la base
//   locale (appareil maître, et toute session en formation), ou mutation envoyée à l'appareil maître
//   par le client collaborateur branché (deuxième source : ses tables viennent de l'instantané).
// - Chemins en bloc (exemples, paquets, conflits, restauration) : mêmes signatures que base.ts,
//   la mémoire suit.
import * as base from './base';
import { CATALOGUE } from './catalogue';
import { ouvrir_base } from './connexion';
import { apres_reprise_base } from './copie-lot';
import {
  MESSAGES,
  MESSAGE_FICHE_SUPPRIMEE,
  champs_affiches,
  completer_fiche,
  fusionner_champs,
  METADONNEES_FICHE,
  message_supprimes,
  message_version_perimee,
  recalculer,
  valider_creation_rapide,
  valider_formulaire,
  type Erreurs,
} from './fiches';
import { creer_fiches } from './creation-groupee';
import { journaliser_dans, lire_journal_recent, verifier_journal, type EntreeJournal, type ResultatVerification } from './journal';
import { lire_par_travailleur } from './lecture-arriere-plan';
import { TableEnMemoire, type GenreVue } from './memoire';
import { mutation_delete, mutation_upsert, type Mutation, type ReponseMutation } from './mutations';
import { avec_numeros_suivis } from './numerotation';
import { MESSAGES_REFUS, peut, type ActionNoyau } from './roles';
import type { Compte } from './comptes';
import { CLE_STRUCTURE, type Structure } from './identite';
import type { DefinitionModule, Fiche } from './types-catalogue';

export type { Tombstone, EntreeCleValeur } from './base';
export {
  TABLES_MODULES,
  est_table_module,
  est_table_base,
  lire_tombstones,
  fusionner_tombstones,
  compter_table,
  compteur_ecritures,
  ErreurBase,
} from './base';
export type { Mutation, ReponseMutation } from './mutations';

/** Qui agit : l'identifiant signe le journal, le rôle décide de ce qui est permis. */
export interface Acteur {
  /** Identifiant du compte (journal, pierres tombales). */
  identifiant: string;
  /** Mot de rôle du compte ; un mot inconnu ou absent vaut « lecteur ». */
  role: string;
}

/** Qui écrit, et dans quel mode. */
export interface ContexteFiches extends Acteur {
  /** Mode formation : écrit `est_formation` vrai, lit seulement les fiches de formation. */
  formation: boolean;
}

/** Action refusée au rôle de l'acteur : rien n'a été écrit ni journalisé. */
export class RefusDroit extends Error {
  constructor(public readonly action: ActionNoyau) {
    super(MESSAGES_REFUS[action]);
    this.name = 'RefusDroit';
  }
}

/** Le noyau revérifie chaque écriture : une action que le rôle ne permet pas lève `RefusDroit`. */
export function exiger(acteur: Acteur, action: ActionNoyau): void {
  if (!peut(acteur.role, action)) throw new RefusDroit(action);
}

export interface ResultatEcriture {
  succes: boolean;
  message?: string;
  fiche?: Fiche;
  /** Conflit de version : le formulaire se ferme, la résolution prend la main. */
  conflit?: boolean;
  /**
   * Enregistrement parti d'une version dépassée, avec des champs changés des deux côtés : ce qu'il
   * faut au dialogue des conflits (ma saisie, la fiche stockée, la version d'où je suis partie).
   */
  conflitSaisie?: { table: string; id: string; local: Fiche; distant: Fiche; base: Fiche };
  /** Erreurs de validation par clé de champ (rien n'a été écrit). */
  erreurs?: Erreurs;
}

export interface ResultatSuppression {
  succes: boolean;
  message: string;
}

/**
 * Ce qui a changé dans une table, quand on le sait : ids posés (ajoutés ou remplacés) et ids retirés.
 * Sans précision (chargement, import en bloc, table vidée ou remplacée), toute la table a pu changer.
 */
export interface ChangementTable {
  posees?: readonly string[];
  retirees?: readonly string[];
}

/** Ce que le client collaborateur branche : l'envoi des mutations à l'appareil maître. */
export interface SourceCollaborateur {
  /** `origine` : la fiche telle qu'à l'ouverture du formulaire (fusion champ par champ d'un conflit). */
  envoyer(m: Mutation, origine?: Fiche): Promise<ReponseMutation>;
}

// ---------- État ----------

/** Tables de la base locale prêtes en mémoire. */
const locales = new Map<string, TableEnMemoire>();
/** Chargements en cours : la table en construction et la promesse de sa fin. */
const chargements = new Map<string, { table: TableEnMemoire; fin: Promise<TableEnMemoire> }>();
/** Mode collaborateur : tables de l'instantané (hors formation), null tant qu'aucun n'est arrivé. */
let collaborateur: { source: SourceCollaborateur; tables: Map<string, TableEnMemoire> | null } | null = null;
const abonnes = new Set<(table: string, changement?: ChangementTable) => void>();
let chargementGeneral: Promise<void> | null = null;
/** Change quand la mémoire est oubliée : un chargement d'avant ne s'installe plus. */
let epoque = 0;

/**
 * Fiches lues par lot : la désérialisation d'un lot se fait sur le fil principal ; 250 fiches
 * restent bien sous 50 ms même sur une machine chargée.
 */
const TAILLE_LOT = 250;

function prevenir(table: string, changement?: ChangementTable): void {
  for (const rappel of [...abonnes]) {
    try {
      rappel(table, changement);
    } catch {
      /* un abonné défaillant ne prive pas les autres */
    }
  }
}

/**
 * Appelé après tout changement d'une table en mémoire, avec les ids changés quand ils sont connus ;
 * rend la fonction de désabonnement.
 */
export function abonner(rappel: (table: string, changement?: ChangementTable) => void): () => void {
  abonnes.add(rappel);
  return () => abonnes.delete(rappel);
}

function ceder(): Promise<void> {
  return new Promise((ok) => setTimeout(ok, 0));
}

function tables_module(): string[] {
  return CATALOGUE.map((m) => m.table);
}

function verifier_table_module(table: string): void {
  if (!base.est_table_module(table)) throw new base.ErreurBase('table_inconnue', `Table inconnue : « ${String(table)} ».`);
}

// ---------- Chargement ----------

async function charger_par_lots(nom: string, table: TableEnMemoire, cede: boolean): Promise<void> {
  const db = await ouvrir_base();
  let apres: IDBValidKey | undefined;
  const recevoir = (lot: readonly Fiche[]) => {
    table.ajouter_lot(lot);
    if (lot.length > 0) apres = lot[lot.length - 1].id as IDBValidKey;
  };
  // En arrière-plan, la lecture se fait dans un travailleur ; s'il échoue, la suite se lit ici.
  if (cede && (await lire_par_travailleur(db.name, db.version, nom, (lot) => recevoir(lot as Fiche[]))) === 'fini') return;
  for (;;) {
    const portee = apres === undefined ? undefined : IDBKeyRange.lowerBound(apres, true);
    const lot = (await db.getAll(nom, portee, TAILLE_LOT)) as Fiche[];
    recevoir(lot);
    if (lot.length < TAILLE_LOT) return;
    if (cede) await ceder();
  }
}

/**
 * Charge (ou recharge) une table de module. Une table déjà prête reste lisible pendant un
 * rechargement ; la nouvelle prend sa place à la fin. `cede` laisse la main entre les lots.
 */
function charger(nom: string, cede = true): Promise<TableEnMemoire> {
  const enCours = chargements.get(nom);
  if (enCours) return enCours.fin;
  const table = new TableEnMemoire();
  table.commencer_chargement();
  const monEpoque = epoque;
  const fin = charger_par_lots(nom, table, cede).then(
    () => {
      table.finir_chargement();
      if (monEpoque === epoque && chargements.get(nom)?.table === table) {
        chargements.delete(nom);
        locales.set(nom, table);
        prevenir(nom);
      }
      return table;
    },
    (e: unknown) => {
      if (chargements.get(nom)?.table === table) chargements.delete(nom);
      throw e;
    },
  );
  chargements.set(nom, { table, fin });
  return fin;
}

/** Table locale prête (chargée au besoin, devant le chargement d'arrière-plan). */
async function table_locale(nom: string): Promise<TableEnMemoire> {
  verifier_table_module(nom);
  return locales.get(nom) ?? (await charger(nom, false));
}

/**
 * Lance une fois par session le chargement en arrière-plan des tables de modules, l'une après
 * l'autre, par lots ; rend la promesse de sa fin. Une table demandée entre-temps passe devant.
 */
export function charger_tables_en_arriere_plan(): Promise<void> {
  if (!chargementGeneral) {
    const tout = (async () => {
      for (const nom of tables_module()) {
        if (!locales.has(nom)) await charger(nom, true);
      }
    })();
    chargementGeneral = tout;
    tout.catch(() => {
      // Base illisible : on réessaiera au prochain appel ; les lectures rapportent leur erreur.
      if (chargementGeneral === tout) chargementGeneral = null;
    });
  }
  return chargementGeneral;
}

/**
 * La base vient d'être reprise de la copie de l'hôte (en cours de session : un lot a trouvé la base
 * en retard) : chaque table tenue en mémoire est relue ; la précédente reste lisible pendant la
 * relecture, et les abonnés sont prévenus à la fin, comme après un chargement.
 */
function relire_tables_en_memoire(): void {
  for (const t of tables_module()) {
    if (!locales.has(t) && !chargements.has(t)) continue;
    chargements.delete(t);
    void charger(t, true).catch(() => undefined);
  }
}
apres_reprise_base(relire_tables_en_memoire);

/** Toutes les tables de modules sont en mémoire. */
export function tables_pretes(): boolean {
  return tables_module().every((t) => locales.has(t));
}

/**
 * Oublie tout ce qui est en mémoire (fin d'une session collaborateur, base remplacée) : la prochaine
 * lecture recharge depuis la base.
 */
export function oublier_tables(): void {
  epoque++;
  locales.clear();
  chargements.clear();
  chargementGeneral = null;
  if (collaborateur) collaborateur.tables = null;
}

// ---------- Deuxième source : le collaborateur ----------

/**
 * Branché dès la détection du mode collaborateur (null à la sortie). Hors formation, les lectures
 * viennent alors des tables posées par `poser_tables_collaborateur` (vides tant qu'aucun instantané
 * n'est arrivé : jamais la base locale) et les écritures partent en mutations.
 */
export function brancher_collaborateur(source: SourceCollaborateur | null): void {
  collaborateur = source ? { source, tables: collaborateur?.tables ?? null } : null;
  for (const t of tables_module()) prevenir(t);
}

export function mode_collaborateur(): boolean {
  return collaborateur !== null;
}

/** Nouvel instantané (file hors ligne déjà superposée) : remplace les tables du collaborateur. */
export function poser_tables_collaborateur(tables: Record<string, readonly Fiche[]>): void {
  if (!collaborateur) return;
  const nouvelles = new Map<string, TableEnMemoire>();
  for (const nom of tables_module()) {
    const liste = Array.isArray(tables[nom]) ? tables[nom] : [];
    nouvelles.set(nom, new TableEnMemoire(liste.filter((f) => f && typeof f === 'object' && f.id !== undefined)));
  }
  collaborateur.tables = nouvelles;
  for (const nom of tables_module()) prevenir(nom);
}

/** Source des lectures pour un mode : null = collaborateur sans instantané (rien à montrer). */
function via_collaborateur(formation: boolean): boolean {
  return collaborateur !== null && !formation;
}

// ---------- Lecture ----------

function vue_de(table: TableEnMemoire, formation: boolean, collab: boolean): readonly Fiche[] {
  const genre: GenreVue = collab ? 'hors_formation' : formation ? 'formation' : 'reelles';
  return table.vue(genre);
}

const VIDE: readonly Fiche[] = Object.freeze([]);

/**
 * Fiches d'une table pour un mode, la dernière modifiée d'abord. Tableau gelé et partagé (ne pas
 * le modifier), le même tant que la table ne change pas. Attend la table si elle n'est pas prête.
 */
export async function lire_fiches(table: string, formation: boolean): Promise<readonly Fiche[]> {
  verifier_table_module(table);
  if (via_collaborateur(formation)) {
    const t = collaborateur?.tables?.get(table);
    return t ? vue_de(t, formation, true) : VIDE;
  }
  return vue_de(await table_locale(table), formation, false);
}

/** Même chose sans attendre : null tant que la table n'est pas en mémoire. */
export function fiches_en_memoire(table: string, formation: boolean): readonly Fiche[] | null {
  if (via_collaborateur(formation)) {
    const t = collaborateur?.tables?.get(table);
    return t ? vue_de(t, formation, true) : VIDE;
  }
  const t = locales.get(table);
  return t ? vue_de(t, formation, false) : null;
}

/** Une fiche par id, depuis la mémoire (undefined si absente ou table pas encore chargée). */
export function fiche_en_memoire(table: string, id: string, formation = false): Fiche | undefined {
  const t = via_collaborateur(formation) ? collaborateur?.tables?.get(table) : locales.get(table);
  return t?.fiche(id);
}

/** Tables désignées par des champs « reference » : fiches du mode ; une table illisible donne []. */
export async function lire_references(tables: readonly string[], formation: boolean): Promise<Record<string, readonly Fiche[]>> {
  const resultat: Record<string, readonly Fiche[]> = {};
  for (const t of tables) {
    if (t in resultat) continue;
    try {
      resultat[t] = await lire_fiches(t, formation);
    } catch {
      resultat[t] = VIDE;
    }
  }
  return resultat;
}

/** Fiches hors formation d'une table (exemples compris) : paquets, instantané partagé. */
export async function fiches_hors_formation(table: string): Promise<readonly Fiche[]> {
  return (await table_locale(table)).vue('hors_formation');
}

/** Chaque table de module, hors formation. */
export async function tables_hors_formation(): Promise<Record<string, readonly Fiche[]>> {
  const r: Record<string, readonly Fiche[]> = {};
  for (const nom of tables_module()) r[nom] = await fiches_hors_formation(nom);
  return r;
}

/** Toutes les fiches d'une table, formation comprise (sauvegardes). */
export async function toutes_les_fiches(table: string): Promise<Fiche[]> {
  return (await table_locale(table)).toutes();
}

/** Chaque table de module entière, formation comprise. */
export async function toutes_les_tables(): Promise<Record<string, Fiche[]>> {
  const r: Record<string, Fiche[]> = {};
  for (const nom of tables_module()) r[nom] = await toutes_les_fiches(nom);
  return r;
}

/**
 * Compteurs de l'accueil : fiches hors formation par id de module. Une table pas encore en mémoire
 * est comptée dans la base (formation comprise) ; les abonnés sont prévenus quand elle arrive.
 */
export async function compter_fiches_hors_formation(): Promise<Record<string, number>> {
  const compteurs: Record<string, number> = {};
  for (const m of CATALOGUE) {
    if (collaborateur) {
      compteurs[m.id] = collaborateur.tables?.get(m.table)?.compter('hors_formation') ?? 0;
      continue;
    }
    const t = locales.get(m.table);
    compteurs[m.id] = t ? t.compter('hors_formation') : await base.compter_table(m.table);
  }
  return compteurs;
}

/** Lecture d'une table entière : une table de module depuis la mémoire, les autres dans la base. */
export async function lire_table<T = Fiche>(table: string): Promise<T[]> {
  if (base.est_table_module(table)) return (await table_locale(table)).toutes() as T[];
  return base.lire_table<T>(table);
}

/** Un enregistrement par clé : une fiche depuis la mémoire, le reste dans la base. */
export async function lire_par_cle(table: string, cle: string): Promise<unknown> {
  if (base.est_table_module(table)) return (await table_locale(table)).fiche(cle);
  return base.lire_par_cle(table, cle);
}

// ---------- Mise à jour de la mémoire après une écriture ----------

/** Les tables locales touchées (prête et en chargement) reçoivent le changement. */
function locales_de(table: string): TableEnMemoire[] {
  const r: TableEnMemoire[] = [];
  const prete = locales.get(table);
  if (prete) r.push(prete);
  const enCours = chargements.get(table)?.table;
  if (enCours) r.push(enCours);
  return r;
}

function poser_local(table: string, fiches: readonly Fiche[]): void {
  if (!base.est_table_module(table)) return;
  for (const t of locales_de(table)) for (const f of fiches) t.poser(f);
  prevenir(table, { posees: fiches.map((f) => String(f.id)) });
}

function retirer_local(table: string, ids: readonly string[]): void {
  if (!base.est_table_module(table)) return;
  for (const t of locales_de(table)) for (const id of ids) t.retirer(id);
  prevenir(table, { retirees: ids });
}

function poser_collaborateur(table: string, fiche: Fiche): void {
  const t = collaborateur?.tables?.get(table);
  if (!t) return;
  t.poser(fiche);
  prevenir(table, { posees: [String(fiche.id)] });
}

function retirer_collaborateur(table: string, id: string): void {
  const t = collaborateur?.tables?.get(table);
  if (!t) return;
  t.retirer(id);
  prevenir(table, { retirees: [id] });
}

// ---------- Écriture d'une fiche (écrans) ----------

function texte_erreur(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/**
 * Écrit une fiche sans la valider : `ecrire_fiche` dans la base locale (appareil maître, formation),
 * sinon mutation « upsert » vers l'appareil maître.
 */
export async function ecrire(
  table: string,
  valeurs: Fiche,
  versionBase: number | undefined,
  ctx: ContexteFiches,
  origine?: Fiche,
): Promise<ResultatEcriture> {
  if (!peut(ctx.role, 'enregistrer')) return { succes: false, message: MESSAGES_REFUS.enregistrer };
  if (collaborateur && !ctx.formation) {
    const mutation = mutation_upsert(table, valeurs, versionBase);
    let r: ReponseMutation;
    try {
      r = await collaborateur.source.envoyer(mutation, origine);
    } catch (e) {
      return { succes: false, message: texte_erreur(e) || MESSAGES.refuseMaitre };
    }
    switch (r.statut) {
      case 'conflit':
        return { succes: false, conflit: true, message: r.message || MESSAGES.conflit };
      case 'horsligne':
        poser_collaborateur(table, mutation.record);
        return { succes: true, fiche: mutation.record, message: r.message || MESSAGES.horsLigne };
      case 'ok': {
        const fiche = r.fiche ?? mutation.record;
        poser_collaborateur(table, fiche);
        return { succes: true, fiche, message: r.message };
      }
      default:
        return { succes: false, message: r.message || MESSAGES.refuseMaitre };
    }
  }
  try {
    // Sur l'appareil maître, un numéro provisoire devient le numéro suivi du module et de l'année.
    if (!ctx.formation) valeurs = await avec_numeros_suivis(table, valeurs, lire_par_cle, fiches_hors_formation);
    // Une modification (version de base connue) ne passe que sur la version où elle est partie.
    const fiche = await ecrire_fiche(table, valeurs, ctx.identifiant, ctx.formation, versionBase);
    return { succes: true, fiche };
  } catch (e) {
    if (e instanceof base.ErreurVersion) {
      if (e.stockee !== null && origine) return reappliquer_saisie(table, valeurs, origine, ctx, e);
      return { succes: false, message: e.stockee === null ? MESSAGE_FICHE_SUPPRIMEE : message_version_perimee(e.attendue, e.stockee) };
    }
    return { succes: false, message: texte_erreur(e) };
  }
}

export function message_saisie_fusionnee(version: number): string {
  return (
    'Fiche modifiée ailleurs pendant votre saisie : vos changements ont été appliqués sur la version enregistrée, ' +
    'sans effacer les autres (version ' +
    version +
    ').'
  );
}

export const MESSAGE_SAISIE_EN_CONFLIT =
  'Fiche modifiée ailleurs pendant votre saisie, sur les mêmes champs : choisissez la valeur à garder dans la fenêtre de résolution.';

/**
 * Enregistrement refusé parce que la fiche a changé depuis l'ouverture du formulaire : la saisie est
 * reposée sur la fiche stockée, champ par champ. Changés de mon seul côté, mes champs s'appliquent ;
 * changés des deux côtés, le dialogue des conflits les montre (rien n'est écrit en attendant).
 */
async function reappliquer_saisie(table: string, valeurs: Fiche, origine: Fiche, ctx: ContexteFiches, e: base.ErreurVersion): Promise<ResultatEcriture> {
  const id = String(valeurs.id ?? '');
  // Lue dans la base, pas en mémoire : c'est elle qui vient de refuser la version.
  const lue = await base.lire_par_cle(table, id);
  const stockee = lue && typeof lue === 'object' ? (lue as Fiche) : undefined;
  if (!stockee) return { succes: false, message: message_version_perimee(e.attendue, e.stockee ?? 0) };
  const fusion = fusionner_champs(origine, valeurs, stockee);
  if (fusion.conflits.length > 0) {
    return { succes: false, conflit: true, message: MESSAGE_SAISIE_EN_CONFLIT, conflitSaisie: { table, id, local: valeurs, distant: stockee, base: origine } };
  }
  // Les métadonnées sont celles de ma saisie : l'`op_uuid` de la fiche stockée ferait passer
  // l'écriture pour une opération déjà appliquée.
  const sansMeta: Fiche = {};
  for (const [cle, v] of Object.entries(fusion.fiche)) if (!METADONNEES_FICHE.has(cle)) sansMeta[cle] = v;
  for (const cle of METADONNEES_FICHE) if (cle in valeurs) sansMeta[cle] = valeurs[cle];
  const module = CATALOGUE.find((m) => m.table === table);
  const contenu = module ? recalculer(module.champs, sansMeta) : sansMeta;
  try {
    const fiche = await ecrire_fiche(table, { ...contenu, id }, ctx.identifiant, ctx.formation, Number(stockee.version_enregistrement) || 1);
    return { succes: true, fiche, message: message_saisie_fusionnee(Number(fiche.version_enregistrement)) };
  } catch (erreur) {
    return { succes: false, message: erreur instanceof base.ErreurVersion ? message_version_perimee(erreur.attendue, erreur.stockee ?? 0) : texte_erreur(erreur) };
  }
}

/**
 * Le chemin du formulaire : recalcul des champs calculés, validation des champs affichés, puis
 * écriture avec `est_exemple` faux (une fiche d'exemple enregistrée devient une fiche réelle).
 */
export async function enregistrer_fiche(
  module: DefinitionModule,
  valeurs: Fiche,
  ctx: ContexteFiches,
  versionBase?: number,
  origine?: Fiche,
): Promise<ResultatEcriture> {
  if (!peut(ctx.role, 'enregistrer')) return { succes: false, message: MESSAGES.lecteurEnregistrement };
  const calculees = recalculer(module.champs, valeurs);
  const erreurs = valider_formulaire(champs_affiches(module.champs, calculees), calculees);
  if (Object.keys(erreurs).length > 0) return { succes: false, erreurs };
  return ecrire(module.table, { ...calculees, est_exemple: false }, versionBase, ctx, origine);
}

/** Création rapide : recalcul, contrôle de tous les champs du module visé (première erreur), écriture. */
export async function creer_fiche_rapide(module: DefinitionModule, valeurs: Fiche, ctx: ContexteFiches): Promise<ResultatEcriture> {
  if (!peut(ctx.role, 'enregistrer')) return { succes: false, message: MESSAGES.lecteurCreationRapide };
  const calculees = recalculer(module.champs, valeurs);
  const erreur = valider_creation_rapide(module.champs, calculees);
  if (erreur) return { succes: false, message: erreur };
  return ecrire(module.table, { ...calculees, est_exemple: false }, undefined, ctx);
}

/** Une ligne importée (CSV) : complétée (valeurs automatiques, calculés), puis écrite comme une saisie. */
export async function importer_fiche(module: DefinitionModule, valeurs: Fiche, ctx: ContexteFiches): Promise<ResultatEcriture> {
  if (!peut(ctx.role, 'importer')) return { succes: false, message: MESSAGES_REFUS.importer };
  return ecrire(module.table, { ...completer_fiche(module, valeurs), est_exemple: false }, undefined, ctx);
}

/**
 * Lignes importées (CSV), déjà complétées. Appareil maître et formation : toutes en une transaction
 * (fiches neuves, une entrée « CREATION » chacune hors formation), la mémoire suit sans relire la
 * table. Collaborateur : une mutation par ligne, dans l'ordre ; une ligne refusée n'est pas comptée
 * et l'import continue. Rend le nombre de fiches écrites ; un rôle sans écriture lève `RefusDroit`.
 */
export async function importer_fiches(table: string, lignes: readonly Fiche[], ctx: ContexteFiches): Promise<number> {
  verifier_table_module(table);
  exiger(ctx, 'importer');
  const valeurs = lignes.map((l) => ({ ...l, est_exemple: false }));
  if (collaborateur && !ctx.formation) {
    let n = 0;
    for (const v of valeurs) if ((await ecrire(table, v, undefined, ctx)).succes) n++;
    return n;
  }
  const fiches = await creer_fiches(table, valeurs, ctx.identifiant, ctx.formation);
  poser_local(table, fiches);
  return fiches.length;
}

/**
 * Suppression de fiches. Collaborateur (hors formation) : une mutation « delete » par id, dans
 * l'ordre ; la première réponse ni acceptée ni hors ligne arrête (les ids déjà envoyés restent
 * supprimés). Sinon `supprimer_fiches` pour tous les ids à la fois.
 */
export async function supprimer(table: string, ids: readonly string[], ctx: ContexteFiches): Promise<ResultatSuppression> {
  if (!peut(ctx.role, 'supprimer')) return { succes: false, message: MESSAGES_REFUS.supprimer };
  if (collaborateur && !ctx.formation) {
    for (const id of ids) {
      let r: ReponseMutation;
      try {
        r = await collaborateur.source.envoyer(mutation_delete(table, id));
      } catch (e) {
        return { succes: false, message: texte_erreur(e) || MESSAGES.suppressionRefusee };
      }
      if (r.statut !== 'ok' && r.statut !== 'horsligne') {
        return { succes: false, message: r.message || MESSAGES.suppressionRefusee };
      }
      retirer_collaborateur(table, id);
    }
  } else {
    try {
      await supprimer_fiches(table, ids, ctx.identifiant);
    } catch (e) {
      return { succes: false, message: texte_erreur(e) };
    }
  }
  return { succes: true, message: message_supprimes(ids.length) };
}

// ---------- Chemins en bloc : la base, puis la mémoire ----------

/** `ecrire_fiche` de la base (tirage des mutations, conflits) ; la mémoire suit. */
export async function ecrire_fiche(
  table: string,
  valeurs: Record<string, unknown>,
  identifiant: string,
  formation = false,
  versionAttendue?: number,
): Promise<Fiche> {
  const fiche = await base.ecrire_fiche(table, valeurs, identifiant, formation, versionAttendue);
  poser_local(table, [fiche]);
  return fiche;
}

/** `supprimer_fiches` de la base ; la mémoire suit. */
export async function supprimer_fiches(table: string, ids: readonly unknown[], identifiant: string): Promise<number> {
  const n = await base.supprimer_fiches(table, ids, identifiant);
  if (n > 0) retirer_local(table, ids.map((id) => String(id)));
  return n;
}

/** Pierres tombales d'un paquet appliquées ; les fiches supprimées quittent la mémoire. */
export async function appliquer_tombstones(entrees: readonly unknown[], identifiant: string): Promise<number> {
  const n = await base.appliquer_tombstones(entrees, identifiant);
  if (n > 0) {
    const parTable = new Map<string, string[]>();
    for (const e of entrees) {
      if (!e || typeof e !== 'object') continue;
      const { table, id } = e as { table?: unknown; id?: unknown };
      if (typeof table !== 'string' || !base.est_table_module(table) || id === undefined || id === null || String(id) === '') continue;
      parTable.set(table, [...(parTable.get(table) ?? []), String(id)]);
    }
    for (const [table, ids] of parTable) retirer_local(table, ids);
  }
  return n;
}

/** Range tels quels un ou plusieurs enregistrements (tous ou aucun) ; la mémoire suit. */
export async function mettre_tels_quels(table: string, enregistrements: unknown | readonly unknown[]): Promise<number> {
  const n = await base.mettre_tels_quels(table, enregistrements);
  const liste = (Array.isArray(enregistrements) ? enregistrements : [enregistrements]) as Fiche[];
  poser_local(table, liste);
  return n;
}

/** Supprime par clé, sans pierre tombale ; la mémoire suit. */
export async function supprimer_par_cles(table: string, cles: readonly string[]): Promise<number> {
  const n = await base.supprimer_par_cles(table, cles);
  retirer_local(table, cles);
  return n;
}

/** Vide une table ; la mémoire suit. */
export async function vider_table(table: string): Promise<void> {
  await base.vider_table(table);
  if (!base.est_table_module(table)) return;
  for (const t of locales_de(table)) t.vider();
  prevenir(table);
}

/**
 * Transaction libre sur `tables` (+ `journal`, `meta`), tout ou rien. Les tables de modules nommées
 * sont relues en mémoire après validation (la précédente reste lisible pendant la relecture).
 */
export async function ecrire_en_bloc<T>(tables: readonly string[], travail: (tx: base.TransactionEnBloc) => Promise<T>): Promise<T> {
  const resultat = await base.ecrire_en_bloc(tables, travail);
  const relire = [...new Set(tables)].filter((t) => base.est_table_module(t) && (locales.has(t) || chargements.has(t)));
  for (const t of relire) {
    chargements.delete(t);
    void charger(t, true).catch(() => undefined);
  }
  return resultat;
}

/** Changements qu'une écriture en bloc connaît déjà : la mémoire les reçoit sans relire la base. */
export interface ChangementsMemoire {
  /** Tables dont tout le contenu est remplacé (restauration). */
  remplacees?: Record<string, readonly Fiche[]>;
  /** Fiches ajoutées ou remplacées par `id` (exemples). */
  posees?: Record<string, readonly Fiche[]>;
  /** Identifiants retirés (effacement des exemples). */
  retirees?: Record<string, readonly string[]>;
}

/**
 * Comme `ecrire_en_bloc`, au nom d'un acteur (exemples, restauration), et `travail` rend aussi ses
 * changements : après validation, la mémoire les prend aussitôt (une lecture qui suit voit le nouvel
 * état, sans attendre une relecture). Un rôle sans le droit de l'action lève `RefusDroit` avant
 * toute transaction.
 */
export async function ecrire_en_bloc_suivi<T>(
  acteur: Acteur,
  action: ActionNoyau,
  tables: readonly string[],
  travail: (tx: base.TransactionEnBloc) => Promise<{ resultat: T; changements: ChangementsMemoire }>,
): Promise<T> {
  exiger(acteur, action);
  const { resultat, changements } = await base.ecrire_en_bloc(tables, travail);
  for (const [table, fiches] of Object.entries(changements.remplacees ?? {})) {
    if (!base.est_table_module(table)) continue;
    // Un chargement en cours lirait peut-être l'ancien contenu : il est abandonné.
    chargements.delete(table);
    if (locales.has(table)) locales.set(table, new TableEnMemoire(fiches));
    prevenir(table);
  }
  for (const [table, fiches] of Object.entries(changements.posees ?? {})) poser_local(table, fiches);
  for (const [table, ids] of Object.entries(changements.retirees ?? {})) retirer_local(table, ids);
  return resultat;
}

// ---------- Réglages, comptes et journal, au nom d'un acteur ----------

/**
 * Transaction sur les réglages (`parametres`, `comptes`, `meta`, + `journal`) au nom d'un acteur :
 * le droit de l'action d'abord (`RefusDroit`, rien d'écrit ni de journalisé), puis tout ou rien.
 */
export async function ecrire_reglages<T>(
  acteur: Acteur,
  action: ActionNoyau,
  tables: readonly string[],
  travail: (tx: base.TransactionEnBloc) => Promise<T>,
): Promise<T> {
  exiger(acteur, action);
  return base.ecrire_en_bloc(tables, travail);
}

/**
 * Range un réglage sous `cle` et journalise « MAJ_PARAMETRES » dans la même transaction (un réglage
 * enregistré a toujours sa trace, et inversement). Sans identifiant, l'entrée est au nom de
 * « proprietaire ».
 */
export async function stocker_parametre(acteur: Acteur, cle: string, valeur: unknown, details: string): Promise<void> {
  await ecrire_reglages(acteur, 'parametres', ['parametres'], async (tx) => {
    await Promise.all([
      tx.objectStore('parametres').put({ cle, valeur }),
      journaliser_dans(tx, acteur.identifiant || 'proprietaire', 'MAJ_PARAMETRES', cle, details),
    ]);
  });
}

/** Les dernières entrées du journal, pour un rôle qui voit l'audit (`RefusDroit` sinon). */
export async function journal_recent(acteur: Acteur, limite?: number): Promise<EntreeJournal[]> {
  exiger(acteur, 'journal');
  return lire_journal_recent(limite);
}

/** Vérification de la chaîne du journal, pour un rôle qui voit l'audit (`RefusDroit` sinon). */
export async function verifier_chaine_journal(acteur: Acteur): Promise<ResultatVerification> {
  exiger(acteur, 'journal');
  return verifier_journal();
}

/**
 * Le compte propriétaire de l'assistant, l'identité et « INITIALISATION », en une transaction. Il
 * n'y a encore aucun rôle à vérifier : la seule règle est qu'un propriétaire n'existe pas déjà
 * (assistant ouvert dans deux onglets). Rend false, sans rien écrire, s'il en existe un.
 */
export async function creer_premier_proprietaire(compte: Compte, structure: Structure): Promise<boolean> {
  return base.ecrire_en_bloc(['comptes', 'parametres'], async (tx) => {
    const comptes = tx.objectStore('comptes');
    if (((await comptes.index('role').count('proprietaire')) as number) > 0) return false;
    await Promise.all([
      comptes.add(compte),
      tx.objectStore('parametres').put({ cle: CLE_STRUCTURE, valeur: structure }),
      journaliser_dans(tx, compte.identifiant, 'INITIALISATION', 'appareil_maitre', structure.nomOrganisme, compte.cree_le),
    ]);
    return true;
  });
}
