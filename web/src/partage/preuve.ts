// Preuve de connaissance d'une empreinte pour la connexion sur le Wi-Fi : HMAC-SHA-256 du défi
// rendu avec le sel, sous l'empreinte (PIN ou mot de passe) écrite en hexadécimal. L'empreinte ne
// quitte jamais le téléphone ; le défi ne sert qu'une fois, une demande captée ne se rejoue pas.
// En JavaScript : l'adresse du Wi-Fi n'est pas un contexte sûr, `crypto.subtle` y manque.
import { hmac } from '@noble/hashes/hmac';
import { sha256 } from '@noble/hashes/sha2';

const encodeur = new TextEncoder();

/** 64 caractères hexadécimaux minuscules ; une empreinte vide ne prouve rien (texte vide). */
export function preuve_empreinte(empreinte_hex: string, defi_hex: string): string {
  if (empreinte_hex === '') return '';
  const mac = hmac(sha256, encodeur.encode(empreinte_hex), encodeur.encode(defi_hex));
  let sortie = '';
  for (const octet of mac) sortie += octet.toString(16).padStart(2, '0');
  return sortie;
}
