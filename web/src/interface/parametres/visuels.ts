// Visuels importés (logo, signature, cachet) : décodés par le navigateur avant d'être acceptés,
// puis ramenés à 1 200 px au plus sur leur grand côté et réencodés (PNG s'ils ont de la
// transparence, JPEG sinon). Des octets quelconques nommés « .png » sont refusés ici au lieu de
// casser chaque PDF ensuite, et une photo de 8 Mo ne fait plus de chaque PDF un fichier de 8 Mo.

/** Grand côté maximal d'un visuel rangé dans l'identité, en pixels. */
const COTE_MAX_VISUEL = 1200;
const QUALITE_JPEG = 0.9;
/** Un PNG ou un JPEG déjà petit (dimensions et poids) est rangé tel quel, sans perte. */
const POIDS_MAX_TEL_QUEL = 512 * 1024;

/** Dimensions ramenées pour que le grand côté ne dépasse pas `max` (jamais agrandies). */
export function dimensions_reduites(largeur: number, hauteur: number, max = COTE_MAX_VISUEL): { largeur: number; hauteur: number } {
  const grand = Math.max(largeur, hauteur);
  if (grand <= max) return { largeur, hauteur };
  const k = max / grand;
  return { largeur: Math.max(1, Math.round(largeur * k)), hauteur: Math.max(1, Math.round(hauteur * k)) };
}

/** Au moins un pixel qui n'est pas tout à fait opaque. */
export function a_transparence(pixels: Uint8ClampedArray): boolean {
  for (let i = 3; i < pixels.length; i += 4) if (pixels[i] < 255) return true;
  return false;
}

/**
 * Décode l'image (data URL) et la rend prête à ranger : réduite au besoin, en PNG quand elle a de la
 * transparence, en JPEG sur fond blanc sinon. Rejette quand le navigateur ne sait pas la décoder.
 */
export async function preparer_visuel(dataUrl: string): Promise<string> {
  const img = new Image();
  img.src = dataUrl;
  await img.decode();
  if (!img.naturalWidth || !img.naturalHeight) throw new Error('Image vide.');
  const { largeur, hauteur } = dimensions_reduites(img.naturalWidth, img.naturalHeight);
  const dejaPetit = largeur === img.naturalWidth && hauteur === img.naturalHeight && dataUrl.length * 0.75 <= POIDS_MAX_TEL_QUEL;
  if (dejaPetit && /^data:image\/(png|jpeg);base64,/.test(dataUrl)) return dataUrl;
  const canevas = document.createElement('canvas');
  canevas.width = largeur;
  canevas.height = hauteur;
  const ctx = canevas.getContext('2d');
  if (!ctx) throw new Error('Canevas indisponible.');
  ctx.imageSmoothingQuality = 'high';
  ctx.drawImage(img, 0, 0, largeur, hauteur);
  if (a_transparence(ctx.getImageData(0, 0, largeur, hauteur).data)) return canevas.toDataURL('image/png');
  // Opaque : JPEG, posé sur du blanc (un JPEG n'a pas de canal alpha).
  ctx.globalCompositeOperation = 'destination-over';
  ctx.fillStyle = '#FFFFFF';
  ctx.fillRect(0, 0, largeur, hauteur);
  return canevas.toDataURL('image/jpeg', QUALITE_JPEG);
}
