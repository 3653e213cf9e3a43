// Règles du formulaire et de la fiche : valeurs de départ, champs calculés, validation,
// brouillon de nouvelle fiche, libellé d'une fiche, valeurs affichées sur la fiche.
import type { DefinitionChamp, DefinitionModule, Fiche } from '../../donnees/catalogue';
import { valeurs_initiales } from '../../donnees/catalogue-regles';
import { valider_date } from '../../donnees/dates';
import { formater_montant } from '../../donnees/nombres';
import { lire_cle, ecrire_cle, supprimer_cle, type Magasin } from '../coquille/stockage';
import { est_montant_cellule } from '../espace/regles';

export { couleur_statut, est_montant_cellule } from '../espace/regles';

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

export function message_supprimes(n: number): string {
  return n + ' élément(s) supprimé(s) définitivement.';
}

/** Clé du brouillon de nouvelle fiche ; la formation a le sien. */
export function cle_brouillon(moduleId: string, formation: boolean): string {
  return 'kaldra-draft-' + moduleId + (formation ? '-form' : '-op');
}

/** Brouillon lu ; illisible ou absent → null. */
export function lire_brouillon(m: Magasin | null, cle: string): Fiche | null {
  const brut = lire_cle(m, cle);
  if (brut === null) return null;
  try {
    const v: unknown = JSON.parse(brut);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as Fiche) : null;
  } catch {
    return null;
  }
}

export function ecrire_brouillon(m: Magasin | null, cle: string, valeurs: Fiche): void {
  ecrire_cle(m, cle, JSON.stringify(valeurs));
}

export function supprimer_brouillon(m: Magasin | null, cle: string): void {
  supprimer_cle(m, cle);
}

function vide(v: unknown): boolean {
  return v === undefined || v === null || v === '';
}

function blanc(v: unknown): boolean {
  return vide(v) || (typeof v === 'string' && v.trim() === '');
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

/** Champs calculés recalculés dans l'ordre des champs, chaque résultat visible des suivants. */
export function valeurs_calculees(champs: readonly DefinitionChamp[], valeurs: Fiche): Fiche {
  const resultat: Fiche = { ...valeurs };
  for (const champ of champs) {
    if (champ.type === 'calcule' && champ.calcule) resultat[champ.cle] = champ.calcule(resultat);
  }
  return resultat;
}

/** Champs affichés : sans condition, ou dont la condition est vraie pour les valeurs courantes. */
export function champs_affiches(champs: readonly DefinitionChamp[], valeurs: Fiche): DefinitionChamp[] {
  return champs.filter((c) => !c.afficheSi || c.afficheSi(valeurs));
}

export function message_obligatoire(champ: DefinitionChamp): string {
  return 'Le champ « ' + champ.libelle + ' » est obligatoire.';
}

/** Validation à l'enregistrement des champs affichés, sur les valeurs calculées. */
export function valider_formulaire(champs: readonly DefinitionChamp[], valeurs: Fiche): Erreurs {
  const erreurs: Erreurs = {};
  for (const champ of champs) {
    const v = valeurs[champ.cle];
    if (champ.obligatoire && blanc(v)) {
      erreurs[champ.cle] = message_obligatoire(champ);
    } else if (champ.type === 'date' && !blanc(v)) {
      const r = valider_date(String(v));
      if (!r.valide) erreurs[champ.cle] = r.erreur ?? '';
    } else if ((champ.type === 'entier' || champ.type === 'montant') && typeof v === 'number' && v < 0) {
      erreurs[champ.cle] = 'Le champ « ' + champ.libelle + ' » ne peut pas être négatif.';
    }
  }
  return erreurs;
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

/**
 * Champs montrés par la création rapide : les six premiers ni calculés ni texte long, puis les
 * autres champs obligatoires de ce genre. La validation porte sur tout le module : sans eux,
 * une cliente ne pourrait jamais être créée depuis un reçu (« Prestation souhaitée » manquerait).
 */
export function champs_creation_rapide(module: DefinitionModule): DefinitionChamp[] {
  const saisissables = module.champs.filter((c) => c.type !== 'calcule' && c.type !== 'textarea');
  return saisissables.filter((c, i) => i < 6 || c.obligatoire === true);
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

function texte_net(v: unknown): string {
  return v === undefined || v === null ? '' : String(v).trim();
}

/**
 * Libellé d'une fiche (suggestions, menus d'actions, libellés de suppression).
 * L'`id` ne vient qu'en dernier : toute fiche en a un, et le placer avant la recherche
 * d'une clé numero/reference/code donnerait un UUID comme suggestion de « RDV associé ».
 */
export function libelle_fiche(fiche: Fiche): string {
  for (const cle of CLES_LIBELLE) {
    const t = texte_net(fiche[cle]);
    if (t !== '') return t;
  }
  for (const [cle, v] of Object.entries(fiche)) {
    if (/^(?:numero|reference|code)/.test(cle) && texte_net(v) !== '') return texte_net(v);
  }
  return texte_net(fiche.id);
}

/** Valeur affichée sur la fiche : montant (absent = 0), texte, ou « — » quand elle manque. */
export function valeur_fiche(champ: DefinitionChamp, valeur: unknown, devise: string): string {
  if (est_montant_cellule(champ)) return formater_montant(vide(valeur) ? 0 : valeur, devise);
  return vide(valeur) ? '—' : String(valeur);
}

/** Un élément de la fiche occupe toute la ligne : texte long, ou valeur de plus de 26 caractères. */
export function occupe_toute_la_ligne(champ: DefinitionChamp, texte: string): boolean {
  return champ.type === 'textarea' || texte.length > 26;
}

/** Titre de la fiche : valeur de la première colonne, sinon début de l'identifiant. */
export function titre_fiche(module: DefinitionModule, fiche: Fiche): string {
  const premiere = module.colonnes[0];
  const v = premiere === undefined ? '' : texte_net(fiche[premiere]);
  return 'Fiche ' + module.objetCentral + ' — ' + (v !== '' ? v : texte_net(fiche.id).slice(0, 8));
}
