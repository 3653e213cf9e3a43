// Accès gardés au stockage du navigateur : un échec se lit « aucune valeur »,
// une écriture ratée est ignorée (mode privé, quota, stockage désactivé).

export type Magasin = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function magasin(type: 'local' | 'session'): Magasin | null {
  try {
    if (typeof window === 'undefined') return null;
    return type === 'local' ? window.localStorage : window.sessionStorage;
  } catch {
    return null;
  }
}

export function stockage_local(): Magasin | null {
  return magasin('local');
}

export function stockage_session(): Magasin | null {
  return magasin('session');
}

export function lire_cle(m: Magasin | null, cle: string): string | null {
  if (!m) return null;
  try {
    const v = m.getItem(cle);
    return typeof v === 'string' ? v : null;
  } catch {
    return null;
  }
}

export function ecrire_cle(m: Magasin | null, cle: string, valeur: string): void {
  if (!m) return;
  try {
    m.setItem(cle, valeur);
  } catch {
    /* écriture ignorée */
  }
}

export function supprimer_cle(m: Magasin | null, cle: string): void {
  if (!m) return;
  try {
    m.removeItem(cle);
  } catch {
    /* suppression ignorée */
  }
}

export const CLE_SESSION_UID = 'kaldra-session-uid';
