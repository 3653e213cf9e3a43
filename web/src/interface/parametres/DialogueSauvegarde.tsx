// Dialogue de la sauvegarde chiffrée : export (chiffrer puis enregistrer le fichier) ou restauration
// (déchiffrer le fichier choisi puis remplacer les tables). Il reste ouvert après un échec, phrase gardée.
import type { Ref } from 'preact';
import { noter_sauvegarde } from '../../echanges/securite';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { ouvrir_ecriture_fichier, type EcritureFichier } from '../../documents/fichiers';
import type { ResultatRestauration } from '../../echanges/restauration';
import { EchecEcritureSauvegarde, exporter_sauvegarde, restaurer_sauvegarde_fichier } from '../../echanges/arriere-plan';
import type { Acteur } from '../../donnees/noyau';
import {
  MESSAGE_ECHEC_SAUVEGARDE,
  MESSAGE_PHRASE_TROP_COURTE,
  MESSAGE_SAUVEGARDE_CREEE,
  MESSAGE_SAUVEGARDE_INVALIDE,
  TYPE_MEDIA_SAUVEGARDE,
  phrase_valide,
} from '../../echanges/sauvegarde';
import { EVENEMENT_RETOUR_SAUVEGARDE } from '../coquille/navigation';
import type { Structure } from '../../donnees/identite';

export type ModeSauvegarde = 'export' | 'import';

const MESSAGE_CONFIRMATION_DIFFERENTE = 'Les deux phrases secrètes ne sont pas identiques : retapez-les.';


interface ProprietesDialogueSauvegarde {
  mode: ModeSauvegarde;
  /** Restauration : le fichier choisi (lu par morceaux). */
  fichier: Blob | null;
  acteur: Acteur;
  structure: Structure;
  onFermer(): void;
  /** Export terminé (enregistré ou non) : le message pour la ligne d'information des paramètres. */
  onExporte(message: string): void;
  onRestaure(resultat: ResultatRestauration): void;
}

/**
 * Chiffre la sauvegarde et l'écrit dans le fichier choisi (abandonné si l'écriture échoue) : rend le
 * message de la ligne des paramètres (fichier enregistré, ou impossible à écrire), ou l'erreur que le
 * dialogue garde affichée.
 */
async function exporter_dans_un_fichier(
  phrase: string,
  structure: ProprietesDialogueSauvegarde['structure'],
  suivre: (etape: string, fait?: number, total?: number) => void,
): Promise<{ message: string } | { erreur: string }> {
  let ecriture: EcritureFichier | null = null;
  try {
    await exporter_sauvegarde(
      phrase,
      structure,
      async (nom) => {
        const e = await ouvrir_ecriture_fichier(nom, TYPE_MEDIA_SAUVEGARDE, false);
        ecriture = e;
        return (octets) => e.ecrire(octets);
      },
      suivre,
    );
  } catch (e) {
    const ouverte = ecriture as EcritureFichier | null;
    if (ouverte) await ouverte.abandonner();
    // Fichier impossible à écrire : le message de l'enregistrement, sur la ligne des paramètres.
    if (e instanceof EchecEcritureSauvegarde) return { message: e.message };
    return { erreur: e instanceof Error && e.message ? e.message : MESSAGE_ECHEC_SAUVEGARDE };
  }
  const fin = ecriture as EcritureFichier | null;
  if (!fin) return { erreur: MESSAGE_ECHEC_SAUVEGARDE };
  try {
    const r = await fin.terminer();
    noter_sauvegarde();
    return { message: MESSAGE_SAUVEGARDE_CREEE + r.message };
  } catch (e) {
    return { message: e instanceof Error ? e.message : String(e) };
  }
}

/** La phrase secrète, et à l'export sa confirmation. */
function ChampsPhrase(p: {
  mode: ProprietesDialogueSauvegarde['mode'];
  phrase: string;
  confirmation: string;
  enCours: boolean;
  champ: Ref<HTMLInputElement>;
  surPhrase(v: string): void;
  surConfirmation(v: string): void;
}) {
  return (
    <>
      <div class="kaldra-champ">
        <label class="kaldra-champ-label" for="phrase-sauvegarde">
          Phrase secrète *
        </label>
        <input
          id="phrase-sauvegarde"
          ref={p.champ}
          type="password"
          autocomplete={p.mode === 'export' ? 'new-password' : 'current-password'}
          placeholder="6 caractères minimum"
          data-testid="input-phrase-sauvegarde"
          value={p.phrase}
          disabled={p.enCours}
          onInput={(e) => {
            p.surPhrase(e.currentTarget.value);
          }}
        />
      </div>
      {p.mode === 'export' ? (
        <div class="kaldra-champ">
          <label class="kaldra-champ-label" for="phrase-sauvegarde-confirmation">
            Confirmer la phrase secrète *
          </label>
          <input
            id="phrase-sauvegarde-confirmation"
            type="password"
            autocomplete="new-password"
            placeholder="Retapez la même phrase"
            data-testid="input-phrase-sauvegarde-confirmation"
            value={p.confirmation}
            disabled={p.enCours}
            onInput={(e) => {
              p.surConfirmation(e.currentTarget.value);
            }}
          />
        </div>
      ) : null}
    </>
  );
}

export function DialogueSauvegarde(p: ProprietesDialogueSauvegarde) {
  const [phrase, setPhrase] = useState('');
  // À l'export, la phrase est tapée deux fois : une faute de frappe rendrait la sauvegarde irrécupérable.
  const [confirmation, setConfirmation] = useState('');
  const [erreur, setErreur] = useState('');
  const [enCours, setEnCours] = useState(false);
  const [avancement, setAvancement] = useState('');
  const champ = useRef<HTMLInputElement>(null);
  const actif = useRef(true);
  const occupe = useRef(false);
  occupe.current = enCours;

  useLayoutEffect(() => {
    champ.current?.focus();
    // Le retour de la coquille ferme le dialogue, sauf pendant le travail (il finirait sans témoin).
    const surRetour = () => {
      if (!occupe.current) p.onFermer();
    };
    window.addEventListener(EVENEMENT_RETOUR_SAUVEGARDE, surRetour);
    return () => {
      actif.current = false;
      window.removeEventListener(EVENEMENT_RETOUR_SAUVEGARDE, surRetour);
    };
  }, []);

  const suivre = (etape: string, fait?: number, total?: number) => {
    if (!actif.current) return;
    setAvancement(total ? `${etape} ${fait ?? 0} / ${total}${etape.startsWith('Écriture') || etape.startsWith('Lecture du fichier') ? ' Mo' : ''}` : etape);
  };

  const exporter = async () => {
    const r = await exporter_dans_un_fichier(phrase, p.structure, suivre);
    if ('erreur' in r) setErreur(r.erreur);
    else p.onExporte(r.message);
  };

  const restaurer = async () => {
    try {
      if (!p.fichier) throw new Error(MESSAGE_SAUVEGARDE_INVALIDE);
      const r = await restaurer_sauvegarde_fichier(p.fichier, phrase, p.acteur, suivre);
      p.onRestaure(r);
    } catch {
      setErreur(MESSAGE_SAUVEGARDE_INVALIDE);
    }
  };

  const valider = async (e: Event) => {
    e.preventDefault();
    if (enCours) return;
    if (!phrase_valide(phrase)) {
      setErreur(MESSAGE_PHRASE_TROP_COURTE);
      return;
    }
    if (p.mode === 'export' && confirmation !== phrase) {
      setErreur(MESSAGE_CONFIRMATION_DIFFERENTE);
      return;
    }
    setErreur('');
    setEnCours(true);
    try {
      await (p.mode === 'export' ? exporter() : restaurer());
    } finally {
      if (actif.current) {
        setEnCours(false);
        setAvancement('');
      }
    }
  };

  return (
    <div class="kaldra-modal-backdrop">
      <form
        class="kaldra-modal-sheet kaldra-sauvegarde"
        role="dialog"
        aria-modal="true"
        aria-label="Sauvegarde chiffrée AES-256-GCM"
        aria-busy={enCours}
        data-testid="modal-sauvegarde"
        onSubmit={(e) => void valider(e)}
      >
        <h2>{p.mode === 'export' ? 'Exporter une sauvegarde chiffrée' : 'Restaurer une sauvegarde chiffrée'}</h2>
        <p class="kaldra-param-texte">
          Chiffrement local AES-256-GCM (PBKDF2 600 000 itérations). Conservez soigneusement cette phrase secrète.
        </p>
        <ChampsPhrase
          mode={p.mode}
          phrase={phrase}
          confirmation={confirmation}
          enCours={enCours}
          champ={champ}
          surPhrase={(v) => {
            setPhrase(v);
            setErreur('');
          }}
          surConfirmation={(v) => {
            setConfirmation(v);
            setErreur('');
          }}
        />
        {erreur ? (
          <p class="kaldra-sauvegarde-erreur" role="alert" data-testid="erreur-sauvegarde">
            {erreur}
          </p>
        ) : null}
        {enCours ? (
          <p class="kaldra-sauvegarde-avancement" role="status" data-testid="avancement-sauvegarde">
            {avancement || (p.mode === 'export' ? 'Dérivation de la clé…' : 'Déchiffrement…')}
          </p>
        ) : null}
        <div class="kaldra-actions kaldra-sauvegarde-actions">
          <button type="button" class="kaldra-btn" disabled={enCours} onClick={p.onFermer}>
            Annuler
          </button>
          <button type="submit" class="kaldra-btn primaire" data-testid="confirmer-sauvegarde" disabled={enCours}>
            {p.mode === 'export' ? 'Chiffrer et enregistrer' : 'Déchiffrer et restaurer'}
          </button>
        </div>
      </form>
    </div>
  );
}
