// Sauvegarde et restauration côté base : lecture de tout ce qu'il faut sauvegarder, et remplacement
// des tables en une seule transaction. Une restauration ne laisse jamais la base à moitié remplacée :
// le fichier est lu et déchiffré d'abord, puis tables, identité et entrée du journal sont écrites
// ensemble ou pas du tout.
import { CATALOGUE } from '../donnees/catalogue';
import { ecrire_en_bloc_suivi, toutes_les_fiches, type Acteur } from '../donnees/noyau';
import type { Fiche } from '../donnees/types-catalogue';
import { journaliser_dans } from '../donnees/journal';
import {
  chiffrer_sauvegarde,
  construire_contenu,
  dechiffrer_sauvegarde,
  lire_fichier_sauvegarde,
  MESSAGE_PHRASE_SAUVEGARDE_COURTE,
  nom_fichier_sauvegarde,
  octets_fichier_sauvegarde,
  phrase_valide,
  structure_du_contenu,
  tables_a_restaurer,
  type ContenuSauvegarde,
  type Pause,
} from './sauvegarde';

export interface ResultatRestauration {
  tablesRestaurees: number;
  lignesRestaurees: number;
  /** L'identité restaurée, quand le contenu en portait une. */
  structure?: Record<string, unknown>;
}

/** Avancement d'un long travail : étape, et fiches faites sur le total quand on les compte. */
export type Progression = (etape: string, fait?: number, total?: number) => void;

const TABLES = CATALOGUE.map((m) => m.table);
/** Écritures lancées d'un coup ; entre deux paquets la page reprend la main pendant que la base travaille. */
const PAQUET = 1000;

/**
 * Lance toutes les requêtes puis les attend. Une requête refusée dès son envoi (fiche sans `id`)
 * fait abandonner la transaction : les rejets des requêtes déjà lancées sont pris en charge ici.
 */
function tout_ou_rien<T>(requetes: ReadonlyArray<() => Promise<T>>): Promise<T[]> {
  const lancees: Promise<T>[] = [];
  for (const r of requetes) {
    const p = r();
    p.catch(() => undefined);
    lancees.push(p);
  }
  return Promise.all(lancees);
}

/**
 * Remplace chaque table de module que le contenu porte (liste) et, s'il en porte une, l'identité ;
 * ajoute « RESTAURATION_SAUVEGARDE ». Une seule transaction : un échec ne change rien.
 */
export async function restaurer_tables(
  contenu: ContenuSauvegarde,
  acteur: Acteur,
  progression: Progression = () => undefined,
): Promise<ResultatRestauration> {
  const tables = tables_a_restaurer(contenu);
  const structure = structure_du_contenu(contenu);
  const total = tables.reduce((n, t) => n + t.fiches.length, 0);
  let fait = 0;
  await ecrire_en_bloc_suivi(acteur, 'restaurer', [...TABLES, 'parametres'], async (tx) => {
    for (const { table, fiches } of tables) {
      const magasin = tx.objectStore(table);
      await magasin.clear();
      for (let i = 0; i < fiches.length; i += PAQUET) {
        const paquet = fiches.slice(i, i + PAQUET);
        await tout_ou_rien(paquet.map((f) => () => magasin.put(f)));
        fait += paquet.length;
        progression('Restauration des fiches…', fait, total);
      }
    }
    if (structure) await tx.objectStore('parametres').put({ cle: 'structure', valeur: structure });
    await journaliser_dans(tx, acteur.identifiant || 'proprietaire', 'RESTAURATION_SAUVEGARDE', 'base_locale', `tables=${tables.length};lignes=${total}`);
    return { resultat: undefined, changements: { remplacees: Object.fromEntries(tables.map((t) => [t.table, t.fiches as Fiche[]])) } };
  });
  return structure ? { tablesRestaurees: tables.length, lignesRestaurees: total, structure } : { tablesRestaurees: tables.length, lignesRestaurees: total };
}

/** Lit, déchiffre puis restaure le texte d'un fichier choisi. Tout échec est rejeté avant ou sans écriture. */
export async function restaurer_sauvegarde(
  texte: string,
  phrase: string,
  acteur: Acteur,
  progression: Progression = () => undefined,
): Promise<ResultatRestauration> {
  progression('Lecture du fichier…');
  const fichier = await lire_fichier_sauvegarde(texte, async (etape) => {
    progression(etape);
    await new Promise((ok) => setTimeout(ok, 0));
  });
  progression('Déchiffrement AES-256-GCM…');
  const contenu = await dechiffrer_sauvegarde(fichier, phrase);
  return restaurer_tables(contenu, acteur, progression);
}

/** Fichier prêt à enregistrer : son nom et ses octets. */
interface FichierPrepare {
  nom: string;
  octets: Uint8Array;
}

/** Lit toutes les fiches (formation et exemples compris), chiffre, et rend le fichier à enregistrer. */
export async function preparer_sauvegarde(
  phrase: string,
  structure: unknown,
  pause: Pause = async () => undefined,
  lire: (table: string) => Promise<readonly unknown[]> = toutes_les_fiches,
): Promise<FichierPrepare> {
  if (!phrase_valide(phrase)) throw new Error(MESSAGE_PHRASE_SAUVEGARDE_COURTE);
  await pause('Lecture des fiches…');
  const tables: Record<string, readonly unknown[]> = {};
  for (const t of TABLES) tables[t] = await lire(t);
  const maintenant = new Date();
  const fichier = await chiffrer_sauvegarde(construire_contenu(structure, tables, maintenant), phrase, undefined, pause);
  await pause('Écriture du fichier…');
  return { nom: nom_fichier_sauvegarde(maintenant.getTime()), octets: await octets_fichier_sauvegarde(fichier, pause) };
}
