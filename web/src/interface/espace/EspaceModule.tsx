// Espace de travail d'un module : en-tête et compte, outils, indicateurs, recherche, filtre,
// tri, sélection et suppression groupée, tableau complet ou téléphone, mode alignement ;
// il héberge le formulaire et la fiche et répond au retour de la coquille.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { DefinitionModule } from '../../donnees/types-catalogue';
import type { ContexteFiches } from '../../donnees/noyau';
import { CATALOGUE, module_par_id } from '../../donnees/catalogue';
import type { Fiche } from '../../donnees/types-catalogue';
import { appliquer_choix, cible_du_clic, libelle_bouton_alignement, type CibleAlignement, type PorteeAlignement } from '../../documents/barre-alignement';
import { charger_alignement, enregistrer_alignement, reinitialiser_alignement, type PreferencesAlignement } from '../../documents/preferences';
import { useDocumentsModule } from '../../documents/use-documents-module';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import { BarreContextuelle } from '../formulaire/BarreContextuelle';
import { DialogueDoublonsCsv, DialogueNumeroWhatsApp, DialogueSuppression } from '../formulaire/Dialogues';
import { ouvrir_whats_app } from '../../documents/fichiers';
import { numero_whats_app_fiche, recapitulatif_whats_app } from '../../documents/requetes';
import { numero_whatsapp, pays_par_code } from '../../donnees/pays';
import { FicheEnregistrement } from '../formulaire/FicheEnregistrement';
import { FormulaireFiche, refus_ouverture, type PoigneeFormulaire } from '../formulaire/FormulaireFiche';
import { abonner, fiches_en_memoire, importer_fiches, lire_fiches, lire_references, supprimer } from '../../donnees/noyau';
import { MESSAGES_REFUS } from '../../donnees/roles';
import { BarreAlignement } from './BarreAlignement';
import { poser_message_retour, prendre_intention, type IntentionModule } from '../coquille/intention';
import { avertissement_double_reservation } from '../agenda/regles';
import { MESSAGE_IMPORT_ANNULE } from '../../documents/csv';
import { ecrire_import_csv, exporter_csv_liste, lire_import_csv, type LectureImportCsv } from './csv';
import { FILTRE_TOUS, indicateurs_affiches, basculer_tout, champ_statut, colonnes_tableau_complet, filtrer_fiches, ligne_compte, texte_recherche, tri_apres_clic, trier_fiches_memo, type SensTri } from './regles';
import { libelle_fiche, texte_valeur } from '../../donnees/fiches';
import { BarreOutils } from './BarreOutils';
import { ListeModule } from './ListeModule';
import { TableauComplet } from './TableauComplet';
import { FeuilleActions, TableauTelephone } from './TableauTelephone';
import './espace.css';

interface ProprietesEspaceModule {
  moduleId: string;
}

type Vue = 'liste' | 'formulaire' | 'fiche';

interface DemandeSuppression {
  ids: string[];
  libelle: string;
}


/** Le module ouvert : ses états, ses actions et ses trois vues (liste, formulaire, fiche). */
export function EspaceModule({ moduleId }: ProprietesEspaceModule) {
  const e = useEspaceModule(moduleId);
  const { module, vue, telephone } = e;
  // Sur téléphone, la barre des sous-vues vient avant l'en-tête du module.
  const titreBarre =
    vue === 'formulaire'
      ? (e.ficheEditee ? 'Modifier · ' : 'Nouveau · ') + module.objetCentral
      : vue === 'fiche' && e.ficheFiche
        ? 'Fiche · ' + module.objetCentral
        : null;

  return (
    <section class="espace-module" data-testid={'espace-' + module.id} data-vue={vue} data-chargement={e.chargement ? '1' : '0'}>
      {telephone && titreBarre ? (
        <BarreContextuelle
          titre={titreBarre}
          libelleFermer={vue === 'formulaire' ? 'Annuler' : 'Fermer'}
          onRetour={e.fermerSousVue}
          onFermer={e.fermerSousVue}
        />
      ) : null}
      <EnteteEspace e={e} />
      {e.message ? (
        <div class="kaldra-alert-info espace-message" role="status" data-testid="message-info-module">
          <span>{e.message}</span>
          <button type="button" class="kaldra-btn espace-btn-petit" aria-label="Fermer le message" onClick={() => e.setMessage('')}>
            Fermer
          </button>
        </div>
      ) : null}
      {vue === 'formulaire' ? <VueFormulaire e={e} /> : vue === 'fiche' && e.ficheFiche ? <VueFiche e={e} fiche={e.ficheFiche} /> : <VueListe e={e} />}
      <DialoguesEspace e={e} />
    </section>
  );
}

type EspaceOuvert = ReturnType<typeof useEspaceModule>;

/** États et actions de l'espace ; les vues ne font que les lire et les appeler. */
function useEspaceModule(moduleId: string) {
  const c = useCoquille();
  const module = module_par_id(moduleId) ?? CATALOGUE[0];
  const formation = c.modeFormation;
  const identifiant = c.compte?.identifiant ?? '';
  const { peutEcrire, peutSupprimer } = c.permissions;
  const devise = c.structure.devise || 'FCFA';
  const telephone = c.dispositionTelephone;
  const contexte: ContexteFiches = { identifiant, formation, role: c.role };

  const contexteInitial = () => c.lireContexteListe(module.id);
  // Ouverture demandée par un autre écran (l'agenda) : sa sous-vue d'abord, puis retour à lui.
  const origine = useRef<IntentionModule | null | undefined>(undefined);
  if (origine.current === undefined) origine.current = prendre_intention(module.id);
  // Une fiche ouverte suit la version la plus récente de son enregistrement.
  const liste = useFichesModule(module, formation, (lues) =>
    setFicheFiche((ouverte) => (ouverte ? lues.find((f) => f.id === ouverte.id) ?? ouverte : ouverte)),
  );
  const { fiches } = liste;
  const [recherche, setRecherche] = useState(() => contexteInitial()?.recherche ?? '');
  const [filtre, setFiltre] = useState(() => contexteInitial()?.filtreStatut ?? FILTRE_TOUS);
  const [triCle, setTriCle] = useState(() => contexteInitial()?.triColonne ?? module.triDefaut?.colonne ?? '');
  const [triSens, setTriSens] = useState<SensTri>(() => contexteInitial()?.triSens ?? module.triDefaut?.sens ?? 'desc');
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [ficheFiche, setFicheFiche] = useState<Fiche | null>(() => {
    const id = origine.current?.fiche;
    return id ? (liste.enMemoire ?? []).find((f) => texte_valeur(f.id) === id) ?? null : null;
  });
  const [valeursInitiales] = useState(() => (origine.current?.nouveau && peutEcrire ? origine.current.nouveau : undefined));
  const [vue, setVue] = useState<Vue>(() => (ficheFiche ? 'fiche' : valeursInitiales ? 'formulaire' : 'liste'));
  const [ficheEditee, setFicheEditee] = useState<Fiche | null>(null);
  // Rien à ouvrir (fiche disparue, rôle sans écriture) : la liste, comme une ouverture ordinaire.
  if (vue === 'liste' && origine.current) origine.current = null;
  const [cleFormulaire, setCleFormulaire] = useState(0);
  const [message, setMessage] = useState('');
  const dernierMessage = useRef('');
  dernierMessage.current = message;
  const [sale, setSale] = useState(false);
  const [outilsOuverts, setOutilsOuverts] = useState(false);
  const [actionsOuvertes, setActionsOuvertes] = useState<string | null>(null);
  const alignement = useAlignementListe(module);
  const scrollSauve = useRef(contexteInitial()?.scrollY ?? 0);
  const poignee = useRef<PoigneeFormulaire | null>(null);
  const whatsapp = useWhatsAppFiche(module, devise, setMessage);
  const docs = useDocumentsModule({
    module,
    structure: c.structure,
    afficherMessage: setMessage,
    messageCourant: message,
    alignement: alignement.prefs,
    whatsapp: whatsapp.whatsappFiche,
  });

  // ---------- Liste affichée ----------
  const triees = useMemo(() => trier_fiches_memo(fiches, module, triCle, triSens), [fiches, module, triCle, triSens]);
  const affichees = useMemo(() => filtrer_fiches(triees, module, recherche, filtre), [triees, module, recherche, filtre]);
  const indicateurs = useMemo(() => indicateurs_affiches(module, affichees), [module, affichees]);
  const contexteListe = () => ({ recherche, filtreStatut: filtre, triColonne: triCle, triSens, scrollY: scrollSauve.current });
  // Recherche, filtre ou tri changés : le contexte de liste est réécrit.
  useEffect(() => {
    c.memoriserContexteListe(module.id, contexteListe());
  }, [recherche, filtre, triCle, triSens]);
  // Comptes rendus à la coquille.
  useEffect(() => c.signalerVueModule(vue), [vue]);
  // Dès la mise en page : après « Abandonner », une navigation dans la même image ne doit plus
  // trouver le formulaire « modifié » et ouvrir le dialogue de protection d'un formulaire fermé.
  useLayoutEffect(() => c.signalerFormulaireModifie(vue === 'formulaire' && sale), [vue, sale]);

  // ---------- Sous-vues ----------
  const memoriserPosition = () => {
    scrollSauve.current = window.scrollY;
    c.memoriserContexteListe(module.id, contexteListe());
  };
  const retourListe = () => {
    if (origine.current) {
      // Sous-vue ouverte par un autre écran : il reprend la main, avec le message de l'action, une
      // fois ce rendu passé (la chaîne du retour lit alors la liste, et dépile).
      origine.current = null;
      setTimeout(() => {
        poser_message_retour(dernierMessage.current);
        c.demanderRetour();
      }, 0);
    }
    setSale(false);
    setVue('liste');
    setFicheEditee(null);
    const y = scrollSauve.current;
    requestAnimationFrame(() => window.scrollTo(0, y));
  };
  const ouvrirFormulaire = (f: Fiche | null) => {
    const refus = refus_ouverture(peutEcrire, f === null);
    if (refus) return setMessage(refus);
    if (f === null || vue === 'liste') memoriserPosition();
    setActionsOuvertes(null);
    setFicheEditee(f);
    setSale(false);
    setCleFormulaire((k) => k + 1);
    // Le message d'une action précédente (« Enregistrement créé avec succès. ») ne suit pas dans le nouveau formulaire.
    setMessage('');
    setVue('formulaire');
  };
  const ouvrirFiche = (f: Fiche) => {
    memoriserPosition();
    setActionsOuvertes(null);
    setFicheFiche(f);
    setVue('fiche');
  };
  /** Fermeture d'une sous-vue ; un formulaire modifié passe par son dialogue de sortie. */
  const fermerSousVue = () => {
    if (vue === 'formulaire' && poignee.current) poignee.current.demanderFermeture();
    else retourListe();
  };
  const apresEcriture = async () => {
    await liste.charger();
    c.signalerDonneesModifiees();
  };
  const oublierSelection = (ids: readonly string[]) =>
    setSelection((s) => {
      const reste = new Set(s);
      for (const id of ids) reste.delete(id);
      return reste;
    });

  const suppression = useSuppression(module, contexte, peutSupprimer, setMessage, apresEcriture, (ids) => {
    oublierSelection(ids);
    if (vue === 'fiche' && ficheFiche && ids.includes(texte_valeur(ficheFiche.id))) retourListe();
  });
  const imports = useImportCsv(module, fiches, peutEcrire, contexte, setMessage, apresEcriture);
  useRetourModule({ vue, outilsOuverts, suppression: suppression.demande, actionsOuvertes, apercu: docs.apercuOuvert, fermerSousVue, fermerApercu: docs.fermerApercu }, poignee, {
    setActionsOuvertes,
    setOutilsOuverts,
    setSuppression: suppression.setDemande,
  });

  const selectionAffichee = affichees.filter((f) => selection.has(texte_valeur(f.id)));
  return {
    c, module, formation, identifiant, peutEcrire, peutSupprimer, devise, telephone, statut: champ_statut(module),
    origine, liste, chargement: liste.chargement, recherche, setRecherche, filtre, setFiltre,
    triCle, triSens, trier: (cle: string) => {
      const t = tri_apres_clic(triCle, triSens, cle);
      setTriCle(t.cle);
      setTriSens(t.sens);
    },
    selection, setSelection, selectionAffichee, oublierSelection, ficheFiche, setFicheFiche, valeursInitiales, vue,
    ficheEditee, cleFormulaire, message, setMessage, setSale, outilsOuverts, setOutilsOuverts, actionsOuvertes,
    setActionsOuvertes, alignement, poignee, whatsapp, docs, affichees, indicateurs, retourListe,
    ouvrirNouveau: () => ouvrirFormulaire(null), ouvrirEdition: (f: Fiche) => ouvrirFormulaire(f), ouvrirFiche,
    fermerSousVue, apresEcriture, suppression, imports,
    exporterCsv: async () => setMessage(await exporter_csv_liste(module, affichees)),
  };
}

/** Fiches du module et de ses tables de référence, tenues à jour par le noyau. */
function useFichesModule(module: DefinitionModule, formation: boolean, surLues: (lues: readonly Fiche[]) => void) {
  // Table déjà en mémoire (cas courant) : la liste est là dès le premier rendu, sans chargement.
  const enMemoire = useMemo(() => fiches_en_memoire(module.table, formation), []);
  const [fiches, setFiches] = useState<readonly Fiche[]>(() => enMemoire ?? []);
  const [chargement, setChargement] = useState(enMemoire === null);
  const [references, setReferences] = useState<Record<string, readonly Fiche[]>>({});
  const generation = useRef(0);
  const suite = useRef(surLues);
  suite.current = surLues;
  const tablesReferencees = useMemo(
    () => Array.from(new Set(module.champs.filter((ch) => ch.reference).map((ch) => ch.reference as string))),
    [module],
  );

  const charger = useCallback(async () => {
    const g = ++generation.current;
    const immediates = fiches_en_memoire(module.table, formation);
    if (immediates === null) setChargement(true);
    let lues: readonly Fiche[] = [];
    let refs: Record<string, readonly Fiche[]> = {};
    try {
      lues = immediates ?? (await lire_fiches(module.table, formation));
    } catch {
      lues = [];
    }
    try {
      refs = await lire_references(tablesReferencees, formation);
    } catch {
      refs = {};
    }
    if (g !== generation.current) return;
    setFiches(lues);
    setReferences(refs);
    suite.current(lues);
    setChargement(false);
  }, [module, formation, tablesReferencees]);

  // L'espace est recréé à chaque changement de module ou de mode formation (clé posée par la
  // mise en page) : l'entrée dans le module n'a qu'à charger.
  useEffect(() => {
    void charger();
  }, []);

  // La liste suit sa table et ses références : chaque nouvel instantané chez un collaborateur, et sur
  // l'appareil maître chaque écriture passée par le noyau (fiches tirées des collaborateurs, import,
  // autre fenêtre de la même page), sans attendre que le module soit rouvert.
  const suivre = !formation;
  useEffect(() => {
    if (!suivre) return undefined;
    const tables = new Set([module.table, ...tablesReferencees]);
    return abonner((t) => {
      if (tables.has(t)) void charger();
    });
  }, [suivre, charger]);

  // Préparation du texte de recherche pendant les temps morts : la première frappe reste rapide.
  useEffect(() => {
    let i = 0;
    let minuteur = 0;
    const tranche = () => {
      const fin = Math.min(fiches.length, i + 1000);
      for (; i < fin; i++) texte_recherche(fiches[i]);
      if (i < fiches.length) minuteur = window.setTimeout(tranche, 0);
    };
    minuteur = window.setTimeout(tranche, 0);
    return () => window.clearTimeout(minuteur);
  }, [fiches]);

  return { enMemoire, fiches, chargement, references, charger };
}

/** WhatsApp d'une fiche : son propre numéro, sinon un numéro demandé ; jamais un numéro par défaut. */
function useWhatsAppFiche(module: DefinitionModule, devise: string, setMessage: (m: string) => void) {
  const c = useCoquille();
  const [demande, setDemande] = useState<{ fiche: Fiche; erreur: string } | null>(null);
  const indicatif = pays_par_code(c.structure.paysCode).indicatif;
  const envoyer = async (fiche: Fiche, numero: string) => {
    const r = await ouvrir_whats_app(recapitulatif_whats_app(module, fiche, { ...c.structure, devise }), numero);
    setMessage(r.succes ? 'WhatsApp ouvert avec le récapitulatif de la fiche.' : r.message);
  };
  const whatsappFiche = (fiche: Fiche) => {
    const numero = numero_whats_app_fiche(module, fiche, indicatif);
    if (numero) void envoyer(fiche, numero);
    else setDemande({ fiche, erreur: '' });
  };
  return { indicatif, demande, setDemande, envoyer, whatsappFiche };
}

/** Mode alignement de la liste : préférences du module, cellule visée et portée du choix. */
function useAlignementListe(module: DefinitionModule) {
  const [actif, setActif] = useState(false);
  const [portee, setPortee] = useState<PorteeAlignement>('cellule');
  const [cible, setCible] = useState<CibleAlignement | null>(null);
  const [prefs, setPrefs] = useState<PreferencesAlignement>(() => charger_alignement(module.id));
  const basculer = (affichees: readonly Fiche[]) => {
    const active = !actif;
    setActif(active);
    if (active && !cible && affichees.length > 0) {
      const premiere = affichees[0];
      const cle = colonnes_tableau_complet(module)[0];
      if (cle) {
        const libelle = module.champs.find((ch) => ch.cle === cle)?.libelle ?? cle;
        const choix = cible_du_clic(texte_valeur(premiere.id), cle, libelle, 1);
        setCible(choix.cible);
        setPortee(choix.portee);
      }
    }
  };
  return {
    actif, setActif, portee, setPortee, cible, setCible, prefs, basculer,
    enregistrer: (p: PreferencesAlignement) => setPrefs(enregistrer_alignement(module.id, p)),
    reinitialiser: () => setPrefs(reinitialiser_alignement(module.id)),
  };
}

/** Suppression d'une sélection ou d'une fiche, après confirmation ; le noyau revérifie le rôle. */
function useSuppression(
  module: DefinitionModule,
  contexte: ContexteFiches,
  peutSupprimer: boolean,
  setMessage: (m: string) => void,
  apresEcriture: () => Promise<void>,
  surSupprimees: (ids: readonly string[]) => void,
) {
  const [demande, setDemande] = useState<DemandeSuppression | null>(null);
  const [enCours, setEnCours] = useState(false);
  const demanderSelection = (selection: ReadonlySet<string>) => {
    if (!peutSupprimer) return setMessage(MESSAGES_REFUS.supprimer);
    if (selection.size === 0) return;
    setDemande({ ids: Array.from(selection), libelle: `${selection.size} élément(s) sélectionné(s)` });
  };
  const confirmer = async () => {
    if (!demande || enCours) return;
    const { ids } = demande;
    setEnCours(true);
    const r = await supprimer(module.table, ids, contexte);
    setEnCours(false);
    setDemande(null);
    if (r.succes) surSupprimees(ids);
    await apresEcriture();
    setMessage(r.message);
  };
  return { demande, setDemande, enCours, demanderSelection, confirmer };
}

/** Import CSV : lecture, choix devant les doublons, écriture par le noyau. */
function useImportCsv(
  module: DefinitionModule,
  fiches: readonly Fiche[],
  peutEcrire: boolean,
  contexte: ContexteFiches,
  setMessage: (m: string) => void,
  apresEcriture: () => Promise<void>,
) {
  const [enAttente, setEnAttente] = useState<LectureImportCsv | null>(null);
  const [enCours, setEnCours] = useState(false);
  const ecrire = async (lecture: LectureImportCsv, ignorerDoublons: boolean) => {
    setEnCours(true);
    // Appareil maître (et formation) : tout le lot en une transaction. Collaborateur : une mutation par ligne.
    const r = await ecrire_import_csv(lecture, ignorerDoublons, (lignes) => importer_fiches(module.table, lignes, contexte));
    setEnCours(false);
    setEnAttente(null);
    setMessage(r.message);
    if (r.ecrites > 0) await apresEcriture();
  };
  const importer = async (fichier: File | undefined) => {
    if (!fichier) return;
    if (!peutEcrire) return setMessage(MESSAGES_REFUS.importer);
    const lecture = await lire_import_csv(module, fichier, fiches);
    if ('message' in lecture) return setMessage(lecture.message);
    // Des lignes existent déjà : la propriétaire choisit avant toute écriture.
    if (lecture.nbDoublons > 0) return setEnAttente(lecture);
    await ecrire(lecture, true);
  };
  const annuler = () => {
    setEnAttente(null);
    setMessage(MESSAGE_IMPORT_ANNULE);
  };
  return { enAttente, enCours, importer, ecrire, annuler };
}

interface EtatRetour {
  vue: Vue;
  outilsOuverts: boolean;
  suppression: DemandeSuppression | null;
  actionsOuvertes: string | null;
  apercu: boolean;
  fermerSousVue: () => void;
  fermerApercu: () => void;
}

/** Retour de la coquille : ferme d'abord ce qui est ouvert par-dessus, puis la sous-vue. */
function useRetourModule(
  courant: EtatRetour,
  poignee: { current: PoigneeFormulaire | null },
  fermer: { setActionsOuvertes: (v: null) => void; setOutilsOuverts: (v: false) => void; setSuppression: (v: null) => void },
) {
  const etat = useRef(courant);
  etat.current = courant;
  useEffect(() => {
    const surRetour = (e: Event) => {
      const s = etat.current;
      if (s.vue === 'formulaire' && poignee.current) {
        // Le formulaire ferme d'abord son dialogue de sortie ou sa création rapide.
        if (poignee.current.gererRetour()) e.preventDefault();
        return;
      }
      if (s.actionsOuvertes) fermer.setActionsOuvertes(null);
      else if (s.outilsOuverts) fermer.setOutilsOuverts(false);
      else if (s.suppression) fermer.setSuppression(null);
      else if (s.apercu) s.fermerApercu();
      else if (s.vue !== 'liste') s.fermerSousVue();
      else return;
      e.preventDefault();
    };
    window.addEventListener('kaldra-back-module', surRetour);
    return () => window.removeEventListener('kaldra-back-module', surRetour);
  }, []);
}

/** En-tête : nom du module, compte des lignes, retour ou barre d'outils. */
function EnteteEspace({ e }: { e: EspaceOuvert }) {
  const { module, docs, alignement } = e;
  return (
    <header class="espace-entete-module">
      <div class="espace-titre">
        <h2>{module.nom}</h2>
        <p class="espace-compte" data-testid={'compte-' + module.id}>
          {ligne_compte(e.affichees, e.peutEcrire)}
        </p>
      </div>
      {e.vue !== 'liste' ? (
        e.telephone ? null : (
          <button type="button" class="kaldra-btn" onClick={e.fermerSousVue}>
            <Icone nom="chevron-gauche" taille={16} />
            {e.origine.current ? e.origine.current.libelleRetour : 'Retour à la liste'}
          </button>
        )
      ) : (
        <BarreOutils
          moduleId={module.id}
          ouverts={e.outilsOuverts}
          basculer={() => e.setOutilsOuverts((o) => !o)}
          fermer={() => e.setOutilsOuverts(false)}
          peutImporter={e.peutEcrire}
          listeVide={e.affichees.length === 0}
          importerCsv={e.imports.importer}
          exporterCsv={() => void e.exporterCsv()}
          orientation={docs.orientationListe}
          changerOrientation={(o) => docs.changerOrientation('liste', o)}
          alignementActif={alignement.actif}
          libelleAlignement={libelle_bouton_alignement(alignement.prefs)}
          basculerAlignement={() => alignement.basculer(e.affichees)}
          apercu={() => docs.apercuListe(e.affichees)}
          ficheVierge={() => void docs.ficheVierge()}
        />
      )}
    </header>
  );
}

/** Formulaire de création ou de modification. */
function VueFormulaire({ e }: { e: EspaceOuvert }) {
  const { c, module } = e;
  // Rendez-vous : une autre réservation de la même coiffeuse dans le même créneau est signalée
  // (l'enregistrement n'est pas refusé).
  const avertir = module.id === 'module1' ? (valeurs: Fiche) => avertissement_double_reservation(valeurs, e.liste.fiches) : undefined;
  return (
    <FormulaireFiche
      key={e.cleFormulaire}
      module={module}
      fiche={e.ficheEditee}
      valeursInitiales={e.ficheEditee ? undefined : e.valeursInitiales}
      avertir={avertir}
      peutEcrire={e.peutEcrire}
      role={c.role}
      identifiant={e.identifiant}
      formation={e.formation}
      devise={e.devise}
      references={e.liste.references}
      onEnregistre={(fiche, texte) => {
        e.setFicheFiche(fiche);
        e.retourListe();
        e.setMessage(texte);
        void e.apresEcriture();
      }}
      onFerme={e.retourListe}
      onConflit={(_message, conflit) => {
        e.retourListe();
        // Enregistrement parti d'une version dépassée, mêmes champs changés ailleurs : le dialogue des conflits.
        if (conflit) c.ajouterConflits([{ ...conflit, source: 'saisie' }]);
      }}
      onMessage={e.setMessage}
      onSale={e.setSale}
      onReferencesModifiees={() => void e.apresEcriture()}
      onDemandeFormation={() => c.demanderFormation(module.id)}
      poignee={(h) => (e.poignee.current = h)}
    />
  );
}

/** Fiche d'un enregistrement, avec ses actions. */
function VueFiche({ e, fiche }: { e: EspaceOuvert; fiche: Fiche }) {
  const { c, module, docs } = e;
  return (
    <FicheEnregistrement
      module={module}
      fiche={fiche}
      devise={e.devise}
      structure={c.structure}
      peutEcrire={e.peutEcrire}
      peutSupprimer={e.peutSupprimer}
      identifiant={e.identifiant}
      role={c.role}
      formation={e.formation}
      telephone={e.telephone}
      orientation={docs.orientationFiche}
      onOrientation={(o) => docs.changerOrientation('fiche', o)}
      onModifier={() => e.ouvrirEdition(fiche)}
      onFerme={e.retourListe}
      onSupprimee={(ids, texte) => {
        e.oublierSelection(ids);
        e.retourListe();
        e.setMessage(texte);
        void e.apresEcriture();
      }}
      onDemanderSuppression={(ids, libelle) => e.suppression.setDemande({ ids, libelle })}
      onMessage={e.setMessage}
      onApercu={() => docs.apercuFiche(fiche)}
      onWhatsApp={e.whatsapp.whatsappFiche}
    />
  );
}

/** Liste : indicateurs, recherche et filtre, barre d'alignement, tableau complet ou téléphone. */
function VueListe({ e }: { e: EspaceOuvert }) {
  const { module, alignement, affichees, selection } = e;
  const typeCible = alignement.cible ? module.champs.find((ch) => ch.cle === alignement.cible?.cleChamp)?.type : undefined;
  const communTableaux = {
    module,
    fiches: affichees,
    devise: e.devise,
    selection,
    basculerSelection: (id: string) => e.setSelection((s) => basculer(s, id)),
    basculerTout: () => e.setSelection((s) => basculer_tout(s, affichees)),
    triCle: e.triCle,
    triSens: e.triSens,
    trier: e.trier,
    ouvrir: e.ouvrirFiche,
  };
  return (
    <ListeModule
      {...{
        module,
        devise: e.devise,
        telephone: e.telephone,
        chargement: e.chargement,
        fiches: e.liste.fiches,
        affichees,
        indicateurs: e.indicateurs,
        recherche: e.recherche,
        setRecherche: e.setRecherche,
        filtre: e.filtre,
        setFiltre: e.setFiltre,
        statutOptions: e.statut?.options ?? null,
        peutEcrire: e.peutEcrire,
        peutSupprimer: e.peutSupprimer,
        selection,
        selectionAffichee: e.selectionAffichee,
        ouvrirNouveau: e.ouvrirNouveau,
        demanderSuppressionSelection: () => e.suppression.demanderSelection(selection),
        exporterSelection: () => e.docs.exporterSelection(e.selectionAffichee),
        effacerFiltres: () => {
          e.setRecherche('');
          e.setFiltre(FILTRE_TOUS);
        },
      }}
    >
      {alignement.actif ? (
        <BarreAlignement
          prefs={alignement.prefs}
          cible={alignement.cible}
          portee={alignement.portee}
          typeChamp={typeCible}
          changerPortee={alignement.setPortee}
          appliquer={(choix) => alignement.enregistrer(appliquer_choix(alignement.prefs, alignement.cible, alignement.portee, choix))}
          reinitialiser={alignement.reinitialiser}
        />
      ) : null}
      {e.telephone && !alignement.actif ? (
        <TableauTelephone
          {...communTableaux}
          actionsOuvertes={e.actionsOuvertes}
          basculerActions={(id) => e.setActionsOuvertes((a) => (a === id ? null : id))}
        />
      ) : (
        <TableauComplet
          {...communTableaux}
          peutEcrire={e.peutEcrire}
          modifier={e.ouvrirEdition}
          alignement={{
            actif: alignement.actif,
            prefs: alignement.prefs,
            cible: alignement.cible,
            cibler: (nouvelle, p, activer) => {
              alignement.setCible(nouvelle);
              alignement.setPortee(p);
              if (activer) alignement.setActif(true);
            },
          }}
        />
      )}
    </ListeModule>
  );
}

/** Par-dessus la vue : actions d'une ligne (téléphone), confirmations, aperçu, numéro WhatsApp. */
function DialoguesEspace({ e }: { e: EspaceOuvert }) {
  const { module, docs, suppression, imports, whatsapp } = e;
  const ficheActions = e.actionsOuvertes ? e.affichees.find((f) => texte_valeur(f.id) === e.actionsOuvertes) ?? null : null;
  const demande = whatsapp.demande;
  return (
    <>
      {ficheActions ? (
        <FeuilleActions
          module={module}
          fiche={ficheActions}
          peutEcrire={e.peutEcrire}
          peutSupprimer={e.peutSupprimer}
          fermer={() => e.setActionsOuvertes(null)}
          ouvrir={() => e.ouvrirFiche(ficheActions)}
          modifier={() => e.ouvrirEdition(ficheActions)}
          consulterPdf={() => {
            e.setActionsOuvertes(null);
            docs.apercuFiche(ficheActions);
          }}
          imprimer={() => {
            e.setActionsOuvertes(null);
            docs.imprimerFiche(ficheActions);
          }}
          supprimer={() => {
            e.setActionsOuvertes(null);
            if (!e.peutSupprimer) return e.setMessage(MESSAGES_REFUS.supprimer);
            suppression.setDemande({ ids: [texte_valeur(ficheActions.id)], libelle: libelle_fiche(ficheActions) });
          }}
        />
      ) : null}
      {suppression.demande ? (
        <DialogueSuppression
          libelle={suppression.demande.libelle}
          enCours={suppression.enCours}
          onAnnuler={() => suppression.setDemande(null)}
          onConfirmer={() => void suppression.confirmer()}
        />
      ) : null}
      {imports.enAttente ? (
        <DialogueDoublonsCsv
          doublons={imports.enAttente.nbDoublons}
          total={imports.enAttente.lignes.length}
          enCours={imports.enCours}
          onIgnorer={() => imports.enAttente && void imports.ecrire(imports.enAttente, true)}
          onImporterTout={() => imports.enAttente && void imports.ecrire(imports.enAttente, false)}
          onAnnuler={imports.annuler}
        />
      ) : null}
      {docs.elementApercu}
      {demande ? (
        <DialogueNumeroWhatsApp
          prefixe={whatsapp.indicatif + ' '}
          erreur={demande.erreur}
          onAnnuler={() => whatsapp.setDemande(null)}
          onEnvoyer={(saisie) => {
            const numero = numero_whatsapp(saisie, whatsapp.indicatif);
            if (!numero) return whatsapp.setDemande({ ...demande, erreur: 'Numéro WhatsApp incomplet ou invalide : saisissez le numéro complet.' });
            whatsapp.setDemande(null);
            void whatsapp.envoyer(demande.fiche, numero);
          }}
        />
      ) : null}
    </>
  );
}

function basculer(s: ReadonlySet<string>, id: string): Set<string> {
  const n = new Set(s);
  if (n.has(id)) n.delete(id);
  else n.add(id);
  return n;
}
