// Sélecteur d'orientation A4 (impression et PDF). Un clic appelle seulement `onChange` :
// c'est le propriétaire du contrôle qui enregistre la préférence.
import './documents.css';
import { libelle_court_orientation, orientation_recommandee, type Orientation } from './preferences';

interface ProprietesSelecteurOrientation {
  valeur: Orientation;
  type: string;
  onChange: (o: Orientation) => void;
  compact?: boolean;
  prefixe?: string;
}

export function SelecteurOrientation({ valeur, type, onChange, compact = false, prefixe = 'orientation' }: ProprietesSelecteurOrientation) {
  const style = {
    padding: compact ? '3px 8px' : '5px 10px',
    minHeight: compact ? '30px' : '34px',
    height: compact ? '30px' : '34px',
  };
  const bouton = (o: Orientation) => (
    <button
      type="button"
      role="radio"
      aria-checked={valeur === o}
      class={valeur === o ? 'kaldra-btn primaire' : 'kaldra-btn'}
      style={style}
      data-testid={`${prefixe}-${o}`}
      onClick={() => onChange(o)}
    >
      {libelle_court_orientation(o)}
    </button>
  );
  return (
    <div
      role="radiogroup"
      aria-label="Orientation du document A4 (impression et PDF)"
      class={compact ? 'selecteur-orientation compact' : 'selecteur-orientation'}
      data-testid={`${prefixe}-selecteur`}
      style={{ display: 'inline-flex', alignItems: 'center', gap: '6px', flexWrap: 'wrap' }}
    >
      <span>Orientation :</span>
      {bouton('portrait')}
      {bouton('landscape')}
      {!compact && <span class="doc-indice">(Recommandé : {libelle_court_orientation(orientation_recommandee(type))})</span>}
    </div>
  );
}
