// Détection du clavier virtuel (téléphones) : classe "kaldra-kb-open" sur la racine.

export interface EtatClavier {
  largeurInterieure: number;
  hauteurInterieure: number;
  /** Hauteur du viewport visuel, quand le navigateur la donne. */
  hauteurVisuelle?: number;
  /** Élément qui a (ou vient de recevoir) le focus. */
  focalise: { tagName: string; type?: string } | null;
}

const TYPES_SANS_CLAVIER = new Set(['checkbox', 'range', 'file']);

function champ_de_saisie(el: { tagName: string; type?: string } | null): boolean {
  if (!el) return false;
  const balise = el.tagName.toUpperCase();
  if (balise === 'TEXTAREA' || balise === 'SELECT') return true;
  return balise === 'INPUT' && !TYPES_SANS_CLAVIER.has((el.type ?? 'text').toLowerCase());
}

export function clavier_ouvert(e: EtatClavier): boolean {
  if (e.largeurInterieure >= 640) return false;
  if (e.hauteurVisuelle !== undefined && e.hauteurVisuelle < 0.78 * e.hauteurInterieure) return true;
  return champ_de_saisie(e.focalise);
}

/**
 * Branche la détection pour toute la vie de la page ; renvoie la fonction qui la débranche.
 * `surChangement` reçoit chaque nouvel état (la coquille masque alors la barre du bas).
 */
export function installer_detection_clavier(surChangement?: (ouvert: boolean) => void): () => void {
  const racine = document.documentElement;
  let attente: ReturnType<typeof setTimeout> | null = null;
  let dernier: boolean | null = null;
  const evaluer = (focalise: Element | null) => {
    const ouvert = clavier_ouvert({
      largeurInterieure: window.innerWidth,
      hauteurInterieure: window.innerHeight,
      hauteurVisuelle: window.visualViewport?.height,
      focalise: focalise as { tagName: string; type?: string } | null,
    });
    racine.classList.toggle('kaldra-kb-open', ouvert);
    if (ouvert !== dernier) {
      dernier = ouvert;
      surChangement?.(ouvert);
    }
  };
  const annulerAttente = () => {
    if (attente !== null) clearTimeout(attente);
    attente = null;
  };
  const surRedimension = () => evaluer(document.activeElement);
  const surFocus = (ev: FocusEvent) => {
    annulerAttente();
    evaluer(ev.target instanceof Element ? ev.target : document.activeElement);
  };
  const surPerteFocus = () => {
    annulerAttente();
    attente = setTimeout(() => {
      attente = null;
      evaluer(document.activeElement);
    }, 40);
  };
  window.visualViewport?.addEventListener('resize', surRedimension);
  window.addEventListener('resize', surRedimension);
  window.addEventListener('focusin', surFocus);
  window.addEventListener('focusout', surPerteFocus);
  surRedimension();
  return () => {
    annulerAttente();
    window.visualViewport?.removeEventListener('resize', surRedimension);
    window.removeEventListener('resize', surRedimension);
    window.removeEventListener('focusin', surFocus);
    window.removeEventListener('focusout', surPerteFocus);
  };
}
