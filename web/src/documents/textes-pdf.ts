// Parcours des textes d'une définition PDF : où le moteur lit-il du texte ? Dans `text` d'un nœud
// (une chaîne ou une suite de morceaux) et dans les chaînes nues des piles, colonnes, listes et
// cellules. Les images, QR codes, tracés et fonctions de mise en page ne sont pas du texte.
import type { Noeud } from './coupure';

const ENFANTS = ['stack', 'columns', 'ul', 'ol', 'content'] as const;

/** Texte d'un nœud, sous l'une des formes que lit le moteur. */
export type TexteNoeud = string | (string | Noeud)[];

/**
 * Rend une copie du nœud dont chaque texte est passé à `f` (qui rend le même texte quand il n'y a
 * rien à changer). Sans aucun changement, rend le nœud lui-même.
 */
export function remplacer_textes(n: unknown, f: (t: TexteNoeud) => TexteNoeud | Noeud): unknown {
  if (typeof n === 'string') {
    const r = f(n);
    return r === n ? n : typeof r === 'string' ? r : Array.isArray(r) ? { text: r } : r;
  }
  if (Array.isArray(n)) {
    let change = false;
    const sortie = n.map((e) => {
      const r = remplacer_textes(e, f);
      if (r !== e) change = true;
      return r;
    });
    return change ? sortie : n;
  }
  if (!n || typeof n !== 'object') return n;
  const o = n as Noeud;
  let copie: Noeud | null = null;
  const poser = (cle: string, v: unknown) => {
    if (v === o[cle]) return;
    copie ??= { ...o };
    copie[cle] = v;
  };
  if (typeof o.text === 'string' || Array.isArray(o.text)) {
    const r = f(o.text as TexteNoeud);
    // Un texte rendu sous forme de nœud (chaîne nue transformée) garde les réglages du nœud parent.
    poser('text', r !== null && typeof r === 'object' && !Array.isArray(r) ? (r as Noeud).text : r);
  } else if (o.text && typeof o.text === 'object') {
    poser('text', remplacer_textes(o.text, f));
  }
  for (const cle of ENFANTS) if (cle in o) poser(cle, remplacer_textes(o[cle], f));
  const table = o.table as Noeud | undefined;
  if (table && Array.isArray(table.body)) {
    const body = remplacer_textes(table.body, f);
    if (body !== table.body) poser('table', { ...table, body });
  }
  return copie ?? o;
}

/** Vrai quand un texte de la définition satisfait `test` (arrêt au premier trouvé). */
export function un_texte(n: unknown, test: (s: string) => boolean): boolean {
  let trouve = false;
  remplacer_textes(n, (t) => {
    if (!trouve) trouve = typeof t === 'string' ? test(t) : t.some((e) => (typeof e === 'string' ? test(e) : un_texte(e, test)));
    return t;
  });
  return trouve;
}
