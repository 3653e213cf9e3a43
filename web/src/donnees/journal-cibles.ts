// Cibles du journal d'audit lues par une personne : la fiche nommée à côté de son identifiant
// (« Clientes & RDV · RDV-2026-0042 — Awa Mbemba ») et l'instant à l'heure de l'appareil.
import { module_par_table } from './catalogue';
import { nom_fiche, texte_valeur } from './fiches';
import { lire_par_cle } from './noyau';
import type { Fiche } from './types-catalogue';

/** « table:id » d'une table de module → ses deux parties ; null pour toute autre cible. */
export function decouper_cible(cible: unknown): { table: string; id: string } | null {
  const t = texte_valeur(cible);
  const i = t.indexOf(':');
  if (i <= 0 || i === t.length - 1) return null;
  const table = t.slice(0, i);
  return module_par_table(table) ? { table, id: t.slice(i + 1) } : null;
}

/**
 * Ce qu'une cible désigne, pour le lecteur : le module et la fiche (numéro, nom) d'une cible
 * « table:id » dont la fiche est connue, le module seul pour une table ; vide sinon.
 */
export function libelle_cible(cible: unknown, fiche?: Fiche): string {
  const t = texte_valeur(cible);
  const seule = module_par_table(t);
  if (seule) return seule.nomCourt || seule.nom;
  const morceaux = decouper_cible(t);
  if (!morceaux) return '';
  const module = module_par_table(morceaux.table)!;
  const nomModule = module.nomCourt || module.nom;
  if (!fiche) return nomModule;
  const numero = texte_valeur(fiche[module.champs[0]?.cle ?? '']).trim();
  const nom = nom_fiche(fiche);
  const fiche_texte = [numero, nom].filter((x) => x !== '').join(' — ');
  return fiche_texte === '' ? nomModule : nomModule + ' · ' + fiche_texte;
}

/** Libellés des cibles données (une lecture par fiche distincte) ; une fiche disparue garde le nom du module. */
export async function libelles_cibles(cibles: readonly unknown[]): Promise<Map<string, string>> {
  const r = new Map<string, string>();
  for (const c of cibles) {
    const t = texte_valeur(c);
    if (r.has(t)) continue;
    const morceaux = decouper_cible(t);
    let fiche: Fiche | undefined;
    if (morceaux) {
      try {
        const lue = await lire_par_cle(morceaux.table, morceaux.id);
        if (lue && typeof lue === 'object') fiche = lue as Fiche;
      } catch {
        /* table illisible : le nom du module suffit */
      }
    }
    r.set(t, libelle_cible(t, fiche));
  }
  return r;
}

function deux(n: number): string {
  return String(n).padStart(2, '0');
}

/** Instant ISO du journal → « JJ/MM/AAAA HH:MM:SS » à l'heure locale de l'appareil ; un texte illisible reste tel quel. */
export function horodatage_local(iso: unknown): string {
  const t = texte_valeur(iso);
  const d = new Date(t);
  if (t === '' || Number.isNaN(d.getTime())) return t;
  return `${deux(d.getDate())}/${deux(d.getMonth() + 1)}/${d.getFullYear()} ${deux(d.getHours())}:${deux(d.getMinutes())}:${deux(d.getSeconds())}`;
}
