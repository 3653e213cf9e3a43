// D'où viennent et où vont les fiches de l'espace de travail : la base locale (propriétaire,
// et toute session en mode formation) ou l'instantané partagé d'un collaborateur, dont le
// client Wi-Fi branchera ici sa lecture, ses mutations et son signal de changement.
import { moduleParTable, type Fiche } from '../../donnees/catalogue';
import { lire_table } from '../../donnees/base';
import type { EnvoiMutation } from '../formulaire/ecriture';
import { ordonner_par_modification } from './regles';

/** Ce que le client collaborateur fournit : tables de l'instantané, envoi de mutations, abonnement. */
export interface SourceCollaborateur {
  table(nom: string): readonly Fiche[];
  envoyerMutation: EnvoiMutation;
  /** Appelle `rappel` à chaque nouvel instantané ; rend la fonction de désabonnement. */
  abonner(rappel: () => void): () => void;
}

let sourceCollaborateur: SourceCollaborateur | null = null;

/** Branché par le client collaborateur une fois la session ouverte (null à la déconnexion). */
export function definirSourceCollaborateur(source: SourceCollaborateur | null): void {
  sourceCollaborateur = source;
}

export function lireSourceCollaborateur(): SourceCollaborateur | null {
  return sourceCollaborateur;
}

export interface OptionsSource {
  identifiant: string;
  formation: boolean;
  collaborateur: boolean;
}

/** Le chemin collaborateur ne sert qu'hors formation : la formation reste dans la base du navigateur. */
export function viaCollaborateur(o: OptionsSource): SourceCollaborateur | null {
  return o.collaborateur && !o.formation ? sourceCollaborateur : null;
}

function garderSelonFormation(fiches: readonly Fiche[], formation: boolean): Fiche[] {
  // Lu comme booléen : une valeur vraie non booléenne (importée telle quelle) compte comme formation.
  return fiches.filter((f) => Boolean(f.est_formation) === formation);
}

/** Lecture d'une table : les fiches du mode courant, la dernière modifiée d'abord. */
export async function chargerTable(table: string, o: OptionsSource): Promise<Fiche[]> {
  if (o.collaborateur && !o.formation) {
    const collab = viaCollaborateur(o);
    // Sans instantané (client pas encore branché), rien à montrer plutôt que la base locale.
    const lignes = collab ? collab.table(table) : [];
    return ordonner_par_modification(lignes.filter((f) => f.est_formation !== true));
  }
  return ordonner_par_modification(garderSelonFormation(await lire_table<Fiche>(table), o.formation));
}

/** Tables désignées par les champs « reference » ; une table illisible donne une liste vide. */
export async function chargerReferences(tables: readonly string[], o: OptionsSource): Promise<Record<string, Fiche[]>> {
  const resultat: Record<string, Fiche[]> = {};
  for (const t of tables) {
    if (resultat[t] || !moduleParTable(t)) {
      resultat[t] ??= [];
      continue;
    }
    try {
      resultat[t] = await chargerTable(t, o);
    } catch {
      resultat[t] = [];
    }
  }
  return resultat;
}
