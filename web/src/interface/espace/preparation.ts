// Préparation du texte de recherche des fiches en mémoire, pendant les temps morts, dès qu'une
// table arrive ou change : la première frappe dans un module ne calcule plus 20 000 textes.
import { abonner, fiches_en_memoire, TABLES_MODULES } from '../../donnees/noyau';
import { texte_recherche } from './regles';

const TRANCHE = 500;

/** Suit les tables du noyau ; rend l'arrêt. */
export function preparer_recherche_en_arriere_plan(formation: () => boolean): () => void {
  const enAttente = new Set<string>(TABLES_MODULES);
  let minuteur = 0;
  let liste: readonly unknown[] = [];
  let i = 0;
  const tranche = () => {
    minuteur = 0;
    if (i >= liste.length) {
      const [suivante] = enAttente;
      if (suivante === undefined) return;
      enAttente.delete(suivante);
      liste = fiches_en_memoire(suivante, formation()) ?? [];
      i = 0;
    }
    const fin = Math.min(liste.length, i + TRANCHE);
    for (; i < fin; i++) texte_recherche(liste[i] as Parameters<typeof texte_recherche>[0]);
    minuteur = window.setTimeout(tranche, 0);
  };
  const relancer = () => {
    if (!minuteur) minuteur = window.setTimeout(tranche, 0);
  };
  const desabonner = abonner((table) => {
    enAttente.add(table);
    relancer();
  });
  relancer();
  return () => {
    desabonner();
    window.clearTimeout(minuteur);
  };
}
