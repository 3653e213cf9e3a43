// Fiche d'un enregistrement (consultation), hébergée par l'espace de travail du module.
//
// Propriétés :
// - module, fiche : la définition et la fiche montrée ;
// - devise, structure : devise affichée et identité du salon (récapitulatif, documents) ;
// - peutEcrire, peutSupprimer : boutons « Modifier » et « Supprimer » (les opérations revérifient) ;
// - identifiant, formation, envoyerMutation : chemin de suppression (local ou mutations) ;
// - telephone : disposition téléphone (« PDF interne » ouvre l'aperçu) ; la barre contextuelle
//   des sous-vues est posée par l'hôte, au-dessus de son en-tête ;
// - onModifier() : ouvrir le formulaire de modification ;
// - onFerme() : revenir à la liste ;
// - onSupprimee(ids, message) : suppression faite ; l'hôte retire les ids de la sélection,
//   revient à la liste, recharge et signale le changement de données à la coquille ;
// - onDemanderSuppression(ids, libelle) : l'hôte tient lui-même la demande de suppression et son
//   dialogue (le retour de la coquille doit pouvoir l'abandonner sans quitter la fiche) ;
// - onMessage(message) : ligne d'information de l'espace ;
// - onApercu(requete, nomFichier) : aperçu A4 de l'espace ;
// - orientation / onOrientation : orientation des documents de fiche (lue et enregistrée ici
//   quand l'hôte ne la fournit pas).
import { useState } from 'preact/hooks';
import type { DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import { ouvrir_whats_app } from '../../documents/fichiers';
import { action_exporter_pdf, action_imprimer } from '../../documents/operations';
import { enregistrer_orientation, orientation_pour, type Orientation } from '../../documents/preferences';
import { recapitulatif_whats_app, requete_depuis_fiches, type IdentiteDocument, type RequeteDocument } from '../../documents/requetes';
import { SelecteurOrientation } from '../../documents/SelecteurOrientation';
import { libelle_court } from '../champs/libelles-courts';
import { presentation } from '../champs/presentation';
import { DialogueSuppression } from './Dialogues';
import { supprimer } from '../../donnees/noyau';
import { couleur_statut, occupe_toute_la_ligne, titre_fiche, valeur_fiche } from './regles';
import { MESSAGES } from '../../donnees/fiches';
import './formulaire.css';

interface ProprietesFicheEnregistrement {
  module: DefinitionModule;
  fiche: Fiche;
  devise: string;
  structure: IdentiteDocument;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  identifiant: string;
  /** Rôle du compte : le noyau le revérifie à la suppression. */
  role: string;
  formation: boolean;
  telephone?: boolean;
  orientation?: Orientation;
  onOrientation?: (o: Orientation) => void;
  onModifier: () => void;
  onFerme: () => void;
  onSupprimee: (ids: string[], message: string) => void;
  onDemanderSuppression?: (ids: string[], libelle: string) => void;
  onMessage: (message: string) => void;
  onApercu: (requete: RequeteDocument, nomFichier: string) => void;
  /** « WhatsApp » : le récapitulatif au numéro de la fiche, sinon à un numéro demandé. */
  onWhatsApp?: (fiche: Fiche) => void;
}

export function FicheEnregistrement(p: ProprietesFicheEnregistrement) {
  const { module, fiche } = p;
  const [orientationLocale, setOrientationLocale] = useState<Orientation>(() => orientation_pour('fiche'));
  const orientation = p.orientation ?? orientationLocale;
  const [suppression, setSuppression] = useState(false);
  const [enCours, setEnCours] = useState(false);
  const statut = module.champs.find((c) => c.type === 'statut');
  const valeurStatut = statut ? String(fiche[statut.cle] ?? '').trim() : '';
  const id = String(fiche.id ?? '');

  const requete = () =>
    requete_depuis_fiches({
      module,
      fiches: [fiche],
      titre: module.objetCentral,
      orientation,
      type: 'fiche',
      structure: { ...p.structure, devise: p.devise },
      signable: module.documents[0]?.signable ?? true,
    });

  const apercu = () => p.onApercu(requete(), module.id + '-' + orientation + '.pdf');

  const changerOrientation = (o: Orientation) => {
    enregistrer_orientation('fiche', o);
    setOrientationLocale(o);
    p.onOrientation?.(o);
  };

  const libelleSuppression = 'cette fiche (' + module.objetCentral + ')';

  const demanderSuppression = () => {
    if (!p.peutSupprimer) p.onMessage(MESSAGES.suppressionInterdite);
    else if (p.onDemanderSuppression) p.onDemanderSuppression([id], libelleSuppression);
    else setSuppression(true);
  };

  const confirmerSuppression = async () => {
    setEnCours(true);
    const r = await supprimer(module.table, [id], { identifiant: p.identifiant, formation: p.formation, role: p.role });
    setEnCours(false);
    setSuppression(false);
    if (r.succes) p.onSupprimee([id], r.message);
    else p.onMessage(r.message);
  };

  const whatsapp = async () => {
    if (p.onWhatsApp) return p.onWhatsApp(fiche);
    await ouvrir_whats_app(recapitulatif_whats_app(module, fiche, { ...p.structure, devise: p.devise }), null);
    p.onMessage(MESSAGES.whatsapp);
  };

  return (
    <div class="fo-fiche" data-testid={'fiche-' + module.id}>
      <div class="kaldra-card fo-carte">
        <div class="fo-fiche-entete">
          <div>
            <h2>{titre_fiche(module, fiche)}</h2>
            <div class="fo-version">Version {String(fiche.version_enregistrement ?? 1)}</div>
          </div>
          {valeurStatut && <span class={'kaldra-badge ' + couleur_statut(valeurStatut)}>{valeurStatut}</span>}
        </div>
        <dl class="fo-fiche-grille">
          {module.champs.map((champ) => {
            const v = fiche[champ.cle];
            const texte = valeur_fiche(champ, v, p.devise);
            const badge = champ.type === 'statut' && texte !== '—';
            return (
              <div key={champ.cle} class={occupe_toute_la_ligne(champ, texte) ? 'fo-fiche-item large' : 'fo-fiche-item'}>
                <dt title={champ.libelle}>{presentation(champ, p.devise).label || libelle_court(champ.libelle, champ.cle)}</dt>
                <dd>{badge ? <span class={'kaldra-badge ' + couleur_statut(texte)}>{texte}</span> : texte}</dd>
              </div>
            );
          })}
        </dl>
        <div class="fo-actions fo-actions-fiche no-print">
          {p.peutSupprimer && (
            <button type="button" class="kaldra-btn destructif" data-testid={'supprimer-fiche-' + module.id} onClick={demanderSuppression}>
              Supprimer
            </button>
          )}
          {p.peutEcrire && (
            <button type="button" class="kaldra-btn" data-testid={'modifier-fiche-' + module.id} onClick={p.onModifier}>
              Modifier
            </button>
          )}
          <button type="button" class="kaldra-btn" onClick={() => void whatsapp()}>
            WhatsApp
          </button>
          <SelecteurOrientation valeur={orientation} type="fiche" onChange={changerOrientation} compact prefixe="orientation-fiche" />
          <button type="button" class="kaldra-btn" onClick={apercu}>
            Aperçu
          </button>
          <button
            type="button"
            class="kaldra-btn"
            data-testid={'imprimer-' + module.id}
            onClick={() => p.onMessage(action_imprimer(requete()))}
          >
            Imprimer
          </button>
          {p.telephone ? (
            <button type="button" class="kaldra-btn primaire" data-testid={'pdf-' + module.id} onClick={apercu}>
              PDF interne
            </button>
          ) : (
            <button
              type="button"
              class="kaldra-btn primaire"
              data-testid={'pdf-' + module.id}
              onClick={async () => p.onMessage(await action_exporter_pdf(requete(), module.id))}
            >
              Exporter PDF
            </button>
          )}
        </div>
      </div>
      {suppression && (
        <DialogueSuppression
          libelle={libelleSuppression}
          enCours={enCours}
          onAnnuler={() => setSuppression(false)}
          onConfirmer={() => void confirmerSuppression()}
        />
      )}
    </div>
  );
}
