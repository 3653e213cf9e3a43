// Emplacement du partage Wi-Fi local, en tête de l'écran de l'équipe. La carte du partage y prend
// place et y pose la ligne de message de l'écran (sous son bouton, au-dessus des appareils connectés).
import { LigneMessageEquipe } from './EcranEquipe';

export function CartePartage() {
  return <LigneMessageEquipe />;
}
