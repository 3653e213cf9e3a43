// Sauvegarde chiffrée : contenu (identité + toutes les fiches des cinq modules), chiffrement
// AES-256-GCM sous une clé PBKDF2-SHA-256, fichier JSON dont le sel, le vecteur et les données
// chiffrées sont des listes d'entiers 0 à 255.
//
// Les membres sont indentés de deux espaces, chaque liste d'entiers tient sur sa ligne : un entier
// par ligne ferait environ 8,7 octets de fichier par octet chiffré, et dès 5 × 20 000 fiches le Base64
// du fichier dépasserait la plus longue chaîne qu'un navigateur sait tenir ; ainsi c'est 3,6 octets.
// On ne passe jamais par JSON.stringify / JSON.parse de ces listes (des dizaines de secondes et des
// centaines de Mo de tableaux JavaScript) : les octets du fichier sont écrits directement, et la
// lecture, qui accepte tout JSON, va droit aux listes d'entiers.
import { IDENTIFIANT_PAQUET } from '../donnees/application';
import { CATALOGUE } from '../donnees/catalogue';
import { octets_aleatoires } from '../donnees/hex';

export const APPLICATION_SAUVEGARDE = IDENTIFIANT_PAQUET;
export const ITERATIONS_SAUVEGARDE = 600000;
export const LONGUEUR_MIN_PHRASE = 6;

export const MESSAGE_PHRASE_TROP_COURTE = 'La phrase secrète doit contenir au moins 6 caractères.';
export const MESSAGE_PHRASE_SAUVEGARDE_COURTE = 'La phrase de sauvegarde doit contenir au moins 6 caractères.';
export const MESSAGE_SAUVEGARDE_INVALIDE = 'Phrase secrète incorrecte ou fichier de sauvegarde invalide.';
export const MESSAGE_ECHEC_SAUVEGARDE = 'Échec de la sauvegarde.';
export const MESSAGE_SAUVEGARDE_CREEE = 'Sauvegarde chiffrée AES-256-GCM créée. ';

export const TYPE_MEDIA_SAUVEGARDE = 'application/json';

/** Fichier de sauvegarde. Les listes d'octets sont tenues en Uint8Array et écrites en listes d'entiers. */
export interface FichierSauvegarde {
  version: number;
  algorithme: string;
  kdf: string;
  iterations: number;
  sel: Uint8Array;
  iv: Uint8Array;
  donnees: Uint8Array;
}

/** Fichier tel qu'il peut arriver d'ailleurs (JSON.parse) : listes d'entiers ou octets. */
export interface FichierSauvegardeLu {
  iterations?: unknown;
  sel?: unknown;
  iv?: unknown;
  donnees?: unknown;
}

/** Contenu en clair : `application`, `exporte_le`, `structure`, puis une liste par table de module. */
export type ContenuSauvegarde = Record<string, unknown>;

/** Rendre la main au navigateur entre deux tranches d'un long travail (et dire où l'on en est). */
export type Pause = (etape: string) => Promise<void>;

const sans_pause: Pause = async () => undefined;

function nombre_caracteres(texte: string): number {
  // Caractères au sens de l'utilisateur : un emoji compte pour un, pas pour deux unités UTF-16.
  let n = 0;
  for (const _ of texte) n++;
  return n;
}

/** Vrai quand la phrase est assez longue (6 caractères au moins). */
export function phrase_valide(phrase: unknown): phrase is string {
  return typeof phrase === 'string' && nombre_caracteres(phrase) >= LONGUEUR_MIN_PHRASE;
}

function subtle(): SubtleCrypto {
  const s = globalThis.crypto?.subtle;
  if (!s) throw new Error('Chiffrement indisponible : cette page n’a pas accès à la cryptographie du navigateur.');
  return s;
}

/** Clé AES-GCM de 256 bits, non exportable, tirée de la phrase par PBKDF2-SHA-256. */
export async function deriver_cle_sauvegarde(phrase: string, sel: Uint8Array, iterations: number = ITERATIONS_SAUVEGARDE): Promise<CryptoKey> {
  const s = subtle();
  const base = await s.importKey('raw', new TextEncoder().encode(phrase), 'PBKDF2', false, ['deriveKey']);
  return s.deriveKey(
    { name: 'PBKDF2', salt: sel as BufferSource, iterations, hash: 'SHA-256' },
    base,
    { name: 'AES-GCM', length: 256 },
    false,
    ['encrypt', 'decrypt'],
  );
}

const TRANCHE_FICHES = 2000;

/**
 * Texte JSON compact du contenu, identique à JSON.stringify(contenu), construit fiche par fiche
 * avec une pause toutes les TRANCHE_FICHES fiches : la page reste réactive sur une grosse base.
 */
export async function json_contenu(contenu: ContenuSauvegarde, pause: Pause = sans_pause): Promise<string> {
  const morceaux: string[] = [];
  let premier = true;
  for (const [cle, valeur] of Object.entries(contenu)) {
    if (valeur === undefined || typeof valeur === 'function' || typeof valeur === 'symbol') continue;
    morceaux.push((premier ? '{' : ',') + JSON.stringify(cle) + ':');
    premier = false;
    if (!Array.isArray(valeur)) {
      morceaux.push(JSON.stringify(valeur));
      continue;
    }
    morceaux.push('[');
    for (let i = 0; i < valeur.length; i += TRANCHE_FICHES) {
      const tranche = valeur.slice(i, i + TRANCHE_FICHES).map((v) => JSON.stringify(v) ?? 'null');
      morceaux.push((i > 0 ? ',' : '') + tranche.join(','));
      if (i + TRANCHE_FICHES < valeur.length) await pause('Préparation des fiches…');
    }
    morceaux.push(']');
  }
  morceaux.push(premier ? '{}' : '}');
  return morceaux.join('');
}

/** Contenu d'une sauvegarde : identité en usage, puis chaque table de module lue en entier, dans l'ordre du catalogue. */
export function construire_contenu(structure: unknown, tables: Record<string, readonly unknown[]>, maintenant: Date = new Date()): ContenuSauvegarde {
  const contenu: ContenuSauvegarde = {
    application: APPLICATION_SAUVEGARDE,
    exporte_le: maintenant.toISOString(),
    structure,
  };
  for (const m of CATALOGUE) contenu[m.table] = tables[m.table] ?? [];
  return contenu;
}

/** Chiffre le contenu : sel et vecteur neufs à chaque appel. */
export async function chiffrer_sauvegarde(
  contenu: ContenuSauvegarde,
  phrase: string,
  iterations: number = ITERATIONS_SAUVEGARDE,
  pause: Pause = sans_pause,
): Promise<FichierSauvegarde> {
  if (!phrase_valide(phrase)) throw new Error(MESSAGE_PHRASE_SAUVEGARDE_COURTE);
  const sel = octets_aleatoires(16);
  const iv = octets_aleatoires(12);
  // Clé et texte en parallèle : la dérivation (600 000 tours) travaille hors du fil de la page.
  const cle = deriver_cle_sauvegarde(phrase, sel, iterations);
  cle.catch(() => undefined);
  const clair = new TextEncoder().encode(await json_contenu(contenu, pause));
  await pause('Chiffrement AES-256-GCM…');
  const chiffre = await subtle().encrypt({ name: 'AES-GCM', iv: iv as BufferSource, tagLength: 128 }, await cle, clair as BufferSource);
  return {
    version: 1,
    algorithme: 'AES-256-GCM',
    kdf: 'PBKDF2-SHA-256',
    iterations,
    sel,
    iv,
    donnees: new Uint8Array(chiffre),
  };
}

/** Liste d'entiers 0 à 255 (ou octets) → octets ; toute autre valeur est refusée. */
export function octets_de_liste(valeur: unknown, membre: string): Uint8Array {
  if (valeur instanceof Uint8Array) return valeur;
  if (!Array.isArray(valeur)) throw new Error(`Membre « ${membre} » absent ou illisible.`);
  const octets = new Uint8Array(valeur.length);
  for (let i = 0; i < valeur.length; i++) {
    const v = valeur[i];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) throw new Error(`Membre « ${membre} » : octet invalide.`);
    octets[i] = v;
  }
  return octets;
}

/** Déchiffre un fichier ; échoue si la clé est fausse, les données altérées ou le clair n'est pas un objet JSON. */
export async function dechiffrer_sauvegarde(fichier: FichierSauvegardeLu, phrase: string): Promise<ContenuSauvegarde> {
  if (!fichier || typeof fichier !== 'object') throw new Error('Fichier de sauvegarde illisible.');
  const sel = octets_de_liste(fichier.sel, 'sel');
  const iv = octets_de_liste(fichier.iv, 'iv');
  const donnees = octets_de_liste(fichier.donnees, 'donnees');
  // Absent ou 0 : la valeur d'origine.
  const iterations = Number(fichier.iterations) || ITERATIONS_SAUVEGARDE;
  const cle = await deriver_cle_sauvegarde(String(phrase ?? ''), sel, iterations);
  const clair = await subtle().decrypt({ name: 'AES-GCM', iv: iv as BufferSource, tagLength: 128 }, cle, donnees as BufferSource);
  const contenu: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(clair));
  if (!contenu || typeof contenu !== 'object' || Array.isArray(contenu)) throw new Error('Contenu de sauvegarde illisible.');
  return contenu as ContenuSauvegarde;
}

/** Tables à remplacer : chaque module (ordre du catalogue) dont le contenu porte une liste. */
export function tables_a_restaurer(contenu: ContenuSauvegarde): Array<{ table: string; fiches: unknown[] }> {
  const tables: Array<{ table: string; fiches: unknown[] }> = [];
  for (const m of CATALOGUE) {
    const liste = contenu[m.table];
    if (Array.isArray(liste)) tables.push({ table: m.table, fiches: liste });
  }
  return tables;
}

/** Identité portée par le contenu, quand c'est un objet. */
export function structure_du_contenu(contenu: ContenuSauvegarde): Record<string, unknown> | null {
  const s = contenu.structure;
  return s && typeof s === 'object' && !Array.isArray(s) ? (s as Record<string, unknown>) : null;
}

export function nom_fichier_sauvegarde(maintenantMs: number = Date.now()): string {
  return `lms-sauvegarde-${Math.trunc(maintenantMs)}.kaldra.json`;
}

export function message_restauration(tables: number, lignes: number): string {
  return `Sauvegarde restaurée : ${tables} module(s), ${lignes} fiche(s).`;
}

// ——— Écriture du fichier : exactement JSON.stringify(fichier, null, 2), octets ASCII écrits à la main ———

const ASCII = new TextEncoder();
/** Pour chaque octet : ses chiffres décimaux suivis du séparateur « , » (le dernier élément s'en passe). */
const ENTREES: Uint8Array[] = Array.from({ length: 256 }, (_, v) => ASCII.encode(String(v) + ','));
const LONGUEUR_SEPARATEUR = 1;
const OCTETS_PAR_TRANCHE = 1 << 20;

function taille_liste(octets: Uint8Array): number {
  if (octets.length === 0) return 2; // []
  let n = 0;
  for (let i = 0; i < octets.length; i++) n += ENTREES[octets[i]].length;
  // "[" + éléments joints par "," + "]"
  return 1 + n - LONGUEUR_SEPARATEUR + 1;
}

/** Écrit les éléments [debut, fin) de la liste à partir de `position` ; rend la position suivante. */
function ecrire_elements(sortie: Uint8Array, position: number, octets: Uint8Array, debut: number, fin: number): number {
  let p = position;
  const dernier = octets.length - 1;
  for (let i = debut; i < fin; i++) {
    const e = ENTREES[octets[i]];
    const n = i === dernier ? e.length - LONGUEUR_SEPARATEUR : e.length;
    for (let k = 0; k < n; k++) sortie[p++] = e[k];
  }
  return p;
}

/**
 * Octets UTF-8 (ici ASCII) du fichier : membres dans l'ordre, un par ligne, indentés de deux espaces,
 * listes d'entiers sur une ligne. La liste `donnees` est écrite par tranches, avec une pause entre
 * deux : la page reste réactive sur un fichier de plusieurs dizaines de Mo.
 */
export async function octets_fichier_sauvegarde(f: FichierSauvegarde, pause: Pause = sans_pause): Promise<Uint8Array> {
  const morceaux: Array<string | Uint8Array> = [
    '{\n' +
      `  "version": ${JSON.stringify(f.version)},\n` +
      `  "algorithme": ${JSON.stringify(f.algorithme)},\n` +
      `  "kdf": ${JSON.stringify(f.kdf)},\n` +
      `  "iterations": ${JSON.stringify(f.iterations)},\n` +
      '  "sel": ',
    f.sel,
    ',\n  "iv": ',
    f.iv,
    ',\n  "donnees": ',
    f.donnees,
    '\n}',
  ];
  const textes = morceaux.map((m) => (typeof m === 'string' ? ASCII.encode(m) : null));
  const total = morceaux.reduce<number>((n, m, i) => n + (m instanceof Uint8Array ? taille_liste(m) : (textes[i] as Uint8Array).length), 0);
  const sortie = new Uint8Array(total);
  let p = 0;
  for (let i = 0; i < morceaux.length; i++) {
    const m = morceaux[i];
    if (!(m instanceof Uint8Array)) {
      sortie.set(textes[i] as Uint8Array, p);
      p += (textes[i] as Uint8Array).length;
      continue;
    }
    if (m.length === 0) {
      sortie[p++] = 0x5b; // [
      sortie[p++] = 0x5d; // ]
      continue;
    }
    sortie[p++] = 0x5b; // [
    for (let debut = 0; debut < m.length; debut += OCTETS_PAR_TRANCHE) {
      p = ecrire_elements(sortie, p, m, debut, Math.min(m.length, debut + OCTETS_PAR_TRANCHE));
      if (debut + OCTETS_PAR_TRANCHE < m.length) await pause('Écriture du fichier…');
    }
    sortie[p++] = 0x5d; // ]
  }
  return sortie;
}

export async function texte_fichier_sauvegarde(f: FichierSauvegarde): Promise<string> {
  return new TextDecoder().decode(await octets_fichier_sauvegarde(f));
}

// ——— Lecture du fichier : objet JSON quelconque, listes d'octets lues sans tableau intermédiaire ———

const LISTES_OCTETS = new Set(['sel', 'iv', 'donnees']);

function est_blanc(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

class Lecteur {
  i = 0;
  constructor(readonly t: string) {}

  blancs(): void {
    while (this.i < this.t.length && est_blanc(this.t.charCodeAt(this.i))) this.i++;
  }

  attendre(c: string): void {
    this.blancs();
    if (this.t[this.i] !== c) throw new SyntaxError(`JSON invalide : « ${c} » attendu à la position ${this.i}.`);
    this.i++;
  }

  /** Fin d'une chaîne qui commence à `debut` (sur son guillemet ouvrant) : position après le guillemet fermant. */
  fin_chaine(debut: number): number {
    let i = debut + 1;
    while (i < this.t.length) {
      const c = this.t.charCodeAt(i);
      if (c === 0x5c) i += 2;
      else if (c === 0x22) return i + 1;
      else i++;
    }
    throw new SyntaxError('JSON invalide : chaîne non terminée.');
  }

  chaine(): string {
    this.blancs();
    if (this.t[this.i] !== '"') throw new SyntaxError(`JSON invalide : nom de membre attendu à la position ${this.i}.`);
    const fin = this.fin_chaine(this.i);
    const valeur = JSON.parse(this.t.slice(this.i, fin)) as string;
    this.i = fin;
    return valeur;
  }

  /** Une valeur quelconque, confiée à JSON.parse une fois sa fin trouvée. */
  valeur(): unknown {
    this.blancs();
    const debut = this.i;
    let profondeur = 0;
    while (this.i < this.t.length) {
      const c = this.t.charCodeAt(this.i);
      if (c === 0x22) {
        this.i = this.fin_chaine(this.i);
        if (profondeur === 0) break;
        continue;
      }
      if (c === 0x7b || c === 0x5b) profondeur++;
      else if (c === 0x7d || c === 0x5d) {
        if (profondeur === 0) break;
        profondeur--;
        if (profondeur === 0) {
          this.i++;
          break;
        }
      } else if (c === 0x2c && profondeur === 0) break;
      this.i++;
    }
    return JSON.parse(this.t.slice(debut, this.i));
  }

  /**
   * Liste d'entiers 0 à 255 ; `null` quand le membre n'a pas cette forme (il est alors lu comme valeur).
   * Une pause tous les OCTETS_PAR_TRANCHE éléments : un fichier de plusieurs dizaines de Mo se lit sans figer la page.
   */
  async octets(pause: Pause): Promise<Uint8Array | null> {
    this.blancs();
    const debut = this.i;
    if (this.t[this.i] !== '[') return null;
    this.i++;
    // Au plus un octet par deux caractères : un tampon de cette taille suffit toujours.
    let sortie = new Uint8Array(64);
    let n = 0;
    this.blancs();
    if (this.t[this.i] === ']') {
      this.i++;
      return sortie.subarray(0, 0);
    }
    for (;;) {
      this.blancs();
      let v = 0;
      let chiffres = 0;
      while (this.i < this.t.length) {
        const c = this.t.charCodeAt(this.i);
        if (c < 0x30 || c > 0x39) break;
        v = v * 10 + (c - 0x30);
        chiffres++;
        this.i++;
      }
      if (chiffres === 0 || chiffres > 3 || v > 255 || (chiffres > 1 && this.t.charCodeAt(this.i - chiffres) === 0x30)) {
        this.i = debut;
        return null;
      }
      if (n === sortie.length) {
        const plus = new Uint8Array(Math.max(64, Math.min(sortie.length * 2, Math.ceil((this.t.length - debut) / 2) + 1)));
        plus.set(sortie);
        sortie = plus;
      }
      sortie[n++] = v;
      if (n % OCTETS_PAR_TRANCHE === 0) await pause('Lecture du fichier…');
      this.blancs();
      const c = this.t[this.i++];
      if (c === ']') return sortie.subarray(0, n);
      if (c !== ',') {
        this.i = debut;
        return null;
      }
    }
  }
}

/**
 * Lit le texte d'un fichier de sauvegarde : un objet JSON ; `sel`, `iv` et `donnees` reviennent en
 * octets quand ce sont des listes d'entiers 0 à 255 (sinon tels que JSON les donne).
 */
export async function lire_fichier_sauvegarde(texte: string, pause: Pause = sans_pause): Promise<FichierSauvegardeLu & Record<string, unknown>> {
  const l = new Lecteur(texte);
  const resultat: Record<string, unknown> = {};
  l.attendre('{');
  l.blancs();
  if (texte[l.i] === '}') l.i++;
  else {
    for (;;) {
      const cle = l.chaine();
      l.attendre(':');
      const octets = LISTES_OCTETS.has(cle) ? await l.octets(pause) : null;
      resultat[cle] = octets ?? l.valeur();
      l.blancs();
      const c = texte[l.i++];
      if (c === '}') break;
      if (c !== ',') throw new SyntaxError(`JSON invalide : « , » ou « } » attendu à la position ${l.i - 1}.`);
    }
  }
  l.blancs();
  if (l.i !== texte.length) throw new SyntaxError('JSON invalide : texte après l’objet.');
  return resultat;
}
