// Barre d'outils d'un module : import et export CSV, orientation des listes imprimées, mode
// alignement, aperçu de la liste et fiche vierge ; repliée derrière « Outils » sur téléphone.
import { SelecteurOrientation } from '../../documents/SelecteurOrientation';
import { INFO_BOUTON_ALIGNEMENT } from '../../documents/barre-alignement';
import type { Orientation } from '../../documents/preferences';
import { Icone } from '../coquille/Icone';

interface ProprietesBarreOutils {
  moduleId: string;
  ouverts: boolean;
  basculer(): void;
  fermer(): void;
  peutImporter: boolean;
  listeVide: boolean;
  /** Rend la main quand l'import est fini (le champ de fichier est alors vidé). */
  importerCsv(fichier: File | undefined): Promise<void>;
  exporterCsv(): void;
  orientation: Orientation;
  changerOrientation(o: Orientation): void;
  alignementActif: boolean;
  libelleAlignement: string;
  basculerAlignement(): void;
  apercu(): void;
  ficheVierge(): void;
}

export function BarreOutils(p: ProprietesBarreOutils) {
  // Chaque outil referme la barre repliée avant d'agir.
  const outil = (action: () => void) => () => {
    p.fermer();
    action();
  };
  return (
    <div class="espace-barre-outils">
      <button
        type="button"
        class="kaldra-btn espace-btn-outils"
        data-testid="btn-outils-mobile"
        aria-expanded={p.ouverts}
        aria-controls={'outils-' + p.moduleId}
        onClick={p.basculer}
      >
        <Icone nom="parametres" taille={16} />
        {'Outils ' + (p.ouverts ? '▴' : '▾')}
      </button>
      <div class={'espace-outils' + (p.ouverts ? ' ouverts' : '')} id={'outils-' + p.moduleId}>
        {p.peutImporter ? (
          <label class="kaldra-btn espace-btn-petit espace-import">
            <Icone nom="importer" taille={16} />
            Importer CSV
            <input
              type="file"
              accept=".csv,text/csv"
              data-testid={'csv-import-' + p.moduleId}
              onChange={(e) => {
                const input = e.currentTarget;
                p.fermer();
                void p.importerCsv(input.files?.[0]).finally(() => (input.value = ''));
              }}
            />
          </label>
        ) : null}
        <button type="button" class="kaldra-btn espace-btn-petit" data-testid={'csv-export-' + p.moduleId} disabled={p.listeVide} onClick={outil(p.exporterCsv)}>
          <Icone nom="exporter" taille={16} />
          CSV
        </button>
        <SelecteurOrientation
          valeur={p.orientation}
          type="liste"
          compact
          prefixe="orientation-liste"
          onChange={(o) => {
            p.fermer();
            p.changerOrientation(o);
          }}
        />
        <button
          type="button"
          class={'kaldra-btn espace-btn-petit' + (p.alignementActif ? ' primaire' : '')}
          title={INFO_BOUTON_ALIGNEMENT}
          aria-pressed={p.alignementActif}
          data-testid={'alignement-cellules-' + p.moduleId}
          onClick={outil(p.basculerAlignement)}
        >
          {p.libelleAlignement}
        </button>
        <button type="button" class="kaldra-btn espace-btn-petit" data-testid={'apercu-' + p.moduleId} disabled={p.listeVide} onClick={outil(p.apercu)}>
          <Icone nom="apercu" taille={16} />
          Aperçu
        </button>
        <button type="button" class="kaldra-btn espace-btn-petit" data-testid={'fiche-vierge-' + p.moduleId} onClick={outil(p.ficheVierge)}>
          <Icone nom="document" taille={16} />
          Fiche vierge
        </button>
      </div>
    </div>
  );
}
