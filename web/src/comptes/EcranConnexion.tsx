// Écran de connexion et de verrouillage : déverrouillage local par PIN, sans limite de tentatives.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { NOM_APPLICATION } from '../interface/coquille/application';
import { Icone } from '../interface/coquille/Icone';
import { ajuster_titre } from '../interface/theme-titre';
import '../interface/champs/champs.css';
import {
  RAISON_PAR_DEFAUT,
  comptes_actifs,
  filtrer_pin,
  identifiant_initial,
  libelle_compte,
  statut_pin,
  tenter_connexion,
} from './connexion';
import type { Compte } from './types';
import './comptes.css';

export interface ProprietesConnexion {
  comptes: Compte[];
  /** Raison du verrouillage (texte vide : message par défaut). */
  raison: string;
  /** Appelé après vérification du PIN ; la coquille pose le marqueur de session et déverrouille. */
  surConnexion(compte: Compte): void;
}

export function EcranConnexion({ comptes, raison, surConnexion }: ProprietesConnexion) {
  const actifs = comptes_actifs(comptes);
  const enListe = actifs.length > 1;
  const [identifiant, setIdentifiant] = useState(() => identifiant_initial(comptes));
  const [pin, setPin] = useState('');
  const [erreur, setErreur] = useState('');
  const [verification, setVerification] = useState(false);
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

  const soumettre = async (e?: Event) => {
    e?.preventDefault();
    if (verification) return;
    setVerification(true);
    try {
      const r = await tenter_connexion(comptes, identifiant, pin);
      if (!monte.current) return;
      if (r.ok) {
        setErreur('');
        setPin('');
        surConnexion(r.compte);
      } else {
        setErreur(r.erreur);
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
  };

  const n = pin.length;

  return (
    <form class="kaldra-connexion" data-testid="ecran-connexion" onSubmit={soumettre} noValidate>
      <div class="kaldra-connexion-hero">
        <div class="kaldra-connexion-logos">
          <img class="kaldra-connexion-logo" src="./favicon.svg" alt={'Logo ' + NOM_APPLICATION} />
          <span class="kaldra-connexion-wordmark">
            <img src="./medias/logos/wordmark.svg" alt="Logo officiel KALDRA" />
          </span>
        </div>
        <h2 class="kaldra-connexion-titre" ref={titre}>
          {NOM_APPLICATION}
        </h2>
        <p class="kaldra-connexion-raison" data-testid="raison-verrouillage">
          {raison || RAISON_PAR_DEFAUT}
        </p>
      </div>

      <div class="kaldra-card kaldra-connexion-carte">
        <div class="kaldra-champ">
          <label class="kaldra-champ-label" for="login-id">
            Compte *
          </label>
          {enListe ? (
            <select
              id="login-id"
              data-testid="login-identifiant"
              value={identifiant}
              onChange={(e) => changerIdentifiant(e.currentTarget.value)}
            >
              {actifs.map((c) => (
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
              value={identifiant}
              onInput={(e) => changerIdentifiant(e.currentTarget.value)}
            />
          )}
        </div>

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
              setErreur('');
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

        <button type="submit" class="kaldra-btn primaire kaldra-connexion-bouton" data-testid="bouton-deverrouiller" disabled={verification}>
          <Icone nom="cadenas" taille={16} />
          {verification ? 'Vérification...' : "Déverrouiller l'application"}
        </button>
      </div>
    </form>
  );
}
