// Dialogue de résolution des conflits : un conflit à la fois (le premier de la file), champ par champ.
import { useEffect, useRef, useState } from 'preact/hooks';
import { module_par_table } from '../../donnees/catalogue';
import { badge_source, lignes_conflit, nom_fiche_conflit, titre_conflits, type ChoixConflit } from '../../echanges/conflits';
import type { ItemConflit } from '../../echanges/paquets';
import { version_fiche } from '../../echanges/paquets';
import { Icone } from '../coquille/Icone';
import './echanges.css';

interface ProprietesDialogueConflits {
  file: readonly ItemConflit[];
  resoudre(item: ItemConflit, choix: ChoixConflit): Promise<void>;
  reporter(): void;
  /** Devise du salon : les montants s'affichent groupés, avec elle. */
  devise?: string;
}

export function DialogueConflits({ file, resoudre, reporter, devise }: ProprietesDialogueConflits) {
  const [enCours, setEnCours] = useState(false);
  const premierBouton = useRef<HTMLButtonElement>(null);
  const item = file[0];
  // Le bouton principal prend le focus sans faire défiler la feuille : le titre, la fiche en cause
  // et « Reporter » restent en vue quand la table des champs est longue.
  useEffect(() => {
    if (item) premierBouton.current?.focus({ preventScroll: true });
  }, [item]);
  if (!item) return null;

  const choisir = async (choix: ChoixConflit) => {
    setEnCours(true);
    try {
      await resoudre(item, choix);
    } catch {
      /* la fiche locale reste ; le conflit reste en tête de la file, les boutons redeviennent utilisables */
    } finally {
      setEnCours(false);
    }
  };

  const module = module_par_table(item.table);
  const lignes = lignes_conflit(item, devise || 'FCFA');
  return (
    <div class="kaldra-modal-backdrop">
      <div
        class="kaldra-modal-sheet kaldra-modal-conflits"
        role="dialog"
        aria-modal="true"
        aria-label="Résolution de conflit de synchronisation"
        data-testid="modal-conflits-sync"
      >
        <div class="kaldra-conflits-entete">
          <h2>{titre_conflits(file.length)}</h2>
          <button type="button" class="kaldra-btn" disabled={enCours} onClick={reporter} data-testid="conflit-reporter">
            <Icone nom="fermer" taille={16} />
            Reporter
          </button>
        </div>
        <p class="kaldra-conflits-fiche">
          Module : <strong>{module ? module.nom : item.table}</strong> · Fiche <strong data-testid="conflit-nom-fiche">{nom_fiche_conflit(item)}</strong> ·{' '}
          <span class={item.source === 'wifi' ? 'kaldra-badge orange' : 'kaldra-badge'}>{badge_source(item.source)}</span>
        </p>
        <p>
          Cette fiche a été modifiée en parallèle sur deux appareils. Comparez les champs ci-dessous et choisissez la version à conserver :
          aucune donnée n'est écrasée silencieusement.
          {item.base ? (
            <>
              {' '}
              <strong>Les champs changés d'un seul côté sont gardés tous les deux ;</strong> seuls les champs changés des deux côtés
              sont montrés, et votre choix ne s'applique qu'à eux.
            </>
          ) : null}
        </p>
        <div class="kaldra-table-wrap">
          <table class="kaldra-table kaldra-conflits-table colonne-fin-libre">
            <thead>
              <tr>
                <th>Champ</th>
                <th>Ma version locale (v{version_fiche(item.local)})</th>
                <th>Version distante / Maître (v{version_fiche(item.distant)})</th>
              </tr>
            </thead>
            <tbody>
              {lignes.map((l) => (
                <tr key={l.cle} class={l.differe ? 'kaldra-conflit-differe' : undefined}>
                  <td>{l.libelle}</td>
                  <td>{l.local}</td>
                  <td>{l.distant}</td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
        <div class="kaldra-actions kaldra-conflits-actions">
          <button type="button" class="kaldra-btn" disabled={enCours} data-testid="conflit-prendre-distant" onClick={() => void choisir('distant')}>
            <Icone nom="importer" taille={16} />
            Prendre la version distante
          </button>
          <button
            type="button"
            class="kaldra-btn primaire"
            ref={premierBouton}
            disabled={enCours}
            data-testid="conflit-garder-local"
            onClick={() => void choisir('local')}
          >
            <Icone nom="check" taille={16} />
            Garder ma version locale
          </button>
        </div>
      </div>
    </div>
  );
}
