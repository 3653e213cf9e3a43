// Moteur de mise en page PDF : chargé au premier document seulement (code et polices Roboto
// en parallèle, dans leurs propres morceaux), puis gardé pour la vie de la page. Un document qui
// contient de l'arabe, des emoji ou des symboles absents de Roboto charge en plus, à sa première
// rencontre, la mise en ordre des écritures et la ou les polices qui lui manquent (./ecritures).
import type { DefinitionPdf } from './definition';
import type { IdentiteDocument } from './requetes';
import { un_texte } from './textes-pdf';

interface SortiePdf {
  getBase64(cb: (b64: string) => void): void;
  _createDoc?: (options?: unknown) => FluxPdf;
  _flushDoc?: (doc: FluxPdf, cb: (tampon: { toString(enc: string): string }) => void) => void;
}
interface FluxPdf {
  on(evenement: string, f: (...args: unknown[]) => void): void;
}
export interface MoteurPdf {
  vfs: Record<string, string>;
  fonts: Record<string, Record<string, string>>;
  createPdf(definition: unknown): SortiePdf;
}

const FACES = {
  normal: 'Roboto-Regular.ttf',
  bold: 'Roboto-Medium.ttf',
  italics: 'Roboto-Italic.ttf',
  bolditalics: 'Roboto-MediumItalic.ttf',
} as const;

let chargement: Promise<MoteurPdf> | null = null;

function export_par_defaut<T>(module: unknown): T {
  const m = module as { default?: unknown };
  return (m && m.default !== undefined ? m.default : module) as T;
}

/** Charge le moteur une seule fois ; les appels suivants rendent le moteur gardé. */
export function charger_moteur(): Promise<MoteurPdf> {
  if (!chargement) {
    chargement = Promise.all([import('pdfmake/build/pdfmake'), import('pdfmake/build/vfs_fonts')]).then(
      ([modMoteur, modPolices]) => {
        const moteur = export_par_defaut<MoteurPdf>(modMoteur);
        const brut = export_par_defaut<Record<string, unknown>>(modPolices);
        // Selon la version, le paquet de polices est le système de fichiers lui-même ou l'enveloppe.
        const enveloppe = brut as { pdfMake?: { vfs?: Record<string, string> }; vfs?: Record<string, string> };
        const vfs = enveloppe.pdfMake?.vfs ?? enveloppe.vfs ?? (brut as Record<string, string>);
        moteur.vfs = vfs;
        const face = (nom: string) => (typeof vfs[nom] === 'string' ? nom : FACES.normal);
        moteur.fonts = {
          Roboto: {
            normal: FACES.normal,
            bold: face(FACES.bold),
            italics: face(FACES.italics),
            bolditalics: face(FACES.bolditalics),
          },
        };
        return moteur;
      },
    );
    // Un échec de chargement (réseau local coupé…) ne doit pas rester collé : on retentera.
    chargement.catch(() => {
      chargement = null;
    });
  }
  return chargement;
}

export function moteur_deja_charge(): boolean {
  return chargement !== null;
}

/**
 * Caractères hors du latin, de la ponctuation générale et des symboles monétaires : le signe qu'un
 * texte peut demander une autre police ou un autre sens d'écriture. Un document sans aucun d'eux
 * (le cas ordinaire) va au moteur tel quel, sans rien charger de plus.
 */
const HORS_LATIN = /[^\u0000-\u024F\u2000-\u206F\u20A0-\u20CF]/;

function page_essai(f: unknown): unknown {
  return typeof f === 'function' ? (f as (...a: unknown[]) => unknown)(1, 1, { width: 0, height: 0 }) : f;
}

/** Vrai quand un texte de la définition (pied et en-tête compris) sort du latin. */
export function besoin_ecritures(definition: object): boolean {
  const d = definition as Record<string, unknown>;
  const test = (s: string) => HORS_LATIN.test(s);
  return un_texte(d.content, test) || un_texte(page_essai(d.footer), test) || un_texte(page_essai(d.header), test);
}

const polices: Record<string, Promise<void>> = {};

/** Charge une fois la police supplémentaire d'une famille dans le système de fichiers du moteur. */
function charger_famille(moteur: MoteurPdf, famille: string, module: () => Promise<{ FICHIERS: Record<string, string>; FACES: Record<string, string> }>): Promise<void> {
  polices[famille] ??= module().then(({ FICHIERS, FACES }) => {
    Object.assign(moteur.vfs, FICHIERS);
    moteur.fonts[famille] = { ...FACES };
  });
  polices[famille].catch(() => delete polices[famille]);
  return polices[famille];
}

/** Textes mis en ordre et polices supplémentaires chargées, quand le document en a besoin. */
async function preparer_definition(
  moteur: MoteurPdf,
  definition: DefinitionPdf,
): Promise<{ definition: DefinitionPdf; apresMiseEnPage?: (document: unknown) => void }> {
  if (!besoin_ecritures(definition)) return { definition };
  const ecritures = await import('./ecritures');
  const { definition: prete, familles } = ecritures.preparer_ecritures(definition);
  const attentes: Promise<void>[] = [];
  if (familles.has(ecritures.FAMILLE_ARABE)) attentes.push(charger_famille(moteur, ecritures.FAMILLE_ARABE, () => import('./polices/arabe')));
  if (familles.has(ecritures.FAMILLE_SYMBOLES)) attentes.push(charger_famille(moteur, ecritures.FAMILLE_SYMBOLES, () => import('./polices/symboles')));
  await Promise.all(attentes);
  return { definition: prete, apresMiseEnPage: ecritures.ligatures_arabes_relisibles };
}

/** Rend la définition en PDF (Base64). Une erreur du moteur rejette l'opération. */
export async function rendre_pdf(source: DefinitionPdf): Promise<string> {
  const moteur = await charger_moteur();
  const { definition, apresMiseEnPage } = await preparer_definition(moteur, source);
  return new Promise<string>((resoudre, rejeter) => {
    try {
      const sortie = moteur.createPdf(definition);
      // Chemin synchrone : polices et images sont déjà en mémoire, et les erreurs de mise en page
      // remontent ici au lieu de se perdre dans une promesse interne du moteur.
      if (typeof sortie._createDoc === 'function' && typeof sortie._flushDoc === 'function') {
        const flux = sortie._createDoc({});
        flux.on('error', (e) => rejeter(e instanceof Error ? e : new Error(String(e))));
        apresMiseEnPage?.(flux);
        sortie._flushDoc(flux, (tampon) => resoudre(tampon.toString('base64')));
      } else {
        sortie.getBase64(resoudre);
      }
    } catch (e) {
      rejeter(e instanceof Error ? e : new Error(String(e)));
    }
  });
}

const IMAGES_MOTEUR = /^data:image\/(png|jpeg);base64,/;
const IMAGES_CONVERTIBLES = /^data:image\/(webp|gif|svg\+xml);base64,[A-Za-z0-9+/=\s]+$/;

/** WebP, GIF ou SVG → PNG par un canevas (le moteur ne lit que PNG et JPEG) ; sinon rien. */
async function vers_png(url: string | undefined): Promise<string | undefined> {
  if (!url || IMAGES_MOTEUR.test(url)) return url;
  if (!IMAGES_CONVERTIBLES.test(url) || typeof Image === 'undefined' || typeof document === 'undefined') return undefined;
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    const canevas = document.createElement('canvas');
    canevas.width = Math.max(1, img.naturalWidth || 300);
    canevas.height = Math.max(1, img.naturalHeight || 150);
    canevas.getContext('2d')?.drawImage(img, 0, 0, canevas.width, canevas.height);
    return canevas.toDataURL('image/png');
  } catch {
    return undefined;
  }
}

/** Identité prête pour le moteur : images converties en PNG ou omises. */
export async function identite_pour_pdf(s: IdentiteDocument): Promise<IdentiteDocument> {
  const [logoDataUrl, signatureDataUrl, cachetDataUrl] = await Promise.all([
    vers_png(s.logoDataUrl),
    vers_png(s.signatureDataUrl),
    vers_png(s.cachetDataUrl),
  ]);
  return { ...s, logoDataUrl, signatureDataUrl, cachetDataUrl };
}
