// Mutations du partage local : le format exact que lit le serveur de l'appareil maître
// (POST /api/wifi/mutate) et celui des entrées de sa file, tirées par le propriétaire.
import type { Fiche } from './types-catalogue';
import { nouvel_uuid } from './hex';

export interface MutationUpsert {
  type: 'upsert';
  table: string;
  op_uuid: string;
  /** La fiche entière, avec son `id` et ses métadonnées. */
  record: Fiche;
  /** Version d'où part la modification ; absente pour une création. */
  base_version?: number;
  /** Vrai pour garder sa version malgré un conflit ; ajouté à l'envoi. */
  force?: boolean;
  /** Instant où la mutation a été faite (ignoré par le serveur). */
  cree_le?: string;
}

interface MutationDelete {
  type: 'delete';
  table: string;
  op_uuid: string;
  id: string;
  force?: boolean;
  cree_le?: string;
}

export type Mutation = MutationUpsert | MutationDelete;

/** Réponse du client collaborateur à l'envoi d'une mutation. */
export interface ReponseMutation {
  statut: 'ok' | 'horsligne' | 'conflit' | 'refus';
  message?: string;
  /** Fiche gardée par l'appareil maître (ou celle envoyée, hors ligne). */
  fiche?: Fiche;
}


function texte_non_vide(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/**
 * Mutation « upsert » d'un collaborateur : la fiche porte son `id` (neuf pour une création), un
 * `op_uuid` neuf à chaque changement (sauf s'il est donné), la version de base + 1, `cree_le`
 * gardé ou maintenant, `modifie_le` maintenant, `est_formation` faux. L'appareil maître pose
 * de nouveau version et instants en l'appliquant.
 */
export function mutation_upsert(table: string, valeurs: Fiche, versionBase: number | undefined, maintenant = new Date()): MutationUpsert {
  const iso = maintenant.toISOString();
  const op_uuid = texte_non_vide(valeurs.op_uuid) ?? nouvel_uuid();
  const record: Fiche = {
    ...valeurs,
    id: texte_non_vide(valeurs.id) ?? nouvel_uuid(),
    op_uuid,
    version_enregistrement: (versionBase ?? 0) + 1,
    cree_le: texte_non_vide(valeurs.cree_le) ?? iso,
    modifie_le: iso,
    est_formation: false,
  };
  const m: MutationUpsert = { type: 'upsert', table, op_uuid, record, cree_le: iso };
  if (versionBase !== undefined) m.base_version = versionBase;
  return m;
}

/** Mutation « delete » d'un collaborateur (sans version de base). */
export function mutation_delete(table: string, id: string, maintenant = new Date()): MutationDelete {
  return { type: 'delete', table, op_uuid: nouvel_uuid(), id, cree_le: maintenant.toISOString() };
}
