// Grille adaptative d'un formulaire : présentation, placement en lignes et colonnes téléphone
// recalculés à chaque rendu à partir des champs visibles.
import { useMemo } from 'preact/hooks';
import type { DefinitionChamp, Fiche } from '../../donnees/types-catalogue';
import type { SuggestionReference } from '../../donnees/fiches';
import { EditeurChamp } from './EditeurChamp';
import { placement } from './placement';
import { colonnes_telephone, presentation } from './presentation';
import './champs.css';

interface ProprietesGrilleChamps {
  champs: readonly DefinitionChamp[];
  valeurs: Fiche;
  erreurs?: Readonly<Record<string, string>>;
  onChange: (cle: string, valeur: unknown) => void;
  devise: string;
  moduleId: string;
  /** Suggestions par clé de champ "reference". */
  suggestions?: Readonly<Record<string, readonly SuggestionReference[]>>;
  /** Création rapide par clé de champ "reference" (absent : pas de bouton « + »). */
  creationsRapides?: Readonly<Record<string, { objetCentral: string; ouvrir: () => void }>>;
  mode?: 'formulaire' | 'rapide';
}

export function GrilleChamps(p: ProprietesGrilleChamps) {
  const { champs, devise } = p;
  const places = useMemo(() => placement(champs), [champs]);
  const colonnes = useMemo(() => colonnes_telephone(champs, devise), [champs, devise]);
  return (
    <div class="kaldra-form-grid" data-agencement-adaptatif="1">
      {champs.map((champ) => (
        <EditeurChamp
          key={champ.cle}
          champ={champ}
          valeur={p.valeurs[champ.cle]}
          onChange={(v) => p.onChange(champ.cle, v)}
          presentation={presentation(champ, devise)}
          placement={places.get(champ.cle)}
          colonneTelephone={colonnes.get(champ.cle)}
          erreur={p.erreurs?.[champ.cle]}
          devise={devise}
          moduleId={p.moduleId}
          suggestions={p.suggestions?.[champ.cle]}
          creationRapide={p.creationsRapides?.[champ.cle]}
          mode={p.mode}
        />
      ))}
    </div>
  );
}
