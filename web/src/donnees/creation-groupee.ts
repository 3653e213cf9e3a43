// Création de nombreuses fiches neuves en une transaction (import CSV) : pour chacune, ce que ferait
// `ecrire_fiche` pour une création (identité et opération neuves, version 1, instants, marque de
// formation, entrée « CREATION » hors formation), mais une seule transaction pour tout le lot :
// tout ou rien, et pas une transaction par ligne. Couche de la base : les écrans passent par
// `importer_fiches` du noyau, qui tient la mémoire à jour.
import type { Fiche } from './types-catalogue';
import { ecrire_en_bloc, est_table_module, ErreurBase } from './base';
import { journaliser_lot_dans, type PreparationJournal } from './journal';
import { nouvel_uuid } from './hex';

/** Fiches écrites par paquets : entre deux, la page reprend la main pendant que la base travaille. */
const PAQUET = 500;

/**
 * Crée une fiche par valeurs données (un `id` donné est ignoré : chaque fiche est neuve).
 * `avancer(fait, total)` est appelé après chaque paquet. Rend les fiches stockées, dans l'ordre.
 */
export async function creer_fiches(
  table: string,
  lignes: readonly Fiche[],
  identifiant: string,
  formation = false,
  avancer: (fait: number, total: number) => void = () => undefined,
): Promise<Fiche[]> {
  if (!est_table_module(table)) throw new ErreurBase('table_inconnue', `Table inconnue : « ${String(table)} ».`);
  if (lignes.length === 0) return [];
  return ecrire_en_bloc([table], async (tx) => {
    const magasin = tx.objectStore(table);
    // Instant pris la transaction en marche (voir ecrire_fiche), un pour tout le lot.
    const maintenant = new Date().toISOString();
    const fiches = lignes.map(
      (valeurs): Fiche => ({
        ...valeurs,
        id: nouvel_uuid(),
        op_uuid: nouvel_uuid(),
        version_enregistrement: 1,
        cree_le: maintenant,
        modifie_le: maintenant,
        est_exemple: valeurs.est_exemple === undefined ? false : valeurs.est_exemple,
        est_formation: formation === true,
      }),
    );
    let preparation: Promise<PreparationJournal> | undefined;
    for (let i = 0; i < fiches.length; i += PAQUET) {
      const paquet = fiches.slice(i, i + PAQUET);
      const ecritures: Promise<unknown>[] = [];
      for (const f of paquet) {
        // Une fiche refusée dès l'envoi fait abandonner la transaction : les rejets des écritures
        // déjà lancées sont absorbés ici, l'erreur remonte par l'envoi refusé.
        const p = magasin.put(f);
        p.catch(() => undefined);
        ecritures.push(p);
      }
      if (!formation) {
        // Les entrées s'enchaînent : chacune part de la précédente sans relire la tête du journal.
        const tete = await journaliser_lot_dans(
          tx,
          paquet.map((f) => ({ utilisateur: identifiant, action: 'CREATION', cible: `${table}:${String(f.id)}`, details: 'version=1' })),
          maintenant,
          preparation,
        );
        if (tete) preparation = Promise.resolve({ tete, sequence: tete.sequence + 1 });
      }
      await Promise.all(ecritures);
      avancer(Math.min(i + PAQUET, fiches.length), fiches.length);
    }
    return fiches;
  });
}
