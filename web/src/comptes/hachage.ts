// Hachage des secrets (PIN, mot de passe) : PBKDF2-HMAC-SHA-256, 600 000 itérations, sel de 16 octets,
// 256 bits en hexadécimal minuscule. La page du propriétaire, le client collaborateur et le serveur
// local doivent tous obtenir exactement le même texte pour le même secret et le même sel.
import { hmac } from '@noble/hashes/hmac';
import { sha256 } from '@noble/hashes/sha2';
import { hex_aleatoire, hex_vers_octets, octets_vers_hex } from '../donnees/hex';

export const ITERATIONS_PBKDF2 = 600_000;
export const OCTETS_SEL = 16;
export const BITS_DERIVES = 256;

type FonctionSubtle = Pick<SubtleCrypto, 'importKey' | 'deriveBits'>;

function subtle_disponible(): FonctionSubtle | null {
  const s = globalThis.crypto?.subtle;
  return s && typeof s.importKey === 'function' && typeof s.deriveBits === 'function' ? s : null;
}

/** Nouveau sel : 16 octets aléatoires, 32 caractères hexadécimaux minuscules. */
export function nouveau_sel(): string {
  return hex_aleatoire(OCTETS_SEL);
}

async function deriver_subtle(subtle: FonctionSubtle, secret: Uint8Array, sel: Uint8Array, iterations: number): Promise<Uint8Array> {
  const cle = await subtle.importKey('raw', secret as BufferSource, 'PBKDF2', false, ['deriveBits']);
  const bits = await subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: sel as BufferSource, iterations }, cle, BITS_DERIVES);
  return new Uint8Array(bits);
}

/** Rend la main à la boucle d'événements (une micro-tâche ne laisse ni peindre ni lire les saisies). */
function ceder(): Promise<void> {
  return new Promise((ok) => setTimeout(ok, 0));
}

/**
 * PBKDF2-HMAC-SHA-256 en JavaScript sur le fil de la page, un bloc de 32 octets, par tranches
 * d'une dizaine de millisecondes entre lesquelles la page peint et répond.
 */
async function deriver_par_tranches(secret: Uint8Array, sel: Uint8Array, iterations: number): Promise<Uint8Array> {
  const prf = hmac.create(sha256, secret);
  const bloc = new Uint8Array(sel.length + 4);
  bloc.set(sel);
  bloc[sel.length + 3] = 1; // numéro de bloc 1, gros-boutiste
  const u = prf._cloneInto().update(bloc).digest();
  const t = u.slice();
  let instance = prf._cloneInto();
  let debut = Date.now();
  for (let i = 1; i < iterations; i++) {
    instance = prf._cloneInto(instance);
    instance.update(u).digestInto(u);
    for (let j = 0; j < t.length; j++) t[j] ^= u[j];
    if (Date.now() - debut >= 12) {
      await ceder();
      debut = Date.now();
    }
  }
  return t;
}

/** Le même calcul dans un travailleur (un par secret : plusieurs secrets avancent ensemble). */
function deriver_travailleur(secret: Uint8Array, sel: Uint8Array, iterations: number): Promise<Uint8Array> {
  return new Promise((ok, ko) => {
    const t = new Worker(new URL('./hachage-travailleur.ts', import.meta.url), { type: 'module' });
    t.onmessage = (e: MessageEvent<{ ok: boolean; derive?: Uint8Array; erreur?: string }>) => {
      t.terminate();
      if (e.data.ok && e.data.derive) ok(e.data.derive);
      else ko(new Error(e.data.erreur ?? 'Hachage impossible.'));
    };
    t.onerror = (e) => {
      t.terminate();
      e.preventDefault();
      ko(new Error('Travailleur de hachage indisponible.'));
    };
    t.postMessage({ secret, sel, iterations, octets: BITS_DERIVES / 8 });
  });
}

async function deriver_javascript(secret: Uint8Array, sel: Uint8Array, iterations: number): Promise<Uint8Array> {
  if (typeof Worker === 'function') {
    try {
      return await deriver_travailleur(secret, sel, iterations);
    } catch {
      /* travailleur refusé (politique de la page, navigateur ancien) : sur le fil de la page */
    }
  }
  return deriver_par_tranches(secret, sel, iterations);
}

/**
 * PBKDF2-HMAC-SHA-256 du secret (UTF-8) avec le sel donné en hexadécimal ; 64 caractères hexadécimaux.
 * Par la cryptographie de la plateforme quand elle existe ; sinon (pages collaborateurs servies en
 * HTTP simple, sans crypto.subtle) par une implémentation JavaScript, dans un travailleur quand la
 * page en a, sinon par tranches qui laissent l'interface respirer pendant le calcul.
 */
export async function hacher_secret(
  secret: string,
  selHex: string,
  iterations: number = ITERATIONS_PBKDF2,
  subtle: FonctionSubtle | null = subtle_disponible(),
): Promise<string> {
  if (!Number.isInteger(iterations) || iterations < 1) throw new Error("Nombre d'itérations invalide.");
  const octets = new TextEncoder().encode(String(secret));
  const sel = hex_vers_octets(String(selHex));
  const derive = subtle
    ? await deriver_subtle(subtle, octets, sel, iterations)
    : await deriver_javascript(octets, sel, iterations);
  return octets_vers_hex(derive);
}

/** Vérifie un secret : même hachage avec le sel stocké, comparé en entier. */
export async function verifier_secret(secret: string, selHex: string, hashAttendu: string): Promise<boolean> {
  if (typeof hashAttendu !== 'string' || hashAttendu.length === 0) return false;
  const calcule = await hacher_secret(secret, selHex);
  return egalite_constante(calcule, hashAttendu);
}

/** Comparaison sans sortie anticipée (le temps ne dit pas où les textes diffèrent). */
export function egalite_constante(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let difference = 0;
  for (let i = 0; i < a.length; i++) difference |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return difference === 0;
}
