// Paquets de synchronisation : forme du fichier, contrôle complet avant toute écriture, classement
// des fiches reçues contre la table locale. Règles pures ; l'import et l'export qui touchent la base
// sont dans synchronisation.ts.
import type { Fiche } from '../donnees/types-catalogue';

const VERSION_FORMAT_PAQUET = 1;
export const TYPE_MEDIA_PAQUET = 'application/json';
export const MESSAGE_PAQUET_INVALIDE = 'Fichier de synchronisation invalide.';

/** Un conflit à arbitrer : la version d'ici et celle d'ailleurs, de même `id`. */
export interface ItemConflit {
  table: string;
  id: string;
  local: Fiche;
  distant: Fiche;
  /** « paquet », « wifi », ou « saisie » (enregistrement de la propriétaire parti d'une version dépassée). */
  source: 'paquet' | 'wifi' | 'saisie' | string;
  /** Version d'où les deux côtés sont partis, quand elle est connue : la fusion se fait champ par champ. */
  base?: Fiche;
}

interface ClassementFiches {
  ajoutes: Fiche[];
  remplaces: Fiche[];
  conflits: ItemConflit[];
}

interface PaquetSync {
  version_format: number;
  appareil_emetteur: string;
  genere_le: string;
  tables: Record<string, Fiche[]>;
  tombstones: unknown[];
}

/** Métadonnées qui changent à chaque écriture sans rien dire du contenu. */
const IGNORES_CONTENU: ReadonlySet<string> = new Set(['modifie_le', 'op_uuid']);

function egaux_profond(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a === null || b === null || typeof a !== 'object' || typeof b !== 'object') return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const bb = b as unknown[];
    if (a.length !== bb.length) return false;
    for (let i = 0; i < a.length; i++) if (!egaux_profond(a[i], bb[i])) return false;
    return true;
  }
  const oa = a as Record<string, unknown>;
  const ob = b as Record<string, unknown>;
  const ka = Object.keys(oa);
  if (ka.length !== Object.keys(ob).length) return false;
  for (const k of ka) {
    if (!Object.prototype.hasOwnProperty.call(ob, k) || !egaux_profond(oa[k], ob[k])) return false;
  }
  return true;
}

/**
 * Même contenu : mêmes champs, mêmes valeurs (comparées exactement : 1 et "1" diffèrent), dans
 * n'importe quel ordre, hors `modifie_le` et `op_uuid`. Un champ présent d'un seul côté est une différence.
 */
export function contenus_identiques(a: Fiche, b: Fiche): boolean {
  let na = 0;
  for (const k in a) {
    if (!Object.prototype.hasOwnProperty.call(a, k) || IGNORES_CONTENU.has(k)) continue;
    na++;
    if (!Object.prototype.hasOwnProperty.call(b, k) || !egaux_profond(a[k], b[k])) return false;
  }
  let nb = 0;
  for (const k in b) {
    if (Object.prototype.hasOwnProperty.call(b, k) && !IGNORES_CONTENU.has(k)) nb++;
  }
  return na === nb;
}

/** Version d'une fiche (1 quand elle manque ou n'est pas un nombre). */
export function version_fiche(f: Fiche | undefined): number {
  const v = Number(f?.version_enregistrement);
  return Number.isFinite(v) ? v : 1;
}

/** Index par `id` des fiches locales, construit une fois par table. */
export function index_par_id(fiches: readonly Fiche[]): Map<string, Fiche> {
  const index = new Map<string, Fiche>();
  for (const f of fiches) if (f && f.id !== undefined) index.set(String(f.id), f);
  return index;
}

/**
 * Classe chaque fiche reçue : inconnue → ajoutée ; version reçue plus grande → remplace ;
 * même version et contenu différent → conflit ; sinon ignorée. Linéaire : une recherche par `id`.
 */
export function classer_fiches_distantes(
  locales: readonly Fiche[] | Map<string, Fiche>,
  distantes: readonly Fiche[],
  table: string,
): ClassementFiches {
  const index = locales instanceof Map ? locales : index_par_id(locales);
  const resultat: ClassementFiches = { ajoutes: [], remplaces: [], conflits: [] };
  for (const distante of distantes) {
    const id = String(distante.id);
    const locale = index.get(id);
    if (!locale) {
      resultat.ajoutes.push(distante);
      continue;
    }
    const vd = version_fiche(distante);
    const vl = version_fiche(locale);
    if (vd > vl) resultat.remplaces.push(distante);
    else if (vd === vl && !contenus_identiques(locale, distante)) {
      resultat.conflits.push({ table, id, local: locale, distant: distante, source: 'paquet' });
    }
  }
  return resultat;
}

/** Nom du fichier : "sync-lms-" + instant en millisecondes + ".json". */
export function nom_fichier_paquet(maintenantMs: number): string {
  return `sync-lms-${maintenantMs}.json`;
}

/** Le paquet, membres dans l'ordre du format ; fiches de formation retirées. */
export function construire_paquet(
  tables: ReadonlyArray<{ table: string; fiches: readonly Fiche[] }>,
  tombstones: readonly unknown[],
  appareil: string,
  maintenant: Date,
): PaquetSync {
  const membres: Record<string, Fiche[]> = {};
  for (const t of tables) membres[t.table] = t.fiches.filter((f) => f.est_formation !== true);
  return {
    version_format: VERSION_FORMAT_PAQUET,
    appareil_emetteur: appareil,
    genere_le: maintenant.toISOString(),
    tables: membres,
    tombstones: [...tombstones],
  };
}

export function texte_paquet(p: PaquetSync): string {
  return JSON.stringify(p, null, 2);
}

/** Rend la main au navigateur entre deux tranches de travail. */
type Ceder = () => Promise<void>;

const TRANCHE_MS = 25;

function marge(n: number): string {
  return ' '.repeat(n);
}

/** Une liste au niveau d'indentation `n`, élément par élément, en rendant la main toutes les 25 ms. */
async function liste_indentee(elements: readonly unknown[], n: number, ceder: Ceder): Promise<string> {
  if (elements.length === 0) return '[]';
  const morceaux: string[] = [];
  let limite = performance.now() + TRANCHE_MS;
  for (const e of elements) {
    morceaux.push(marge(n + 2) + (JSON.stringify(e, null, 2) ?? 'null').replace(/\n/g, '\n' + marge(n + 2)));
    if (performance.now() > limite) {
      await ceder();
      limite = performance.now() + TRANCHE_MS;
    }
  }
  return '[\n' + morceaux.join(',\n') + '\n' + marge(n) + ']';
}

/**
 * Exactement le texte de `texte_paquet`, produit fiche par fiche : un paquet de 50 000 fiches ne fige
 * pas la page le temps de sa mise en texte. (Un texte JSON ne contient jamais de saut de ligne brut
 * dans une chaîne : réindenter ligne à ligne est sûr.)
 */
export async function texte_paquet_par_tranches(p: PaquetSync, ceder: Ceder): Promise<string> {
  const noms = Object.keys(p.tables);
  let tables = '{}';
  if (noms.length > 0) {
    const membres: string[] = [];
    for (const nom of noms) membres.push(marge(4) + JSON.stringify(nom) + ': ' + (await liste_indentee(p.tables[nom], 4, ceder)));
    tables = '{\n' + membres.join(',\n') + '\n' + marge(2) + '}';
  }
  return (
    '{\n' +
    `  "version_format": ${JSON.stringify(p.version_format)},\n` +
    `  "appareil_emetteur": ${JSON.stringify(p.appareil_emetteur)},\n` +
    `  "genere_le": ${JSON.stringify(p.genere_le)},\n` +
    `  "tables": ${tables},\n` +
    `  "tombstones": ${await liste_indentee(p.tombstones, 2, ceder)}\n` +
    '}'
  );
}

export function message_export(nombreTombstones: number, messageEnregistrement: string): string {
  return `Paquet de synchronisation exporté (incluant ${nombreTombstones} suppression(s)). ${messageEnregistrement}`;
}

export interface BilanImport {
  ajoutes: number;
  remplaces: number;
  supprimes: number;
  conflits: number;
}

export function message_import(b: BilanImport): string {
  return `Synchronisation : ${b.ajoutes} ajouté(s), ${b.remplaces} mis à jour, ${b.supprimes} supprimé(s), ${b.conflits} conflit(s) à arbitrer.`;
}

/** Ce que l'import retiendra d'un fichier contrôlé : les listes des tables de modules, les pierres tombales. */
interface PaquetLu {
  tables: Map<string, Fiche[]>;
  tombstones: unknown[];
}

class ErreurPaquet extends Error {
  constructor(detail: string) {
    super(MESSAGE_PAQUET_INVALIDE, { cause: detail });
    this.name = 'ErreurPaquet';
  }
}

function est_objet(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v);
}

/**
 * Lit et contrôle le fichier en entier avant toute écriture : JSON lisible, `tables` absent ou objet,
 * chaque fiche de chaque table de module un objet au `id` textuel non vide. Un fichier JSON sans
 * `tables` ni `tombstones` (une sauvegarde chiffrée, par exemple) est valide et ne fusionne rien.
 * Les membres de `tables` qui ne sont pas des tables de modules, ou pas des listes, sont ignorés.
 */
export function lire_paquet(texte: string, tablesModules: readonly string[]): PaquetLu {
  let v: unknown;
  try {
    v = JSON.parse(texte);
  } catch {
    throw new ErreurPaquet('JSON illisible');
  }
  if (v === null || typeof v !== 'object') throw new ErreurPaquet('pas un objet');
  const o = v as Record<string, unknown>;
  const tables = new Map<string, Fiche[]>();
  if (o.tables !== undefined) {
    if (!est_objet(o.tables)) throw new ErreurPaquet('tables');
    for (const nom of tablesModules) {
      const liste = o.tables[nom];
      if (!Array.isArray(liste)) continue;
      for (let i = 0; i < liste.length; i++) {
        const f = liste[i] as unknown;
        if (!est_objet(f) || typeof f.id !== 'string' || f.id === '') throw new ErreurPaquet(`${nom}[${i}]`);
      }
      tables.set(nom, liste as Fiche[]);
    }
  }
  const tombstones = Array.isArray(o.tombstones) ? (o.tombstones as unknown[]) : [];
  return { tables, tombstones };
}
