// Rendu des seules lignes visibles d'une longue liste qui défile avec la fenêtre :
// la liste reste entière en mémoire, le tableau ne crée que les lignes à l'écran (plus une marge).
import type { ComponentChildren, RefObject } from 'preact';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';

/** En dessous de ce nombre de lignes, tout est rendu (impression, recherche du navigateur). */
export const SEUIL_VIRTUALISATION = 150;
const MARGE_LIGNES = 12;

interface Tranche {
  debut: number;
  fin: number;
  /** Hauteur mesurée d'une ligne, en pixels. */
  hauteur: number;
}

/** Tranche de lignes à rendre pour un corps de tableau situé à `hautCorps` px du haut de la vue. */
export function calculer_tranche(total: number, hautCorps: number, hauteurVue: number, hauteurLigne: number): Tranche {
  const h = hauteurLigne > 0 ? hauteurLigne : 44;
  if (total <= SEUIL_VIRTUALISATION) return { debut: 0, fin: total, hauteur: h };
  const premier = Math.floor(Math.max(0, -hautCorps) / h);
  const debut = Math.max(0, Math.min(total, premier - MARGE_LIGNES));
  const fin = Math.min(total, premier + Math.ceil(Math.max(hauteurVue, 1) / h) + MARGE_LIGNES);
  return { debut, fin: Math.max(debut, fin), hauteur: h };
}

/**
 * Suit le défilement de la fenêtre et rend la tranche visible du corps `refCorps`.
 * `cleListe` change quand la liste affichée change (recherche, tri…).
 */
export function useTrancheVisible(total: number, cleListe: unknown) {
  const refCorps = useRef<HTMLTableSectionElement>(null);
  const hauteurLigne = useRef(0);
  const [tranche, setTranche] = useState<Tranche>(() => calculer_tranche(total, 0, 900, 44));

  const recalculer = () => {
    const corps = refCorps.current;
    if (!corps) return;
    // Hauteur moyenne des lignes rendues : elles varient (textes sur deux lignes, badges).
    const rendues = corps.querySelectorAll<HTMLElement>('tr[data-ligne]');
    let somme = 0;
    for (const l of rendues) somme += l.offsetHeight;
    if (rendues.length > 0 && somme > 0) hauteurLigne.current = somme / rendues.length;
    const t = calculer_tranche(total, corps.getBoundingClientRect().top, window.innerHeight, hauteurLigne.current);
    setTranche((av) => (av.debut === t.debut && av.fin === t.fin && av.hauteur === t.hauteur ? av : t));
  };

  useLayoutEffect(recalculer, [total, cleListe]);

  // Écoute posée une seule fois, avant la première peinture : un défilement arrivé entre un rendu et
  // l'effet suivant, ou un calcul en attente annulé par un nouveau rendu, laisserait sinon la tranche
  // figée jusqu'au prochain défilement. L'écouteur appelle toujours le dernier `recalculer`.
  const dernierCalcul = useRef(recalculer);
  dernierCalcul.current = recalculer;
  useLayoutEffect(() => {
    let demande = 0;
    const planifier = () => {
      if (demande) return;
      demande = requestAnimationFrame(() => {
        demande = 0;
        dernierCalcul.current();
      });
    };
    window.addEventListener('scroll', planifier, { passive: true });
    window.addEventListener('resize', planifier);
    return () => {
      window.removeEventListener('scroll', planifier);
      window.removeEventListener('resize', planifier);
      if (demande) cancelAnimationFrame(demande);
    };
  }, []);

  // La liste a pu rétrécir avant le recalcul : la tranche rendue est toujours bornée au total.
  const bornee =
    total <= SEUIL_VIRTUALISATION
      ? { debut: 0, fin: total, hauteur: tranche.hauteur }
      : { debut: Math.min(tranche.debut, total), fin: Math.min(tranche.fin, total), hauteur: tranche.hauteur };
  return { refCorps, tranche: bornee };
}

/** Ligne vide qui tient la place des lignes non rendues (au-dessus ou au-dessous de la tranche). */
function Espaceur({ lignes, hauteur, colonnes }: { lignes: number; hauteur: number; colonnes: number }) {
  if (lignes <= 0) return null;
  return (
    <tr class="espace-espaceur" aria-hidden="true">
      <td colSpan={colonnes} style={{ height: `${lignes * hauteur}px`, padding: 0 }} />
    </tr>
  );
}

interface ProprietesCorpsFenetre {
  refCorps: RefObject<HTMLTableSectionElement>;
  tranche: Tranche;
  /** Nombre total de lignes de la liste. */
  total: number;
  colonnes: number;
  children: ComponentChildren;
}

/** Corps du tableau : les lignes rendues de la tranche, entre les deux espaceurs. */
export function CorpsFenetre({ refCorps, tranche, total, colonnes, children }: ProprietesCorpsFenetre) {
  return (
    <tbody ref={refCorps}>
      <Espaceur lignes={tranche.debut} hauteur={tranche.hauteur} colonnes={colonnes} />
      {children}
      <Espaceur lignes={total - tranche.fin} hauteur={tranche.hauteur} colonnes={colonnes} />
    </tbody>
  );
}
