// Provisoire : l'espace de travail du module remplacera ce cadre (mêmes propriétés).
import { EcranAVenir } from '../coquille/EcranAVenir';

export interface ProprietesEspaceModule {
  moduleId: string;
}

export function EspaceModule({ moduleId }: ProprietesEspaceModule) {
  return <EcranAVenir titre="Module métier" testid={'espace-' + moduleId} />;
}
