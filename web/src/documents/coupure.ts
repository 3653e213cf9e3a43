// Coupure des cellules du tableau PDF, prévue avant le moteur : un mot plus large que sa colonne
// (un très grand montant, une adresse) se coupe dans la cellule au lieu d'élargir le tableau
// hors de la page, et une ligne plus haute qu'une page est découpée en lignes de suite (le moteur
// ne coupe pas une ligne de tableau d'un seul tenant : il en perdrait la fin).
// Les largeurs sont celles des glyphes de Roboto, la plus grande des faces normale et grasse :
// la prévision ne sous-estime jamais ce que le moteur dessine.
/** Nœud de la définition d'un document, au format du moteur de mise en page. */
export type Noeud = Record<string, unknown>;

/** Avance des caractères ASCII 32 à 126 de Roboto, en millièmes d'em (max des faces Regular et Medium). */
const AVANCES_ASCII = [
  249, 265, 321, 616, 569, 737, 642, 175, 347, 350, 444, 568, 224, 340, 278, 413, 569, 569, 569, 569, 569, 569, 569, 569,
  569, 569, 264, 240, 509, 563, 523, 487, 898, 664, 632, 653, 657, 569, 553, 682, 714, 284, 556, 632, 541, 875, 714, 689,
  639, 689, 630, 606, 610, 655, 646, 888, 632, 611, 604, 272, 417, 272, 429, 452, 321, 544, 563, 524, 564, 536, 354, 567,
  556, 255, 251, 522, 255, 877, 557, 571, 563, 569, 354, 517, 334, 557, 497, 752, 503, 490, 503, 339, 249, 339, 681,
];
/** Hors ASCII (lettres accentuées, tirets, guillemets…) : la plus large lettre latine de la police. */
const AVANCE_AUTRE = 961;
/** Hauteur d'une ligne de Roboto : ascendante + descendante, en em. */
export const INTERLIGNE_EM = 1.172;

/** Espaces insécables des montants et des nombres (groupes de chiffres). */
const INSECABLES = /[\u00A0\u202F]/g;

function avance(c: string): number {
  const code = c.charCodeAt(0);
  if (code === 0x00a0) return AVANCES_ASCII[0];
  if (code === 0x202f) return 444;
  return code >= 32 && code <= 126 ? AVANCES_ASCII[code - 32] : AVANCE_AUTRE;
}

/** Largeur prévue d'un texte sur une ligne, en points. */
export function largeur_texte(texte: string, taille: number): number {
  let milliemes = 0;
  for (const c of texte) milliemes += avance(c);
  return (milliemes * taille) / 1000;
}

/** Morceaux insécables d'un texte : les coupures possibles sont les espaces ordinaires et les sauts de ligne. */
function mots(texte: string): string[] {
  return texte.split(/[ \n\t]+/).filter((m) => m !== '');
}

/**
 * Texte d'une cellule prêt pour le moteur : tel quel quand chaque mot tient dans la largeur ;
 * sinon les mots trop larges deviennent des morceaux coupables (leurs espaces insécables
 * redeviennent des espaces, puis ce qui reste trop large se coupe à n'importe quel caractère).
 */
export function texte_cellule(texte: string, largeur: number, taille: number): string | Noeud[] {
  if (mots(texte).every((m) => largeur_texte(m, taille) <= largeur)) return texte;
  const morceaux: Noeud[] = [];
  // Les séparateurs (espaces, sauts de ligne) restent dans leur morceau : le texte relu est le même.
  for (const bout of texte.split(/([ \n\t]+)/)) {
    if (bout === '') continue;
    if (largeur_texte(bout, taille) <= largeur || /^[ \n\t]+$/.test(bout)) {
      morceaux.push({ text: bout });
      continue;
    }
    const libere = bout.replace(INSECABLES, ' ');
    for (const sous of libere.split(/( )/)) {
      if (sous === '') continue;
      morceaux.push(largeur_texte(sous, taille) <= largeur ? { text: sous } : { text: sous, wordBreak: 'break-all' });
    }
  }
  return morceaux;
}

/**
 * Lignes qu'occupe un texte dans une largeur, comme les remplit le moteur (mot par mot, un mot
 * trop large coupé par caractères) : positions de début de chaque ligne dans le texte.
 */
export function debuts_de_lignes(texte: string, largeur: number, taille: number): number[] {
  const debuts: number[] = [0];
  let ligne = 0; // largeur déjà occupée sur la ligne courante
  const espace = largeur_texte(' ', taille);
  const motif = /[^ \n\t]+|\n/g;
  let m: RegExpExecArray | null;
  while ((m = motif.exec(texte)) !== null) {
    if (m[0] === '\n') {
      debuts.push(m.index + 1);
      ligne = 0;
      continue;
    }
    const mot = m[0].replace(INSECABLES, ' ');
    const l = largeur_texte(mot, taille);
    const avant = ligne === 0 ? 0 : espace;
    if (ligne > 0 && ligne + avant + l > largeur) {
      debuts.push(m.index);
      ligne = 0;
    }
    if (l <= largeur || ligne > 0) {
      ligne += (ligne === 0 ? 0 : espace) + l;
      continue;
    }
    // Mot plus large qu'une ligne : coupé caractère par caractère.
    let i = 0;
    for (const c of mot) {
      const a = (avance(c) * taille) / 1000;
      if (ligne + a > largeur && ligne > 0) {
        debuts.push(m.index + i);
        ligne = 0;
      }
      ligne += a;
      i += c.length;
    }
  }
  return debuts;
}

/** Hauteur prévue d'une cellule : ses lignes et ses marges intérieures haut et bas. */
export function hauteur_cellule(texte: string, largeur: number, taille: number, margeV: number): number {
  return debuts_de_lignes(texte, largeur, taille).length * taille * INTERLIGNE_EM + 2 * margeV;
}

/**
 * Découpe le texte d'une cellule en morceaux d'au plus `lignesMax` lignes, aux débuts de lignes
 * (les blancs de la coupure tombent ; rien d'autre n'est perdu).
 */
export function morceaux_de_lignes(texte: string, largeur: number, taille: number, lignesMax: number): string[] {
  const debuts = debuts_de_lignes(texte, largeur, taille);
  const n = Math.max(1, Math.floor(lignesMax));
  const morceaux: string[] = [];
  for (let k = 0; k < debuts.length; k += n) {
    const fin = k + n < debuts.length ? debuts[k + n] : texte.length;
    morceaux.push(texte.slice(debuts[k], fin).replace(/[ \t\n]+$/, ''));
  }
  return morceaux;
}
