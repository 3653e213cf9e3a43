// Détection au démarrage : page du propriétaire ou navigateur d'un collaborateur.
import type { InfoCollaborateur } from './types';
import { NOM_APPLICATION, VERSION_APPLICATION } from '../../donnees/application';

export interface IndicesDetection {
  /** Paramètre "invite" de l'adresse, sans espaces autour ; vide s'il est absent. */
  invite: string;
  /** L'adresse contient "/rejoindre-equipe". */
  cheminRejoindre: boolean;
  /** La page porte la balise meta "kaldra-wifi-host" (insérée par le serveur local). */
  metaWifi: boolean;
  /** Le pont de l'hôte natif est présent. */
  hote: boolean;
}

/** Réponse minimale dont la détection a besoin (sous-ensemble de Response). */
export interface ReponseInfo {
  ok: boolean;
  headers: { get(nom: string): string | null };
  json(): Promise<unknown>;
}

export function lire_indices(hote: boolean): IndicesDetection {
  let invite = '';
  let cheminRejoindre = false;
  let metaWifi = false;
  try {
    invite = (new URLSearchParams(window.location.search).get('invite') ?? '').trim();
    cheminRejoindre = window.location.pathname.includes('/rejoindre-equipe');
    metaWifi = document.querySelector('meta[name="kaldra-wifi-host"]') !== null;
  } catch {
    /* environnement sans adresse : propriétaire */
  }
  return { invite, cheminRejoindre, metaWifi, hote };
}

function info(indices: IndicesDetection, json: Record<string, unknown> | null): InfoCollaborateur {
  const texte = (v: unknown, d: string) => (typeof v === 'string' ? v : d);
  const rev = json ? Number(json.revision) : 0;
  return {
    estSecondaire: true,
    app_nom: texte(json?.app_nom, NOM_APPLICATION),
    app_version: texte(json?.app_version, VERSION_APPLICATION),
    structure_nom: texte(json?.structure_nom, ''),
    revision: Number.isFinite(rev) ? rev : 0,
    inviteParam: indices.invite,
  };
}

/**
 * Renvoie les informations du collaborateur, ou null pour la page du propriétaire.
 * Ne rejette jamais : toute panne retombe sur la règle du lien d'invitation.
 */
export async function detecter_collaborateur(
  indices: IndicesDetection,
  interroger: () => Promise<ReponseInfo>,
): Promise<InfoCollaborateur | null> {
  const lienInvitation = indices.cheminRejoindre || indices.invite !== '';
  if (!lienInvitation && (indices.hote || !indices.metaWifi)) return null;
  const repli = lienInvitation ? info(indices, null) : null;
  try {
    const r = await interroger();
    if (!r.ok) return repli;
    if (!(r.headers.get('content-type') ?? '').includes('application/json')) return null;
    const json: unknown = await r.json();
    if (json && typeof json === 'object' && (json as Record<string, unknown>).mode_principal === true) {
      return info(indices, json as Record<string, unknown>);
    }
    return repli;
  } catch {
    return repli;
  }
}

export function interroger_info_wifi(): Promise<ReponseInfo> {
  return fetch('/api/wifi/info', { headers: { Accept: 'application/json' }, cache: 'no-store' });
}
