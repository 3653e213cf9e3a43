// Réglages rangés dans la base : entrées clé-valeur de `parametres` et `meta`, comptes.
// Pas de fiche de module ici : celles-là passent par le noyau (noyau.ts).
import type { Compte } from './comptes';
import { lire_par_cle, lire_table, mettre_tels_quels, type EntreeCleValeur } from './base';

import { CLE_STRUCTURE } from './identite';
const CLE_INVITATIONS = 'invitations_equipe';

async function valeur(table: 'parametres' | 'meta', cle: string): Promise<unknown> {
  const entree = (await lire_par_cle(table, cle)) as EntreeCleValeur | undefined;
  return entree ? entree.valeur : undefined;
}

async function ranger(table: 'parametres' | 'meta', cle: string, v: unknown): Promise<void> {
  await mettre_tels_quels(table, { cle, valeur: v } satisfies EntreeCleValeur);
}

/** Valeur d'une entrée de `parametres` (undefined si absente). */
export function lire_parametre(cle: string): Promise<unknown> {
  return valeur('parametres', cle);
}


/** Valeur d'une entrée de `meta` (undefined si absente). */
export function lire_meta(cle: string): Promise<unknown> {
  return valeur('meta', cle);
}

function ecrire_meta(cle: string, v: unknown): Promise<void> {
  return ranger('meta', cle, v);
}

export function lire_structure_stockee(): Promise<unknown> {
  return lire_parametre(CLE_STRUCTURE);
}

export function lire_invitations_stockees(): Promise<unknown> {
  return lire_meta(CLE_INVITATIONS);
}

export function ecrire_invitations(liste: readonly unknown[]): Promise<void> {
  return ecrire_meta(CLE_INVITATIONS, [...liste]);
}

/** Comptes dans l'ordre de leur clé. */
export function lire_comptes(): Promise<Compte[]> {
  return lire_table<Compte>('comptes');
}

export async function ecrire_compte(compte: Compte): Promise<void> {
  await mettre_tels_quels('comptes', compte);
}
