// Disposition principale : bandeaux, en-tête, tiroirs, barre latérale, zone principale,
// barre contextuelle et barre du bas (téléphones), dialogue de protection des formulaires.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef } from 'preact/hooks';
import type { DefinitionModule } from '../../donnees/types-catalogue';
import { agenda_offert } from '../../comptes/modules-masques';
import { EcranParametres } from '../parametres/EcranParametres';
import { EspaceModule } from '../espace/EspaceModule';
import { EcranJournal } from '../journal/EcranJournal';
import { EcranAide } from '../formation/EcranAide';
import { EcranAPropos } from '../formation/EcranAPropos';
import { EcranFormation } from '../formation/EcranFormation';
import { ChargeurRapports } from '../rapports/ChargeurRapports';
import { useEchap } from '../formulaire/Dialogues';
import { BanniereWifi } from '../partage/BanniereWifi';
import { TableauDeBord } from '../tableau-de-bord/TableauDeBord';
import { EcranAgendaDiffere } from '../agenda/EcranAgendaDiffere';
import { ajuster_titre, effacer_ajustement } from '../theme-titre';
import { NOM_APPLICATION } from '../../donnees/application';
import { LogoApplication } from './Cadres';
import { useCoquille, type Coquille } from './contexte';
import { EcranEquipe } from '../equipe/EcranEquipe';
import { DialogueConflits } from '../echanges/DialogueConflits';
import { Icone } from './Icone';
import { TABLE_ECRANS, ecran_autorise } from './navigation';
import type { Ecran, EntreeHistorique } from './types';

interface ProprietesMiseEnPage {
  historique: EntreeHistorique[];
  tiroirModules: boolean;
  tiroirPlus: boolean;
  barreRepliee: boolean;
  /** Clavier virtuel détecté : la barre du bas se retire. */
  clavierOuvert: boolean;
  protectionOuverte: boolean;
  basculerTiroirModules(): void;
  basculerTiroirPlus(): void;
  fermerTiroirs(): void;
  basculerBarre(): void;
  continuerSaisie(): void;
  quitterSansEnregistrer(): void;
}

const nom_court = (m: DefinitionModule) => m.nomCourt || m.nom;

/** Les entrées réservées n'apparaissent qu'avec le droit, et jamais en mode collaborateur. */
function visible(c: Coquille, ecran: Ecran): boolean {
  return ecran_autorise(ecran, c.permissions, c.modeCollaborateur);
}

function ElementMenu(props: {
  icone: string;
  libelle: string;
  actif?: boolean;
  destructif?: boolean;
  testid?: string;
  titre?: string;
  surClic(): void;
}) {
  const classes = ['kaldra-menu-item'];
  if (props.actif) classes.push('actif');
  if (props.destructif) classes.push('destructif');
  return (
    <button
      type="button"
      class={classes.join(' ')}
      data-testid={props.testid}
      title={props.titre}
      aria-current={props.actif ? 'page' : undefined}
      onClick={props.surClic}
    >
      <Icone nom={props.icone} taille={18} />
      <span>{props.libelle}</span>
    </button>
  );
}

function Section({ titre, children }: { titre: string; children: ComponentChildren }) {
  return (
    <div class="kaldra-menu-section">
      <div class="kaldra-menu-section-titre">{titre}</div>
      {children}
    </div>
  );
}

function EnTete(props: ProprietesMiseEnPage) {
  const c = useCoquille();
  const titre = useRef<HTMLHeadingElement>(null);
  const identifiant = c.compte?.identifiant ?? '';

  // Sur téléphone, le nom de l'application tient sur une ligne.
  useLayoutEffect(() => {
    const el = titre.current;
    if (!el) return;
    const ajuster = () => (c.dispositionTelephone ? ajuster_titre(el, 10, 16.5) : effacer_ajustement(el));
    ajuster();
    window.addEventListener('resize', ajuster);
    return () => window.removeEventListener('resize', ajuster);
  }, [c.dispositionTelephone]);

  return (
    <header class="kaldra-header">
      <div class="kaldra-header-gauche">
        {c.ecran !== 'accueil' ? (
          <button
            type="button"
            class="kaldra-header-btn tablette-seulement"
            aria-label="Retour"
            data-testid="btn-retour-header"
            onClick={c.demanderRetour}
          >
            <Icone nom="chevron-gauche" taille={18} />
          </button>
        ) : null}
        <button
          type="button"
          class="kaldra-header-btn kaldra-btn-menu sous-bureau"
          aria-label="Menu principal"
          aria-expanded={props.tiroirModules}
          data-testid="bouton-menu-mobile"
          onClick={props.basculerTiroirModules}
        >
          <Icone nom="menu" taille={18} />
          <span class="kaldra-btn-menu-texte">Modules</span>
        </button>
        <button type="button" class="kaldra-header-btn bureau-seulement" onClick={props.basculerBarre} aria-pressed={props.barreRepliee}>
          {props.barreRepliee ? 'Afficher menu' : 'Masquer menu'}
        </button>
        <LogoApplication alt={'Logo HDR ' + NOM_APPLICATION} />
        <span class="kaldra-wordmark bureau-seulement">
          <img src="./medias/logos/wordmark.svg" alt="Logo officiel KALDRA" />
        </span>
        <h1 class="kaldra-titre-app" data-testid="titre-app-header" ref={titre}>
          {NOM_APPLICATION}
        </h1>
      </div>
      <div class="kaldra-header-droite">
        {!c.dispositionTelephone ? (
          <button type="button" class="kaldra-header-btn" aria-label="Changer de thème" data-testid="bouton-theme" onClick={c.basculerTheme}>
            <Icone nom={c.theme === 'sombre' ? 'mode-clair' : 'mode-sombre'} taille={18} />
          </button>
        ) : null}
        {!c.dispositionTelephone && visible(c, 'parametres') ? (
          <button
            type="button"
            class="kaldra-header-btn"
            aria-label="Paramètres"
            data-testid="bouton-parametres"
            onClick={() => c.allerA('parametres')}
          >
            <Icone nom="parametres" taille={18} />
          </button>
        ) : null}
        <button
          type="button"
          class="kaldra-header-btn"
          data-testid="bouton-verrouiller"
          aria-label={c.modeCollaborateur ? 'Déconnecter la session Wi-Fi' : 'Verrouiller la session'}
          title={c.modeCollaborateur ? 'Déconnexion (' + identifiant + ')' : 'Verrouiller (' + identifiant + ')'}
          onClick={c.verrouiller}
        >
          <Icone nom="cadenas" taille={18} />
        </button>
      </div>
    </header>
  );
}

/** Libellés propres à chaque tiroir ; le reste (icônes, droits, actions) est commun. */
interface LibellesTiroir {
  journal: string;
  aide: string;
  verrouiller: string;
}

function ElementsModules({ modules }: { modules: readonly DefinitionModule[] }) {
  const c = useCoquille();
  return (
    <>
      {modules.map((m) => (
        <ElementMenu
          key={m.id}
          icone={m.icone}
          libelle={m.nom}
          actif={c.ecran === 'module' && c.moduleCourant === m.id}
          surClic={() => c.ouvrirModule(m.id)}
        />
      ))}
    </>
  );
}

function ElementTableauDeBord() {
  const c = useCoquille();
  return (
    <>
      <ElementMenu icone="dashboard" libelle="Tableau de bord" actif={c.ecran === 'accueil'} surClic={() => c.allerA('accueil', true)} />
      {visible(c, 'rapports') ? (
        <ElementMenu icone="balance" libelle="Rapports" testid="menu-rapports" actif={c.ecran === 'rapports'} surClic={() => c.allerA('rapports')} />
      ) : null}
    </>
  );
}

function ElementAgenda() {
  const c = useCoquille();
  if (!agenda_offert(c.modulesOfferts.map((m) => m.id))) return null;
  return <ElementMenu icone="horloge" libelle="Agenda" testid="menu-agenda" actif={c.ecran === 'agenda'} surClic={() => c.allerA('agenda')} />;
}

function ElementsAdministration({ libelles, testidParametres }: { libelles: LibellesTiroir; testidParametres?: string }) {
  const c = useCoquille();
  const element = (ecran: Ecran, icone: string, libelle: string, testid?: string) =>
    visible(c, ecran) ? (
      <ElementMenu icone={icone} libelle={libelle} testid={testid} actif={c.ecran === ecran} surClic={() => c.allerA(ecran)} />
    ) : null;
  return (
    <>
      {element('parametres', 'parametres', 'Paramètres', testidParametres)}
      {element('equipe', 'equipe', 'Équipe & Wi-Fi')}
      {element('journal', 'journal', libelles.journal)}
      {element('formation', 'formation', 'Formation')}
      {element('aide', 'aide', libelles.aide)}
      {element('apropos', 'info', 'À propos')}
    </>
  );
}

function ElementsSession({ libelles, testidTheme, fermer }: { libelles: LibellesTiroir; testidTheme?: string; fermer(): void }) {
  const c = useCoquille();
  const sombre = c.theme === 'sombre';
  return (
    <>
      <ElementMenu
        icone={sombre ? 'mode-clair' : 'mode-sombre'}
        libelle={sombre ? 'Mode clair' : 'Mode sombre'}
        testid={testidTheme}
        surClic={() => {
          c.basculerTheme();
          fermer();
        }}
      />
      <ElementMenu
        icone="cadenas"
        libelle={c.modeCollaborateur ? 'Déconnexion Wi-Fi' : libelles.verrouiller}
        destructif
        surClic={c.verrouiller}
      />
    </>
  );
}

const LIBELLES_TIROIR_MODULES: LibellesTiroir = { journal: 'Journal SHA-256', aide: 'Aide interactive', verrouiller: 'Verrouiller la session' };
const LIBELLES_TIROIR_PLUS: LibellesTiroir = { journal: 'Audit SHA-256', aide: 'Aide', verrouiller: 'Verrouiller' };

function TiroirModules(props: ProprietesMiseEnPage) {
  const c = useCoquille();
  return (
    <nav class="kaldra-tiroir kaldra-tiroir-modules" aria-label="Menu principal" data-testid="drawer-modules">
      <Section titre="Navigation">
        <ElementTableauDeBord />
        <ElementAgenda />
      </Section>
      <Section titre="Modules métier">
        <ElementsModules modules={c.modulesOfferts} />
      </Section>
      <Section titre="Administration & Outils">
        <ElementsAdministration libelles={LIBELLES_TIROIR_MODULES} testidParametres="drawer-parametres" />
      </Section>
      <Section titre="Session & Affichage">
        <ElementsSession libelles={LIBELLES_TIROIR_MODULES} testidTheme="drawer-theme" fermer={props.fermerTiroirs} />
      </Section>
    </nav>
  );
}

function TiroirPlus(props: ProprietesMiseEnPage) {
  const c = useCoquille();
  return (
    <nav class="kaldra-tiroir kaldra-tiroir-plus" aria-label="Menu Plus" data-testid="drawer-plus">
      <Section titre="Autres modules">
        <ElementsModules modules={c.modulesOfferts.slice(3)} />
      </Section>
      <Section titre="Administration & Outils">
        <ElementTableauDeBord />
        <ElementAgenda />
        <ElementsAdministration libelles={LIBELLES_TIROIR_PLUS} />
      </Section>
      <Section titre="Affichage & Session">
        <ElementsSession libelles={LIBELLES_TIROIR_PLUS} fermer={props.fermerTiroirs} />
      </Section>
    </nav>
  );
}

function BarreLaterale({ repliee }: { repliee: boolean }) {
  const c = useCoquille();
  const bouton = (ecran: Ecran, icone: string, libelle: string, testid: string) => (
    <button
      type="button"
      class={'kaldra-nav-item' + (c.ecran === ecran ? ' actif' : '')}
      data-testid={testid}
      aria-current={c.ecran === ecran ? 'page' : undefined}
      title={libelle}
      onClick={() => c.allerA(ecran)}
    >
      <Icone nom={icone} taille={18} />
      <span class="kaldra-nav-libelle">{libelle}</span>
    </button>
  );
  return (
    <nav class={'kaldra-sidebar' + (repliee ? ' repliee' : '')} aria-label="Navigation principale">
      {bouton('accueil', 'accueil', 'Accueil', 'nav-accueil')}
      {agenda_offert(c.modulesOfferts.map((m) => m.id)) ? bouton('agenda', 'horloge', 'Agenda', 'nav-agenda') : null}
      {c.modulesOfferts.map((m) => {
        const actif = c.ecran === 'module' && c.moduleCourant === m.id;
        return (
          <button
            key={m.id}
            type="button"
            class={'kaldra-nav-item' + (actif ? ' actif' : '')}
            data-testid={'nav-' + m.id}
            aria-current={actif ? 'page' : undefined}
            title={m.nom}
            onClick={() => c.ouvrirModule(m.id)}
          >
            <Icone nom={m.icone} taille={18} />
            <span class="kaldra-nav-libelle">
              <span class="libelle-long">{m.nom}</span>
              <span class="libelle-court">{nom_court(m)}</span>
            </span>
          </button>
        );
      })}
      {visible(c, 'rapports') ? bouton('rapports', 'balance', 'Rapports', 'nav-rapports') : null}
      {visible(c, 'equipe') ? bouton('equipe', 'equipe', 'Équipe', 'nav-equipe') : null}
      {visible(c, 'journal') ? bouton('journal', 'journal', 'Audit', 'nav-journal') : null}
      {bouton('formation', 'formation', 'Formation', 'nav-formation')}
      {bouton('aide', 'aide', 'Aide', 'nav-aide')}
      {bouton('apropos', 'info', 'À propos', 'nav-apropos')}
    </nav>
  );
}

function BarreContextuelle() {
  const c = useCoquille();
  const def = TABLE_ECRANS[c.ecran];
  return (
    <div class="kaldra-barre-contextuelle no-print" data-testid="barre-contextuelle-ecran">
      <button type="button" class="kaldra-header-btn" data-testid="btn-retour-contextuel" aria-label="Retour" onClick={c.demanderRetour}>
        <Icone nom="chevron-gauche" taille={18} />
        <span>Retour</span>
      </button>
      <div class="kaldra-barre-contextuelle-titre">{def.titreDefaut}</div>
      {def.afficherBoutonAccueil ? (
        <button type="button" class="kaldra-header-btn" data-testid="btn-accueil-contextuel" onClick={() => c.allerA('accueil', true)}>
          <Icone nom="accueil" taille={18} />
          <span>Accueil</span>
        </button>
      ) : (
        <span class="kaldra-espaceur" />
      )}
    </div>
  );
}

function BarreBas(props: ProprietesMiseEnPage & { barreBasMasquee: boolean }) {
  const c = useCoquille();
  return (
    <nav
      class={'kaldra-barre-bas' + (props.barreBasMasquee ? ' kaldra-bnav-hidden' : '')}
      aria-label="Navigation mobile"
      data-testid="barre-navigation-bas"
    >
      {c.modulesOfferts.slice(0, 3).map((m) => {
        const actif = c.ecran === 'module' && c.moduleCourant === m.id;
        return (
          <button
            key={m.id}
            type="button"
            class={'kaldra-barre-bas-item' + (actif ? ' actif' : '')}
            aria-current={actif ? 'page' : undefined}
            onClick={() => c.ouvrirModule(m.id)}
          >
            <Icone nom={m.icone} taille={18} />
            <span>{nom_court(m)}</span>
          </button>
        );
      })}
      <button
        type="button"
        class={'kaldra-barre-bas-item' + (props.tiroirPlus ? ' actif' : '')}
        data-testid="btn-nav-plus"
        aria-expanded={props.tiroirPlus}
        onClick={props.basculerTiroirPlus}
      >
        <Icone nom="bouton-plus" taille={18} />
        <span>Plus</span>
      </button>
    </nav>
  );
}

/**
 * Dialogue modal à deux choix : le premier (rester) a le focus et vaut aussi pour Échap, le second
 * (destructif) confirme.
 */
function DialogueDeuxChoix(p: {
  titre: string;
  etiquette: string;
  testid: string;
  texte: string;
  rester: { libelle: string; testid?: string; action(): void };
  confirmer: { libelle: string; testid?: string; action(): void };
}) {
  const premier = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => premier.current?.focus(), []);
  useEchap(p.rester.action);
  return (
    <div class="kaldra-modal-backdrop">
      <div class="kaldra-modal-sheet kaldra-modal-protection" role="dialog" aria-modal="true" aria-label={p.etiquette} data-testid={p.testid}>
        <h2>{p.titre}</h2>
        <p>{p.texte}</p>
        <div class="kaldra-actions">
          <button type="button" class="kaldra-btn primaire" ref={premier} data-testid={p.rester.testid} onClick={p.rester.action}>
            {p.rester.libelle}
          </button>
          <button type="button" class="kaldra-btn destructif" data-testid={p.confirmer.testid} onClick={p.confirmer.action}>
            {p.confirmer.libelle}
          </button>
        </div>
      </div>
    </div>
  );
}

function DialogueProtection(props: ProprietesMiseEnPage) {
  // Échap vaut « Continuer la saisie » : on reste sur le formulaire.
  return (
    <DialogueDeuxChoix
      titre="Modifications non enregistrées"
      etiquette="Quitter le formulaire en cours"
      testid="modal-protection-nav"
      texte="Un formulaire en cours comporte des modifications non enregistrées. Voulez-vous rester sur ce formulaire ou quitter sans enregistrer ?"
      rester={{ libelle: 'Continuer la saisie', action: props.continuerSaisie }}
      confirmer={{ libelle: 'Quitter sans enregistrer', action: props.quitterSansEnregistrer }}
    />
  );
}

/** Déconnexion d'un collaborateur dont des opérations attendent encore l'appareil maître. */
function DialogueDeconnexion({ nombre, repondre }: { nombre: number; repondre(oui: boolean): void }) {
  return (
    <DialogueDeuxChoix
      titre="Opérations en attente"
      etiquette="Opérations en attente"
      testid="modal-deconnexion-wifi"
      texte={
        nombre +
        " opération(s) faite(s) sur cet appareil n'ont pas encore atteint l'appareil maître. Elles restent ici, à votre nom, et repartiront à votre prochaine connexion ; aucun autre compte ne les enverra."
      }
      rester={{ libelle: 'Rester connecté', testid: 'btn-rester-connecte', action: () => repondre(false) }}
      confirmer={{ libelle: 'Se déconnecter', testid: 'btn-confirmer-deconnexion', action: () => repondre(true) }}
    />
  );
}

function Banniere() {
  const c = useCoquille();
  const client = c.clientCollaborateur;
  if (!c.modeCollaborateur || !client || !c.compte) return null;
  const e = client.etat();
  return (
    <BanniereWifi
      enLigne={e.enLigne}
      nomComplet={c.compte.nom_complet}
      role={c.compte.role}
      enAttente={e.file.length}
      maitreSansEcriture={e.maitreSansEcriture}
      deCote={e.deCote}
      synchroniser={() => void client.tic()}
      deconnecter={() => c.verrouiller()}
    />
  );
}

function EcranCourant() {
  const c = useCoquille();
  // Le module ouvert vient d'être masqué pour ce rôle (réglage reçu de l'appareil maître) : retour à l'accueil.
  // L'agenda suit le module des rendez-vous.
  const moduleMasque =
    (c.ecran === 'module' && !c.modulesOfferts.some((m) => m.id === c.moduleCourant)) ||
    (c.ecran === 'agenda' && !agenda_offert(c.modulesOfferts.map((m) => m.id)));
  useEffect(() => {
    if (moduleMasque) c.allerA('accueil', true);
  }, [moduleMasque]);
  if (moduleMasque) return null;
  switch (c.ecran) {
    case 'accueil':
      return <TableauDeBord />;
    case 'agenda':
      return <EcranAgendaDiffere key={c.modeFormation ? 'formation' : 'reel'} />;
    case 'module':
      return <EspaceModule key={c.moduleCourant + (c.modeFormation ? ':formation' : '')} moduleId={c.moduleCourant} />;
    case 'parametres':
      return visible(c, 'parametres') ? <EcranParametres /> : null;
    case 'equipe':
      return visible(c, 'equipe') ? <EcranEquipe /> : null;
    case 'journal':
      return visible(c, 'journal') ? <EcranJournal key={c.lectureJournal} /> : null;
    case 'formation':
      return <EcranFormation />;
    case 'aide':
      return <EcranAide />;
    case 'apropos':
      return <EcranAPropos />;
    case 'rapports':
      return visible(c, 'rapports') ? <ChargeurRapports /> : null;
  }
}

export function MiseEnPage(props: ProprietesMiseEnPage) {
  const c = useCoquille();
  const def = TABLE_ECRANS[c.ecran];
  return (
    <div class="kaldra-app">
      {c.modeFormation ? (
        <div class="kaldra-banner-formation" role="status" data-testid="banniere-formation">
          <span>Mode formation — Données fictives isolées</span>
          <button type="button" class="kaldra-btn" onClick={() => c.definirModeFormation(false)}>
            Revenir au mode opérationnel
          </button>
        </div>
      ) : null}
      <Banniere />
      <EnTete {...props} />
      {c.dispositionTelephone && def.afficherBarreContextuelle ? <BarreContextuelle /> : null}
      {props.tiroirModules ? <TiroirModules {...props} /> : null}
      <div class="kaldra-corps">
        {!c.dispositionTelephone ? <BarreLaterale repliee={props.barreRepliee} /> : null}
        <main class="kaldra-main" id="contenu-principal">
          <EcranCourant />
        </main>
      </div>
      <DialogueConflits file={c.conflits} resoudre={c.resoudreConflit} reporter={c.reporterConflits} devise={c.structure.devise} />
      {props.protectionOuverte ? <DialogueProtection {...props} /> : null}
      {c.deconnexionEnAttente > 0 ? <DialogueDeconnexion nombre={c.deconnexionEnAttente} repondre={c.confirmerDeconnexion} /> : null}
      {props.tiroirPlus ? <TiroirPlus {...props} /> : null}
      {c.dispositionTelephone ? (
        <BarreBas
          {...props}
          // Masquée hors des écrans qui la demandent, sous le formulaire ou la fiche d'un module, et clavier ouvert.
          barreBasMasquee={!def.afficherBarreInferieure || (c.ecran === 'module' && c.vueModule !== 'liste') || props.clavierOuvert}
        />
      ) : null}
    </div>
  );
}
