// Espace de travail d'un module : en-tête et compte, outils, indicateurs, recherche, filtre,
// tri, sélection et suppression groupée, tableau complet ou téléphone, mode alignement ;
// il héberge le formulaire et la fiche et répond au retour de la coquille.
import { useCallback, useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { CATALOGUE, moduleParId, type Fiche } from '../../donnees/catalogue';
import { appliquerChoix, cibleDuClic, libelleBoutonAlignement, type CibleAlignement, type PorteeAlignement } from '../../documents/barreAlignement';
import { chargerAlignement, enregistrerAlignement, reinitialiserAlignement, type PreferencesAlignement } from '../../documents/preferences';
import { useDocumentsModule } from '../../documents/useDocumentsModule';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import { BarreContextuelle } from '../formulaire/BarreContextuelle';
import { DialogueDoublonsCsv, DialogueNumeroWhatsApp, DialogueSuppression } from '../formulaire/Dialogues';
import { ouvrirWhatsApp } from '../../documents/fichiers';
import { numeroWhatsAppFiche, recapitulatifWhatsApp } from '../../documents/requetes';
import { numero_whatsapp, pays_par_code } from '../../donnees/pays';
import { FicheEnregistrement } from '../formulaire/FicheEnregistrement';
import { FormulaireFiche, refus_ouverture, type PoigneeFormulaire } from '../formulaire/FormulaireFiche';
import { abonner, fiches_en_memoire, importer_fiches, lire_fiches, lire_references, supprimer } from '../../donnees/noyau';
import { MESSAGES_REFUS } from '../../donnees/roles';
import { BarreAlignement } from './BarreAlignement';
import { poser_message_retour, prendre_intention, type IntentionModule } from './intention';
import { avertissement_double_reservation } from '../agenda/regles';
import { MESSAGE_IMPORT_ANNULE, ecrireImportCsv, exporterCsvListe, lireImportCsv, type LectureImportCsv } from './csv';
import {
  FILTRE_TOUS,
  indicateurs_affiches,
  basculer_tout,
  champ_statut,
  colonnes_tableau_complet,
  filtrer_fiches,
  libelle_fiche,
  ligne_compte,
  texte_recherche,
  texte_valeur,
  tri_apres_clic,
  trier_fiches_memo,
  type SensTri,
} from './regles';
import { BarreOutils } from './BarreOutils';
import { ListeModule } from './ListeModule';
import { TableauComplet } from './TableauComplet';
import { FeuilleActions, TableauTelephone } from './TableauTelephone';
import './espace.css';

export interface ProprietesEspaceModule {
  moduleId: string;
}

type Vue = 'liste' | 'formulaire' | 'fiche';

interface DemandeSuppression {
  ids: string[];
  libelle: string;
}


export function EspaceModule({ moduleId }: ProprietesEspaceModule) {
  const c = useCoquille();
  const module = moduleParId(moduleId) ?? CATALOGUE[0];
  const formation = c.modeFormation;
  const identifiant = c.compte?.identifiant ?? '';
  const { peutEcrire, peutSupprimer } = c.permissions;
  const devise = c.structure.devise || 'FCFA';
  const telephone = c.dispositionTelephone;
  const contexte = { identifiant, formation, role: c.role };
  const statut = champ_statut(module);

  const contexteInitial = () => c.lireContexteListe(module.id);
  // Ouverture demandée par un autre écran (l'agenda) : sa sous-vue d'abord, puis retour à lui.
  const origine = useRef<IntentionModule | null | undefined>(undefined);
  if (origine.current === undefined) origine.current = prendre_intention(module.id);
  // Table déjà en mémoire (cas courant) : la liste est là dès le premier rendu, sans chargement.
  const enMemoire = useMemo(() => fiches_en_memoire(module.table, formation), []);
  const [fiches, setFiches] = useState<readonly Fiche[]>(() => enMemoire ?? []);
  const [chargement, setChargement] = useState(enMemoire === null);
  const [references, setReferences] = useState<Record<string, readonly Fiche[]>>({});
  const [recherche, setRecherche] = useState(() => contexteInitial()?.recherche ?? '');
  const [filtre, setFiltre] = useState(() => contexteInitial()?.filtreStatut ?? FILTRE_TOUS);
  const [triCle, setTriCle] = useState(() => contexteInitial()?.triColonne ?? module.triDefaut?.colonne ?? '');
  const [triSens, setTriSens] = useState<SensTri>(() => contexteInitial()?.triSens ?? module.triDefaut?.sens ?? 'desc');
  const [selection, setSelection] = useState<Set<string>>(() => new Set());
  const [ficheFiche, setFicheFiche] = useState<Fiche | null>(() => {
    const id = origine.current?.fiche;
    return id ? (enMemoire ?? []).find((f) => texte_valeur(f.id) === id) ?? null : null;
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
  const [suppression, setSuppression] = useState<DemandeSuppression | null>(null);
  const [suppressionEnCours, setSuppressionEnCours] = useState(false);
  const [importEnAttente, setImportEnAttente] = useState<LectureImportCsv | null>(null);
  const [importEnCours, setImportEnCours] = useState(false);
  const [sale, setSale] = useState(false);
  const [outilsOuverts, setOutilsOuverts] = useState(false);
  const [actionsOuvertes, setActionsOuvertes] = useState<string | null>(null);
  const [alignementActif, setAlignementActif] = useState(false);
  const [portee, setPortee] = useState<PorteeAlignement>('cellule');
  const [cible, setCible] = useState<CibleAlignement | null>(null);
  const [prefs, setPrefs] = useState<PreferencesAlignement>(() => chargerAlignement(module.id));
  const scrollSauve = useRef(contexteInitial()?.scrollY ?? 0);
  const poignee = useRef<PoigneeFormulaire | null>(null);
  const generation = useRef(0);

  // WhatsApp d'une fiche : son propre numéro, sinon un numéro demandé ; jamais un numéro par défaut.
  const [whatsappDemande, setWhatsappDemande] = useState<{ fiche: Fiche; erreur: string } | null>(null);
  const indicatif = pays_par_code(c.structure.paysCode).indicatif;
  const envoyerWhatsApp = async (fiche: Fiche, numero: string) => {
    const r = await ouvrirWhatsApp(recapitulatifWhatsApp(module, fiche, { ...c.structure, devise }), numero);
    setMessage(r.succes ? 'WhatsApp ouvert avec le récapitulatif de la fiche.' : r.message);
  };
  const whatsappFiche = (fiche: Fiche) => {
    const numero = numeroWhatsAppFiche(module, fiche, indicatif);
    if (numero) void envoyerWhatsApp(fiche, numero);
    else setWhatsappDemande({ fiche, erreur: '' });
  };

  const docs = useDocumentsModule({
    module,
    structure: c.structure,
    afficherMessage: setMessage,
    messageCourant: message,
    alignement: prefs,
    whatsapp: whatsappFiche,
  });

  // ---------- Chargement ----------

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
    // Une fiche ouverte suit la version la plus récente de son enregistrement.
    setFicheFiche((ouverte) => (ouverte ? lues.find((f) => f.id === ouverte.id) ?? ouverte : ouverte));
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

  // ---------- Liste affichée ----------

  const triees = useMemo(() => trier_fiches_memo(fiches, module, triCle, triSens), [fiches, module, triCle, triSens]);
  const affichees = useMemo(() => filtrer_fiches(triees, module, recherche, filtre), [triees, module, recherche, filtre]);
  const indicateurs = useMemo(() => indicateurs_affiches(module, affichees), [module, affichees]);

  // Recherche, filtre ou tri changés : le contexte de liste est réécrit.
  useEffect(() => {
    c.memoriserContexteListe(module.id, { recherche, filtreStatut: filtre, triColonne: triCle, triSens, scrollY: scrollSauve.current });
  }, [recherche, filtre, triCle, triSens]);

  // ---------- Comptes rendus à la coquille ----------

  useEffect(() => c.signalerVueModule(vue), [vue]);
  useEffect(() => c.signalerFormulaireModifie(vue === 'formulaire' && sale), [vue, sale]);

  // ---------- Sous-vues ----------

  const memoriserPosition = () => {
    scrollSauve.current = window.scrollY;
    c.memoriserContexteListe(module.id, { recherche, filtreStatut: filtre, triColonne: triCle, triSens, scrollY: scrollSauve.current });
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

  const ouvrirNouveau = () => {
    const refus = refus_ouverture(peutEcrire, true);
    if (refus) return setMessage(refus);
    memoriserPosition();
    setActionsOuvertes(null);
    setFicheEditee(null);
    setSale(false);
    setCleFormulaire((k) => k + 1);
    // Le message d'une action précédente (« Enregistrement créé avec succès. ») ne suit pas dans le nouveau formulaire.
    setMessage('');
    setVue('formulaire');
  };

  const ouvrirEdition = (f: Fiche) => {
    const refus = refus_ouverture(peutEcrire, false);
    if (refus) return setMessage(refus);
    if (vue === 'liste') memoriserPosition();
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
    await charger();
    c.signalerDonneesModifiees();
  };

  // ---------- Suppression ----------

  const demanderSuppressionSelection = () => {
    if (!peutSupprimer) return setMessage(MESSAGES_REFUS.supprimer);
    if (selection.size === 0) return;
    setSuppression({ ids: Array.from(selection), libelle: `${selection.size} élément(s) sélectionné(s)` });
  };

  const confirmerSuppression = async () => {
    if (!suppression || suppressionEnCours) return;
    const { ids } = suppression;
    setSuppressionEnCours(true);
    const r = await supprimer(module.table, ids, contexte);
    setSuppressionEnCours(false);
    setSuppression(null);
    if (r.succes) {
      setSelection((s) => {
        const reste = new Set(s);
        for (const id of ids) reste.delete(id);
        return reste;
      });
      if (vue === 'fiche' && ficheFiche && ids.includes(texte_valeur(ficheFiche.id))) retourListe();
    }
    await apresEcriture();
    setMessage(r.message);
  };

  // ---------- Outils ----------

  const exporterCsv = async () => setMessage(await exporterCsvListe(module, affichees));

  const importerCsv = async (fichier: File | undefined) => {
    if (!fichier) return;
    if (!peutEcrire) return setMessage(MESSAGES_REFUS.importer);
    const lecture = await lireImportCsv(module, fichier, fiches);
    if ('message' in lecture) return setMessage(lecture.message);
    // Des lignes existent déjà : la propriétaire choisit avant toute écriture.
    if (lecture.nbDoublons > 0) return setImportEnAttente(lecture);
    await ecrireImport(lecture, true);
  };

  const ecrireImport = async (lecture: LectureImportCsv, ignorerDoublons: boolean) => {
    setImportEnCours(true);
    // Appareil maître (et formation) : tout le lot en une transaction. Collaborateur : une mutation par ligne.
    const r = await ecrireImportCsv(lecture, ignorerDoublons, (lignes) => importer_fiches(module.table, lignes, contexte));
    setImportEnCours(false);
    setImportEnAttente(null);
    setMessage(r.message);
    if (r.ecrites > 0) await apresEcriture();
  };

  const enregistrerPrefs = (p: PreferencesAlignement) => setPrefs(enregistrerAlignement(module.id, p));

  const basculerAlignement = () => {
    const actif = !alignementActif;
    setAlignementActif(actif);
    if (actif && !cible && affichees.length > 0) {
      const premiere = affichees[0];
      const cle = colonnes_tableau_complet(module)[0];
      if (cle) {
        const libelle = module.champs.find((ch) => ch.cle === cle)?.libelle ?? cle;
        const choix = cibleDuClic(texte_valeur(premiere.id), cle, libelle, 1);
        setCible(choix.cible);
        setPortee(choix.portee);
      }
    }
  };

  // ---------- Retour de la coquille ----------

  const etat = useRef({ vue, outilsOuverts, suppression, actionsOuvertes, apercu: docs.apercuOuvert, fermerSousVue, fermerApercu: docs.fermerApercu });
  etat.current = { vue, outilsOuverts, suppression, actionsOuvertes, apercu: docs.apercuOuvert, fermerSousVue, fermerApercu: docs.fermerApercu };
  useEffect(() => {
    const surRetour = (e: Event) => {
      const s = etat.current;
      if (s.vue === 'formulaire' && poignee.current) {
        // Le formulaire ferme d'abord son dialogue de sortie ou sa création rapide.
        if (poignee.current.gererRetour()) e.preventDefault();
        return;
      }
      if (s.actionsOuvertes) setActionsOuvertes(null);
      else if (s.outilsOuverts) setOutilsOuverts(false);
      else if (s.suppression) setSuppression(null);
      else if (s.apercu) s.fermerApercu();
      else if (s.vue !== 'liste') s.fermerSousVue();
      else return;
      e.preventDefault();
    };
    window.addEventListener('kaldra-back-module', surRetour);
    return () => window.removeEventListener('kaldra-back-module', surRetour);
  }, []);

  // ---------- Rendu ----------

  // Rendez-vous : une autre réservation de la même coiffeuse dans le même créneau est signalée
  // (l'enregistrement n'est pas refusé).
  const avertir = module.id === 'module1' ? (valeurs: Fiche) => avertissement_double_reservation(valeurs, fiches) : undefined;

  const selectionAffichee = affichees.filter((f) => selection.has(texte_valeur(f.id)));
  const ficheActions = actionsOuvertes ? affichees.find((f) => texte_valeur(f.id) === actionsOuvertes) ?? null : null;
  const typeCible = cible ? module.champs.find((ch) => ch.cle === cible.cleChamp)?.type : undefined;

  const trier = (cle: string) => {
    const t = tri_apres_clic(triCle, triSens, cle);
    setTriCle(t.cle);
    setTriSens(t.sens);
  };

  const communTableaux = {
    module,
    fiches: affichees,
    devise,
    selection,
    basculerSelection: (id: string) => setSelection((s) => basculer(s, id)),
    basculerTout: () => setSelection((s) => basculer_tout(s, affichees)),
    triCle,
    triSens,
    trier,
    ouvrir: ouvrirFiche,
  };

  let contenu;
  if (vue === 'formulaire') {
    contenu = (
      <FormulaireFiche
        key={cleFormulaire}
        module={module}
        fiche={ficheEditee}
        valeursInitiales={ficheEditee ? undefined : valeursInitiales}
        avertir={avertir}
        peutEcrire={peutEcrire}
        role={c.role}
        identifiant={identifiant}
        formation={formation}
        devise={devise}
        references={references}
        onEnregistre={(fiche, texte) => {
          setFicheFiche(fiche);
          retourListe();
          setMessage(texte);
          void apresEcriture();
        }}
        onFerme={retourListe}
        onConflit={(_message, conflit) => {
          retourListe();
          // Enregistrement parti d'une version dépassée, mêmes champs changés ailleurs : le dialogue des conflits.
          if (conflit) c.ajouterConflits([{ ...conflit, source: 'saisie' }]);
        }}
        onMessage={setMessage}
        onSale={setSale}
        onReferencesModifiees={() => void apresEcriture()}
        onDemandeFormation={() => c.demanderFormation(module.id)}
        poignee={(h) => (poignee.current = h)}
      />
    );
  } else if (vue === 'fiche' && ficheFiche) {
    contenu = (
      <FicheEnregistrement
        module={module}
        fiche={ficheFiche}
        devise={devise}
        structure={c.structure}
        peutEcrire={peutEcrire}
        peutSupprimer={peutSupprimer}
        identifiant={identifiant}
        role={c.role}
        formation={formation}
        telephone={telephone}
        orientation={docs.orientationFiche}
        onOrientation={(o) => docs.changerOrientation('fiche', o)}
        onModifier={() => ouvrirEdition(ficheFiche)}
        onFerme={retourListe}
        onSupprimee={(ids, texte) => {
          setSelection((s) => {
            const reste = new Set(s);
            for (const id of ids) reste.delete(id);
            return reste;
          });
          retourListe();
          setMessage(texte);
          void apresEcriture();
        }}
        onDemanderSuppression={(ids, libelle) => setSuppression({ ids, libelle })}
        onMessage={setMessage}
        onApercu={() => docs.apercuFiche(ficheFiche)}
        onWhatsApp={whatsappFiche}
      />
    );
  } else {
    contenu = (
      <ListeModule
        {...{
          module,
          devise,
          telephone,
          chargement,
          fiches,
          affichees,
          indicateurs,
          recherche,
          setRecherche,
          filtre,
          setFiltre,
          statutOptions: statut?.options ?? null,
          peutEcrire,
          peutSupprimer,
          selection,
          selectionAffichee,
          ouvrirNouveau,
          demanderSuppressionSelection,
          exporterSelection: () => docs.exporterSelection(selectionAffichee),
          effacerFiltres: () => {
            setRecherche('');
            setFiltre(FILTRE_TOUS);
          },
        }}
      >
        {alignementActif ? (
          <BarreAlignement
            prefs={prefs}
            cible={cible}
            portee={portee}
            typeChamp={typeCible}
            changerPortee={setPortee}
            appliquer={(choix) => enregistrerPrefs(appliquerChoix(prefs, cible, portee, choix))}
            reinitialiser={() => setPrefs(reinitialiserAlignement(module.id))}
          />
        ) : null}
        {telephone && !alignementActif ? (
          <TableauTelephone
            {...communTableaux}
            actionsOuvertes={actionsOuvertes}
            basculerActions={(id) => setActionsOuvertes((a) => (a === id ? null : id))}
          />
        ) : (
          <TableauComplet
            {...communTableaux}
            peutEcrire={peutEcrire}
            modifier={ouvrirEdition}
            alignement={{
              actif: alignementActif,
              prefs,
              cible,
              cibler: (nouvelle, p, activer) => {
                setCible(nouvelle);
                setPortee(p);
                if (activer) setAlignementActif(true);
              },
            }}
          />
        )}
      </ListeModule>
    );
  }

  // Sur téléphone, la barre des sous-vues vient avant l'en-tête du module.
  const titreBarre =
    vue === 'formulaire'
      ? (ficheEditee ? 'Modifier · ' : 'Nouveau · ') + module.objetCentral
      : vue === 'fiche' && ficheFiche
        ? 'Fiche · ' + module.objetCentral
        : null;

  return (
    <section class="espace-module" data-testid={'espace-' + module.id} data-vue={vue} data-chargement={chargement ? '1' : '0'}>
      {telephone && titreBarre ? (
        <BarreContextuelle
          titre={titreBarre}
          libelleFermer={vue === 'formulaire' ? 'Annuler' : 'Fermer'}
          onRetour={fermerSousVue}
          onFermer={fermerSousVue}
        />
      ) : null}
      <header class="espace-entete-module">
        <div class="espace-titre">
          <h2>{module.nom}</h2>
          <p class="espace-compte" data-testid={'compte-' + module.id}>
            {ligne_compte(affichees, peutEcrire)}
          </p>
        </div>
        {vue !== 'liste' ? (
          telephone ? null : (
            <button type="button" class="kaldra-btn" onClick={fermerSousVue}>
              <Icone nom="chevron-gauche" taille={16} />
              {origine.current ? origine.current.libelleRetour : 'Retour à la liste'}
            </button>
          )
        ) : (
          <BarreOutils
            moduleId={module.id}
            ouverts={outilsOuverts}
            basculer={() => setOutilsOuverts((o) => !o)}
            fermer={() => setOutilsOuverts(false)}
            peutImporter={peutEcrire}
            listeVide={affichees.length === 0}
            importerCsv={importerCsv}
            exporterCsv={() => void exporterCsv()}
            orientation={docs.orientationListe}
            changerOrientation={(o) => docs.changerOrientation('liste', o)}
            alignementActif={alignementActif}
            libelleAlignement={libelleBoutonAlignement(prefs)}
            basculerAlignement={basculerAlignement}
            apercu={() => docs.apercuListe(affichees)}
            ficheVierge={() => void docs.ficheVierge()}
          />
        )}
      </header>
      {message ? (
        <div class="kaldra-alert-info espace-message" role="status" data-testid="message-info-module">
          <span>{message}</span>
          <button type="button" class="kaldra-btn espace-btn-petit" aria-label="Fermer le message" onClick={() => setMessage('')}>
            Fermer
          </button>
        </div>
      ) : null}
      {contenu}
      {ficheActions ? (
        <FeuilleActions
          module={module}
          fiche={ficheActions}
          peutEcrire={peutEcrire}
          peutSupprimer={peutSupprimer}
          fermer={() => setActionsOuvertes(null)}
          ouvrir={() => ouvrirFiche(ficheActions)}
          modifier={() => ouvrirEdition(ficheActions)}
          consulterPdf={() => {
            setActionsOuvertes(null);
            docs.apercuFiche(ficheActions);
          }}
          imprimer={() => {
            setActionsOuvertes(null);
            docs.imprimerFiche(ficheActions);
          }}
          supprimer={() => {
            setActionsOuvertes(null);
            if (!peutSupprimer) return setMessage(MESSAGES_REFUS.supprimer);
            setSuppression({ ids: [texte_valeur(ficheActions.id)], libelle: libelle_fiche(ficheActions) });
          }}
        />
      ) : null}
      {suppression ? (
        <DialogueSuppression
          libelle={suppression.libelle}
          enCours={suppressionEnCours}
          onAnnuler={() => setSuppression(null)}
          onConfirmer={() => void confirmerSuppression()}
        />
      ) : null}
      {importEnAttente ? (
        <DialogueDoublonsCsv
          doublons={importEnAttente.nbDoublons}
          total={importEnAttente.lignes.length}
          enCours={importEnCours}
          onIgnorer={() => void ecrireImport(importEnAttente, true)}
          onImporterTout={() => void ecrireImport(importEnAttente, false)}
          onAnnuler={() => {
            setImportEnAttente(null);
            setMessage(MESSAGE_IMPORT_ANNULE);
          }}
        />
      ) : null}
      {docs.elementApercu}
      {whatsappDemande ? (
        <DialogueNumeroWhatsApp
          prefixe={indicatif + ' '}
          erreur={whatsappDemande.erreur}
          onAnnuler={() => setWhatsappDemande(null)}
          onEnvoyer={(saisie) => {
            const numero = numero_whatsapp(saisie, indicatif);
            if (!numero) return setWhatsappDemande({ ...whatsappDemande, erreur: 'Numéro WhatsApp incomplet ou invalide : saisissez le numéro complet.' });
            setWhatsappDemande(null);
            void envoyerWhatsApp(whatsappDemande.fiche, numero);
          }}
        />
      ) : null}
    </section>
  );
}

function basculer(s: ReadonlySet<string>, id: string): Set<string> {
  const n = new Set(s);
  if (n.has(id)) n.delete(id);
  else n.add(id);
  return n;
}
