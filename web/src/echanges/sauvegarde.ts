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
    application: IDENTIFIANT_PAQUET,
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
  // Absent ou 0 : la valeur d'origine.
  const iterations = Number(fichier.iterations) || ITERATIONS_SAUVEGARDE;
  return dechiffrer_octets_sauvegarde(fichier, await deriver_cle_sauvegarde(String(phrase ?? ''), sel, iterations));
}

/** Comme `dechiffrer_sauvegarde`, la clé déjà dérivée (du sel et des itérations du fichier). */
export async function dechiffrer_octets_sauvegarde(fichier: FichierSauvegardeLu, cle: CryptoKey): Promise<ContenuSauvegarde> {
  if (!fichier || typeof fichier !== 'object') throw new Error('Fichier de sauvegarde illisible.');
  const iv = octets_de_liste(fichier.iv, 'iv');
  const donnees = octets_de_liste(fichier.donnees, 'donnees');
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

/** En-tête et listes du fichier, dans l'ordre : textes ASCII et listes d'octets à écrire en entiers. */
function pieces_fichier(f: FichierSauvegarde): Array<Uint8Array | { liste: Uint8Array }> {
  return [
    ASCII.encode(
      '{\n' +
        `  "version": ${JSON.stringify(f.version)},\n` +
        `  "algorithme": ${JSON.stringify(f.algorithme)},\n` +
        `  "kdf": ${JSON.stringify(f.kdf)},\n` +
        `  "iterations": ${JSON.stringify(f.iterations)},\n` +
        '  "sel": ',
    ),
    { liste: f.sel },
    ASCII.encode(',\n  "iv": '),
    { liste: f.iv },
    ASCII.encode(',\n  "donnees": '),
    { liste: f.donnees },
    ASCII.encode('\n}'),
  ];
}

/** Taille exacte du fichier, en octets. */
export function taille_fichier_sauvegarde(f: FichierSauvegarde): number {
  return pieces_fichier(f).reduce((n, p) => n + (p instanceof Uint8Array ? p.length : taille_liste(p.liste)), 0);
}

/**
 * Octets du fichier (exactement JSON.stringify(fichier, null, 2) aux listes près, chacune sur sa
 * ligne), rendus morceau par morceau : chaque morceau porte au plus `taille` octets (au moins 8).
 * Jamais le fichier entier en mémoire : une sauvegarde de 5 × 20 000 fiches pèse des centaines de Mo.
 */
export function* morceaux_fichier_sauvegarde(f: FichierSauvegarde, taille: number = OCTETS_PAR_TRANCHE): Generator<Uint8Array> {
  const max = Math.max(8, Math.floor(taille));
  let tampon = new Uint8Array(max);
  let p = 0;
  const vider = function* (): Generator<Uint8Array> {
    if (p > 0) {
      yield tampon.subarray(0, p);
      tampon = new Uint8Array(max);
      p = 0;
    }
  };
  const ajouter = function* (octets: Uint8Array): Generator<Uint8Array> {
    for (let i = 0; i < octets.length; ) {
      if (p === max) yield* vider();
      const n = Math.min(octets.length - i, max - p);
      tampon.set(octets.subarray(i, i + n), p);
      p += n;
      i += n;
    }
  };
  for (const piece of pieces_fichier(f)) {
    if (piece instanceof Uint8Array) {
      yield* ajouter(piece);
      continue;
    }
    const m = piece.liste;
    yield* ajouter(CROCHET_OUVRANT);
    // Un élément fait au plus 4 octets (« 255, ») : on écrit par paquets qui tiennent dans la place libre.
    for (let i = 0; i < m.length; ) {
      if (max - p < 4) yield* vider();
      const n = Math.min(m.length - i, Math.floor((max - p) / 4));
      p = ecrire_elements(tampon, p, m, i, i + n);
      i += n;
    }
    yield* ajouter(CROCHET_FERMANT);
  }
  yield* vider();
}

const CROCHET_OUVRANT = ASCII.encode('[');
const CROCHET_FERMANT = ASCII.encode(']');

/**
 * Octets UTF-8 (ici ASCII) du fichier entier : membres dans l'ordre, un par ligne, indentés de deux
 * espaces, listes d'entiers sur une ligne ; une pause entre deux tranches.
 */
export async function octets_fichier_sauvegarde(f: FichierSauvegarde, pause: Pause = sans_pause): Promise<Uint8Array> {
  const sortie = new Uint8Array(taille_fichier_sauvegarde(f));
  let p = 0;
  for (const m of morceaux_fichier_sauvegarde(f)) {
    sortie.set(m, p);
    p += m.length;
    if (p < sortie.length) await pause('Écriture du fichier…');
  }
  return sortie;
}

export async function texte_fichier_sauvegarde(f: FichierSauvegarde): Promise<string> {
  return new TextDecoder().decode(await octets_fichier_sauvegarde(f));
}

// ——— Lecture du fichier par blocs d'octets : jamais le fichier entier en un texte ———

const LISTES_OCTETS = new Set(['sel', 'iv', 'donnees']);

function est_blanc(c: number): boolean {
  return c === 0x20 || c === 0x0a || c === 0x0d || c === 0x09;
}

/**
 * Lit le texte d'un fichier de sauvegarde (fichier déjà lu en entier : page sans travailleur) ;
 * même lecture que `lire_fichier_sauvegarde_par_blocs`, par blocs d'un Mo avec une pause entre deux
 * encodages.
 */
export async function lire_fichier_sauvegarde(texte: string, pause: Pause = sans_pause): Promise<FichierSauvegardeLu & Record<string, unknown>> {
  const octets = new TextEncoder().encode(texte);
  await pause('Lecture du fichier…');
  let i = 0;
  return lire_fichier_sauvegarde_par_blocs(() => {
    if (i >= octets.length) return null;
    const b = octets.subarray(i, i + OCTETS_PAR_TRANCHE);
    i += OCTETS_PAR_TRANCHE;
    return b;
  }, octets.length);
}

/** Source d'octets lue bloc après bloc ; `null` à la fin. */
export type SourceOctets = () => Uint8Array | null;

class LecteurBlocs {
  private bloc: Uint8Array = new Uint8Array(0);
  private i = 0;
  /** Octets déjà consommés avant le bloc courant. */
  private avant = 0;
  private fini = false;
  constructor(private readonly source: SourceOctets) {}

  position(): number {
    return this.avant + this.i;
  }

  /** Octet suivant sans l'avancer ; -1 à la fin. */
  voir(): number {
    while (this.i >= this.bloc.length) {
      if (this.fini) return -1;
      const b = this.source();
      this.avant += this.bloc.length;
      this.i = 0;
      if (b === null) {
        this.fini = true;
        this.bloc = new Uint8Array(0);
        return -1;
      }
      this.bloc = b;
    }
    return this.bloc[this.i];
  }

  prendre(): number {
    const c = this.voir();
    if (c < 0) throw new SyntaxError('Fichier tronqué.');
    this.i++;
    return c;
  }

  blancs(): void {
    for (let c = this.voir(); c >= 0 && est_blanc(c); c = this.voir()) this.i++;
  }

  attendre(c: number): void {
    this.blancs();
    if (this.prendre() !== c) throw new SyntaxError(`JSON invalide à l'octet ${this.position() - 1}.`);
  }

  /** Octets bruts d'une chaîne JSON (guillemets compris), à partir de son guillemet ouvrant. */
  chaine_brute(sortie: number[]): void {
    sortie.push(this.prendre());
    for (;;) {
      const c = this.prendre();
      sortie.push(c);
      if (c === 0x5c) sortie.push(this.prendre());
      else if (c === 0x22) return;
    }
  }

  /** Une valeur quelconque (petite : tout sauf les listes d'octets), confiée à JSON.parse une fois sa fin trouvée. */
  valeur(): unknown {
    this.blancs();
    const brut: number[] = [];
    let profondeur = 0;
    for (;;) {
      const c = this.voir();
      if (c < 0) {
        if (profondeur > 0 || brut.length === 0) throw new SyntaxError('Fichier tronqué.');
        break;
      }
      if (c === 0x22) {
        this.chaine_brute(brut);
        if (profondeur === 0) break;
        continue;
      }
      if (profondeur === 0 && (c === 0x2c || c === 0x7d || c === 0x5d)) break;
      brut.push(this.prendre());
      if (c === 0x7b || c === 0x5b) profondeur++;
      else if (c === 0x7d || c === 0x5d) {
        profondeur--;
        if (profondeur === 0) break;
      }
    }
    return JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(brut)));
  }

  /**
   * Liste d'entiers 0 à 255, écrite telle que ce fichier l'écrit (entiers décimaux sans zéro de tête).
   * `capacite` borne sa longueur (au plus un octet pour deux caractères du fichier).
   */
  octets(capacite: number, avancer: (n: number) => void): Uint8Array {
    this.blancs();
    if (this.prendre() !== 0x5b) throw new SyntaxError('Liste d’octets attendue.');
    let sortie = new Uint8Array(Math.max(16, Math.min(capacite, 1 << 16)));
    let n = 0;
    this.blancs();
    if (this.voir() === 0x5d) {
      this.i++;
      return sortie.subarray(0, 0);
    }
    for (;;) {
      this.blancs();
      let v = 0;
      let chiffres = 0;
      let premier = -1;
      for (let c = this.voir(); c >= 0x30 && c <= 0x39; c = this.voir()) {
        if (chiffres === 0) premier = c;
        v = v * 10 + (c - 0x30);
        chiffres++;
        this.i++;
        if (chiffres > 3) break;
      }
      if (chiffres === 0 || chiffres > 3 || v > 255 || (chiffres > 1 && premier === 0x30)) {
        throw new SyntaxError(`Octet invalide à l'octet ${this.position()}.`);
      }
      if (n === sortie.length) {
        const plus = new Uint8Array(Math.min(Math.max(capacite, sortie.length + 1), sortie.length * 4));
        plus.set(sortie);
        sortie = plus;
      }
      sortie[n++] = v;
      if ((n & 0xfffff) === 0) avancer(this.position());
      this.blancs();
      const c = this.prendre();
      if (c === 0x5d) return sortie.subarray(0, n);
      if (c !== 0x2c) throw new SyntaxError(`JSON invalide à l'octet ${this.position() - 1}.`);
    }
  }
}

/**
 * Lit un fichier de sauvegarde bloc par bloc : un objet JSON dont `sel`, `iv` et `donnees` sont des
 * listes d'entiers 0 à 255 (rendues en octets) ; les autres membres sont lus comme JSON. Un fichier
 * tronqué, ou qui n'a pas cette forme, est refusé. `taille` (du fichier) borne les listes ;
 * `avancer` reçoit de temps en temps la position atteinte.
 */
export function lire_fichier_sauvegarde_par_blocs(
  source: SourceOctets,
  taille: number,
  avancer: (position: number) => void = () => undefined,
  surMembre: (cle: string, valeur: unknown) => void = () => undefined,
): FichierSauvegardeLu & Record<string, unknown> {
  const l = new LecteurBlocs(source);
  const resultat: Record<string, unknown> = {};
  l.attendre(0x7b);
  l.blancs();
  if (l.voir() === 0x7d) l.prendre();
  else {
    for (;;) {
      l.blancs();
      if (l.voir() !== 0x22) throw new SyntaxError('Nom de membre attendu.');
      const brut: number[] = [];
      l.chaine_brute(brut);
      const cle = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(new Uint8Array(brut))) as string;
      l.attendre(0x3a);
      const valeur = LISTES_OCTETS.has(cle) ? l.octets(Math.ceil(taille / 2) + 1, avancer) : l.valeur();
      resultat[cle] = valeur;
      surMembre(cle, valeur);
      l.blancs();
      const c = l.prendre();
      if (c === 0x7d) break;
      if (c !== 0x2c) throw new SyntaxError(`« , » ou « } » attendu à l'octet ${l.position() - 1}.`);
    }
  }
  l.blancs();
  if (l.voir() >= 0) throw new SyntaxError('Texte après l’objet.');
  return resultat;
}
