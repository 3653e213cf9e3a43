// À propos : l'application, sa version, son objet, et la carte de l'éditeur.
import { IMAGES_EMETTEUR } from '../../formation/emetteur';
import { TEXTE_OBJET_APPLICATION, lignes_apropos, titre_apropos } from '../../formation/aide';
import { NOM_APPLICATION, VERSION_APPLICATION } from '../../donnees/application';
import { BlocSignataire, EMETTEUR } from './editeur';
import './formation.css';

export function EcranAPropos() {
  return (
    <section class="kaldra-card kaldra-apropos" data-testid="ecran-apropos" aria-labelledby="titre-apropos">
      <div class="kaldra-apropos-tete">
        <img class="kaldra-apropos-icone" src="./favicon.svg" alt="" width={58} height={58} />
        <img class="kaldra-apropos-logo" src={IMAGES_EMETTEUR.logo} alt="Logo de l'éditeur KALDRA" />
        <div>
          <h2 id="titre-apropos">{titre_apropos(NOM_APPLICATION)}</h2>
          <p class="kaldra-apropos-version">Version publique {VERSION_APPLICATION}</p>
        </div>
      </div>
      <p class="kaldra-apropos-objet">{TEXTE_OBJET_APPLICATION}</p>
      <dl class="kaldra-apropos-lignes">
        {lignes_apropos(VERSION_APPLICATION, EMETTEUR).map(([libelle, valeur]) => (
          <div key={libelle}>
            <dt>{libelle}</dt>
            <dd>{valeur}</dd>
          </div>
        ))}
      </dl>
      <hr />
      <div class="kaldra-editeur-carte" data-testid="carte-editeur">
        <div class="kaldra-editeur-entete">Éditeur officiel</div>
        <p class="kaldra-editeur-slogan">{EMETTEUR.slogan}</p>
        <BlocSignataire classe="kaldra-signataire-apropos" />
      </div>
    </section>
  );
}
