// CSV des modules : export (UTF-8 avec BOM, « ; », CR LF, en-tête des libellés) et lecture d'un
// fichier à importer (séparateur « ; » ou « , », valeurs entre guillemets sur plusieurs lignes,
// colonnes rapprochées des champs par clé ou libellé). Aucune écriture ici : l'import rend des
// valeurs que l'appelant complète et écrit par le noyau des fiches.
import { est_montant, nombre_formule } from '../donnees/catalogue-regles';
import type { DefinitionChamp, DefinitionModule, Fiche } from '../donnees/types-catalogue';
import { date_du_jour } from '../donnees/dates';
import { lire_milliers } from '../donnees/nombres';

export const BOM = '\uFEFF';
export const SEPARATEUR_EXPORT = ';';
export const FIN_LIGNE = '\r\n';
export const TYPE_MEDIA_CSV = 'text/csv;charset=utf-8';

export const MESSAGE_IMPORT_ANNULE = 'Import CSV annulé : aucune ligne écrite.';
export const MESSAGE_CSV_VIDE = 'Le fichier CSV ne contient aucune donnée à importer.';
export const MESSAGE_CSV_ILLISIBLE = "Impossible de lire ce fichier CSV. Vérifiez l'encodage UTF-8 et les colonnes.";

export function message_export_csv(lignes: number, messageEnregistrement: string): string {
  return `${lignes} ligne(s) CSV exportée(s). ${messageEnregistrement}`;
}

export function message_import_csv(lignes: number): string {
  return `${lignes} ligne(s) importée(s) depuis le fichier CSV.`;
}

/** Texte d'une valeur stockée : absente → vide, nombre en notation décimale simple, booléen en true/false. */
export function texte_csv(valeur: unknown): string {
  if (valeur === undefined || valeur === null) return '';
  if (typeof valeur === 'string') return valeur;
  if (typeof valeur === 'number') return Number.isFinite(valeur) ? String(valeur) : '';
  if (typeof valeur === 'boolean') return valeur ? 'true' : 'false';
  if (typeof valeur === 'object') {
    try {
      return JSON.stringify(valeur) ?? '';
    } catch {
      return String(valeur);
    }
  }
  return String(valeur);
}

/**
 * Texte qu'un tableur prendrait pour une formule (« =HYPERLINK(…) », « @SUM(…) », « +242… ») :
 * le fichier porte ce que d'autres ont saisi, il ne doit rien exécuter à l'ouverture.
 */
const DEBUT_FORMULE = /^[=+\-@\t\r]/;

/** Une apostrophe devant un tel texte : le tableur le montre comme du texte. */
const PREFIXE_TEXTE = "'";

/**
 * Une cellule : un texte qui commence comme une formule reçoit une apostrophe devant (les nombres
 * restent des nombres) ; entre guillemets (guillemets doublés) dès qu'elle contient « ; », un
 * guillemet, CR ou LF.
 */
export function csv_echapper(valeur: unknown): string {
  let texte = texte_csv(valeur);
  if (typeof valeur === 'string' && DEBUT_FORMULE.test(texte)) texte = PREFIXE_TEXTE + texte;
  return /[;"\r\n]/.test(texte) ? '"' + texte.replace(/"/g, '""') + '"' : texte;
}

/** Découpe un enregistrement en cellules (guillemets, guillemets doublés), chaque cellule rognée. */
export function csv_decouper_ligne(texte: string, separateur: string): string[] {
  const cellules: string[] = [];
  let cellule = '';
  let dedans = false;
  for (let i = 0; i < texte.length; i++) {
    const c = texte[i];
    if (dedans) {
      if (c === '"') {
        if (texte[i + 1] === '"') {
          cellule += '"';
          i++;
        } else dedans = false;
      } else cellule += c;
    } else if (c === '"') dedans = true;
    else if (c === separateur) {
      cellules.push(cellule.trim());
      cellule = '';
    } else cellule += c;
  }
  cellules.push(cellule.trim());
  return cellules;
}

/**
 * Coupe le texte en enregistrements aux fins de ligne (LF ou CR LF) hors guillemets ;
 * les enregistrements vides ou blancs sont écartés.
 */
export function decouper_enregistrements(texte: string): string[] {
  const enregistrements: string[] = [];
  let debut = 0;
  let dedans = false;
  const garder = (fin: number) => {
    const e = texte.slice(debut, fin);
    if (e.trim() !== '') enregistrements.push(e);
  };
  for (let i = 0; i < texte.length; i++) {
    const c = texte.charCodeAt(i);
    if (c === 0x22) dedans = !dedans;
    else if (c === 0x0a && !dedans) {
      garder(i > debut && texte.charCodeAt(i - 1) === 0x0d ? i - 1 : i);
      debut = i + 1;
    }
  }
  garder(texte.length);
  return enregistrements;
}

/** Texte complet du fichier : BOM, en-tête des libellés, une ligne par fiche, joints par CR LF. */
export function texte_export_csv(module: DefinitionModule, fiches: readonly Fiche[]): string {
  const lignes = [module.champs.map((ch) => csv_echapper(ch.libelle)).join(SEPARATEUR_EXPORT)];
  for (const f of fiches) lignes.push(module.champs.map((ch) => csv_echapper(f[ch.cle])).join(SEPARATEUR_EXPORT));
  return BOM + lignes.join(FIN_LIGNE);
}

/**
 * Le même texte que `texte_export_csv`, rendu par morceaux de `lignesParMorceau` fiches : recollés,
 * ils donnent exactement le fichier ; entre deux, l'appelant rend la main à la page.
 */
export function* morceaux_export_csv(module: DefinitionModule, fiches: readonly Fiche[], lignesParMorceau = 1000): Generator<string> {
  yield BOM + module.champs.map((ch) => csv_echapper(ch.libelle)).join(SEPARATEUR_EXPORT);
  for (let i = 0; i < fiches.length; i += lignesParMorceau) {
    const lignes: string[] = [];
    for (const f of fiches.slice(i, i + lignesParMorceau)) lignes.push(module.champs.map((ch) => csv_echapper(f[ch.cle])).join(SEPARATEUR_EXPORT));
    yield FIN_LIGNE + lignes.join(FIN_LIGNE);
  }
}

/** « module1-20-11-2026.csv » */
export function nom_fichier_csv(module: Pick<DefinitionModule, 'id'>, maintenant: Date = new Date()): string {
  return `${module.id}-${date_du_jour(maintenant).replace(/\//g, '-')}.csv`;
}

/** Octets du fichier lus en UTF-8 (remplacement des séquences invalides), un seul BOM de tête retiré. */
export function texte_depuis_octets(octets: ArrayBuffer | Uint8Array): string {
  const texte = new TextDecoder('utf-8', { ignoreBOM: true }).decode(octets);
  return texte.startsWith(BOM) ? texte.slice(1) : texte;
}


/** Colonne lue comme un nombre : entier, décimal ou montant. */
function est_numerique(champ: DefinitionChamp): boolean {
  return champ.type === 'entier' || champ.type === 'decimal' || est_montant(champ);
}

/** Cellule lue : l'apostrophe mise par l'export devant un texte qui commence comme une formule est retirée. */
function cellule_csv(cellule: string): string {
  return cellule.startsWith(PREFIXE_TEXTE) && DEBUT_FORMULE.test(cellule.slice(1)) ? cellule.slice(1) : cellule;
}

/**
 * Cellule d'une colonne numérique, lue comme dans les éditeurs : libellé de devise autour retiré
 * (« 25 000 FCFA »), groupes de milliers d'une colonne de nombres entiers (« 25.000 », « 25 000 »),
 * sinon blancs retirés (insécables compris) et première « , » lue « . » ; illisible → 0.
 */
function nombre_csv(cellule: string, entier = false): number {
  const sansDevise = cellule.trim().replace(/^\p{L}+\.?\s*/u, '').replace(/\s*\p{L}+\.?$/u, '');
  if (entier) {
    const milliers = lire_milliers(sansDevise);
    if (milliers !== null) return milliers;
  }
  const net = sansDevise.replace(/\s/g, '').replace(',', '.');
  if (net === '') return 0;
  const n = Number(net);
  return Number.isFinite(n) ? n : 0;
}

type LectureCsv = { valide: true; fiches: Fiche[] } | { valide: false; message: string };

/**
 * Lit le texte d'un fichier à importer : une fiche par enregistrement après l'en-tête, avec les seules
 * colonnes rapprochées d'un champ (`est_exemple` false). Ni valeur `auto`, ni champ calculé ici.
 */
export function lire_csv(module: DefinitionModule, texte: string): LectureCsv {
  const lecture = lecture_csv(module, texte);
  if (!lecture.valide) return lecture;
  const fiches: Fiche[] = [];
  for (let r = 1; r < lecture.enregistrements.length; r++) lecture.lire(r, fiches);
  return fiches.length === 0 ? { valide: false, message: MESSAGE_CSV_VIDE } : { valide: true, fiches };
}

/** Comme `lire_csv`, par tranches de `parTranche` enregistrements, `ceder` entre deux : aucun long travail d'un tenant. */
export async function lire_csv_par_tranches(
  module: DefinitionModule,
  texte: string,
  ceder: () => Promise<void>,
  parTranche = 1000,
): Promise<LectureCsv> {
  const lecture = lecture_csv(module, texte);
  if (!lecture.valide) return lecture;
  const fiches: Fiche[] = [];
  for (let r = 1; r < lecture.enregistrements.length; r++) {
    lecture.lire(r, fiches);
    if (r % parTranche === 0) await ceder();
  }
  return fiches.length === 0 ? { valide: false, message: MESSAGE_CSV_VIDE } : { valide: true, fiches };
}

type Lecture =
  | { valide: false; message: string }
  | { valide: true; enregistrements: string[]; lire(r: number, fiches: Fiche[]): void };

function lecture_csv(module: DefinitionModule, texte: string): Lecture {
  const enregistrements = decouper_enregistrements(texte.startsWith(BOM) ? texte.slice(1) : texte);
  if (enregistrements.length < 2) return { valide: false, message: MESSAGE_CSV_VIDE };
  const separateur = enregistrements[0].includes(';') ? ';' : ',';
  const colonnes = csv_decouper_ligne(enregistrements[0], separateur).map((cellule) => {
    const cle = cellule.toLowerCase();
    return module.champs.find((ch) => ch.cle.toLowerCase() === cle || ch.libelle.toLowerCase() === cle);
  });
  const lire = (r: number, fiches: Fiche[]) => {
    const cellules = csv_decouper_ligne(enregistrements[r], separateur).map(cellule_csv);
    // Une ligne faite des seuls séparateurs (« ;;;; » laissé par un tableur) n'est pas une fiche.
    if (cellules.every((c) => c === '')) return;
    const fiche: Fiche = { est_exemple: false };
    // Colonnes dans l'ordre du fichier : deux colonnes du même champ, la dernière l'emporte.
    for (let i = 0; i < colonnes.length && i < cellules.length; i++) {
      const champ = colonnes[i];
      if (!champ) continue;
      fiche[champ.cle] = est_numerique(champ) ? nombre_csv(cellules[i], champ.type !== 'decimal') : cellules[i];
    }
    fiches.push(fiche);
  };
  return { valide: true, enregistrements, lire };
}

function meme_valeur(champ: DefinitionChamp, lue: unknown, existante: unknown): boolean {
  if (est_numerique(champ)) return nombre_formule(lue) === nombre_formule(existante);
  return texte_csv(lue).trim() === texte_csv(existante).trim();
}

/**
 * Lignes lues qui existent déjà : même numéro de référence (le premier champ du module) et même
 * contenu, sur chaque colonne donnée par le fichier (les calculés sont recalculés, donc ignorés),
 * qu'une des fiches existantes. Réimporter le même fichier doublerait sinon les recettes.
 */
export function doublons_csv(module: DefinitionModule, lues: readonly Fiche[], existantes: readonly Fiche[]): boolean[] {
  const cleReference = module.champs[0]?.cle;
  if (cleReference === undefined) return lues.map(() => false);
  const parReference = new Map<string, Fiche[]>();
  for (const f of existantes) {
    const ref = texte_csv(f[cleReference]).trim();
    if (ref === '') continue;
    const liste = parReference.get(ref);
    if (liste) liste.push(f);
    else parReference.set(ref, [f]);
  }
  const champs = module.champs.filter((c) => c.type !== 'calcule');
  return lues.map((lue) => {
    const candidates = parReference.get(texte_csv(lue[cleReference]).trim());
    if (!candidates) return false;
    const donnes = champs.filter((c) => c.cle in lue);
    return candidates.some((f) => donnes.every((c) => meme_valeur(c, lue[c.cle], f[c.cle])));
  });
}


export function message_import_csv_doublons(importees: number, ignorees: number): string {
  return `${message_import_csv(importees)} ${ignorees} doublon(s) ignoré(s).`;
}
