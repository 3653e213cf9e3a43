// Ajustement d'un titre sur une ligne : taille puis interlettrage, au plus 60 pas.

/** Ce que l'ajustement lit et écrit d'un élément (un HTMLElement convient). */
export interface ElementTitre {
  readonly clientWidth: number;
  readonly scrollWidth: number;
  style: { fontSize: string; letterSpacing: string };
}

const PAS_MAX = 60;

const arrondi = (n: number, decimales: number) => Number(n.toFixed(decimales));

/** Renvoie le nombre de pas effectués (utile aux mesures). */
export function ajuster_titre(el: ElementTitre, tailleMin = 10, tailleMax = 17, espacementMin = -0.04): number {
  let taille = tailleMax;
  let espacement = 0;
  el.style.fontSize = taille + 'px';
  el.style.letterSpacing = '';
  if (el.clientWidth === 0 || el.clientWidth < 40) return 0;
  const seuilTaille = Math.max(tailleMin, 11.2);
  let pas = 0;
  while (pas < PAS_MAX && el.scrollWidth > el.clientWidth + 0.5) {
    if (taille > seuilTaille) {
      taille = Math.max(seuilTaille, arrondi(taille - 0.4, 2));
      el.style.fontSize = taille + 'px';
    } else if (espacement > espacementMin) {
      espacement = Math.max(espacementMin, arrondi(espacement - 0.005, 3));
      el.style.letterSpacing = espacement + 'em';
    } else if (taille > tailleMin) {
      taille = Math.max(tailleMin, arrondi(taille - 0.3, 2));
      el.style.fontSize = taille + 'px';
    } else {
      break;
    }
    pas++;
  }
  return pas;
}

export function effacer_ajustement(el: ElementTitre): void {
  el.style.fontSize = '';
  el.style.letterSpacing = '';
}
