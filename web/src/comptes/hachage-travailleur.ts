// Travailleur du hachage des secrets, pour les pages sans crypto.subtle (collaborateurs en HTTP
// simple) : le calcul tient le fil du travailleur, jamais celui de la page, et plusieurs secrets
// se hachent en même temps sur plusieurs cœurs.
import { pbkdf2 } from '@noble/hashes/pbkdf2';
import { sha256 } from '@noble/hashes/sha2';

interface Demande {
  secret: Uint8Array;
  sel: Uint8Array;
  iterations: number;
  octets: number;
}

const portee = self as unknown as { onmessage: ((e: MessageEvent<Demande>) => void) | null; postMessage(m: unknown): void };

portee.onmessage = (e) => {
  const { secret, sel, iterations, octets } = e.data;
  try {
    portee.postMessage({ ok: true, derive: pbkdf2(sha256, secret, sel, { c: iterations, dkLen: octets }) });
  } catch (erreur) {
    portee.postMessage({ ok: false, erreur: erreur instanceof Error ? erreur.message : String(erreur) });
  }
};
