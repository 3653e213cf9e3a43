// Icône du jeu de la page : image décorative, ignorée des technologies d'assistance.
export function Icone({ nom, taille = 20, classe }: { nom: string; taille?: number; classe?: string }) {
  return (
    <img
      src={'./icones/' + nom + '.svg'}
      alt=""
      aria-hidden="true"
      width={taille}
      height={taille}
      class={classe ? 'kaldra-icone ' + classe : 'kaldra-icone'}
      draggable={false}
    />
  );
}
