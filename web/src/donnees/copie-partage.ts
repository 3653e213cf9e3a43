// La vue partagée faite par l'hôte depuis la copie durable qu'il tient de la base : la page ne lui
// nomme que les tables, l'identité de son magasin et la génération de sa base ; aucune fiche ne
// passe par le pont, rien n'est mis en texte dans la page.
import { invoquer_hote } from '../hote/hote';
import { ouvrir_base } from './connexion';
import { CLE_GENERATION, copie_active, generation_de, identite_copie, sous_verrou } from './copie-lot';

/**
 * Fait publier par l'hôte les tables nommées depuis sa copie. Le verrou de l'origine est tenu
 * pendant la commande : aucune écriture ne passe entre la génération lue dans la base et la lecture
 * de la copie, que l'hôte ne fait que si elle est celle de ce magasin, complète, à cette génération
 * (la base et la copie disent alors la même chose). Rend faux sans copie, ou quand l'hôte ne peut
 * pas s'en servir : la page publie alors ses tables elle-même.
 */
export async function publier_tables_depuis_copie(tables: readonly string[]): Promise<boolean> {
  const identite = identite_copie();
  if (!copie_active() || identite === null || tables.length === 0) return false;
  try {
    return await sous_verrou(async () => {
      const db = await ouvrir_base();
      const generation = generation_de(await db.get('meta', CLE_GENERATION));
      await invoquer_hote('publier_tables_copie_wifi', { tables: [...tables], identite, generation });
      return true;
    });
  } catch {
    return false;
  }
}
