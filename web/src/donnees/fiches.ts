// Règles d'une fiche, sans entrée ni sortie : valeurs de départ, l'unique recalcul des champs
// calculés, complément d'une fiche venue d'ailleurs, validation du formulaire, libellé.
// Le noyau (noyau.ts) les applique avant toute écriture ; les écrans les appellent pour l'affichage.
import type { DefinitionChamp, DefinitionModule, Fiche } from './types-catalogue';
import { date_du_jour, valider_date } from './dates';

export type Erreurs = Record<string, string>;

export const MESSAGES = {
  lecteurCreation: "Rôle Lecteur : la création d'enregistrements n'est pas autorisée.",
  lecteurModification: "Rôle Lecteur : la modification n'est pas autorisée.",
  lecteurEnregistrement: 'Rôle Lecteur : enregistrement refusé (lecture seule).',
  lecteurCreationRapide: 'Rôle Lecteur : création refusée.',
  suppressionInterdite: "Votre rôle ne permet pas la suppression d'enregistrements.",
  nonApplique: 'Enregistrement non appliqué.',
  modifie: 'Modifications enregistrées.',
  cree: 'Enregistrement créé avec succès.',
  creationRapideRefusee: 'Création rapide refusée.',
  whatsapp: 'WhatsApp ouvert avec le récapitulatif de la fiche.',
  conflit: 'Conflit détecté : choisissez la version dans la fenêtre de résolution.',
  horsLigne: 'Hors ligne : fiche enregistrée en brouillon et mise en attente de synchronisation.',
  refuseMaitre: "Enregistrement refusé par l'appareil maître.",
  suppressionRefusee: "Suppression refusée par l'appareil maître.",
} as const;

/** Modification refusée : la fiche a changé depuis l'ouverture du formulaire. */
export function message_version_perimee(ouverte: number, actuelle: number): string {
  return (
    "Enregistrement refusé : cette fiche a été modifiée ailleurs depuis l'ouverture du formulaire (version " +
    ouverte +
    " à l'ouverture, version " +
    actuelle +
    ' enregistrée). Vos changements ne sont pas enregistrés : fermez ce formulaire et rouvrez la fiche pour repartir de la version actuelle.'
  );
}

/** Modification refusée : la fiche a été supprimée pendant la saisie. */
export const MESSAGE_FICHE_SUPPRIMEE =
  "Enregistrement refusé : cette fiche a été supprimée depuis l'ouverture du formulaire. Vos changements ne sont pas enregistrés.";

export function message_supprimes(n: number): string {
  return n + ' élément(s) supprimé(s) définitivement.';
}

/** Valeur absente (undefined, null) → texte vide ; tout le reste converti en texte. */
export function texte_valeur(v: unknown): string {
  return v === undefined || v === null ? '' : String(v);
}

function vide(v: unknown): boolean {
  return v === undefined || v === null || v === '';
}

function blanc(v: unknown): boolean {
  return vide(v) || (typeof v === 'string' && v.trim() === '');
}

/**
 * Le seul recalcul des champs calculés : dans l'ordre des champs, chaque résultat visible
 * des formules suivantes. Copie ; les autres clés restent telles quelles.
 */
export function recalculer(champs: readonly DefinitionChamp[], valeurs: Fiche): Fiche {
  const resultat: Fiche = { ...valeurs };
  for (const champ of champs) {
    if (champ.type === 'calcule' && champ.calcule) resultat[champ.cle] = champ.calcule(resultat);
  }
  return resultat;
}

/** Le même recalcul, pour une fiche entière d'un module (ancien nom). */
export function calculer_champs(module: DefinitionModule, fiche: Fiche): Fiche {
  return recalculer(module.champs, fiche);
}

/** Valeur par défaut d'un champ : `auto`, date du jour, première option, vrai, sinon texte vide. */
function valeur_defaut(champ: DefinitionChamp, maintenant: Date): unknown {
  if (champ.auto) return champ.auto(maintenant);
  if (champ.type === 'date') return date_du_jour(maintenant);
  if ((champ.type === 'select' || champ.type === 'statut') && champ.options && champ.options.length > 0) return champ.options[0];
  if (champ.type === 'booleen') return true;
  return '';
}

/** Valeurs d'une nouvelle fiche, dans l'ordre du catalogue, puis champs calculés. */
export function valeurs_initiales(module: DefinitionModule, maintenant: Date = new Date()): Fiche {
  const fiche: Fiche = {};
  for (const champ of module.champs) fiche[champ.cle] = valeur_defaut(champ, maintenant);
  return recalculer(module.champs, fiche);
}

/** Valeurs d'un nouveau formulaire : le brouillon, complété par les valeurs par défaut. */
export function valeurs_nouvelle_fiche(module: DefinitionModule, brouillon: Fiche | null, maintenant = new Date()): Fiche {
  const defauts = valeurs_initiales(module, maintenant);
  const valeurs: Fiche = { ...(brouillon ?? {}) };
  for (const champ of module.champs) {
    if (vide(valeurs[champ.cle])) valeurs[champ.cle] = defauts[champ.cle];
  }
  return valeurs;
}

/**
 * Complète une fiche venue d'ailleurs (import) : valeurs `auto` là où rien n'a été donné,
 * puis recalcul des champs calculés (une valeur calculée reçue n'est jamais crue).
 */
export function completer_fiche(module: DefinitionModule, valeurs: Fiche, maintenant: Date = new Date()): Fiche {
  const fiche: Fiche = { ...valeurs };
  for (const champ of module.champs) {
    if (champ.type !== 'calcule' && champ.auto && vide(fiche[champ.cle])) fiche[champ.cle] = champ.auto(maintenant);
  }
  return recalculer(module.champs, fiche);
}

/**
 * Valeurs d'un formulaire de modification : chaque champ (absent → texte vide) et l'`id`.
 * Les autres métadonnées restent hors du formulaire : un `op_uuid` recopié ferait passer
 * la nouvelle version pour une opération déjà appliquée.
 */
export function valeurs_modification(module: DefinitionModule, fiche: Fiche): Fiche {
  const valeurs: Fiche = {};
  for (const champ of module.champs) valeurs[champ.cle] = vide(fiche[champ.cle]) ? '' : fiche[champ.cle];
  valeurs.id = fiche.id;
  return valeurs;
}

/** Version de base d'une modification (1 quand elle manque). */
export function version_base(fiche: Fiche): number {
  const v = Number(fiche.version_enregistrement);
  return Number.isFinite(v) && v > 0 ? v : 1;
}

/** Champs affichés : sans condition, ou dont la condition est vraie pour les valeurs courantes. */
export function champs_affiches(champs: readonly DefinitionChamp[], valeurs: Fiche): DefinitionChamp[] {
  return champs.filter((c) => !c.afficheSi || c.afficheSi(valeurs));
}

function message_obligatoire(champ: DefinitionChamp): string {
  return 'Le champ « ' + champ.libelle + ' » est obligatoire.';
}

/** Validation à l'enregistrement des champs donnés (les champs affichés), sur les valeurs recalculées. */
/** Plus grand nombre accepté dans une saisie : au-delà, les entiers du navigateur ne sont plus exacts
 *  bien avant l'affichage (99 999 999 999 999 999 s'afficherait 100 000 000 000 000 016). */
const NOMBRE_MAX = 999_999_999_999;

/** Une virgule ou un point suivi de chiffres : une décimale tapée dans un champ de nombres entiers. */
export const SEPARATEUR_DECIMAL = /[.,]\s*\d/;

function est_nombre_saisi(champ: DefinitionChamp): boolean {
  return champ.type === 'entier' || champ.type === 'montant' || champ.type === 'decimal';
}

function message_nombre_entier(champ: DefinitionChamp): string {
  return 'Le champ « ' + champ.libelle + ' » attend un nombre entier : retirez la virgule ou le point décimal.';
}

function message_nombre_trop_grand(champ: DefinitionChamp): string {
  return 'Le champ « ' + champ.libelle + ' » dépasse le maximum accepté (999 999 999 999).';
}

export function valider_formulaire(champs: readonly DefinitionChamp[], valeurs: Fiche): Erreurs {
  const erreurs: Erreurs = {};
  for (const champ of champs) {
    const v = valeurs[champ.cle];
    if (champ.obligatoire && blanc(v)) {
      erreurs[champ.cle] = message_obligatoire(champ);
    } else if (champ.type === 'date' && !blanc(v)) {
      const r = valider_date(String(v));
      if (!r.valide) erreurs[champ.cle] = r.erreur ?? '';
    } else if ((champ.type === 'entier' || champ.type === 'montant') && typeof v === 'string' && SEPARATEUR_DECIMAL.test(v)) {
      erreurs[champ.cle] = message_nombre_entier(champ);
    } else if ((champ.type === 'entier' || champ.type === 'montant') && typeof v === 'number' && v < 0) {
      erreurs[champ.cle] = 'Le champ « ' + champ.libelle + ' » ne peut pas être négatif.';
    } else if (est_nombre_saisi(champ) && typeof v === 'number' && Math.abs(v) > NOMBRE_MAX) {
      erreurs[champ.cle] = message_nombre_trop_grand(champ);
    }
  }
  return erreurs;
}

/** Saisie d'un champ de nombres que l'enregistrement refuserait (décimale dans un entier, négatif, trop grand). */
function saisie_nombre_invalide(champ: DefinitionChamp, v: unknown): boolean {
  if (!est_nombre_saisi(champ)) return false;
  if (typeof v === 'string') return v.trim() !== '';
  if (typeof v !== 'number') return false;
  if (!Number.isFinite(v) || Math.abs(v) > NOMBRE_MAX) return true;
  return champ.type !== 'decimal' && v < 0;
}

/** Ce qu'un champ calculé montre tant qu'une saisie dont il dépend est refusée. */
const CALCUL_INDETERMINE = '—';

/**
 * Valeurs à afficher dans un formulaire : le recalcul, sauf pour les champs calculés qui dépendent
 * d'une saisie refusée, qui montrent « — » (un « Reste à payer » tiré de « 10.000 » lu comme 10
 * serait un faux chiffre). La dépendance est constatée, pas déclarée : le calcul est refait avec la
 * saisie refusée à 0 puis à une autre valeur, et un résultat qui change en dépend.
 */
export function valeurs_affichees(champs: readonly DefinitionChamp[], valeurs: Fiche): Fiche {
  const calculees = recalculer(champs, valeurs);
  const invalides = champs.filter((c) => saisie_nombre_invalide(c, valeurs[c.cle])).map((c) => c.cle);
  if (invalides.length === 0) return calculees;
  const neutre: Fiche = { ...valeurs };
  for (const cle of invalides) neutre[cle] = 0;
  const base = recalculer(champs, neutre);
  const indetermines = new Set<string>();
  for (const cle of invalides) {
    const autre = recalculer(champs, { ...neutre, [cle]: 1_000_003 });
    for (const c of champs) if (c.type === 'calcule' && !Object.is(autre[c.cle], base[c.cle])) indetermines.add(c.cle);
  }
  for (const cle of indetermines) calculees[cle] = CALCUL_INDETERMINE;
  return calculees;
}

/**
 * Validation du dialogue de création rapide, sur tous les champs du module visé :
 * la première erreur arrête (obligatoire, puis date invalide préfixée du libellé).
 */
export function valider_creation_rapide(champs: readonly DefinitionChamp[], valeurs: Fiche): string {
  for (const champ of champs) {
    const v = valeurs[champ.cle];
    if (champ.obligatoire && blanc(v)) return message_obligatoire(champ);
    if (champ.type === 'date' && !blanc(v)) {
      const r = valider_date(String(v));
      if (!r.valide) return champ.libelle + ' : ' + (r.erreur ?? '');
    }
  }
  return '';
}

const CLES_LIBELLE = [
  'numero_evenement',
  'numero_contrat',
  'immatriculation',
  'nom_complet',
  'designation',
  'libelle',
  'numero_dossier',
  'code_client',
  'code_produit',
  'reference_article',
  'numero',
];

/**
 * Libellé d'une fiche (suggestions, menus d'actions, libellés de suppression).
 * L'`id` ne vient qu'en dernier : toute fiche en a un, et le placer avant la recherche
 * d'une clé numero/reference/code donnerait un UUID comme suggestion de « RDV associé ».
 */
export function libelle_fiche(fiche: Fiche): string {
  for (const cle of CLES_LIBELLE) {
    const t = texte_valeur(fiche[cle]).trim();
    if (t !== '') return t;
  }
  for (const [cle, v] of Object.entries(fiche)) {
    if (/^(?:numero|reference|code)/.test(cle) && texte_valeur(v).trim() !== '') return texte_valeur(v).trim();
  }
  return texte_valeur(fiche.id).trim();
}

/** Le nom d'une fiche de salon (qui ou quoi) : cliente, coiffeuse, tiers ou article ; vide sans nom. */
export function nom_fiche(fiche: Fiche): string {
  for (const cle of ['client_nom', 'nom_complet', 'tiers_nom', 'designation']) {
    const t = texte_valeur(fiche[cle]).trim();
    if (t !== '') return t;
  }
  return '';
}

/** Date et heure d'un rendez-vous (« 14/12/2026 09:00 ») ; vide pour une fiche qui n'en est pas un. */
function moment_rendez_vous(module: DefinitionModule, fiche: Fiche): string {
  if (!module.champs.some((c) => c.cle === 'date_rdv')) return '';
  return [texte_valeur(fiche['date_rdv']).trim(), texte_valeur(fiche['heure_rdv']).trim()].filter((t) => t !== '').join(' ');
}

/**
 * Lignes sous le numéro d'une fiche dans la liste du téléphone : son nom, puis pour un rendez-vous sa
 * date et son heure ; le nom est omis quand une colonne montrée (`clesMontrees`) le porte déjà (la
 * désignation du stock). Les lignes vides ne sont pas rendues.
 */
export function lignes_secondaires(module: DefinitionModule, fiche: Fiche, clesMontrees: readonly string[] = []): string[] {
  const nom = nom_fiche(fiche);
  const dejaMontre = nom !== '' && clesMontrees.some((k) => texte_valeur(fiche[k]).trim() === nom);
  return [dejaMontre ? '' : nom, moment_rendez_vous(module, fiche)].filter((t) => t !== '');
}

/** Une suggestion d'un champ « reference » : le texte montré et la valeur rangée quand on le choisit. */
export interface SuggestionReference {
  texte: string;
  valeur: string;
}

/**
 * Suggestion d'une fiche du module désigné : son numéro (premier champ), son nom et sa date
 * (« RDV-2026-0042 — Awa Mbemba — 14/12/2026 ») ; le choix range le numéro seul. Une fiche sans
 * numéro retombe sur son libellé.
 */
export function suggestion_reference(module: DefinitionModule, fiche: Fiche): SuggestionReference {
  const numero = texte_valeur(fiche[module.champs[0]?.cle ?? '']).trim();
  if (numero === '') {
    const l = libelle_fiche(fiche);
    return { texte: l, valeur: l };
  }
  const date = module.champs.find((c) => c.type === 'date');
  const morceaux = [numero, nom_fiche(fiche), date ? texte_valeur(fiche[date.cle]).trim() : ''];
  return { texte: morceaux.filter((t, i) => t !== '' && morceaux.indexOf(t) === i).join(' — '), valeur: numero };
}

/** Suggestions d'un champ « reference », sans doublon de texte (la première fiche l'emporte). */
export function suggestions_reference(module: DefinitionModule, fiches: readonly Fiche[]): SuggestionReference[] {
  const vues = new Set<string>();
  const r: SuggestionReference[] = [];
  for (const f of fiches) {
    const s = suggestion_reference(module, f);
    if (s.texte === '' || vues.has(s.texte)) continue;
    vues.add(s.texte);
    r.push(s);
  }
  return r;
}

/** La saisie d'un champ « reference » : le texte d'une suggestion choisie devient sa valeur (le numéro). */
export function valeur_reference_saisie(saisie: string, suggestions: readonly SuggestionReference[]): string {
  const s = suggestions.find((x) => x.texte === saisie);
  return s ? s.valeur : saisie;
}

/** Métadonnées d'une fiche : jamais fusionnées ni comparées champ par champ. */
export const METADONNEES_FICHE: ReadonlySet<string> = new Set([
  'id',
  'op_uuid',
  'cree_le',
  'modifie_le',
  'version_enregistrement',
  'est_exemple',
  'est_formation',
]);

/** Deux valeurs égales pour la fusion : même texte (25000 et "25000" sont la même saisie). */
export function meme_valeur_champ(a: unknown, b: unknown): boolean {
  const texte = (v: unknown) => (v === undefined || v === null ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v));
  return texte(a) === texte(b);
}

/** Clés comparées de plusieurs versions, dans l'ordre où elles apparaissent, métadonnées exclues. */
export function cles_contenu(...versions: readonly (Fiche | undefined)[]): string[] {
  const cles: string[] = [];
  const vues = new Set<string>();
  for (const v of versions) {
    for (const k of Object.keys(v ?? {})) {
      if (METADONNEES_FICHE.has(k) || vues.has(k)) continue;
      vues.add(k);
      cles.push(k);
    }
  }
  return cles;
}

interface FusionChamps {
  /** `leur` avec les champs changés de mon seul côté ; les champs en conflit gardent leur valeur. */
  fiche: Fiche;
  /** Champs changés des deux côtés, différemment. */
  conflits: string[];
}

/**
 * Fusion champ par champ d'une fiche modifiée de deux côtés à partir de la même version `base` :
 * un champ changé d'un seul côté prend ce changement, un champ changé des deux côtés de la même
 * façon aussi ; changé des deux côtés différemment, il est en conflit (la valeur de `leur` reste).
 * Sans base connue, tout champ qui diffère est en conflit.
 */
export function fusionner_champs(base: Fiche | undefined, mienne: Fiche, leur: Fiche): FusionChamps {
  const fiche: Fiche = { ...leur };
  const conflits: string[] = [];
  for (const cle of cles_contenu(mienne, leur, base)) {
    const m = mienne[cle];
    const l = leur[cle];
    if (meme_valeur_champ(m, l)) continue;
    if (base !== undefined && meme_valeur_champ(m, base[cle])) continue;
    if (base !== undefined && meme_valeur_champ(l, base[cle])) {
      if (m === undefined) delete fiche[cle];
      else fiche[cle] = m;
      continue;
    }
    conflits.push(cle);
  }
  return { fiche, conflits };
}
