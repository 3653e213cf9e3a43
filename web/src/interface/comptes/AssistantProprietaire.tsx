// Assistant d'initialisation de l'appareil maître : deux étapes, brouillon repris au rechargement.
import { useEffect, useRef, useState } from 'preact/hooks';
import { PAYS, libelle_pays, pays_par_code } from '../../donnees/pays';
import { NOM_APPLICATION } from '../../donnees/application';
import { ecrire_cle, lire_cle, stockage_local, supprimer_cle } from '../../donnees/stockage';
import type { Structure } from '../../donnees/identite';
import { CadreChamp as Champ } from '../parametres/CadreChamp';
import '../champs/champs.css';
import {
  CLE_BROUILLON_ASSISTANT,
  controler_assistant,
  creer_compte_proprietaire,
  filtrer_pin,
  lire_brouillon,
  message_echec_creation,
  structure_assistant,
  texte_brouillon,
  type BrouillonAssistant,
} from '../../comptes/assistant';
import type { Compte } from '../../donnees/comptes';
import './comptes.css';

interface ProprietesAssistant {
  /**
   * Appelé une fois le compte propriétaire et l'identité enregistrés : la coquille pose le
   * marqueur de session, rend le compte courant, déverrouille, recompte et affiche l'accueil.
   */
  surCompteCree(compte: Compte, structure: Structure): void;
}

type MembreTexte = Exclude<keyof BrouillonAssistant, 'etape'>;

export function AssistantProprietaire({ surCompteCree }: ProprietesAssistant) {
  const [brouillon, setBrouillon] = useState<BrouillonAssistant>(() => lire_brouillon(lire_cle(stockage_local(), CLE_BROUILLON_ASSISTANT)));
  const [pin, setPin] = useState('');
  const [erreur, setErreur] = useState('');
  const [enCours, setEnCours] = useState(false);
  const courant = useRef(brouillon);
  const termine = useRef(false);

  // Écrit à l'ouverture puis à chaque changement, dans le geste même : un rechargement aussitôt
  // après la frappe ne perd rien. Plus rien une fois le compte créé.
  const memoriser = (b: BrouillonAssistant) => {
    courant.current = b;
    if (!termine.current) ecrire_cle(stockage_local(), CLE_BROUILLON_ASSISTANT, texte_brouillon(b));
    setBrouillon(b);
  };
  useEffect(() => {
    memoriser(courant.current);
  }, []);

  const changer = (membre: MembreTexte) => (e: { currentTarget: { value: string } }) => {
    memoriser({ ...courant.current, [membre]: e.currentTarget.value });
  };
  const allerEtape = (etape: 1 | 2) => memoriser({ ...courant.current, etape });

  const soumettre = async (e?: Event) => {
    e?.preventDefault();
    if (enCours) return;
    const message = controler_assistant(brouillon.identifiant, pin);
    if (message) {
      setErreur(message);
      return;
    }
    setErreur('');
    setEnCours(true);
    const structure = structure_assistant(brouillon);
    try {
      const compte = await creer_compte_proprietaire(brouillon.identifiant.trim(), pin, structure);
      termine.current = true;
      supprimer_cle(stockage_local(), CLE_BROUILLON_ASSISTANT);
      setPin('');
      surCompteCree(compte, structure);
    } catch (err) {
      setErreur(message_echec_creation(err));
    } finally {
      setEnCours(false);
    }
  };

  const paysChoisi = pays_par_code(brouillon.paysCode).code;

  const boutonCreer = (
    <button type="submit" class="kaldra-btn primaire" data-testid="bouton-creer-proprietaire" disabled={enCours}>
      Créer le compte et démarrer
    </button>
  );

  return (
    <form class="kaldra-card kaldra-assistant" data-testid="assistant-proprietaire" onSubmit={soumettre} noValidate>
      <h2 class="kaldra-assistant-titre">{NOM_APPLICATION}</h2>
      <p class="kaldra-sous-titre-muet">Initialisation de l'appareil maître</p>

      {brouillon.etape === 1 ? (
        <div class="kaldra-assistant-champs">
          <div class="kaldra-champ">
            <label class="kaldra-champ-label" for="init-id">
              Identifiant du Propriétaire *
            </label>
            <input
              id="init-id"
              data-testid="champ-identifiant"
              type="text"
              autoComplete="username"
              autoCapitalize="off"
              spellcheck={false}
              value={brouillon.identifiant}
              onInput={changer('identifiant')}
            />
          </div>
          <div class="kaldra-champ">
            <label class="kaldra-champ-label" for="init-pin">
              Code PIN personnel (6 chiffres) *
            </label>
            <input
              id="init-pin"
              data-testid="champ-pin"
              type="password"
              inputMode="numeric"
              pattern="[0-9]*"
              autoComplete="new-password"
              maxLength={6}
              value={pin}
              onInput={(e) => {
                const filtre = filtrer_pin(e.currentTarget.value);
                // Le champ doit refléter le filtre même quand l'état ne change pas (lettre refusée).
                e.currentTarget.value = filtre;
                setPin(filtre);
              }}
            />
          </div>
          <div class="kaldra-champ">
            <label class="kaldra-champ-label" for="init-pays">
              Pays et devise (CFA / RDC hors ligne) *
            </label>
            <select id="init-pays" data-testid="champ-pays" value={paysChoisi} onChange={changer('paysCode')}>
              {PAYS.map((p) => (
                <option key={p.code} value={p.code}>
                  {libelle_pays(p)}
                </option>
              ))}
            </select>
          </div>
        </div>
      ) : (
        <div class="kaldra-form-grid kaldra-assistant-champs" data-agencement-adaptatif="1">
          <Champ id="init-org" libelle="Nom de votre structure" pct={65} profil="etendu" ligne={0}>
            <input id="init-org" type="text" value={brouillon.nomOrganisme} onInput={changer('nomOrganisme')} />
          </Champ>
          <Champ id="init-ville" libelle="Ville de signature" pct={35} profil="modere" ligne={0} court>
            <input id="init-ville" type="text" value={brouillon.villeSignature} onInput={changer('villeSignature')} />
          </Champ>
          <Champ id="init-sign" libelle="Nom complet du signataire" pct={60} profil="etendu" ligne={1}>
            <input id="init-sign" type="text" value={brouillon.signataireNom} onInput={changer('signataireNom')} />
          </Champ>
          <Champ id="init-fonc" libelle="Fonction du signataire" pct={40} profil="genereux" ligne={1} court>
            <input id="init-fonc" type="text" value={brouillon.signataireFonction} onInput={changer('signataireFonction')} />
          </Champ>
        </div>
      )}

      {erreur ? (
        <p class="kaldra-error" role="alert" data-testid="erreur-assistant">
          {erreur}
        </p>
      ) : null}

      <div class="kaldra-actions">
        {brouillon.etape === 1 ? (
          <button type="button" class="kaldra-btn" onClick={() => allerEtape(2)}>
            Configurer ma structure
          </button>
        ) : (
          <button type="button" class="kaldra-btn" onClick={() => allerEtape(1)}>
            Précédent
          </button>
        )}
        {boutonCreer}
      </div>
    </form>
  );
}
