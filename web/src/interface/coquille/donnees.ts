// Lectures de la base locale dont la coquille a besoin au démarrage et aux recomptes.
import { CATALOGUE } from '../../donnees/catalogue';
import { ouvrir_base } from '../../donnees/connexion';
import type { Compte } from '../../comptes/types';

/** Comptes dans l'ordre de leur clé. */
export async function lire_comptes(): Promise<Compte[]> {
  const db = await ouvrir_base();
  return (await db.getAll('comptes')) as Compte[];
}

async function valeur_cle(table: 'parametres' | 'meta', cle: string): Promise<unknown> {
  const db = await ouvrir_base();
  const entree = (await db.get(table, cle)) as { valeur?: unknown } | undefined;
  return entree ? entree.valeur : undefined;
}

export function lire_structure_stockee(): Promise<unknown> {
  return valeur_cle('parametres', 'structure');
}

export function lire_invitations_stockees(): Promise<unknown> {
  return valeur_cle('meta', 'invitations_equipe');
}

/** Nombre de fiches hors formation, par module. */
export function compter_fiches(tables: Record<string, readonly unknown[]>): Record<string, number> {
  const compteurs: Record<string, number> = {};
  for (const m of CATALOGUE) {
    const fiches = tables[m.table] ?? [];
    compteurs[m.id] = fiches.filter((f) => !(f && typeof f === 'object' && (f as { est_formation?: unknown }).est_formation === true)).length;
  }
  return compteurs;
}

/** Lit chaque table de module en entier (une seule transaction en lecture). */
export async function lire_tables_modules(): Promise<Record<string, unknown[]>> {
  const db = await ouvrir_base();
  const noms = CATALOGUE.map((m) => m.table);
  const tx = db.transaction(noms, 'readonly');
  const tables: Record<string, unknown[]> = {};
  for (const nom of noms) tables[nom] = await tx.objectStore(nom).getAll();
  await tx.done;
  return tables;
}
