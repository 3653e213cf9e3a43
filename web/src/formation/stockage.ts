// Progression stockée dans la table `formation` de la base de l'appareil où l'évaluation est passée
// (sur un collaborateur : la base de son navigateur, jamais envoyée à l'appareil maître).
import type { DefinitionModule } from '../donnees/types-catalogue';
import { ecrire_en_bloc, exiger, lire_fiches, lire_table, type Acteur } from '../donnees/noyau';
import { noter_evaluation, id_progression, type ProgressionModule, type Reponses, type ResultatNotation } from './evaluation';
import { progression_par_module } from './progression';

const TABLE_FORMATION = 'formation';

/** Progression de l'apprenant, par module. */
export async function charger_progression(apprenant: string): Promise<Map<string, ProgressionModule>> {
  return progression_par_module(await lire_table<unknown>(TABLE_FORMATION), apprenant);
}

/**
 * Note l'évaluation et range la progression, lecture et écriture dans une même transaction :
 * deux évaluations concurrentes (deux onglets) ne peuvent pas faire reculer la meilleure note. Le rôle
 * de `acteur` est revérifié avant tout.
 */
export async function evaluer_module(args: {
  module: DefinitionModule;
  apprenant: string;
  reponses: Reponses;
  acteur: Acteur;
  maintenant?: Date;
}): Promise<ResultatNotation> {
  exiger(args.acteur, 'formation');
  return ecrire_en_bloc([TABLE_FORMATION], async (tx) => {
    const magasin = tx.objectStore(TABLE_FORMATION);
    const stockee = (await magasin.get(id_progression(args.apprenant, args.module.id))) as ProgressionModule | undefined;
    const r = noter_evaluation({ ...args, stockee });
    if (r.valide) await magasin.put(r.progression);
    return r;
  });
}

/** Fiches d'entraînement d'une table de module (toujours celles de la base de cet appareil). */
export async function compter_fiches_formation(table: string): Promise<number> {
  return (await lire_fiches(table, true)).length;
}
