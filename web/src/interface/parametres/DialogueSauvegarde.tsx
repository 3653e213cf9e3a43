// Dialogue de la sauvegarde chiffrée : export (chiffrer puis enregistrer le fichier) ou restauration
// (déchiffrer le fichier choisi puis remplacer les tables). Il reste ouvert après un échec, phrase gardée.
import { noter_sauvegarde } from '../../echanges/securite';
import { useEffect, useRef, useState } from 'preact/hooks';
import { enregistrerFichier, octetsVersBase64 } from '../../documents/fichiers';
import { preparer_sauvegarde, restaurer_sauvegarde, type ResultatRestauration } from '../../echanges/restauration';
import {
  MESSAGE_ECHEC_SAUVEGARDE,
  MESSAGE_PHRASE_TROP_COURTE,
  MESSAGE_SAUVEGARDE_CREEE,
  MESSAGE_SAUVEGARDE_INVALIDE,
  TYPE_MEDIA_SAUVEGARDE,
  phrase_valide,
} from '../../echanges/sauvegarde';
import { EVENEMENT_RETOUR_SAUVEGARDE } from '../coquille/navigation';
import type { Structure } from '../identite';

export type ModeSauvegarde = 'export' | 'import';

export const MESSAGE_CONFIRMATION_DIFFERENTE = 'Les deux phrases secrètes ne sont pas identiques : retapez-les.';


export interface ProprietesDialogueSauvegarde {
  mode: ModeSauvegarde;
  /** Restauration : le texte du fichier choisi. */
  texteFichier: string;
  identifiant: string;
  structure: Structure;
  onFermer(): void;
  /** Export terminé (enregistré ou non) : le message pour la ligne d'information des paramètres. */
  onExporte(message: string): void;
  onRestaure(resultat: ResultatRestauration): void;
}

function rendre_la_main(): Promise<void> {
  return new Promise((ok) => setTimeout(ok, 0));
}

/** Base64 par tranches (multiples de 3 octets, donc recollables), la page reprenant la main entre deux. */
async function base64_par_tranches(octets: Uint8Array): Promise<string> {
  const TRANCHE = 3 * 1024 * 1024;
  const morceaux: string[] = [];
  for (let i = 0; i < octets.length; i += TRANCHE) {
    morceaux.push(octetsVersBase64(octets.subarray(i, i + TRANCHE)));
    await rendre_la_main();
  }
  return morceaux.join('');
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

  useEffect(() => {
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

  const exporter = async () => {
    const pause = async (etape: string) => {
      if (actif.current) setAvancement(etape);
      await rendre_la_main();
    };
    let preparee: Awaited<ReturnType<typeof preparer_sauvegarde>>;
    let base64: string;
    try {
      preparee = await preparer_sauvegarde(phrase, p.structure, pause);
      await pause('Enregistrement du fichier…');
      base64 = await base64_par_tranches(preparee.octets);
    } catch (e) {
      setErreur(e instanceof Error && e.message ? e.message : MESSAGE_ECHEC_SAUVEGARDE);
      return;
    }
    const r = await enregistrerFichier(preparee.nom, TYPE_MEDIA_SAUVEGARDE, base64, false);
    if (r.succes) noter_sauvegarde();
    p.onExporte(r.succes ? MESSAGE_SAUVEGARDE_CREEE + r.message : r.message);
  };

  const restaurer = async () => {
    try {
      const r = await restaurer_sauvegarde(p.texteFichier, phrase, p.identifiant, (etape, fait, total) => {
        if (actif.current) setAvancement(total ? `${etape} ${fait ?? 0} / ${total}` : etape);
      });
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
        <div class="kaldra-champ">
          <label class="kaldra-champ-label" for="phrase-sauvegarde">
            Phrase secrète *
          </label>
          <input
            id="phrase-sauvegarde"
            ref={champ}
            type="password"
            autocomplete={p.mode === 'export' ? 'new-password' : 'current-password'}
            placeholder="6 caractères minimum"
            data-testid="input-phrase-sauvegarde"
            value={phrase}
            disabled={enCours}
            onInput={(e) => {
              setPhrase(e.currentTarget.value);
              setErreur('');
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
              value={confirmation}
              disabled={enCours}
              onInput={(e) => {
                setConfirmation(e.currentTarget.value);
                setErreur('');
              }}
            />
          </div>
        ) : null}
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
