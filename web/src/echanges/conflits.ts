// Conflits de synchronisation : file d'attente en mémoire (jamais stockée), champs comparés,
// version retenue. La file est tenue par la coquille ; le dialogue travaille sur son premier élément.
import { moduleParTable, type Fiche } from '../donnees/catalogue';
import { nouvel_uuid } from '../donnees/hex';
import { version_fiche, type ItemConflit } from './paquets';

export type { ItemConflit } from './paquets';
export type ChoixConflit = 'local' | 'distant';

/** Métadonnées laissées hors de la comparaison champ par champ. */
export const METADONNEES_CONFLIT: ReadonlySet<string> = new Set([
  'id',
  'op_uuid',
  'cree_le',
  'modifie_le',
  'version_enregistrement',
  'est_exemple',
  'est_formation',
]);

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
  const cles: string[] = [];
  const vues = new Set<string>();
  for (const source of [local, distant]) {
    for (const k of Object.keys(source ?? {})) {
      if (METADONNEES_CONFLIT.has(k) || vues.has(k)) continue;
      vues.add(k);
      cles.push(k);
    }
  }
  return cles;
}

/** Valeur affichée : son texte, « — » quand elle manque. */
export function texte_valeur(v: unknown): string {
  if (v === undefined || v === null) return '—';
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

export interface LigneConflit {
  cle: string;
  libelle: string;
  local: string;
  distant: string;
  differe: boolean;
}

/** Lignes du tableau comparatif ; le libellé du champ dans son module, sinon la clé. */
export function lignes_conflit(item: ItemConflit): LigneConflit[] {
  const module = moduleParTable(item.table);
  return champs_compares(item.local, item.distant).map((cle) => {
    const local = texte_valeur(item.local?.[cle]);
    const distant = texte_valeur(item.distant?.[cle]);
    const libelle = module?.champs.find((c) => c.cle === cle)?.libelle ?? cle;
    return { cle, libelle, local, distant, differe: local !== distant };
  });
}

export function titre_conflits(nombre: number): string {
  return `Conflit de synchronisation (${nombre} restant${nombre > 1 ? 's' : ''})`;
}

export function badge_source(source: string): string {
  return source === 'wifi' ? 'Conflit Wi-Fi (HTTP 409)' : 'Conflit paquet local (.json)';
}

/**
 * Version retenue sur l'appareil maître : tous les champs de la version choisie, version = la plus
 * grande des deux + 1, nouvel `op_uuid`, `modifie_le` maintenant. Plus haute que les deux versions en
 * conflit, elle remplacera la fiche de l'autre appareil au prochain paquet sans nouveau conflit.
 */
export function fiche_retenue(item: ItemConflit, choix: ChoixConflit, maintenant: Date, opUuid: string = nouvel_uuid()): Fiche {
  const version = Math.max(version_fiche(item.local), version_fiche(item.distant)) + 1;
  const choisie = choix === 'local' ? item.local : item.distant;
  return { ...choisie, id: item.id, version_enregistrement: version, op_uuid: opUuid, modifie_le: maintenant.toISOString() };
}

export function action_journal_conflit(choix: ChoixConflit): string {
  return choix === 'local' ? 'CONFLIT_RESOLU_LOCAL' : 'CONFLIT_RESOLU_DISTANT';
}

export function message_conflit_resolu(id: string, choix: ChoixConflit): string {
  return `Conflit résolu sur ${String(id).slice(0, 10)} (${choix === 'local' ? 'version locale conservée' : 'version distante appliquée'}).`;
}
