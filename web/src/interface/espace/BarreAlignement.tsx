// Barre d'alignement au-dessus du tableau (mode « Alignement ») : cible, portée, choix.
import {
  LIBELLES_H,
  LIBELLES_MARGES,
  LIBELLES_V,
  libelle_cible,
  style_affiche,
  type ChoixAlignement,
  type CibleAlignement,
  type PorteeAlignement,
} from '../../documents/barre-alignement';
import type { PreferencesAlignement } from '../../documents/preferences';

interface ProprietesBarreAlignement {
  prefs: PreferencesAlignement;
  cible: CibleAlignement | null;
  portee: PorteeAlignement;
  typeChamp: string | undefined;
  changerPortee(p: PorteeAlignement): void;
  appliquer(choix: ChoixAlignement): void;
  reinitialiser(): void;
}

export function BarreAlignement(p: ProprietesBarreAlignement) {
  const actif = style_affiche(p.prefs, p.cible, p.typeChamp);
  const bouton = (testid: string, texte: string, presse: boolean, action: () => void, desactive = false) => (
    <button
      key={testid}
      type="button"
      class={'kaldra-btn espace-btn-petit' + (presse ? ' primaire' : '')}
      aria-pressed={presse}
      disabled={desactive}
      data-testid={testid}
      onClick={action}
    >
      {texte}
    </button>
  );
  return (
    <div class="espace-barre-alignement no-print" role="toolbar" aria-label="Alignement et espacement des cellules du tableau" data-testid="barre-alignement-cellules">
      <span class="espace-align-cible" data-testid="align-cible-label">
        {libelle_cible(p.cible)}
      </span>
      <span class="espace-align-groupe">
        <span class="espace-align-titre">Portée</span>
        {bouton('align-portee-cellule', 'Cellule', p.portee === 'cellule', () => p.changerPortee('cellule'))}
        {bouton('align-portee-colonne', 'Colonne', p.portee === 'colonne', () => p.changerPortee('colonne'))}
      </span>
      <span class="espace-align-groupe">
        <span class="espace-align-titre">Horizontal</span>
        {LIBELLES_H.map(([h, t]) => bouton('align-h-' + h, t, actif.h === h, () => p.appliquer({ h }), !p.cible))}
      </span>
      <span class="espace-align-groupe">
        <span class="espace-align-titre">Vertical</span>
        {LIBELLES_V.map(([v, t]) => bouton('align-v-' + v, t, actif.v === v, () => p.appliquer({ v }), !p.cible))}
      </span>
      <span class="espace-align-groupe">
        <span class="espace-align-titre">Marges</span>
        {LIBELLES_MARGES.map(([pad, t]) => bouton('align-pad-' + pad, t, actif.pad === pad, () => p.appliquer({ pad })))}
      </span>
      {bouton('align-reset', 'Réinitialiser', false, p.reinitialiser)}
    </div>
  );
}
