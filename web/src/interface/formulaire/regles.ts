// Règles d'affichage du formulaire et de la fiche : brouillon de nouvelle fiche, valeurs montrées
// sur la fiche. Valeurs de départ, recalcul, validation et libellé d'une fiche sont les règles du
// noyau (donnees/fiches.ts), ré-exportées ici pour les écrans du formulaire.
import { est_montant } from '../../donnees/catalogue-regles';
import type { DefinitionChamp, DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import { texte_valeur, valeurs_modification } from '../../donnees/fiches';
import { formater_montant } from '../../donnees/nombres';
import { lire_cle, ecrire_cle, supprimer_cle, type Magasin } from '../../donnees/stockage';

// Couleurs de statut : badges de la fiche, du tableau complet et du tableau du téléphone.

type CouleurStatut = 'vert' | 'orange' | 'rouge' | 'gris' | 'bleu';

const REGLES_COULEUR: ReadonlyArray<[CouleurStatut, readonly string[]]> = [
  ['vert', ['pay', 'valid', 'term', 'actif', 'service', 'confirm']],
  ['orange', ['attent', 'cours', 'bas', 'planif', 'garage', 'suivi']],
  ['rouge', ['annul', 'rejet', 'retard', 'suspend']],
  ['gris', ['archiv']],
];

export function couleur_statut(statut: unknown): CouleurStatut {
  const t = texte_valeur(statut).toLowerCase();
  for (const [couleur, mots] of REGLES_COULEUR) if (mots.some((m) => t.includes(m))) return couleur;
  return 'bleu';
}

function vide(v: unknown): boolean {
  return v === undefined || v === null || v === '';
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

/**
 * Brouillon d'une modification : une clé par fiche modifiée. Il garde la version où le formulaire
 * a ouvert la fiche (l'enregistrement repris est refusé si la fiche a bougé depuis) et le compte
 * qui l'a saisi (un autre compte de l'appareil ne se le voit pas proposer).
 */
interface BrouillonModification {
  version: number;
  identifiant: string;
  valeurs: Fiche;
  /** Instant de la dernière frappe (ISO). */
  le: string;
}

export function cle_brouillon_modification(moduleId: string, id: unknown): string {
  return 'kaldra-draft-' + moduleId + '-edit-' + texte_valeur(id);
}

/** Brouillon de modification du compte ; illisible, incomplet ou d'un autre compte → null. */
export function lire_brouillon_modification(m: Magasin | null, cle: string, identifiant: string): BrouillonModification | null {
  const brut = lire_cle(m, cle);
  if (brut === null) return null;
  try {
    const v: unknown = JSON.parse(brut);
    if (!v || typeof v !== 'object' || Array.isArray(v)) return null;
    const b = v as Record<string, unknown>;
    const valeurs = b.valeurs;
    if (!Number.isInteger(b.version) || (b.version as number) < 1) return null;
    if (!valeurs || typeof valeurs !== 'object' || Array.isArray(valeurs)) return null;
    if (b.identifiant !== identifiant) return null;
    return { version: b.version as number, identifiant, valeurs: valeurs as Fiche, le: typeof b.le === 'string' ? b.le : '' };
  } catch {
    return null;
  }
}

export function ecrire_brouillon_modification(m: Magasin | null, cle: string, b: BrouillonModification): void {
  ecrire_cle(m, cle, JSON.stringify(b));
}

/** Valeurs d'une modification reprise : celles de la fiche, puis celles du brouillon pour les champs du module. */
export function valeurs_reprises(module: DefinitionModule, fiche: Fiche, b: BrouillonModification): Fiche {
  const valeurs = valeurs_modification(module, fiche);
  for (const champ of module.champs) {
    if (Object.prototype.hasOwnProperty.call(b.valeurs, champ.cle)) valeurs[champ.cle] = b.valeurs[champ.cle];
  }
  return valeurs;
}

/** Texte qui accompagne un brouillon de modification repris. */
export function message_brouillon_repris(b: BrouillonModification, versionStockee: number): string {
  const debut = 'Modifications non enregistrées reprises : vous aviez commencé à modifier cette fiche sans enregistrer.';
  if (b.version === versionStockee) return debut + ' Vérifiez-les, puis cliquez sur « Mettre à jour ».';
  return (
    debut +
    ` Attention : la fiche a été modifiée ailleurs depuis (version ${b.version} à l'ouverture, version ${versionStockee} enregistrée) ;` +
    " l'enregistrement de ces modifications sera refusé. Notez ce qui vous importe, puis repartez de la version enregistrée."
  );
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

/** Valeur affichée sur la fiche : montant (absent = 0), texte, ou « — » quand elle manque. */
export function valeur_fiche(champ: DefinitionChamp, valeur: unknown, devise: string): string {
  if (est_montant(champ)) return formater_montant(vide(valeur) ? 0 : valeur, devise);
  return vide(valeur) ? '—' : String(valeur);
}

/** Un élément de la fiche occupe toute la ligne : texte long, ou valeur de plus de 26 caractères. */
export function occupe_toute_la_ligne(champ: DefinitionChamp, texte: string): boolean {
  return champ.type === 'textarea' || texte.length > 26;
}

/** Titre de la fiche : valeur de la première colonne, sinon début de l'identifiant. */
export function titre_fiche(module: DefinitionModule, fiche: Fiche): string {
  const premiere = module.colonnes[0];
  const v = premiere === undefined ? '' : texte_valeur(fiche[premiere]).trim();
  return 'Fiche ' + module.objetCentral + ' — ' + (v !== '' ? v : texte_valeur(fiche.id).trim().slice(0, 8));
}
