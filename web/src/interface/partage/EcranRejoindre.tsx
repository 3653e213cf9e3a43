// Écran « Rejoindre l'équipe » d'un navigateur collaborateur : code d'invitation, puis connexion
// (identifiant, mot de passe, PIN, et au premier accès le nouveau mot de passe et le nouveau PIN).
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ClientCollaborateur, Jonction, ProfilSel } from '../../partage/client';
import { six_chiffres, type SaisieConnexion } from '../../partage/formulaire';
import { NOM_APPLICATION } from '../../donnees/application';
import '../champs/champs.css';
import './partage.css';

interface ProprietesRejoindre {
  client: ClientCollaborateur;
  /** Nom du salon annoncé par le serveur (`structure_nom`), vide s'il est inconnu. */
  structureNom: string;
  /** Paramètre `invite` de l'adresse. */
  invite: string;
  /** Message de fin de session à montrer (révocation, expiration, déconnexion). */
  message: string;
  /** Identifiant de la session qui vient de finir : l'écran s'ouvre sur la connexion, identifiant rempli. */
  identifiant?: string;
  surConnexion(): void;
}

type Onglet = 'invite' | 'connexion';

const CHAMPS_PREMIER_ACCES: ReadonlyArray<{ cle: keyof SaisieConnexion; libelle: string; testid: string; chiffres?: boolean }> = [
  { cle: 'nouveauMdp', libelle: 'Nouveau mot de passe personnel (6+ car.) *', testid: 'wifi-new-mdp' },
  { cle: 'confirmationMdp', libelle: 'Confirmer le nouveau mot de passe *', testid: 'wifi-new-mdp-confirm' },
  { cle: 'nouveauPin', libelle: 'Nouveau PIN (6 chiffres) *', testid: 'wifi-new-pin', chiffres: true },
  { cle: 'confirmationPin', libelle: 'Confirmer le nouveau PIN *', testid: 'wifi-new-pin-confirm', chiffres: true },
];

const SAISIE_VIDE: SaisieConnexion = {
  identifiant: '',
  motDePasse: '',
  pin: '',
  nouveauMdp: '',
  confirmationMdp: '',
  nouveauPin: '',
  confirmationPin: '',
};

function Champ(props: {
  id: string;
  libelle: string;
  testid: string;
  valeur: string;
  type?: 'text' | 'password';
  chiffres?: boolean;
  placeholder?: string;
  lectureSeule?: boolean;
  autoComplete?: string;
  surSaisie(v: string): void;
}) {
  return (
    <div class="kaldra-champ">
      <label class="kaldra-champ-label" for={props.id}>
        {props.libelle}
      </label>
      <input
        id={props.id}
        data-testid={props.testid}
        type={props.type ?? 'text'}
        {...(props.chiffres ? { inputMode: 'numeric' as const, pattern: '[0-9]*', maxLength: 6 } : {})}
        {...(props.placeholder ? { placeholder: props.placeholder } : {})}
        readOnly={props.lectureSeule}
        autoComplete={props.autoComplete ?? 'off'}
        autoCapitalize="off"
        spellcheck={false}
        value={props.valeur}
        onInput={(e) => {
          const v = props.chiffres ? six_chiffres(e.currentTarget.value) : e.currentTarget.value;
          e.currentTarget.value = v;
          props.surSaisie(v);
        }}
      />
    </div>
  );
}

/** Logos, titre, salon et onglets. */
function EnteteRejoindre(p: { onglet: Onglet; structureNom: string; choisirInvitation(): void; choisirConnexion(): void }) {
  return (
    <>
      <div class="kaldra-rejoindre-logos">
        <img class="kaldra-rejoindre-icone" src="./favicon.svg" alt={'Icône ' + NOM_APPLICATION} />
        <span class="kaldra-connexion-wordmark">
          <img src="./medias/logos/wordmark.svg" alt="Logo officiel KALDRA" />
        </span>
      </div>
      <h2 class="kaldra-rejoindre-titre">{p.onglet === 'invite' ? "Rejoindre l'équipe" : 'Connexion collaborateur'}</h2>
      <p class="kaldra-rejoindre-sous-titre">{NOM_APPLICATION + ' · ' + (p.structureNom || "Réseau Wi-Fi local de l'équipe")}</p>

      <div class="kaldra-rejoindre-onglets" role="tablist">
        <button
          type="button"
          role="tab"
          aria-selected={p.onglet === 'invite'}
          class={'kaldra-btn' + (p.onglet === 'invite' ? ' primaire' : '')}
          data-testid="onglet-rejoindre-invite"
          onClick={p.choisirInvitation}
        >
          Code d'invitation (15 min)
        </button>
        <button
          type="button"
          role="tab"
          aria-selected={p.onglet === 'connexion'}
          class={'kaldra-btn' + (p.onglet === 'connexion' ? ' primaire' : '')}
          data-testid="onglet-connexion-directe"
          onClick={p.choisirConnexion}
        >
          Connexion directe
        </button>
      </div>
    </>
  );
}

/** Onglet du code d'invitation. */
function FormulaireCode(p: { code: string; occupe: boolean; surCode(v: string): void; valider(e: Event): void }) {
  return (
    <form class="kaldra-rejoindre-form" data-testid="form-rejoindre-code" onSubmit={p.valider} noValidate>
      <p class="kaldra-rejoindre-texte">
        Saisissez le code d'invitation à 6 chiffres (valable 15 minutes) communiqué par le Propriétaire de l'appareil maître.
      </p>
      <Champ
        id="wifi-code"
        libelle="Code d'invitation à 6 chiffres *"
        testid="wifi-input-code"
        valeur={p.code}
        chiffres
        placeholder="000000"
        surSaisie={p.surCode}
      />
      <button type="submit" class="kaldra-btn primaire kaldra-rejoindre-bouton" data-testid="btn-verifier-invitation-wifi" disabled={p.occupe}>
        {p.occupe ? 'Vérification en cours...' : "Valider le code d'invitation"}
      </button>
    </form>
  );
}

/** Onglet de la connexion (et, au premier accès, du nouveau mot de passe et du nouveau PIN). */
function FormulaireConnexion(p: {
  nom: string;
  saisie: SaisieConnexion;
  identifiantFixe: boolean;
  aMotDePasse: boolean;
  premierAcces: boolean;
  occupe: boolean;
  changer(cle: keyof SaisieConnexion): (v: string) => void;
  changerIdentifiant(v: string): void;
  connecter(e: Event): void;
}) {
  return (
    <form class="kaldra-rejoindre-form" data-testid="form-connexion-collaborateur" onSubmit={p.connecter} noValidate>
      {p.nom ? <p class="kaldra-rejoindre-texte">{'Collaborateur : ' + p.nom}</p> : null}
      <Champ
        id="wifi-identifiant"
        libelle="Identifiant collaborateur *"
        testid="wifi-login-identifiant"
        valeur={p.saisie.identifiant}
        lectureSeule={p.identifiantFixe}
        autoComplete="username"
        surSaisie={p.changerIdentifiant}
      />
      {p.aMotDePasse ? (
        <Champ
          id="wifi-mdp"
          libelle={p.premierAcces ? 'Mot de passe initial (remis par le Propriétaire) *' : 'Mot de passe personnel *'}
          testid="wifi-login-mdp"
          type="password"
          autoComplete="current-password"
          valeur={p.saisie.motDePasse}
          surSaisie={p.changer('motDePasse')}
        />
      ) : null}
      <Champ
        id="wifi-pin"
        libelle={p.premierAcces ? 'Code PIN initial à 6 chiffres *' : 'Code PIN personnel à 6 chiffres *'}
        testid="wifi-login-pin"
        type="password"
        chiffres
        placeholder="••••••"
        valeur={p.saisie.pin}
        surSaisie={p.changer('pin')}
      />
      {p.premierAcces ? (
        <fieldset class="kaldra-rejoindre-premier" data-testid="bloc-personnalisation-premier-acces">
          <legend>Premier accès — Personnalisation obligatoire</legend>
          {CHAMPS_PREMIER_ACCES.map((ch) => (
            <Champ
              key={ch.cle}
              id={ch.testid}
              libelle={ch.libelle}
              testid={ch.testid}
              type="password"
              chiffres={ch.chiffres}
              placeholder={ch.chiffres ? '••••••' : undefined}
              autoComplete={ch.chiffres ? 'off' : 'new-password'}
              valeur={p.saisie[ch.cle]}
              surSaisie={p.changer(ch.cle)}
            />
          ))}
        </fieldset>
      ) : null}
      <button
        type="submit"
        class="kaldra-btn primaire kaldra-rejoindre-bouton"
        data-testid="btn-connexion-collaborateur-wifi"
        disabled={p.occupe}
        aria-busy={p.occupe}
      >
        {p.occupe ? 'Authentification sécurisée...' : p.premierAcces ? "Enregistrer mes accès et ouvrir l'application" : "Se connecter à l'équipe"}
      </button>
    </form>
  );
}

export function EcranRejoindre({ client, structureNom, invite, message, identifiant = '', surConnexion }: ProprietesRejoindre) {
  // Après une session (inactivité, déconnexion), on revient se connecter, pas rejoindre avec un code.
  const reconnexion = identifiant !== '';
  const [onglet, setOnglet] = useState<Onglet>(reconnexion ? 'connexion' : 'invite');
  const [code, setCode] = useState(() => six_chiffres(invite));
  const [saisie, setSaisie] = useState<SaisieConnexion>(() => ({ ...SAISIE_VIDE, identifiant }));
  const [jonction, setJonction] = useState<Jonction | null>(null);
  const [profil, setProfil] = useState<ProfilSel | null>(null);
  const [info, setInfo] = useState('');
  const [erreur, setErreur] = useState(message);
  const [occupe, setOccupe] = useState(false);
  const monte = useRef(true);
  useEffect(
    () => () => {
      monte.current = false;
    },
    [],
  );
  useEffect(() => setErreur(message), [message]);

  const nom = jonction?.nom ?? '';
  const aMotDePasse = profil ? profil.aMotDePasse : true;
  const premierAcces = profil ? profil.premierAcces : false;
  const changer = (cle: keyof SaisieConnexion) => (v: string) => setSaisie((s) => ({ ...s, [cle]: v }));

  const choisirConnexionDirecte = () => {
    setOnglet('connexion');
    setJonction(null);
    setProfil(null);
    setErreur('');
  };

  const validerCode = async (e: Event) => {
    e.preventDefault();
    if (occupe) return;
    setOccupe(true);
    try {
      const r = await client.rejoindre(code);
      if (!monte.current) return;
      if (!r.ok) {
        setErreur(r.erreur);
        return;
      }
      setErreur('');
      setInfo(r.info);
      setJonction(r.jonction);
      setProfil(r.jonction);
      setSaisie({ ...SAISIE_VIDE, identifiant: r.jonction.identifiant });
      setOnglet('connexion');
    } finally {
      if (monte.current) setOccupe(false);
    }
  };

  const connecter = async (e: Event) => {
    e.preventDefault();
    if (occupe) return;
    setOccupe(true);
    try {
      const r = await client.connecter(saisie, profil, jonction?.code ?? '');
      if (!monte.current) return;
      if (r.profil) setProfil(r.profil);
      if (r.ok) {
        setErreur('');
        surConnexion();
      } else {
        setErreur(r.erreur ?? '');
      }
    } finally {
      if (monte.current) setOccupe(false);
    }
  };

  return (
    <div class="kaldra-rejoindre" data-testid="ecran-rejoindre-equipe">
      <div class="kaldra-card kaldra-rejoindre-carte">
        <EnteteRejoindre
          onglet={onglet}
          structureNom={structureNom}
          choisirInvitation={() => setOnglet('invite')}
          choisirConnexion={choisirConnexionDirecte}
        />

        {info ? (
          <p class="kaldra-rejoindre-info" role="status" data-testid="info-rejoindre">
            {info}
          </p>
        ) : null}
        {erreur ? (
          <p class="kaldra-error" role="alert" data-testid="erreur-rejoindre">
            {erreur}
          </p>
        ) : null}

        {onglet === 'invite' ? (
          // Chaque onglet a son propre formulaire (clé) : un champ de l'un n'est jamais réutilisé par l'autre,
          // où une longueur maximale retirée vaudrait 0 et bloquerait la saisie.
          <FormulaireCode key="code" code={code} occupe={occupe} surCode={setCode} valider={validerCode} />
        ) : (
          <FormulaireConnexion
            key="connexion"
            nom={nom}
            saisie={saisie}
            identifiantFixe={jonction !== null}
            aMotDePasse={aMotDePasse}
            premierAcces={premierAcces}
            occupe={occupe}
            changer={changer}
            changerIdentifiant={(v) => {
              changer('identifiant')(v);
              // Un autre identifiant : le sel connu ne vaut plus.
              setProfil(null);
            }}
            connecter={connecter}
          />
        )}
      </div>
    </div>
  );
}
