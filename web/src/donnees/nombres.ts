// Nombres et montants à la française. Le format monétaire groupe les chiffres avec une espace
// insécable (U+00A0) ; les éditeurs de nombres avec une espace fine insécable (U+202F).

const INSECABLE = '\u00A0';
const FINE_INSECABLE = '\u202F';

/** Valeur lue par un éditeur : un nombre, ou texte vide quand rien d'utilisable n'a été saisi. */
type NombreSaisi = number | '';

/** Groupe les chiffres d'un entier non négatif écrit en décimal, par trois depuis la droite. */
function grouper(chiffres: string, separateur: string): string {
  return chiffres.replace(/\B(?=(\d{3})+(?!\d))/g, separateur);
}

/** Chiffres décimaux exacts d'un entier fini non négatif, sans notation exponentielle. */
function chiffres_entier(n: number): string {
  return BigInt(n).toString();
}

/** Montant : arrondi (moitié vers le haut), groupes en U+00A0, espace normale puis devise. */
export function formater_montant(valeur: unknown, devise = 'FCFA'): string {
  const n = Number(valeur);
  // Math.round arrondit la moitié vers +∞ : 2,5 → 3 et −2,5 → −2.
  const arrondi = Number.isFinite(n) ? Math.round(n) : 0;
  const signe = arrondi < 0 ? '-' : '';
  return `${signe}${grouper(chiffres_entier(Math.abs(arrondi)), INSECABLE)} ${devise}`;
}

/** Nombre décimal écrit en chiffres (sans exposant), accepté par la lecture des éditeurs. */
const MOTIF_NOMBRE = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

function lire_nombre_affichage(valeur: unknown): number | null {
  const texte = String(valeur).replace(/\s/g, '').replace(',', '.');
  if (!MOTIF_NOMBRE.test(texte)) return null;
  const n = Number(texte);
  return Number.isFinite(n) ? n : null;
}

/** Écriture décimale d'un nombre non négatif arrondie à quatre décimales, moitié en s'éloignant de zéro. */
function decimales_arrondies(abs: number): { entier: string; fraction: string } {
  // La représentation la plus courte du nombre sert de base, pour que 1,00005 s'arrondisse comme il s'écrit.
  let texte = abs.toString();
  if (/e/i.test(texte)) texte = abs >= 1 ? chiffres_entier(Math.trunc(abs)) : abs.toFixed(10);
  const [partieEntiere = '0', partieFraction = ''] = texte.split('.');
  let entier = BigInt(partieEntiere);
  let quatre = BigInt((partieFraction + '0000').slice(0, 4));
  if ((partieFraction[4] ?? '0') >= '5') {
    quatre += 1n;
    if (quatre === 10000n) {
      quatre = 0n;
      entier += 1n;
    }
  }
  const fraction = quatre.toString().padStart(4, '0').replace(/0+$/, '');
  return { entier: entier.toString(), fraction };
}

/** Texte affiché par un éditeur « montant », « entier » ou « decimal ». */
export function formater_nombre_saisie(valeur: unknown, type: string, focus: boolean): string {
  if (valeur === undefined || valeur === null || valeur === '') return '';
  // Pendant la saisie, l'utilisateur modifie les chiffres bruts.
  if (focus) return String(valeur);
  const n = lire_nombre_affichage(valeur);
  if (n === null) return String(valeur);
  if (type === 'decimal') {
    const { entier, fraction } = decimales_arrondies(Math.abs(n));
    const nul = /^0*$/.test(entier) && fraction === '';
    const signe = n < 0 && !nul ? '-' : '';
    return `${signe}${grouper(entier, FINE_INSECABLE)}${fraction ? `,${fraction}` : ''}`;
  }
  // Montants et entiers : partie entière tronquée, pas arrondie.
  const signe = n < 0 ? '-' : '';
  return `${signe}${grouper(chiffres_entier(Math.trunc(Math.abs(n))), FINE_INSECABLE)}`;
}

/** Valeur stockée à partir de ce qui est tapé dans un éditeur de nombre. */
export function lire_nombre_saisie(texte: string, decimal: boolean): NombreSaisi {
  const net = String(texte ?? '').replace(/\s/g, '').replace(',', '.');
  // Pour un montant ou un entier, le séparateur décimal tombe avec le reste : 12,5 → 125.
  const garde = net.replace(decimal ? /[^0-9.-]/g : /[^0-9-]/g, '');
  if (garde === '' || garde === '-' || garde === '.' || garde === '-.') return '';
  const n = Number(garde);
  return Number.isFinite(n) ? n : '';
}

/**
 * Groupes de milliers dans un champ de nombres entiers : « 10.000 », « 10 000 », « 1.250.000 »
 * (un à trois chiffres, puis des groupes de trois après un point ou un blanc, insécables compris).
 * Rend le nombre, ou null quand le texte n'a pas cette forme (« 12.5 », « 12,5 », « 10000 »…).
 * La virgule n'en est jamais un séparateur : « 10,000 » reste une décimale refusée.
 */
export function lire_milliers(texte: string): number | null {
  const t = String(texte ?? '').trim();
  if (!/^-?\d{1,3}(?:[.\s]\d{3})+$/.test(t)) return null;
  const n = Number(t.replace(/[.\s]/g, ''));
  return Number.isFinite(n) ? n : null;
}
