// Cadre d'un champ posé à la main dans la grille des formulaires : mêmes attributs de placement
// que les champs des modules (pourcentage dès 768 px, colonne sur téléphone, profil de largeur).
import type { ComponentChildren } from 'preact';
import '../champs/champs.css';

interface ProprietesCadreChamp {
  id: string;
  libelle: string;
  pct: number;
  ligne: number;
  mob?: 'half' | 'full';
  profil?: string;
  court?: boolean;
  children: ComponentChildren;
}

export function CadreChamp(p: ProprietesCadreChamp) {
  return (
    <div
      class={p.court ? 'kaldra-champ court' : 'kaldra-champ'}
      data-ratio-pct={p.pct}
      data-profil-largeur={p.profil}
      data-ligne-form={p.ligne}
      data-mob-col={p.mob ?? 'full'}
      style={{ '--kaldra-ratio': String(p.pct) }}
    >
      <label class="kaldra-champ-label" for={p.id}>
        {p.libelle}
      </label>
      {p.children}
    </div>
  );
}
