// Carte des paramètres : le modèle du rappel WhatsApp envoyé la veille d'un rendez-vous (agenda),
// le téléphone du salon qu'il cite, et l'aperçu du message sur un rendez-vous d'exemple.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { date_du_jour } from '../../donnees/dates';
import type { Acteur } from '../../donnees/noyau';
import type { Fiche } from '../../donnees/types-catalogue';
import { LigneMessage } from '../coquille/Cadres';
import { CHAMPS_MODELE, MODELE_RAPPEL_DEFAUT, remplir_modele, valeurs_rappel } from '../agenda/rappels';
import { decaler_jour } from '../agenda/regles';
import { lire_reglages_rappels, stocker_reglages_rappels } from '../agenda/stockage';
import { CadreChamp as Champ } from './CadreChamp';

const MESSAGE_MODELE_ENREGISTRE = 'Modèle des rappels WhatsApp enregistré.';
const MESSAGE_MODELE_ECHEC = "Le modèle des rappels n'a pas pu être enregistré.";

export function CarteRappels({ acteur, salon, devise }: { acteur: Acteur; salon: string; devise: string }) {
  const [modele, setModele] = useState('');
  const [telephone, setTelephone] = useState('');
  const [message, setMessage] = useState('');
  const [pret, setPret] = useState(false);

  useEffect(() => {
    let vivant = true;
    void lire_reglages_rappels().then((r) => {
      if (!vivant) return;
      setModele(r.modele);
      setTelephone(r.telephoneSalon);
      setPret(true);
    });
    return () => {
      vivant = false;
    };
  }, []);

  const apercu = useMemo(() => {
    const exemple = {
      client_nom: 'Grâce Mabiala',
      date_rdv: decaler_jour(date_du_jour(), 1),
      heure_rdv: '9h30',
      designation: 'Tresses collées',
      coiffeuse_assignee: 'Awa',
    } as unknown as Fiche;
    return remplir_modele(modele, valeurs_rappel(exemple, 10000, { salon, devise, telephoneSalon: telephone }));
  }, [modele, telephone, salon, devise]);

  const enregistrer = async () => {
    try {
      await stocker_reglages_rappels({ modele, telephoneSalon: telephone }, acteur);
      setMessage(MESSAGE_MODELE_ENREGISTRE);
    } catch {
      setMessage(MESSAGE_MODELE_ECHEC);
    }
  };

  return (
    <section id="param-rappels" class="kaldra-card kaldra-param-carte" data-testid="carte-rappels">
      <h2>Rappels WhatsApp de l'agenda</h2>
      <p class="kaldra-param-legende">
        Message envoyé la veille aux clientes dont le rendez-vous est « Confirmé ». Laissé vide, le modèle par défaut
        s'applique. Champs : {CHAMPS_MODELE.map((c) => c.nom + ' (' + c.sens + ')').join(', ')}. Une ligne dont un champ est
        vide est omise.
      </p>
      <LigneMessage message={message} testid="message-rappels-parametres" fermer={() => setMessage('')} />
      <div class="kaldra-form-grid" data-agencement-adaptatif="1">
        <Champ id="rap-modele" libelle="Modèle du message" pct={100} ligne={0} mob="full">
          <textarea
            id="rap-modele"
            data-testid="param-modele-rappel"
            rows={7}
            placeholder={MODELE_RAPPEL_DEFAUT}
            value={modele}
            disabled={!pret}
            onInput={(e) => setModele(e.currentTarget.value)}
          />
        </Champ>
        <Champ id="rap-tel" libelle="Téléphone du salon (cité dans le message)" pct={50} ligne={1} mob="full">
          <input
            id="rap-tel"
            data-testid="param-telephone-salon"
            type="tel"
            value={telephone}
            disabled={!pret}
            onInput={(e) => setTelephone(e.currentTarget.value)}
          />
        </Champ>
      </div>
      <div class="kaldra-param-apercu-form">
        <p class="kaldra-param-legende">Aperçu (rendez-vous d'exemple)</p>
        <pre class="kaldra-apercu-rappel" data-testid="apercu-rappel">
          {apercu}
        </pre>
      </div>
      <div class="kaldra-actions">
        <button type="button" class="kaldra-btn" data-testid="btn-modele-rappel-defaut" disabled={!pret} onClick={() => setModele('')}>
          Revenir au modèle par défaut
        </button>
        <button
          type="button"
          class="kaldra-btn primaire"
          data-testid="btn-sauver-modele-rappel"
          disabled={!pret}
          onClick={() => void enregistrer()}
        >
          Enregistrer le modèle
        </button>
      </div>
    </section>
  );
}
