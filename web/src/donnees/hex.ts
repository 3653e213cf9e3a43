// Hexadécimal et aléa. Ce module tourne aussi sur les pages des collaborateurs,
// servies en HTTP simple sur le réseau local : `crypto.randomUUID` y manque,
// seul `crypto.getRandomValues` est garanti partout.

const CHIFFRES_HEX = '0123456789abcdef';

/** Deux chiffres hexadécimaux minuscules par octet. */
export function octets_vers_hex(octets: Uint8Array | ArrayBuffer | ArrayLike<number>): string {
  const vue = octets instanceof ArrayBuffer ? new Uint8Array(octets) : octets;
  let texte = '';
  for (let i = 0; i < vue.length; i++) {
    const octet = vue[i] & 0xff;
    texte += CHIFFRES_HEX[octet >> 4] + CHIFFRES_HEX[octet & 0x0f];
  }
  return texte;
}

/**
 * Longueur ÷ 2 octets (arrondi vers le bas), l'octet i lu dans les caractères 2i et 2i + 1.
 * Un caractère non hexadécimal est refusé : un sel ou un vecteur abîmé ne doit pas devenir
 * silencieusement une suite de zéros.
 */
export function hex_vers_octets(texte: string): Uint8Array {
  const nombre = Math.floor(texte.length / 2);
  const octets = new Uint8Array(nombre);
  for (let i = 0; i < nombre; i++) {
    const paire = texte.slice(2 * i, 2 * i + 2);
    if (!/^[0-9a-fA-F]{2}$/.test(paire)) {
      throw new Error('Texte hexadécimal invalide à la position ' + 2 * i + '.');
    }
    octets[i] = parseInt(paire, 16);
  }
  return octets;
}

function fournisseur_aleatoire(): Crypto {
  const c = globalThis.crypto;
  if (!c || typeof c.getRandomValues !== 'function') {
    throw new Error('Générateur aléatoire cryptographique indisponible.');
  }
  return c;
}

/** Octets du générateur cryptographique de la plateforme (par tranches de 64 Kio, sa limite). */
export function octets_aleatoires(nombre: number): Uint8Array {
  const octets = new Uint8Array(nombre);
  const c = fournisseur_aleatoire();
  for (let debut = 0; debut < nombre; debut += 65536) {
    c.getRandomValues(octets.subarray(debut, Math.min(nombre, debut + 65536)));
  }
  return octets;
}

/** `nombre` octets aléatoires en hexadécimal (32 caractères par défaut). */
export function hex_aleatoire(nombre = 16): string {
  return octets_vers_hex(octets_aleatoires(nombre));
}

/** UUID version 4, 36 caractères minuscules. */
export function nouvel_uuid(): string {
  const c = globalThis.crypto;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const o = octets_aleatoires(16);
  o[6] = (o[6] & 0x0f) | 0x40; // version 4
  o[8] = (o[8] & 0x3f) | 0x80; // variante RFC 4122
  const h = octets_vers_hex(o);
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}
