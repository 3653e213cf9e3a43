// Écran de connexion et de verrouillage : déverrouillage local par PIN ; après 5 PIN faux d'affilée
// sur un compte, une attente (30 s, doublée à chaque échec, 15 min au plus) est décomptée à l'écran.
import type { Ref } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { NOM_APPLICATION } from '../../donnees/application';
import { Icone } from '../coquille/Icone';
import { ajuster_titre } from '../theme-titre';
import '../champs/champs.css';
import { RAISON_PAR_DEFAUT, comptes_actifs, identifiant_initial, libelle_compte, message_attente, statut_pin, tenter_connexion, COMPTEUR_APPAREIL } from '../../comptes/connexion';
import { filtrer_pin } from '../../comptes/assistant';
import type { Compte } from '../../donnees/comptes';
import './comptes.css';

interface ProprietesConnexion {
  comptes: Compte[];
  /** Raison du verrouillage (texte vide : message par défaut). */
  raison: string;
  /** Appelé après vérification du PIN ; la coquille pose le marqueur de session et déverrouille. */
  surConnexion(compte: Compte): void;
}

/** Logos, nom de l'application (sur une ligne) et raison du verrou. */
function EnteteConnexion(p: { titre: Ref<HTMLHeadingElement>; raison: string }) {
  return (
    <div class="kaldra-connexion-hero">
      <div class="kaldra-connexion-logos">
        <img class="kaldra-connexion-logo" src="./favicon.svg" alt={'Logo ' + NOM_APPLICATION} />
        <span class="kaldra-connexion-wordmark">
          <img src="./medias/logos/wordmark.svg" alt="Logo officiel KALDRA" />
        </span>
      </div>
      <h2 class="kaldra-connexion-titre" ref={p.titre}>
        {NOM_APPLICATION}
      </h2>
      <p class="kaldra-connexion-raison" data-testid="raison-verrouillage">
        {p.raison || RAISON_PAR_DEFAUT}
      </p>
    </div>
  );
}

/** Le compte : une liste quand plusieurs sont actifs, sinon l'identifiant à saisir. */
function ChampCompte(p: { enListe: boolean; actifs: ReturnType<typeof comptes_actifs>; identifiant: string; changer(valeur: string): void }) {
  return (
    <div class="kaldra-champ">
      <label class="kaldra-champ-label" for="login-id">
        Compte *
      </label>
      {p.enListe ? (
        <select
          id="login-id"
          data-testid="login-identifiant"
          value={p.identifiant}
          onChange={(e) => p.changer(e.currentTarget.value)}
        >
          {p.actifs.map((c) => (
            <option key={c.id} value={c.identifiant}>
              {libelle_compte(c)}
            </option>
          ))}
        </select>
      ) : (
        <input
          id="login-id"
          data-testid="login-identifiant"
          type="text"
          autoComplete="username"
          autoCapitalize="off"
          spellcheck={false}
          value={p.identifiant}
          onInput={(e) => p.changer(e.currentTarget.value)}
        />
      )}
    </div>
  );
}

export function EcranConnexion({ comptes, raison, surConnexion }: ProprietesConnexion) {
  const actifs = comptes_actifs(comptes);
  const enListe = actifs.length > 1;
  const [identifiant, setIdentifiant] = useState(() => identifiant_initial(comptes));
  const [pin, setPin] = useState('');
  const [erreur, setErreur] = useState('');
  const [verification, setVerification] = useState(false);
  // Fin de l'attente imposée (ms) : le message décompte chaque seconde, le bouton reste grisé.
  const [bloqueJusqua, setBloqueJusqua] = useState(0);
  const titre = useRef<HTMLHeadingElement>(null);
  const champPin = useRef<HTMLInputElement>(null);
  const monte = useRef(true);

  useEffect(
    () => () => {
      monte.current = false;
    },
    [],
  );

  // Titre sur une ligne, entre 14 et 20 px, à l'ouverture et à chaque redimensionnement.
  useLayoutEffect(() => {
    const el = titre.current;
    if (!el) return;
    const ajuster = () => ajuster_titre(el, 14, 20);
    ajuster();
    window.addEventListener('resize', ajuster);
    return () => window.removeEventListener('resize', ajuster);
  }, []);

  useEffect(() => {
    if (bloqueJusqua === 0) return undefined;
    const tic = () => {
      const reste = bloqueJusqua - Date.now();
      if (reste <= 0) {
        setBloqueJusqua(0);
        setErreur('');
      } else setErreur(message_attente(reste));
    };
    const minuteur = window.setInterval(tic, 1000);
    return () => window.clearInterval(minuteur);
  }, [bloqueJusqua]);

  const soumettre = async (e?: Event) => {
    e?.preventDefault();
    if (verification) return;
    setVerification(true);
    try {
      const r = await tenter_connexion(comptes, identifiant, pin, undefined, COMPTEUR_APPAREIL);
      if (!monte.current) return;
      if (r.ok) {
        setErreur('');
        setPin('');
        surConnexion(r.compte);
      } else {
        setErreur(r.erreur);
        setBloqueJusqua(r.bloqueJusquaMs ?? 0);
        if (r.viderPin) {
          setPin('');
          champPin.current?.focus();
        }
      }
    } finally {
      if (monte.current) setVerification(false);
    }
  };

  const changerIdentifiant = (valeur: string) => {
    setIdentifiant(valeur);
    setErreur('');
    setBloqueJusqua(0);
  };

  const n = pin.length;

  return (
    <form class="kaldra-connexion" data-testid="ecran-connexion" onSubmit={soumettre} noValidate>
      <EnteteConnexion titre={titre} raison={raison} />

      <div class="kaldra-card kaldra-connexion-carte">
        <ChampCompte enListe={enListe} actifs={actifs} identifiant={identifiant} changer={changerIdentifiant} />

        <div class="kaldra-champ">
          <label class="kaldra-champ-label" for="login-pin">
            Code PIN (6 chiffres) *
          </label>
          <input
            id="login-pin"
            ref={champPin}
            data-testid="login-pin"
            type="password"
            inputMode="numeric"
            pattern="[0-9]*"
            autoComplete="current-password"
            maxLength={6}
            placeholder="••••••"
            value={pin}
            onInput={(e) => {
              const filtre = filtrer_pin(e.currentTarget.value);
              e.currentTarget.value = filtre;
              setPin(filtre);
              // Le décompte d'une attente reste affiché tant qu'elle dure.
              if (bloqueJusqua === 0) setErreur('');
            }}
          />
          <div class="kaldra-pin-points" aria-hidden="true" data-testid="points-pin">
            {[0, 1, 2, 3, 4, 5].map((i) => (
              <span key={i} class={i < n ? 'kaldra-pin-point rempli' : 'kaldra-pin-point'} />
            ))}
          </div>
          <p class="kaldra-pin-statut" data-testid="statut-pin">
            {statut_pin(n, verification)}
          </p>
        </div>

        {erreur ? (
          <p class="kaldra-error" role="alert" data-testid="erreur-connexion">
            {erreur}
          </p>
        ) : null}

        <button type="submit" class="kaldra-btn primaire kaldra-connexion-bouton" data-testid="bouton-deverrouiller" disabled={verification || bloqueJusqua > 0}>
          <Icone nom="cadenas" taille={16} />
          {verification ? 'Vérification...' : "Déverrouiller l'application"}
        </button>
      </div>
    </form>
  );
}
