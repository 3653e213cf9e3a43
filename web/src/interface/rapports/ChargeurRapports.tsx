// L'écran des rapports (règles, tableaux, PDF) est chargé à sa première ouverture, dans son propre
// morceau : le JavaScript du démarrage n'en porte rien.
import { useEffect, useState } from 'preact/hooks';
import type { FunctionComponent } from 'preact';

let module: Promise<FunctionComponent> | null = null;

function charger(): Promise<FunctionComponent> {
  if (!module) {
    module = import('./EcranRapports').then((m) => m.EcranRapports);
    module.catch(() => {
      module = null;
    });
  }
  return module;
}

export function ChargeurRapports() {
  const [Ecran, setEcran] = useState<FunctionComponent | null>(null);
  const [erreur, setErreur] = useState(false);
  useEffect(() => {
    let actif = true;
    charger().then(
      (e) => actif && setEcran(() => e),
      () => actif && setErreur(true),
    );
    return () => {
      actif = false;
    };
  }, []);
  if (erreur) return <p class="kaldra-error">Impossible de charger l'écran des rapports. Réessayez.</p>;
  return Ecran ? <Ecran /> : <div class="kaldra-card">Chargement des rapports...</div>;
}
