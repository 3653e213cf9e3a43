// Conflits de synchronisation : file d'attente en mémoire (jamais stockée), champs comparés,
// version retenue. La file est tenue par la coquille ; le dialogue travaille sur son premier élément.
import { est_montant } from '../donnees/catalogue-regles';
import { module_par_table } from '../donnees/catalogue';
import type { Fiche } from '../donnees/types-catalogue';
import { cles_contenu, fusionner_champs, libelle_fiche, meme_valeur_champ, METADONNEES_FICHE, nom_fiche } from '../donnees/fiches';
import { nouvel_uuid } from '../donnees/hex';
import { formater_montant } from '../donnees/nombres';
import { version_fiche, type ItemConflit } from './paquets';
export type ChoixConflit = 'local' | 'distant';

/** File ordonnée des conflits ; on ajoute à la fin, on travaille sur le premier. */
export class FileConflits {
  private elements: ItemConflit[] = [];
  private abonnes = new Set<(file: readonly ItemConflit[]) => void>();

  get liste(): readonly ItemConflit[] {
    return this.elements;
  }

  get premier(): ItemConflit | undefined {
    return this.elements[0];
  }

  ajouter(items: readonly ItemConflit[]): void {
    if (items.length === 0) return;
    this.elements = [...this.elements, ...items];
    this.prevenir();
  }

  /** Retire l'élément traité s'il est toujours en tête (un report a pu vider la file entre-temps). */
  retirer(item: ItemConflit): void {
    if (this.elements[0] !== item) return;
    this.elements = this.elements.slice(1);
    this.prevenir();
  }

  vider(): void {
    if (this.elements.length === 0) return;
    this.elements = [];
    this.prevenir();
  }

  abonner(rappel: (file: readonly ItemConflit[]) => void): () => void {
    this.abonnes.add(rappel);
    return () => this.abonnes.delete(rappel);
  }

  private prevenir(): void {
    for (const r of this.abonnes) r(this.elements);
  }
}

/** Clés comparées : celles de la version locale dans leur ordre, puis celles vues seulement à distance. */
export function champs_compares(local: Fiche, distant: Fiche): string[] {
  return cles_contenu(local, distant);
}

/** Valeur affichée : son texte, « — » quand elle manque. */
function texte_valeur(v: unknown): string {
  if (v === undefined || v === null) return '—';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

interface LigneConflit {
  cle: string;
  libelle: string;
  local: string;
  distant: string;
  differe: boolean;
}

/**
 * Champs que le dialogue montre : avec la version de départ connue, ceux changés des deux côtés
 * différemment (le reste est fusionné sans question) ; sans elle, tous les champs comparés.
 */
function champs_a_arbitrer(item: ItemConflit): string[] {
  if (item.base === undefined) return champs_compares(item.local, item.distant);
  return fusionner_champs(item.base, item.local, item.distant).conflits;
}

/**
 * Lignes du tableau comparatif ; le libellé du champ dans son module, sinon la clé ; les montants
 * groupés avec la devise.
 */
export function lignes_conflit(item: ItemConflit, devise = 'FCFA'): LigneConflit[] {
  const module = module_par_table(item.table);
  return champs_a_arbitrer(item).map((cle) => {
    const champ = module?.champs.find((c) => c.cle === cle);
    const texte = (v: unknown) => (est_montant(champ) && v !== undefined && v !== null && v !== '' && Number.isFinite(Number(v)) ? formater_montant(v, devise) : texte_valeur(v));
    const local = texte(item.local?.[cle]);
    const distant = texte(item.distant?.[cle]);
    return { cle, libelle: champ?.libelle ?? cle, local, distant, differe: local !== distant };
  });
}

/** Nom de la fiche en cause dans le dialogue : « Awa Mbemba · RDV-2026-0001 » (nom, puis numéro). */
export function nom_fiche_conflit(item: ItemConflit): string {
  const module = module_par_table(item.table);
  const fiche = { ...item.local, ...item.distant };
  const numero = module ? String(fiche[module.champs[0]?.cle ?? ''] ?? '').trim() : '';
  const nom = nom_fiche(fiche);
  const morceaux = [nom, numero].filter((t, i, l) => t !== '' && l.indexOf(t) === i);
  return morceaux.length > 0 ? morceaux.join(' · ') : libelle_fiche(fiche);
}


export function titre_conflits(nombre: number): string {
  return `Conflit de synchronisation (${nombre} restant${nombre > 1 ? 's' : ''})`;
}

export function badge_source(source: string): string {
  if (source === 'saisie') return 'Modifiée ailleurs pendant votre saisie';
  return source === 'wifi' ? 'Conflit Wi-Fi (HTTP 409)' : 'Conflit paquet local (.json)';
}

/**
 * Contenu choisi : avec la version de départ, la fusion champ par champ dont les champs en conflit
 * prennent le côté choisi ; sans elle, la version choisie entière. Métadonnées du côté choisi.
 */
export function contenu_resolu(item: ItemConflit, choix: ChoixConflit): Fiche {
  const choisie = choix === 'local' ? item.local : item.distant;
  if (item.base === undefined) return { ...choisie };
  const fusion = fusionner_champs(item.base, item.local, item.distant);
  const resultat: Fiche = { ...choisie };
  for (const cle of cles_contenu(item.local, item.distant, item.base)) {
    const v = fusion.conflits.includes(cle) ? choisie[cle] : fusion.fiche[cle];
    if (v === undefined) delete resultat[cle];
    else resultat[cle] = v;
  }
  return resultat;
}

/**
 * Le choix posé sur la version stockée au moment du choix : `reference` est la version sur laquelle
 * la résolution a été calculée ; si la fiche a changé depuis (une modification tirée pendant que le
 * dialogue était ouvert), ses champs changés entre-temps sont gardés, pas écrasés.
 */
function sur_version_actuelle(reference: Fiche, resolue: Fiche, actuelle: Fiche | undefined): Fiche {
  if (!actuelle) return resolue;
  const fusion = fusionner_champs(reference, resolue, actuelle).fiche;
  // Métadonnées de la résolution (création, drapeaux du côté choisi).
  for (const cle of METADONNEES_FICHE) {
    if (cle in resolue) fusion[cle] = resolue[cle];
    else delete fusion[cle];
  }
  return fusion;
}

/** Version stockée ici sur laquelle porte le conflit : la locale pour un paquet, sinon la distante. */
function version_stockee_du_conflit(item: ItemConflit): Fiche {
  return item.source === 'paquet' ? item.local : item.distant;
}

/**
 * Ce qu'un collaborateur renvoie à l'appareil maître après son choix (envoi forcé) : le contenu
 * résolu posé sur la version de l'appareil maître la plus récente connue ; null quand il n'y a rien
 * à envoyer (le résultat est déjà la version de l'appareil maître).
 */
export function fiche_a_renvoyer(item: ItemConflit, choix: ChoixConflit, actuelle?: Fiche): Fiche | null {
  // Le refus (409) porte la version du maître ; un instantané lu avant lui est plus ancien et ne
  // compte pas : posée sur lui, la résolution y reprenait les valeurs d'avant le conflit.
  if (actuelle && version_fiche(actuelle) < version_fiche(item.distant)) actuelle = undefined;
  const serveur = actuelle ?? item.distant;
  const fiche = sur_version_actuelle(item.distant, contenu_resolu(item, choix), actuelle);
  const differe = cles_contenu(fiche, serveur).some((cle) => !meme_valeur_champ(fiche[cle], serveur[cle]));
  if (!differe) return null;
  return { ...fiche, id: item.id, version_enregistrement: version_fiche(serveur) };
}

/**
 * Version retenue sur l'appareil maître : le contenu résolu (fusion champ par champ quand la version
 * de départ est connue, sinon la version choisie entière), posé sur la fiche stockée au moment du
 * choix (`actuelle`), version = la plus grande connue + 1, nouvel `op_uuid`, `modifie_le` maintenant.
 * Plus haute que les versions en conflit, elle remplacera la fiche de l'autre appareil au prochain
 * paquet sans nouveau conflit.
 */
export function fiche_retenue(
  item: ItemConflit,
  choix: ChoixConflit,
  maintenant: Date,
  opUuid: string = nouvel_uuid(),
  actuelle?: Fiche,
): Fiche {
  const version = Math.max(version_fiche(item.local), version_fiche(item.distant), actuelle ? version_fiche(actuelle) : 0) + 1;
  const fiche = sur_version_actuelle(version_stockee_du_conflit(item), contenu_resolu(item, choix), actuelle);
  return { ...fiche, id: item.id, version_enregistrement: version, op_uuid: opUuid, modifie_le: maintenant.toISOString() };
}

export function action_journal_conflit(choix: ChoixConflit): string {
  return choix === 'local' ? 'CONFLIT_RESOLU_LOCAL' : 'CONFLIT_RESOLU_DISTANT';
}

export function message_conflit_resolu(id: string, choix: ChoixConflit): string {
  return `Conflit résolu sur ${String(id).slice(0, 10)} (${choix === 'local' ? 'version locale conservée' : 'version distante appliquée'}).`;
}
