// Liste d'un module : indicateurs, recherche, filtre par statut, bouton d'ajout, barre de la
// sélection, puis le tableau (reçu en enfant) ou le message d'une liste vide.
import type { ComponentChildren } from 'preact';
import type { DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import { formater_montant } from '../../donnees/nombres';
import { Icone } from '../coquille/Icone';
import { FILTRE_TOUS } from './regles';

interface ProprietesListe {
  module: DefinitionModule;
  devise: string;
  telephone: boolean;
  chargement: boolean;
  fiches: readonly Fiche[];
  affichees: readonly Fiche[];
  indicateurs: number[];
  recherche: string;
  setRecherche(t: string): void;
  filtre: string;
  setFiltre(t: string): void;
  statutOptions: readonly string[] | null;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  selection: ReadonlySet<string>;
  selectionAffichee: readonly Fiche[];
  ouvrirNouveau(): void;
  demanderSuppressionSelection(): void;
  exporterSelection(): void;
  effacerFiltres(): void;
  children?: ComponentChildren;
}

export function ListeModule(p: ProprietesListe) {
  const { module } = p;
  let corps;
  if (p.chargement && p.fiches.length === 0) {
    corps = <div class="kaldra-card espace-vide">Chargement des données locales...</div>;
  } else if (p.affichees.length === 0) {
    corps =
      p.fiches.length === 0 ? (
        <div class="kaldra-card espace-vide">
          <p>{'Aucun élément enregistré dans ' + module.nom + '.'}</p>
          {p.peutEcrire ? (
            <button type="button" class="kaldra-btn primaire" onClick={p.ouvrirNouveau}>
              Créer le premier élément
            </button>
          ) : null}
        </div>
      ) : (
        <div class="kaldra-card espace-vide">
          <p>Aucun résultat ne correspond à votre recherche ou à vos filtres.</p>
          <button type="button" class="kaldra-btn" onClick={p.effacerFiltres}>
            Effacer les filtres
          </button>
        </div>
      );
  } else corps = p.children;

  return (
    <div class="espace-liste">
      <div class="espace-indicateurs">
        {module.indicateurs.map((ind, i) => (
          <div class="kaldra-card espace-indicateur" key={ind.libelle} data-testid={`indicateur-${module.id}-${i}`}>
            <span class="espace-indicateur-libelle">{ind.libelle}</span>
            <strong class="espace-indicateur-valeur">
              {ind.estMontant ? formater_montant(p.indicateurs[i], p.devise) : String(p.indicateurs[i]) + (ind.unite ? ' ' + ind.unite : '')}
            </strong>
          </div>
        ))}
      </div>
      <div class="espace-barre-liste">
        <input
          type="search"
          class="espace-recherche"
          data-testid={'recherche-' + module.id}
          aria-label={'Rechercher dans ' + module.nom}
          placeholder="Rechercher…"
          value={p.recherche}
          onInput={(e) => p.setRecherche(e.currentTarget.value)}
        />
        {p.statutOptions ? (
          <select class="espace-filtre" data-testid={'filtre-' + module.id} aria-label="Filtrer par statut" value={p.filtre} onChange={(e) => p.setFiltre(e.currentTarget.value)}>
            <option value={FILTRE_TOUS}>Tous</option>
            {p.statutOptions.map((o) => (
              <option key={o} value={o}>
                {o}
              </option>
            ))}
          </select>
        ) : null}
        {p.peutEcrire ? (
          <button type="button" class="kaldra-btn-add espace-ajouter" data-testid={'ajouter-' + module.id} aria-label={'Ajouter ' + module.objetCentral} onClick={p.ouvrirNouveau}>
            +
          </button>
        ) : null}
      </div>
      {p.selection.size > 0 ? (
        <div class="espace-barre-selection">
          {p.peutSupprimer ? (
            <button type="button" class="kaldra-btn destructif" onClick={p.demanderSuppressionSelection}>
              <Icone nom="corbeille" taille={16} />
              {`Supprimer (${p.selection.size})`}
            </button>
          ) : null}
          <button type="button" class="kaldra-btn" disabled={p.selectionAffichee.length === 0} onClick={p.exporterSelection}>
            <Icone nom="exporter" taille={16} />
            Exporter PDF sélection
          </button>
        </div>
      ) : null}
      {corps}
    </div>
  );
}
