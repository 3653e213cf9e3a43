// Numéros de référence des fiches (« REC-2026-0042 ») : suivis par module et par année, donnés
// par l'appareil maître quand la fiche lui parvient (saisie sur place, ou mutation d'un téléphone
// tirée par le partage). Avant cela, une fiche porte un numéro provisoire (« REC-2026-P5512 »),
// ce que montre un téléphone hors ligne. Les fiches déjà rangées gardent le leur.
import { module_par_table } from './catalogue';
import type { Fiche } from './types-catalogue';

/** Marque d'un numéro provisoire, après l'année. */
const MARQUE_PROVISOIRE = 'P';
/** Chiffres d'un numéro suivi (« 0042 ») ; au-delà de 9999 il s'allonge. */
const CHIFFRES = 4;

/** Numéro provisoire (catalogue-regles : `numero_reference`) : « P » après l'année. */
export function est_numero_provisoire(valeur: unknown): boolean {
  return typeof valeur === 'string' && new RegExp(`^[A-Z]+-\\d{4}-${MARQUE_PROVISOIRE}\\d+$`).test(valeur);
}

/** Champs numérotés d'une table : clé et préfixe. */
export function champs_numerotes(table: string): Array<{ cle: string; prefixe: string }> {
  const module = module_par_table(table);
  if (!module) return [];
  const champs: Array<{ cle: string; prefixe: string }> = [];
  for (const champ of module.champs) {
    const prefixe = (champ.auto as { prefixeNumero?: string } | undefined)?.prefixeNumero;
    if (prefixe) champs.push({ cle: champ.cle, prefixe });
  }
  return champs;
}

/** Derniers numéros donnés dans cette page (par préfixe et année) : deux écritures concomitantes n'ont pas le même. */
const derniers = new Map<string, number>();

/** Le numéro suivant de ce préfixe et de cette année, après ceux des fiches données et ceux déjà donnés. */
function prochain_numero(prefixe: string, annee: number, fiches: readonly Fiche[], cle: string): string {
  const motif = new RegExp(`^${prefixe}-${annee}-(\\d+)$`);
  const cleDerniers = `${prefixe}-${annee}`;
  let max = derniers.get(cleDerniers) ?? 0;
  for (const f of fiches) {
    const m = motif.exec(typeof f[cle] === 'string' ? (f[cle] as string) : '');
    if (m) max = Math.max(max, Number(m[1]));
  }
  const suivant = max + 1;
  derniers.set(cleDerniers, suivant);
  return `${prefixe}-${annee}-${String(suivant).padStart(CHIFFRES, '0')}`;
}

/**
 * La fiche telle que l'appareil maître la range : chaque numéro provisoire d'une fiche nouvelle
 * devient le numéro suivant de son module et de son année ; une fiche déjà rangée garde le sien
 * (un téléphone qui la modifie avant d'avoir reçu le numéro donné ne le remplace pas). Les autres
 * valeurs (numéro saisi à la main, importé) restent telles quelles.
 */
export function numeroter(table: string, fiche: Fiche, stockee: Fiche | undefined, fiches: readonly Fiche[], maintenant = new Date()): Fiche {
  let resultat = fiche;
  for (const { cle, prefixe } of champs_numerotes(table)) {
    if (!est_numero_provisoire(fiche[cle])) continue;
    const garde = stockee?.[cle];
    const valeur =
      stockee && typeof garde === 'string' && garde !== '' && !est_numero_provisoire(garde)
        ? garde
        : prochain_numero(prefixe, annee_du_numero(fiche[cle] as string) ?? maintenant.getFullYear(), fiches, cle);
    resultat = { ...resultat, [cle]: valeur };
  }
  return resultat;
}

function annee_du_numero(numero: string): number | undefined {
  const m = /^[A-Z]+-(\d{4})-/.exec(numero);
  return m ? Number(m[1]) : undefined;
}

/**
 * `numeroter` avec la fiche stockée et les fiches de la table lues seulement quand un champ
 * numéroté porte un numéro provisoire (lecteurs du noyau, ou de l'appareil maître du partage).
 */
export async function avec_numeros_suivis(
  table: string,
  fiche: Fiche,
  lireFiche: (table: string, id: string) => Promise<unknown>,
  lireFiches: (table: string) => Promise<readonly Fiche[]>,
): Promise<Fiche> {
  const champs = champs_numerotes(table);
  if (!champs.some(({ cle }) => est_numero_provisoire(fiche[cle]))) return fiche;
  const id = fiche.id;
  const stockee = id === undefined || id === null || id === '' ? undefined : ((await lireFiche(table, String(id))) as Fiche | undefined);
  return numeroter(table, fiche, stockee, await lireFiches(table));
}

