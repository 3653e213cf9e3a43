// L'agenda se charge à sa première ouverture : il ne pèse pas sur le premier affichage de la page.
// Le morceau vient du magasin de l'hôte (ou du serveur Wi-Fi) comme le reste : aucun réseau extérieur.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

let charge: ComponentType | null = null;

export function EcranAgendaDiffere() {
  const [Ecran, setEcran] = useState<ComponentType | null>(() => charge);
  const [echec, setEchec] = useState(false);
  useEffect(() => {
    if (Ecran) return undefined;
    let vivant = true;
    import('./EcranAgenda')
      .then((m) => {
        charge = m.EcranAgenda;
        if (vivant) setEcran(() => m.EcranAgenda);
      })
      .catch(() => vivant && setEchec(true));
    return () => {
      vivant = false;
    };
  }, []);
  if (Ecran) return <Ecran />;
  return (
    <p class={echec ? 'kaldra-error' : undefined} data-testid="agenda-chargement">
      {echec ? "L'agenda n'a pas pu être chargé : rechargez la page." : "Chargement de l'agenda…"}
    </p>
  );
}
