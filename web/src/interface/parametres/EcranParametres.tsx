// Provisoire : l'écran des paramètres remplacera ce cadre (aucune propriété : tout vient de useCoquille()).
import { EcranAVenir } from '../coquille/EcranAVenir';

export function EcranParametres() {
  return <EcranAVenir titre="Paramètres" testid="ecran-parametres" />;
}
