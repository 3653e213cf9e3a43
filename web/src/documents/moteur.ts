// Moteur de mise en page PDF : chargé au premier document seulement (code et polices Roboto
// en parallèle, dans leurs propres morceaux), puis gardé pour la vie de la page.
import type { DefinitionPdf } from './definition';
import type { IdentiteDocument } from './requetes';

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

function exportParDefaut<T>(module: unknown): T {
  const m = module as { default?: unknown };
  return (m && m.default !== undefined ? m.default : module) as T;
}

/** Charge le moteur une seule fois ; les appels suivants rendent le moteur gardé. */
export function chargerMoteur(): Promise<MoteurPdf> {
  if (!chargement) {
    chargement = Promise.all([import('pdfmake/build/pdfmake'), import('pdfmake/build/vfs_fonts')]).then(
      ([modMoteur, modPolices]) => {
        const moteur = exportParDefaut<MoteurPdf>(modMoteur);
        const brut = exportParDefaut<Record<string, unknown>>(modPolices);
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

export function moteurDejaCharge(): boolean {
  return chargement !== null;
}

/** Rend la définition en PDF (Base64). Une erreur du moteur rejette l'opération. */
export async function rendrePdf(definition: DefinitionPdf): Promise<string> {
  const moteur = await chargerMoteur();
  return new Promise<string>((resoudre, rejeter) => {
    try {
      const sortie = moteur.createPdf(definition);
      // Chemin synchrone : polices et images sont déjà en mémoire, et les erreurs de mise en page
      // remontent ici au lieu de se perdre dans une promesse interne du moteur.
      if (typeof sortie._createDoc === 'function' && typeof sortie._flushDoc === 'function') {
        const flux = sortie._createDoc({});
        flux.on('error', (e) => rejeter(e instanceof Error ? e : new Error(String(e))));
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
async function versPng(url: string | undefined): Promise<string | undefined> {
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
export async function identitePourPdf(s: IdentiteDocument): Promise<IdentiteDocument> {
  const [logoDataUrl, signatureDataUrl, cachetDataUrl] = await Promise.all([
    versPng(s.logoDataUrl),
    versPng(s.signatureDataUrl),
    versPng(s.cachetDataUrl),
  ]);
  return { ...s, logoDataUrl, signatureDataUrl, cachetDataUrl };
}
