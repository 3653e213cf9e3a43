// Dialogue « Titre officiel KALDRA » : le certificat ou le diplôme à l'écran, et son PDF A4.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { enregistrer_fichier } from '../../documents/fichiers';
import { rendre_pdf } from '../../documents/moteur';
import { IMAGES_EMETTEUR, numero_affiche } from '../../formation/emetteur';
import {
  MESSAGE_TITRE_GENERE,
  definition_titre,
  enonce_ecran,
  intitule_dialogue,
  intitule_titre,
  nom_fichier_titre,
  type TitreOfficiel,
} from '../../formation/titre';
import { NOM_APPLICATION, VERSION_APPLICATION } from '../../donnees/application';
import { BlocSignataire, EMETTEUR } from './editeur';
import { charger_images_emetteur } from './images';

const APPLICATION = { nom: NOM_APPLICATION, version: VERSION_APPLICATION };

/** Produit le PDF du titre et l'enregistre sans l'ouvrir ; rend le message à afficher. */
async function telecharger(titre: TitreOfficiel): Promise<string> {
  try {
    const definition = definition_titre(titre, EMETTEUR, await charger_images_emetteur(), APPLICATION);
    const sauve = await enregistrer_fichier(nom_fichier_titre(titre), 'application/pdf', await rendre_pdf(definition), false);
    return sauve.message || MESSAGE_TITRE_GENERE;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

export function DialogueTitre(props: { titre: TitreOfficiel; message: string; surMessage(message: string): void; fermer(): void }) {
  const t = props.titre;
  const [enCours, setEnCours] = useState(false);
  const bouton = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => bouton.current?.focus(), []);

  // « Retour » (en-tête, barre contextuelle, Échap) ferme d'abord le dialogue, écouté dès la mise
  // en page (un Échap tapé aussitôt le dialogue affiché le ferme).
  useLayoutEffect(() => {
    const surRetour = (e: Event) => {
      e.preventDefault();
      props.fermer();
    };
    const surTouche = (e: KeyboardEvent) => {
      if (e.key === 'Escape') props.fermer();
    };
    window.addEventListener('kaldra-back-module', surRetour);
    window.addEventListener('keydown', surTouche);
    return () => {
      window.removeEventListener('kaldra-back-module', surRetour);
      window.removeEventListener('keydown', surTouche);
    };
  }, [props.fermer]);

  const produire = async () => {
    setEnCours(true);
    props.surMessage(await telecharger(t));
    setEnCours(false);
  };

  return (
    <div class="kaldra-modal-backdrop" onClick={(e) => e.target === e.currentTarget && props.fermer()}>
      <div class="kaldra-modal-sheet kaldra-titre-dialogue" role="dialog" aria-modal="true" aria-label="Titre officiel KALDRA">
        <div class="kaldra-titre-dialogue-entete">
          <h2>{intitule_dialogue(t)}</h2>
          <button type="button" class="kaldra-btn" ref={bouton} onClick={props.fermer}>
            Fermer
          </button>
        </div>
        <article class="kaldra-titre-feuille" data-testid="vue-titre">
          <div class="kaldra-titre-bande" />
          <header class="kaldra-titre-entete">
            <div class="kaldra-titre-emetteur">
              <div class="kaldra-titre-nom-emetteur">{EMETTEUR.nom}</div>
              <div class="kaldra-titre-slogan">{EMETTEUR.slogan}</div>
              {EMETTEUR.numeroSupport ? <div class="kaldra-titre-support">WhatsApp officiel : {numero_affiche(EMETTEUR.numeroSupport)}</div> : null}
            </div>
            <img class="kaldra-titre-logo" src={IMAGES_EMETTEUR.logo} alt="Logo KALDRA" />
            <div class="kaldra-titre-ref">
              <strong>Réf. : {t.reference}</strong>
              <span>Réussite : {t.dateReussite}</span>
              <span>Délivré le : {t.dateDelivrance}</span>
            </div>
          </header>
          <h3 class="kaldra-titre-intitule">{intitule_titre(t)}</h3>
          <div class="kaldra-titre-decerne">Décerné à</div>
          <div class="kaldra-titre-apprenant" data-testid="titre-apprenant">
            {t.apprenant}
          </div>
          <p class="kaldra-titre-enonce">{enonce_ecran(t, APPLICATION)}</p>
          <div class="kaldra-titre-signature">
            <div class="kaldra-titre-fait">
              Fait à {EMETTEUR.ville}, le {t.dateDelivrance}
            </div>
            <BlocSignataire classe="kaldra-signataire-titre-officiel" />
          </div>
        </article>
        {props.message ? (
          <p class="kaldra-alert-info" role="status" data-testid="message-titre">
            {props.message}
          </p>
        ) : null}
        <div class="kaldra-actions">
          <button type="button" class="kaldra-btn primaire" data-testid="telecharger-titre-pdf" disabled={enCours} onClick={produire}>
            Télécharger en PDF officiel
          </button>
        </div>
      </div>
    </div>
  );
}
