// Racine de la page : la session (useSession), la navigation (useNavigation) et l'apparence
// (useApparence) réunies dans le contexte offert aux écrans ; choix de l'écran.
import { useEffect, useRef } from 'preact/hooks';
import { AssistantProprietaire } from '../comptes/AssistantProprietaire';
import { EcranConnexion } from '../comptes/EcranConnexion';
import { EcranRejoindre } from '../partage/EcranRejoindre';
import { perte_base } from '../../donnees/connexion';
import { tables_pretes } from '../../donnees/noyau';
import { ouvrir_porte_automatisation } from './automatisation';
import { CadreEnTete, TexteChargement } from './Cadres';
import { ContexteCoquille, type Coquille as ContratCoquille } from './contexte';
import { MiseEnPage } from './MiseEnPage';
import { useApparence } from './use-apparence';
import { useNavigation, type Navigation } from './use-navigation';
import { useSession } from './use-session';

/** La phrase du démarrage sur la copie de l'hôte, au-dessus de l'assistant ou de la connexion. */
function MessageCopie({ texte }: { texte: string }) {
  return texte ? (
    <p class="kaldra-info kaldra-message-copie" role="status" data-testid="message-copie">
      {texte}
    </p>
  ) : null;
}

export function Coquille() {
  const navRef = useRef<Navigation | null>(null);
  const session = useSession(() => navRef.current as Navigation);
  const { pret, client, infoCollab } = session;
  const { compte, comptes, modeCollaborateur } = session.contexte;
  const nav = useNavigation({
    acces: session.acces,
    fileConflits: session.fileConflits,
    surArrivee: session.surArrivee,
    dispositionPrincipale: session.dispositionPrincipale,
  });
  navRef.current = nav;
  const apparence = useApparence({
    compteId: compte?.id ?? null,
    modeCollaborateur,
    verrouille: session.verrouille,
    ecran: nav.ecran,
    dispositionPrincipale: session.dispositionPrincipale,
  });

  // Porte d'automatisation (constructions d'essai seulement).
  useEffect(
    () =>
      ouvrir_porte_automatisation({
        allerA: (cible, reinitialiser) => navRef.current?.allerA(cible, reinitialiser),
        ouvrirModule: (id) => navRef.current?.ouvrirModule(id),
        ecran: () => navRef.current?.ecran ?? 'accueil',
        historique: () => (navRef.current?.historique ?? []).map((e) => ({ ...e })),
        tablesPretes: tables_pretes,
      }),
    [],
  );

  const valeur: ContratCoquille = {
    ...session.contexte,
    dispositionTelephone: apparence.telephone,
    theme: apparence.theme,
    preferencesAffichage: apparence.preferences,
    basculerTheme: apparence.basculerTheme,
    definirPreferencesAffichage: apparence.definirPreferences,
    ecran: nav.ecran,
    moduleCourant: nav.moduleCourant,
    vueModule: nav.vueModule,
    allerA: nav.allerA,
    ouvrirModule: nav.ouvrirModule,
    demanderRetour: nav.demanderRetour,
    memoriserContexteListe: nav.memoriserContexteListe,
    lireContexteListe: nav.lireContexteListe,
    signalerFormulaireModifie: nav.signalerFormulaireModifie,
    signalerVueModule: nav.signalerVueModule,
  };

  let contenu;
  if (!pret) {
    contenu = <TexteChargement erreur={session.erreurDemarrage} progression={session.progressionCopie} />;
  } else if (modeCollaborateur && !compte) {
    contenu = (
      <CadreEnTete>
        {client ? (
          <EcranRejoindre
            client={client}
            structureNom={infoCollab?.structure_nom ?? ''}
            invite={infoCollab?.inviteParam ?? ''}
            message={session.messageJonction}
            identifiant={session.identifiantJonction}
            surConnexion={() => session.ouvrirSessionCollaborateur(client)}
          />
        ) : null}
      </CadreEnTete>
    );
  } else if (!compte) {
    const perte = perte_base();
    contenu = (
      <CadreEnTete>
        <MessageCopie texte={session.messageCopie} />
        {perte ? (
          <p class="kaldra-error kaldra-alerte-base-perdue" role="alert" data-testid="alerte-base-perdue">
            {perte}
          </p>
        ) : null}
        <AssistantProprietaire surCompteCree={session.surCompteCree} />
      </CadreEnTete>
    );
  } else if (session.verrouille && !modeCollaborateur) {
    contenu = (
      <CadreEnTete>
        <MessageCopie texte={session.messageCopie} />
        <EcranConnexion comptes={comptes} raison={session.raison} surConnexion={session.surConnexion} />
      </CadreEnTete>
    );
  } else {
    contenu = (
      <MiseEnPage
        historique={nav.historique}
        tiroirModules={nav.tiroirModules}
        tiroirPlus={nav.tiroirPlus}
        barreRepliee={nav.barreRepliee}
        clavierOuvert={apparence.clavierOuvert}
        protectionOuverte={nav.protectionOuverte}
        basculerTiroirModules={nav.basculerTiroirModules}
        basculerTiroirPlus={nav.basculerTiroirPlus}
        fermerTiroirs={nav.fermerTiroirs}
        basculerBarre={nav.basculerBarre}
        continuerSaisie={nav.continuerSaisie}
        quitterSansEnregistrer={nav.quitterSansEnregistrer}
      />
    );
  }

  return <ContexteCoquille.Provider value={valeur}>{contenu}</ContexteCoquille.Provider>;
}
