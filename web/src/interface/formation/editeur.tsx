// Éditeur des titres, de l'aide et de l'à-propos : son identité et son bloc de signature à l'écran.
import { IMAGES_EMETTEUR, emetteur_kaldra } from '../../formation/emetteur';

export const EMETTEUR = emetteur_kaldra();

/** « POUR KALDRA », fonction, signature et cachet, filet doré, nom du signataire. */
export function BlocSignataire({ classe }: { classe: string }) {
  return (
    <div class={'kaldra-signataire ' + classe}>
      <div class="kaldra-signataire-pour">POUR {EMETTEUR.nom}</div>
      <div class="kaldra-signataire-titre">{EMETTEUR.titreSignataire}</div>
      <div class="kaldra-signataire-images">
        <img class="kaldra-signataire-signature" src={IMAGES_EMETTEUR.signature} alt={'Signature — ' + EMETTEUR.titreSignataire} />
        <img class="kaldra-signataire-cachet" src={IMAGES_EMETTEUR.cachet} alt={'Cachet ' + EMETTEUR.nom} />
      </div>
      <div class="kaldra-signataire-filet" />
      {EMETTEUR.nomSignataire ? <div class="kaldra-signataire-nom">{EMETTEUR.nomSignataire}</div> : null}
    </div>
  );
}
