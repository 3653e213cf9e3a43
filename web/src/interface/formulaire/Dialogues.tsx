// Dialogues des fiches : sortie d'un formulaire modifié et confirmation de suppression.
// L'espace de travail s'en sert aussi pour la suppression d'une sélection.
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { chemin_icone } from '../icones';
import { coller_numero_rogne } from '../champs/EditeurChamp';
import './formulaire.css';

/** Échap ferme le dialogue comme son bouton de renoncement ; la touche ne va pas plus loin. */
export function useEchap(action: (() => void) | undefined): void {
  const courante = useRef(action);
  courante.current = action;
  // Posée dès la mise en page : une touche tapée aussitôt le dialogue affiché n'est pas perdue.
  useLayoutEffect(() => {
    const surTouche = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || !courante.current) return;
      e.preventDefault();
      e.stopPropagation();
      courante.current();
    };
    document.addEventListener('keydown', surTouche, true);
    return () => document.removeEventListener('keydown', surTouche, true);
  }, []);
}

function Modale(p: { label: string; testid?: string; children: ComponentChildren; largeur?: number; onEchap?: () => void }) {
  useEchap(p.onEchap);
  return (
    <div class="kaldra-modal-backdrop">
      <div
        class="kaldra-modal-sheet fo-modale"
        style={{ maxWidth: (p.largeur ?? 460) + 'px' }}
        role="dialog"
        aria-modal="true"
        aria-label={p.label}
        data-testid={p.testid}
      >
        {p.children}
      </div>
    </div>
  );
}

interface ProprietesDialogueSortie {
  onContinuer: () => void;
  onAbandonner: () => void;
  onEnregistrer: () => void;
}

export function DialogueSortie(p: ProprietesDialogueSortie) {
  const premier = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => premier.current?.focus(), []);
  return (
    <Modale label="Modifications non enregistrées" testid="modal-protection-saisie" onEchap={p.onContinuer}>
      <h2>Modifications non enregistrées</h2>
      <p>
        Vous avez commencé à renseigner ce formulaire. Souhaitez-vous enregistrer avant de quitter ou abandonner vos
        modifications ?
      </p>
      <div class="fo-actions">
        <button type="button" class="kaldra-btn" ref={premier} data-testid="btn-continuer-saisie" onClick={p.onContinuer}>
          Continuer la saisie
        </button>
        <button type="button" class="kaldra-btn destructif" data-testid="btn-abandonner-saisie" onClick={p.onAbandonner}>
          Abandonner
        </button>
        <button type="button" class="kaldra-btn primaire" data-testid="btn-enregistrer-quitter" onClick={p.onEnregistrer}>
          Enregistrer
        </button>
      </div>
    </Modale>
  );
}

interface ProprietesDialogueSuppression {
  /** « cette fiche (…) », « n élément(s) sélectionné(s) » ou le libellé de la fiche. */
  libelle: string;
  enCours?: boolean;
  onAnnuler: () => void;
  onConfirmer: () => void;
}

export function DialogueSuppression(p: ProprietesDialogueSuppression) {
  const annuler = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => annuler.current?.focus(), []);
  return (
    <Modale label="Confirmer la suppression" onEchap={p.onAnnuler}>
      <h2>Confirmer la suppression</h2>
      <p>
        Voulez-vous supprimer définitivement <strong>{p.libelle}</strong> ? Cette opération est enregistrée dans le journal
        d'audit SHA-256.
      </p>
      <div class="fo-actions">
        <button type="button" class="kaldra-btn" ref={annuler} onClick={p.onAnnuler}>
          Annuler
        </button>
        <button
          type="button"
          class="kaldra-btn destructif"
          data-testid="confirmer-suppression"
          disabled={p.enCours}
          onClick={p.onConfirmer}
        >
          <img src={chemin_icone('corbeille')} alt="" aria-hidden="true" width={18} height={18} class="kaldra-icone" />
          Confirmer la suppression
        </button>
      </div>
    </Modale>
  );
}

interface ProprietesDialogueDoublonsCsv {
  /** Lignes du fichier qui existent déjà, et lignes du fichier en tout. */
  doublons: number;
  total: number;
  enCours?: boolean;
  onIgnorer: () => void;
  onImporterTout: () => void;
  onAnnuler: () => void;
}

/** Réimport d'un CSV : les lignes déjà présentes sont ignorées par défaut, ou importées quand même. */
export function DialogueDoublonsCsv(p: ProprietesDialogueDoublonsCsv) {
  const ignorer = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => ignorer.current?.focus(), []);
  return (
    <Modale label="Lignes déjà importées" testid="modal-doublons-csv" largeur={520} onEchap={p.onAnnuler}>
      <h2>Lignes déjà importées</h2>
      <p data-testid="texte-doublons-csv">
        <strong>
          {p.doublons} ligne(s) sur {p.total}
        </strong>{' '}
        de ce fichier existent déjà (même numéro et même contenu). Les importer encore créerait des doublons et
        compterait deux fois les mêmes montants.
      </p>
      <div class="fo-actions">
        <button type="button" class="kaldra-btn" data-testid="btn-annuler-import-csv" disabled={p.enCours} onClick={p.onAnnuler}>
          Annuler l'import
        </button>
        <button type="button" class="kaldra-btn" data-testid="btn-importer-doublons-csv" disabled={p.enCours} onClick={p.onImporterTout}>
          Importer quand même
        </button>
        <button type="button" class="kaldra-btn primaire" ref={ignorer} data-testid="btn-ignorer-doublons-csv" disabled={p.enCours} onClick={p.onIgnorer}>
          Ignorer les doublons
        </button>
      </div>
    </Modale>
  );
}

interface ProprietesDialogueNumeroWhatsApp {
  /** Texte de départ du champ : l'indicatif du salon (« +242 »). */
  prefixe: string;
  erreur?: string;
  onEnvoyer: (saisie: string) => void;
  onAnnuler: () => void;
}

/** La fiche n'a pas de numéro utilisable : le destinataire est demandé, jamais choisi à sa place. */
export function DialogueNumeroWhatsApp(p: ProprietesDialogueNumeroWhatsApp) {
  const champ = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => champ.current?.focus(), []);
  return (
    <Modale label="Numéro WhatsApp du destinataire" testid="modal-numero-whatsapp" onEchap={p.onAnnuler}>
      <h2>Numéro WhatsApp du destinataire</h2>
      <p>Cette fiche n'a pas de numéro WhatsApp utilisable. À quel numéro envoyer le récapitulatif ?</p>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          p.onEnvoyer(champ.current?.value ?? '');
        }}
      >
        <input
          ref={champ}
          class="kaldra-input"
          type="tel"
          inputMode="tel"
          aria-label="Numéro WhatsApp"
          data-testid="champ-numero-whatsapp"
          defaultValue={p.prefixe}
          onPaste={(e) => coller_numero_rogne(e, () => undefined)}
        />
        {p.erreur ? (
          <p class="fo-erreur" role="alert" data-testid="erreur-numero-whatsapp">
            {p.erreur}
          </p>
        ) : null}
        <div class="fo-actions">
          <button type="button" class="kaldra-btn" onClick={p.onAnnuler}>
            Annuler
          </button>
          <button type="submit" class="kaldra-btn primaire" data-testid="btn-envoyer-whatsapp">
            Ouvrir WhatsApp
          </button>
        </div>
      </form>
    </Modale>
  );
}

export { Modale };
