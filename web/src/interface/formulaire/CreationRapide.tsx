// Création rapide d'une fiche désignée par un champ "reference" (bouton « + » du formulaire).
import { useMemo, useState } from 'preact/hooks';
import type { DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import { GrilleChamps } from '../champs/GrilleChamps';
import { Modale } from './Dialogues';
import { creer_fiche_rapide, type ContexteFiches } from '../../donnees/noyau';
import { suggestion_reference } from '../../donnees/fiches';
import { champs_creation_rapide } from './regles';
import { MESSAGES, valeurs_affichees, valeurs_nouvelle_fiche } from '../../donnees/fiches';

interface ProprietesCreationRapide {
  /** Module dont la `table` est la `reference` du champ. */
  cible: DefinitionModule;
  devise: string;
  contexte: ContexteFiches;
  /** Fiche écrite : `valeur` va au champ d'origine (son numéro) ; `message` pour la ligne d'information. */
  onCree: (fiche: Fiche, valeur: string, message: string) => void;
  onFermer: () => void;
}

export function CreationRapide(p: ProprietesCreationRapide) {
  const { cible } = p;
  const [valeurs, setValeurs] = useState<Fiche>(() => valeurs_nouvelle_fiche(cible, null));
  const [erreur, setErreur] = useState('');
  const [enCours, setEnCours] = useState(false);
  const champs = useMemo(() => champs_creation_rapide(cible), [cible]);

  const soumettre = async (e: Event) => {
    e.preventDefault();
    if (enCours) return;
    setEnCours(true);
    // Le noyau recalcule, contrôle tous les champs du module visé, puis écrit.
    const r = await creer_fiche_rapide(cible, valeurs, p.contexte);
    setEnCours(false);
    if (!r.succes || !r.fiche) {
      setErreur(r.message || MESSAGES.creationRapideRefusee);
      return;
    }
    // Le champ d'origine reçoit ce que range le choix de la suggestion (le numéro), le message la suggestion entière.
    const choix = suggestion_reference(cible, r.fiche);
    p.onCree(r.fiche, choix.valeur, r.message || cible.objetCentral + ' « ' + choix.texte + ' » créé et sélectionné.');
  };

  return (
    <Modale label={'Création rapide : ' + cible.objetCentral} largeur={560} testid="modal-creation-rapide">
      <div class="fo-entete-modale">
        <h2>Création rapide — {cible.objetCentral}</h2>
        <button type="button" class="kaldra-btn" onClick={p.onFermer}>
          Fermer
        </button>
      </div>
      <form noValidate onSubmit={soumettre}>
        <GrilleChamps
          champs={champs}
          valeurs={valeurs_affichees(cible.champs, valeurs)}
          onChange={(cle, v) => setValeurs((anciennes) => ({ ...anciennes, [cle]: v }))}
          devise={p.devise}
          moduleId={cible.id}
          mode="rapide"
        />
        {erreur && (
          <div class="kaldra-error" role="alert" data-testid="erreur-creation-rapide">
            {erreur}
          </div>
        )}
        <div class="fo-actions">
          <button type="button" class="kaldra-btn" onClick={p.onFermer}>
            Annuler
          </button>
          <button type="submit" class="kaldra-btn primaire" disabled={enCours}>
            Créer et sélectionner
          </button>
        </div>
      </form>
    </Modale>
  );
}
