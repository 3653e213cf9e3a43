// Formulaire de fiche (création ou modification), hébergé par l'espace de travail du module.
//
// Propriétés :
// - module : définition du module ; fiche : fiche modifiée, ou null pour une création ;
// - peutEcrire, identifiant, formation, devise : compte, mode et devise affichée ;
// - references : fiches des tables désignées (table → fiches), pour les suggestions ;
// - onEnregistre(fiche, message) : écriture réussie ; l'hôte recharge, signale le changement
//   de données à la coquille, revient à la liste et restaure le défilement ;
// - onFerme() : sortie sans enregistrer (annulation, abandon) ;
// - onConflit(message) : conflit de version (collaborateur), l'hôte revient à la liste ;
// - onMessage(message) : ligne d'information de l'espace (échecs, refus, création rapide) ;
// - onSale(sale) : état « modifié » à remonter à la coquille ;
// - onReferencesModifiees() : une création rapide a écrit une fiche (recharger les listes) ;
// - onDemandeFormation() : bouton « S'entraîner sur ce formulaire » (création hors formation) ;
// - poignee(h) : reçoit les commandes du retour (`gererRetour`) et de fermeture ;
// - valeursInitiales : création préremplie par un autre écran (posées sur les défauts, sans brouillon) ;
// - avertir(valeurs) : avertissement affiché pendant la saisie et joint au message de l'enregistrement,
//   qui n'est pas refusé pour autant.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import { module_par_table } from '../../donnees/catalogue';
import { suggestions_reference, type SuggestionReference } from '../../donnees/fiches';
import { GrilleChamps } from '../champs/GrilleChamps';
import { stockage_local } from '../../donnees/stockage';
import { chemin_icone } from '../icones';
import { CreationRapide } from './CreationRapide';
import { DialogueSortie } from './Dialogues';
import { enregistrer_fiche, type ResultatEcriture } from '../../donnees/noyau';
import { EVENEMENT_ABANDON_FORMULAIRE } from '../coquille/navigation';
import { champs_affiches, MESSAGES, valeurs_affichees, recalculer, valeurs_modification, valeurs_nouvelle_fiche, version_base, type Erreurs } from '../../donnees/fiches';
import { cle_brouillon, cle_brouillon_modification, ecrire_brouillon, ecrire_brouillon_modification, lire_brouillon, lire_brouillon_modification, message_brouillon_repris, supprimer_brouillon, valeurs_reprises } from './regles';
import './formulaire.css';

export interface PoigneeFormulaire {
  /** Retour de la coquille : ferme d'abord un dialogue, sinon demande la fermeture. Vrai si traité. */
  gererRetour(): boolean;
  /** Fermeture non forcée : un formulaire modifié ouvre le dialogue de sortie. */
  demanderFermeture(): void;
  estSale(): boolean;
}

interface ProprietesFormulaireFiche {
  module: DefinitionModule;
  fiche: Fiche | null;
  peutEcrire: boolean;
  /** Rôle du compte : le noyau le revérifie à l'enregistrement. */
  role: string;
  identifiant: string;
  formation: boolean;
  devise: string;
  references?: Readonly<Record<string, readonly Fiche[]>>;
  onEnregistre: (fiche: Fiche, message: string) => void;
  onFerme: () => void;
  onConflit?: (message: string, conflit?: ResultatEcriture['conflitSaisie']) => void;
  onMessage?: (message: string) => void;
  onSale?: (sale: boolean) => void;
  onReferencesModifiees?: () => void;
  onDemandeFormation?: () => void;
  poignee?: (h: PoigneeFormulaire | null) => void;
  valeursInitiales?: Fiche;
  avertir?: (valeurs: Fiche) => string;
}

/** Message de refus à l'ouverture (rôle sans écriture), ou texte vide quand l'ouverture est permise. */
/** Création rapide ouverte depuis un champ de référence : le champ et le module visé. */
type CreationEnCours = { cle: string; cible: DefinitionModule } | null;

export function refus_ouverture(peutEcrire: boolean, creation: boolean): string {
  if (peutEcrire) return '';
  return creation ? MESSAGES.lecteurCreation : MESSAGES.lecteurModification;
}

/** Suggestions des champs de référence et, pour un rôle qui écrit, leur création rapide. */
function useReferences(
  module: DefinitionModule,
  references: ProprietesFormulaireFiche['references'],
  peutEcrire: boolean,
  setRapide: (r: CreationEnCours) => void,
) {
  const suggestions = useMemo(() => {
    const r: Record<string, SuggestionReference[]> = {};
    for (const c of module.champs) {
      const cible = c.type === 'reference' && c.reference ? module_par_table(c.reference) : undefined;
      if (cible && c.reference) r[c.cle] = suggestions_reference(cible, references?.[c.reference] ?? []);
    }
    return r;
  }, [module, references]);

  const creationsRapides = useMemo(() => {
    const r: Record<string, { objetCentral: string; ouvrir: () => void }> = {};
    if (!peutEcrire) return r;
    for (const c of module.champs) {
      const cible = c.type === 'reference' && c.reference ? module_par_table(c.reference) : undefined;
      if (cible) r[c.cle] = { objetCentral: cible.objetCentral, ouvrir: () => setRapide({ cle: c.cle, cible }) };
    }
    return r;
  }, [module, peutEcrire]);
  return { suggestions, creationsRapides };
}

/** Commandes du retour et de la fermeture offertes à l'hôte ; elles lisent toujours l'état courant. */
function usePoignee(
  poignee: ProprietesFormulaireFiche['poignee'],
  etat: { sale: boolean; dialogueSortie: boolean; rapide: CreationEnCours; fermer: (force: boolean) => void },
  setDialogueSortie: (ouvert: boolean) => void,
  setRapide: (r: CreationEnCours) => void,
) {
  const courant = useRef(etat);
  courant.current = etat;
  useEffect(() => {
    if (!poignee) return undefined;
    poignee({
      gererRetour: () => {
        const c = courant.current;
        if (c.dialogueSortie) setDialogueSortie(false);
        else if (c.rapide) setRapide(null);
        else c.fermer(false);
        return true;
      },
      demanderFermeture: () => courant.current.fermer(false),
      estSale: () => courant.current.sale,
    });
    return () => poignee?.(null);
  }, [poignee]);
}

/** Champs affichés, valeurs affichées et avertissement de la saisie, recalculés à chaque changement. */
function useAffichage(module: DefinitionModule, valeurs: Fiche, fiche: Fiche | null, avertir: ProprietesFormulaireFiche['avertir']) {
  const calculees = useMemo(() => recalculer(module.champs, valeurs), [module, valeurs]);
  const visibles = useMemo(() => champs_affiches(module.champs, calculees), [module, calculees]);
  const affichees = useMemo(() => valeurs_affichees(module.champs, valeurs), [module, valeurs]);
  const avertissement = useMemo(() => (avertir ? avertir(fiche ? { ...calculees, id: fiche.id } : calculees) : ''), [avertir, calculees]);
  return { visibles, affichees, avertissement };
}

/**
 * Oubli du brouillon d'une modification ; « Quitter sans enregistrer » du dialogue de la coquille
 * l'abandonne comme « Abandonner ».
 */
function useOubliModification(cleModification: string): () => void {
  const oublierModification = () => {
    if (cleModification) supprimer_brouillon(stockage_local(), cleModification);
  };
  useEffect(() => {
    if (!cleModification) return undefined;
    window.addEventListener(EVENEMENT_ABANDON_FORMULAIRE, oublierModification);
    return () => window.removeEventListener(EVENEMENT_ABANDON_FORMULAIRE, oublierModification);
  }, [cleModification]);
  return oublierModification;
}

/** État et opérations du formulaire : valeurs, brouillons, erreurs, enregistrement, sortie. */
function useFormulaireFiche(p: ProprietesFormulaireFiche) {
  const { module } = p;
  const creation = p.fiche === null;
  const cleBrouillon = cle_brouillon(module.id, p.formation);
  // Modification : une saisie laissée en plan (rechargement, verrou, sortie de la page) revient avec
  // la version où elle avait commencé.
  const cleModification = p.fiche ? cle_brouillon_modification(module.id, p.fiche.id) : '';
  const [reprise, setReprise] = useState(() =>
    p.fiche ? lire_brouillon_modification(stockage_local(), cleModification, p.identifiant) : null,
  );
  const [valeurs, setValeurs] = useState<Fiche>(() => {
    if (!p.fiche && p.valeursInitiales) return { ...valeurs_nouvelle_fiche(module, null), ...p.valeursInitiales };
    if (!p.fiche) return valeurs_nouvelle_fiche(module, lire_brouillon(stockage_local(), cleBrouillon));
    return reprise ? valeurs_reprises(module, p.fiche, reprise) : valeurs_modification(module, p.fiche);
  });
  const [erreurs, setErreurs] = useState<Erreurs>({});
  const [sale, setSale] = useState(reprise !== null);
  const [dialogueSortie, setDialogueSortie] = useState(false);
  const [rapide, setRapide] = useState<CreationEnCours>(null);
  const [enCours, setEnCours] = useState(false);
  const [base, setBase] = useState(() => (p.fiche ? (reprise ? reprise.version : version_base(p.fiche)) : undefined));

  const { visibles, affichees, avertissement } = useAffichage(module, valeurs, p.fiche, p.avertir);

  const contexte = { identifiant: p.identifiant, formation: p.formation, role: p.role };

  const { suggestions, creationsRapides } = useReferences(module, p.references, p.peutEcrire, setRapide);

  const definirSale = (v: boolean) => {
    setSale(v);
    p.onSale?.(v);
  };

  // Un brouillon repris rend le formulaire « modifié » dès l'ouverture (la sortie le protège).
  useEffect(() => {
    if (reprise) p.onSale?.(true);
  }, []);

  const oublierModification = useOubliModification(cleModification);

  const repartirDeLaVersionEnregistree = () => {
    if (!p.fiche) return;
    oublierModification();
    setReprise(null);
    setValeurs(valeurs_modification(module, p.fiche));
    setBase(version_base(p.fiche));
    setErreurs({});
    definirSale(false);
  };

  const changer = (cle: string, v: unknown) => {
    setValeurs((anciennes) => {
      const nouvelles = { ...anciennes, [cle]: v };
      if (creation) ecrire_brouillon(stockage_local(), cleBrouillon, nouvelles);
      else if (base !== undefined) {
        ecrire_brouillon_modification(stockage_local(), cleModification, {
          version: base,
          identifiant: p.identifiant,
          valeurs: nouvelles,
          le: new Date().toISOString(),
        });
      }
      return nouvelles;
    });
    // L'erreur d'un champ corrigé disparaît ; les autres restent jusqu'au prochain enregistrement.
    setErreurs((e) => {
      if (!(cle in e)) return e;
      const reste = { ...e };
      delete reste[cle];
      return reste;
    });
    if (!sale) definirSale(true);
  };

  const enregistrer = async () => {
    if (enCours) return;
    const saisie: Fiche = p.fiche ? { ...valeurs, id: p.fiche.id } : valeurs;
    setEnCours(true);
    // Le noyau recalcule, valide les champs affichés, puis écrit (base locale ou mutation).
    // La fiche telle qu'à l'ouverture : si elle a changé ailleurs, ma saisie est reposée dessus champ par champ.
    // Un brouillon repris d'une version plus ancienne n'a pas sa version de départ sous la main : sans
    // elle, la fusion prendrait pour miens les champs changés ailleurs ; l'enregistrement est alors refusé.
    const origine = p.fiche && base === version_base(p.fiche) ? p.fiche : undefined;
    const r = await enregistrer_fiche(module, saisie, contexte, base, origine);
    setEnCours(false);
    setDialogueSortie(false);
    if (r.erreurs) {
      setErreurs(r.erreurs);
      return;
    }
    setErreurs({});
    if (!r.succes || !r.fiche) {
      const message = r.message || MESSAGES.nonApplique;
      if (r.conflit) {
        // Le dialogue des conflits garde les deux versions : le brouillon ne reviendra pas.
        oublierModification();
        definirSale(false);
        p.onConflit?.(message, r.conflitSaisie);
      }
      p.onMessage?.(message);
      return;
    }
    if (creation) supprimer_brouillon(stockage_local(), cleBrouillon);
    else oublierModification();
    definirSale(false);
    const texte = r.message || (creation ? MESSAGES.cree : MESSAGES.modifie);
    p.onEnregistre(r.fiche, avertissement ? texte + ' ' + avertissement : texte);
  };

  const fermer = (force: boolean) => {
    if (!force && sale) {
      setDialogueSortie(true);
      return;
    }
    setDialogueSortie(false);
    // « Abandonner » oublie une modification ; le brouillon d'une nouvelle fiche, lui, reste.
    if (force) oublierModification();
    definirSale(false);
    p.onFerme();
  };

  usePoignee(p.poignee, { sale, dialogueSortie, rapide, fermer }, setDialogueSortie, setRapide);

  return {
    creation,
    reprise,
    valeurs: affichees,
    visibles,
    erreurs,
    avertissement,
    enCours,
    dialogueSortie,
    setDialogueSortie,
    rapide,
    setRapide,
    contexte,
    suggestions,
    creationsRapides,
    repartirDeLaVersionEnregistree,
    changer,
    enregistrer,
    fermer,
  };
}

export function FormulaireFiche(p: ProprietesFormulaireFiche) {
  const { module } = p;
  const f = useFormulaireFiche(p);
  const rapide = f.rapide;
  return (
    <div class="fo-formulaire" data-testid={'formulaire-' + module.id}>
      <div class="fo-entete">
        <h2>{(f.creation ? 'Enregistrer — ' : 'Modifier — ') + module.objetCentral}</h2>
        {f.creation && !p.formation && p.onDemandeFormation && (
          <button type="button" class="kaldra-btn" onClick={p.onDemandeFormation}>
            <img src={chemin_icone('formation')} alt="" aria-hidden="true" width={18} height={18} class="kaldra-icone" />
            S'entraîner sur ce formulaire
          </button>
        )}
      </div>
      {f.reprise && p.fiche ? (
        <div class="kaldra-alert-info fo-reprise" role="status" data-testid="brouillon-modification-repris">
          <span>{message_brouillon_repris(f.reprise, version_base(p.fiche))}</span>
          <button type="button" class="kaldra-btn" data-testid="btn-repartir-version-enregistree" onClick={f.repartirDeLaVersionEnregistree}>
            Repartir de la version enregistrée
          </button>
        </div>
      ) : null}
      <form
        class="kaldra-card fo-carte"
        noValidate
        onSubmit={(e) => {
          e.preventDefault();
          void f.enregistrer();
        }}
      >
        <GrilleChamps
          champs={f.visibles}
          valeurs={f.valeurs}
          erreurs={f.erreurs}
          onChange={f.changer}
          devise={p.devise}
          moduleId={module.id}
          suggestions={f.suggestions}
          creationsRapides={f.creationsRapides}
        />
        {f.avertissement ? (
          <p class="kaldra-alert-info fo-avertissement" role="status" data-testid="avertissement-formulaire">
            {f.avertissement}
          </p>
        ) : null}
        <div class="fo-actions">
          <button type="button" class="kaldra-btn" onClick={() => f.fermer(false)}>
            Annuler
          </button>
          <button type="submit" class="kaldra-btn primaire" data-testid="bouton-enregistrer" disabled={f.enCours}>
            {f.creation ? 'Enregistrer' : 'Mettre à jour'}
          </button>
        </div>
      </form>
      {f.dialogueSortie && (
        <DialogueSortie
          onContinuer={() => f.setDialogueSortie(false)}
          onAbandonner={() => f.fermer(true)}
          onEnregistrer={() => void f.enregistrer()}
        />
      )}
      {rapide && (
        <CreationRapide
          cible={rapide.cible}
          devise={p.devise}
          contexte={f.contexte}
          onFermer={() => f.setRapide(null)}
          onCree={(_fiche, libelle, message) => {
            f.changer(rapide.cle, libelle);
            f.setRapide(null);
            p.onReferencesModifiees?.();
            p.onMessage?.(message);
          }}
        />
      )}
    </div>
  );
}
