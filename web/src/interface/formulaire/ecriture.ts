// Écriture et suppression d'une fiche depuis le formulaire, la fiche ou la création rapide :
// base locale sur l'appareil maître (et en formation), mutation envoyée par un collaborateur.
import type { Fiche } from '../../donnees/catalogue';
import { ecrire_fiche, supprimer_fiches } from '../../donnees/base';
import { nouvel_uuid } from '../../donnees/hex';
import { MESSAGES, message_supprimes } from './regles';

/** Réponse du client collaborateur à une mutation. */
export interface ReponseMutation {
  statut: 'ok' | 'horsligne' | 'conflit' | 'refus';
  message?: string;
  fiche?: Fiche;
}

export type Mutation =
  | { type: 'upsert'; table: string; fiche: Fiche; versionBase: number }
  | { type: 'delete'; table: string; id: string; versionBase?: number };

export type EnvoiMutation = (m: Mutation) => Promise<ReponseMutation>;

export interface ResultatEcriture {
  succes: boolean;
  message?: string;
  fiche?: Fiche;
  /** Conflit de version : le formulaire se ferme, la résolution prend la main. */
  conflit?: boolean;
}

/** Contexte d'écriture : compte, formation et, pour un collaborateur, son envoi de mutations. */
export interface ContexteEcriture {
  identifiant: string;
  formation: boolean;
  /** Présent seulement sur un appareil collaborateur ; ignoré en formation. */
  envoyerMutation?: EnvoiMutation;
}

function texte_erreur(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/**
 * Fiche construite par un collaborateur : mêmes métadonnées que l'écriture locale,
 * version = base + 1 (l'appareil maître vérifie la base).
 */
export function fiche_collaborateur(valeurs: Fiche, versionBase: number | undefined, maintenant = new Date()): Fiche {
  const iso = maintenant.toISOString();
  const texte = (v: unknown) => (typeof v === 'string' && v !== '' ? v : undefined);
  return {
    ...valeurs,
    id: texte(valeurs.id) ?? nouvel_uuid(),
    op_uuid: texte(valeurs.op_uuid) ?? nouvel_uuid(),
    version_enregistrement: (versionBase ?? 0) + 1,
    cree_le: texte(valeurs.cree_le) ?? iso,
    modifie_le: iso,
    est_formation: false,
  };
}

export async function ecrire(
  table: string,
  valeurs: Fiche,
  versionBase: number | undefined,
  ctx: ContexteEcriture,
): Promise<ResultatEcriture> {
  if (ctx.envoyerMutation && !ctx.formation) {
    const fiche = fiche_collaborateur(valeurs, versionBase);
    let r: ReponseMutation;
    try {
      r = await ctx.envoyerMutation({ type: 'upsert', table, fiche, versionBase: versionBase ?? 0 });
    } catch (e) {
      return { succes: false, message: texte_erreur(e) || MESSAGES.refuseMaitre };
    }
    switch (r.statut) {
      case 'conflit':
        return { succes: false, conflit: true, message: r.message || MESSAGES.conflit };
      case 'horsligne':
        return { succes: true, fiche, message: r.message || MESSAGES.horsLigne };
      case 'ok':
        return { succes: true, fiche: r.fiche ?? fiche, message: r.message };
      default:
        return { succes: false, message: r.message || MESSAGES.refuseMaitre };
    }
  }
  try {
    const fiche = await ecrire_fiche(table, valeurs, ctx.identifiant, ctx.formation);
    return { succes: true, fiche };
  } catch (e) {
    return { succes: false, message: texte_erreur(e) };
  }
}

export interface ResultatSuppression {
  succes: boolean;
  message: string;
}

/**
 * Suppression de fiches. Collaborateur : une mutation par id, dans l'ordre ; la première réponse
 * ni acceptée ni hors ligne arrête (les ids déjà envoyés restent supprimés).
 */
export async function supprimer(table: string, ids: readonly string[], ctx: ContexteEcriture): Promise<ResultatSuppression> {
  if (ctx.envoyerMutation && !ctx.formation) {
    for (const id of ids) {
      let r: ReponseMutation;
      try {
        r = await ctx.envoyerMutation({ type: 'delete', table, id });
      } catch (e) {
        return { succes: false, message: texte_erreur(e) || MESSAGES.suppressionRefusee };
      }
      if (r.statut !== 'ok' && r.statut !== 'horsligne') {
        return { succes: false, message: r.message || MESSAGES.suppressionRefusee };
      }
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
