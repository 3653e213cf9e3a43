// Barre contextuelle des sous-vues sur téléphone : « Retour », titre, « Annuler » ou « Fermer ».
import './formulaire.css';

export function BarreContextuelle(p: { titre: string; libelleFermer: string; onRetour: () => void; onFermer: () => void }) {
  return (
    <div class="fo-barre-contextuelle no-print" data-testid="barre-contextuelle-module">
      <button type="button" class="kaldra-btn" data-testid="btn-retour-vue-module" onClick={p.onRetour}>
        Retour
      </button>
      <span class="fo-barre-titre">{p.titre}</span>
      <button type="button" class="kaldra-btn" data-testid="btn-fermer-vue-module" onClick={p.onFermer}>
        {p.libelleFermer}
      </button>
    </div>
  );
}
