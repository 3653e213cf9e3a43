// Identifiant court de l'appareil : "LMS-" + 8 chiffres hexadécimaux majuscules,
// tiré une fois puis conservé pour l'installation.
import { ecrire_cle, lire_cle, stockage_local, type Magasin } from '../../donnees/stockage';

const CLE_ID_APPAREIL = 'kaldra-appareil-id-v1';
const FORME = /^LMS-[0-9A-F]{8}$/;

let memoire: string | null = null;

function tirer(): string {
  const octets = new Uint8Array(4);
  crypto.getRandomValues(octets);
  return 'LMS-' + Array.from(octets, (o) => o.toString(16).padStart(2, '0')).join('').toUpperCase();
}

export function identifiant_court_appareil(m: Magasin | null = stockage_local()): string {
  const stocke = lire_cle(m, CLE_ID_APPAREIL);
  if (stocke && FORME.test(stocke)) return stocke;
  // Stockage indisponible : le même identifiant pour toute la vie de la page.
  const nouveau = memoire ?? tirer();
  memoire = nouveau;
  ecrire_cle(m, CLE_ID_APPAREIL, nouveau);
  return nouveau;
}
