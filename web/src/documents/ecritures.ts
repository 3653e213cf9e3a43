// Écritures hors de Roboto dans les PDF : lettres arabes et emoji ou symboles. Chargé à la demande,
// seulement quand un document en contient (voir `besoin_ecritures` dans le moteur).
//
// Le moteur met en page mot par mot, de gauche à droite, et sa couche de polices forme chaque mot
// (lettres arabes liées par les fonctions init/medi/fina/isol et les ligatures de la police) puis
// retourne les glyphes d'un mot d'écriture arabe. Il ne connaît ni l'ordre bidirectionnel ni le
// repli de police. Ici, avant la mise en page, chaque texte est donc :
//  1. coupé en morceaux d'une seule police (Roboto, Noto Sans Arabic ou Symbola) ;
//  2. classé par l'algorithme bidirectionnel Unicode (sens de chaque paragraphe d'après sa première lettre) ;
//  3. remis dans l'ordre visuel mot par mot : les mots d'une suite de droite à gauche sont inversés,
//     chaque mot arabe restant dans l'ordre logique (le moteur le forme et le retourne lui-même) ;
//     un mot de droite à gauche que le moteur ne retournerait pas (emoji, ponctuation) est retourné
//     ici, ses parenthèses en miroir, et un nombre en chiffres arabo-indiens est retourné d'avance.
// Les mots arabes voisins restent d'un bloc (coupé au besoin par le moteur dans l'ordre logique).
// Limite : l'ordre visuel est celui du paragraphe entier ; une suite de droite à gauche faite de mots
// arabes et de nombres ou d'emoji, coupée par un retour à la ligne du moteur entre deux de ses
// morceaux, garde chaque morceau juste, mais la première ligne en porte la fin.
import bidiFactory from 'bidi-js';
import type { Noeud } from './coupure';
import { COUVERTURE_ROBOTO, COUVERTURE_SYMBOLES } from './polices/couverture';
import { remplacer_textes, type TexteNoeud } from './textes-pdf';

/** Noms des familles supplémentaires dans le moteur. */
export const FAMILLE_ARABE = 'NotoSansArabic';
export const FAMILLE_SYMBOLES = 'Symbola';

type Police = 'roboto' | 'arabe' | 'symboles';

const bidi = bidiFactory();

function dans_plages(plages: readonly number[], cp: number): boolean {
  let bas = 0;
  let haut = plages.length / 2 - 1;
  while (bas <= haut) {
    const m = (bas + haut) >> 1;
    if (cp < plages[2 * m]) haut = m - 1;
    else if (cp > plages[2 * m + 1]) bas = m + 1;
    else return true;
  }
  return false;
}

const PLAGES_ARABE = [0x0600, 0x06ff, 0x0750, 0x077f, 0x08a0, 0x08ff, 0xfb50, 0xfdff, 0xfe70, 0xfeff];

/** Caractères qui suivent la police du précédent : liants, sélecteurs, touches, teintes, diacritiques. */
function est_attache(cp: number): boolean {
  return (
    (cp >= 0x200c && cp <= 0x200f) ||
    cp === 0xfe0e ||
    cp === 0xfe0f ||
    cp === 0x20e3 ||
    (cp >= 0x1f3fb && cp <= 0x1f3ff) ||
    (cp >= 0x0300 && cp <= 0x036f) ||
    (cp >= 0xe0020 && cp <= 0xe007f)
  );
}

function police_de(cp: number): Police {
  if (dans_plages(PLAGES_ARABE, cp)) return 'arabe';
  if (dans_plages(COUVERTURE_ROBOTO, cp)) return 'roboto';
  if (dans_plages(COUVERTURE_SYMBOLES, cp)) return 'symboles';
  return 'roboto';
}

/** Écritures de droite à gauche de la couche de polices du moteur. */
const ECRITURE_DROITE =
  /[\p{Script=Arabic}\p{Script=Hebrew}\p{Script=Syriac}\p{Script=Thaana}\p{Script=Nko}\p{Script=Samaritan}\p{Script=Mandaic}\p{Script=Adlam}]/u;
const SANS_ECRITURE = /[\p{Script=Common}\p{Script=Inherited}\p{Script=Unknown}]/u;

/**
 * Vrai quand le moteur retournera lui-même les glyphes du mot : il prend l'écriture du premier
 * caractère qui en a une (chiffres, ponctuation et symboles n'en ont pas) et retourne celles de
 * droite à gauche.
 */
function retourne_par_le_moteur(mot: string): boolean {
  for (const c of mot) if (!SANS_ECRITURE.test(c)) return ECRITURE_DROITE.test(c);
  return false;
}

/** Grappes d'un mot : un caractère et ce qui s'y attache (liant et caractère suivant compris). */
function grappes(mot: string): string[] {
  const sortie: string[] = [];
  let lier = false;
  for (const c of mot) {
    const cp = c.codePointAt(0)!;
    if (sortie.length > 0 && (lier || est_attache(cp) || /\p{M}/u.test(c))) sortie[sortie.length - 1] += c;
    else sortie.push(c);
    lier = cp === 0x200d;
  }
  return sortie;
}

function miroir(g: string): string {
  return g.length === 1 ? (bidi.getMirroredCharacter(g) ?? g) : g;
}

/**
 * Texte confié à l'algorithme bidirectionnel : la bibliothèque classe chaque moitié d'un caractère
 * hors du plan de base comme une lettre de gauche à droite ; un emoji (neutre, comme l'objet de
 * remplacement U+FFFC) y est donc remplacé par deux U+FFFC, à la même place et de même longueur.
 * Les drapeaux (indicateurs régionaux) sont bien des lettres de gauche à droite : ils restent.
 */
function pour_bidi(texte: string): string {
  return texte.replace(/[\u{10000}-\u{10FFFF}]/gu, (c) => {
    const cp = c.codePointAt(0)!;
    if (cp >= 0x1f1e6 && cp <= 0x1f1ff) return c;
    return /\p{Extended_Pictographic}/u.test(c) || (cp >= 0x1f3fb && cp <= 0x1f3ff) || dans_plages(COUVERTURE_SYMBOLES, cp) ? '\uFFFC\uFFFC' : c;
  });
}

interface Morceau {
  texte: string;
  sorte: 'mot' | 'blanc' | 'saut';
  police: Police;
  niveau: number;
  segment: number;
  /** Niveau du paragraphe du morceau (0 de gauche à droite, 1 de droite à gauche). */
  paragraphe: number;
}

/** Vrai quand le texte demande une autre police que Roboto ou un ordre de droite à gauche. */
function a_traiter(s: string): boolean {
  for (const c of s) {
    const cp = c.codePointAt(0)!;
    if (cp < 0x250) continue;
    if (police_de(cp) !== 'roboto' || ECRITURE_DROITE.test(c)) return true;
  }
  return false;
}

/** Texte d'un nœud → morceaux en ordre visuel, chacun dans sa police ; le même texte s'il n'y a rien à faire. */
export function preparer_texte(t: TexteNoeud): TexteNoeud {
  const segments: { texte: string; reglages: Noeud }[] = [];
  const aplatir = (x: TexteNoeud, reglages: Noeud) => {
    if (typeof x === 'string') {
      segments.push({ texte: x, reglages });
      return;
    }
    for (const e of x) {
      if (typeof e === 'string') segments.push({ texte: e, reglages });
      else {
        const { text, ...propres } = e;
        aplatir((typeof text === 'string' || Array.isArray(text) ? text : String(text ?? '')) as TexteNoeud, { ...reglages, ...propres });
      }
    }
  };
  aplatir(t, {});
  if (!segments.some((s) => a_traiter(s.texte))) return t;

  const complet = segments.map((s) => s.texte).join('');
  // Sens de chaque paragraphe d'après sa première lettre (comme dir="auto" d'une page) : un nom
  // tout en arabe se lit de droite à gauche, une phrase française qui cite un nom arabe de gauche à droite.
  const { levels, paragraphs } = bidi.getEmbeddingLevels(pour_bidi(complet));
  const niveauParagraphe = (i: number) => paragraphs.find((p) => i >= p.start && i <= p.end)?.level ?? 0;

  // 1. Morceaux d'une seule police, d'un seul niveau et d'un seul segment ; blancs et sauts à part.
  const morceaux: Morceau[] = [];
  let i = 0;
  let precedente: Police = 'roboto';
  let niveauPrecedent = 0;
  segments.forEach((s, segment) => {
    for (const c of s.texte) {
      const cp = c.codePointAt(0)!;
      const sorte: Morceau['sorte'] = c === '\n' ? 'saut' : c === ' ' || c === '\t' ? 'blanc' : 'mot';
      const attache = sorte === 'mot' && est_attache(cp) && i > 0;
      const police: Police = sorte !== 'mot' ? 'roboto' : attache ? precedente : police_de(cp);
      if (sorte === 'mot') precedente = police;
      // Un liant ou un sélecteur reste au niveau du caractère qu'il suit (la séquence d'emoji est d'un tenant).
      const niveau = sorte === 'saut' ? 0 : attache ? niveauPrecedent : levels[i];
      niveauPrecedent = niveau;
      const d = morceaux[morceaux.length - 1];
      if (d && sorte !== 'saut' && d.sorte === sorte && d.police === police && d.niveau === niveau && d.segment === segment) d.texte += c;
      else morceaux.push({ texte: c, sorte, police, niveau, segment, paragraphe: niveauParagraphe(i) });
      i += c.length;
    }
  });

  // Les mots arabes voisins d'une même suite de droite à gauche restent ensemble (espaces
  // insécables) : le moteur les forme et les retourne d'un bloc, et s'il doit couper le bloc en fin
  // de ligne, la première ligne en garde le début, comme il se doit. Un nom composé ne se coupe pas.
  for (let k = 0; k + 2 < morceaux.length; ) {
    const [a, b, c] = [morceaux[k], morceaux[k + 1], morceaux[k + 2]];
    const arabe = (m: Morceau) => m.sorte === 'mot' && m.police === 'arabe' && m.niveau % 2 === 1 && m.segment === a.segment && m.niveau === a.niveau;
    if (arabe(a) && b.sorte === 'blanc' && b.niveau === a.niveau && b.segment === a.segment && arabe(c)) {
      a.texte += '\u00A0'.repeat(b.texte.length) + c.texte;
      morceaux.splice(k + 1, 2);
    } else k++;
  }

  // 2. Ordre visuel de chaque ligne (entre deux sauts) : à partir du plus haut niveau jusqu'au plus
  // bas niveau impair, chaque suite de morceaux d'au moins ce niveau est retournée.
  const visuel: Morceau[] = [];
  let debut = 0;
  const ligne = (fin: number) => {
    const l = morceaux.slice(debut, fin);
    // Les blancs de fin de paragraphe reviennent au niveau du paragraphe.
    for (let k = l.length - 1; k >= 0 && l[k].sorte === 'blanc'; k--) l[k] = { ...l[k], niveau: l[k].paragraphe };
    const max = Math.max(0, ...l.map((m) => m.niveau));
    for (let niv = max; niv >= 1; niv--) {
      for (let a = 0; a < l.length; ) {
        if (l[a].niveau < niv) {
          a++;
          continue;
        }
        let b = a;
        while (b < l.length && l[b].niveau >= niv) b++;
        l.splice(a, b - a, ...l.slice(a, b).reverse());
        a = b;
      }
    }
    visuel.push(...l);
  };
  morceaux.forEach((m, k) => {
    if (m.sorte === 'saut') {
      ligne(k);
      visuel.push(m);
      debut = k + 1;
    }
  });
  ligne(morceaux.length);

  // 3. Chaque morceau dans le sens où le moteur doit le poser.
  const sortie: Noeud[] = visuel.map((m) => {
    const droite = m.niveau % 2 === 1;
    let texte = m.texte;
    if (m.sorte === 'mot' && droite !== retourne_par_le_moteur(texte)) {
      const g = grappes(texte).reverse();
      texte = (droite ? g.map(miroir) : g).join('');
    }
    const n: Noeud = { ...segments[m.segment].reglages, text: texte };
    if (m.police === 'arabe') n.font = FAMILLE_ARABE;
    else if (m.police === 'symboles') n.font = FAMILLE_SYMBOLES;
    return n;
  });
  return sortie;
}

interface PoliceIncorporee {
  unicode?: unknown;
}

/**
 * Correspondance glyphe → texte des ligatures arabes (lam-alif…) inscrite dans le sens visuel :
 * les lecteurs de PDF (poppler, pdf.js) remettent un mot de droite à gauche dans l'ordre logique
 * caractère par caractère, y compris à l'intérieur d'une ligature ; sans cela « لا » se relit « ال ».
 * `document` est le document du moteur après la mise en page, avant son écriture.
 */
export function ligatures_arabes_relisibles(document: unknown): void {
  const familles = (document as { _fontFamilies?: Record<string, PoliceIncorporee> } | null)?._fontFamilies;
  if (!familles) return;
  // Une police figure sous plusieurs clés (fichier et nom) : chacune n'est traitée qu'une fois.
  for (const police of new Set(Object.values(familles))) {
    if (!Array.isArray(police.unicode)) continue;
    police.unicode.forEach((cps: unknown, gid: number) => {
      if (!Array.isArray(cps) || cps.length < 2) return;
      const texte = String.fromCodePoint(...(cps as number[]));
      if (ECRITURE_DROITE.test(texte)) (police.unicode as unknown[])[gid] = [...cps].reverse();
    });
  }
}

/**
 * Définition prête pour le moteur (textes en ordre visuel, repli de police ; pied et en-tête
 * compris) et familles supplémentaires qu'elle emploie.
 */
export function preparer_ecritures<D extends object>(definition: D): { definition: D; familles: Set<string> } {
  const familles = new Set<string>();
  const preparer = (t: TexteNoeud): TexteNoeud => {
    const r = preparer_texte(t);
    if (r !== t && Array.isArray(r)) for (const n of r) if (typeof n === 'object' && typeof n.font === 'string') familles.add(n.font);
    return r;
  };
  const d = { ...definition } as Record<string, unknown>;
  for (const [cle, v] of Object.entries(d)) {
    if (cle === 'content') d.content = remplacer_textes(v, preparer);
    else if ((cle === 'footer' || cle === 'header') && typeof v === 'function') {
      const f = v as (...args: unknown[]) => unknown;
      // Le pied et l'en-tête sont refaits à chaque page : essayés une fois ici pour connaître leurs polices.
      remplacer_textes(f(1, 1, { width: 0, height: 0 }), preparer);
      d[cle] = (...args: unknown[]) => remplacer_textes(f(...args), preparer_texte);
    } else if (cle === 'footer' || cle === 'header' || cle === 'background') d[cle] = remplacer_textes(v, preparer);
  }
  return { definition: d as D, familles };
}
