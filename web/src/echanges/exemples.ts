// Données d'exemple : les trois exemples de chaque module du catalogue, sous des identifiants fixes
// (ex-module1-1 … ex-module5-3), chargés et effacés sans toucher aux fiches réelles.
// Chaque chargement ou effacement tient en une transaction : tout ou rien, puis une entrée au journal.
import { calculer_champs } from '../donnees/fiches';
import { CATALOGUE } from '../donnees/catalogue';
import type { Fiche } from '../donnees/types-catalogue';
import { ecrire_en_bloc_suivi, type Acteur } from '../donnees/noyau';
import { journaliser_dans } from '../donnees/journal';

interface FicheExemple {
  table: string;
  fiche: Fiche;
}

function id_exemple(moduleId: string, position: number): string {
  return `ex-${moduleId}-${position}`;
}

/** Les quinze fiches d'exemple, calculés compris, toutes datées du même instant. */
export function fiches_exemples(maintenant: Date = new Date()): FicheExemple[] {
  const instant = maintenant.toISOString();
  const resultat: FicheExemple[] = [];
  for (const m of CATALOGUE) {
    m.exemples.forEach((valeurs, i) => {
      const id = id_exemple(m.id, i + 1);
      resultat.push({
        table: m.table,
        fiche: {
          ...calculer_champs(m, { ...valeurs }),
          id,
          op_uuid: 'op-' + id,
          version_enregistrement: 1,
          cree_le: instant,
          modifie_le: instant,
          est_exemple: true,
          est_formation: false,
        },
      });
    });
  }
  return resultat;
}

const TABLES = CATALOGUE.map((m) => m.table);

/**
 * Range les exemples absents (un identifiant déjà présent, quel que soit son contenu, est sauté)
 * et journalise « GENERATION_EXEMPLES » avec leur nombre, même nul. Rend ce nombre.
 */
export async function generer_exemples(acteur: Acteur): Promise<number> {
  return ecrire_en_bloc_suivi(acteur, 'exemples', TABLES, async (tx) => {
    // Instant pris la transaction en marche : il date aussi l'entrée du journal.
    const exemples = fiches_exemples(new Date());
    const instant = String(exemples[0]?.fiche.cree_le ?? new Date().toISOString());
    const presentes = await Promise.all(exemples.map((e) => tx.objectStore(e.table).getKey(String(e.fiche.id))));
    const a_creer = exemples.filter((_, i) => presentes[i] === undefined);
    await Promise.all(a_creer.map((e) => tx.objectStore(e.table).put(e.fiche)));
    await journaliser_dans(tx, acteur.identifiant, 'GENERATION_EXEMPLES', 'tous_modules', `nb=${a_creer.length}`, instant);
    const posees: Record<string, Fiche[]> = {};
    for (const e of a_creer) (posees[e.table] ??= []).push(e.fiche);
    return { resultat: a_creer.length, changements: { posees } };
  });
}

/** Retire toutes les fiches dont `est_exemple` vaut exactement true, sans pierre tombale ; rend leur nombre. */
export async function effacer_exemples(acteur: Acteur): Promise<number> {
  return ecrire_en_bloc_suivi(acteur, 'exemples', TABLES, async (tx) => {
    let total = 0;
    const retirees: Record<string, string[]> = {};
    for (const table of TABLES) {
      const magasin = tx.objectStore(table);
      const fiches = (await magasin.getAll()) as Fiche[];
      const ids = fiches.filter((f) => f.est_exemple === true).map((f) => f.id as IDBValidKey);
      await Promise.all(ids.map((id) => magasin.delete(id)));
      retirees[table] = ids.map((id) => String(id));
      total += ids.length;
    }
    await journaliser_dans(tx, acteur.identifiant, 'EFFACEMENT_EXEMPLES', 'tous_modules', `nb=${total}`);
    return { resultat: total, changements: { retirees } };
  });
}
