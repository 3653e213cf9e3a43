// Modules masqués par rôle : le propriétaire choisit, pour chaque rôle de collaborateur, les modules
// qui n'apparaissent pas (menus, barre du bas, accès rapide, navigation). Par défaut rien n'est
// masqué ; le propriétaire voit toujours tout. Le réglage est une entrée de `parametres`.
import { CATALOGUE } from '../donnees/catalogue';
import { stocker_parametre, type Acteur } from '../donnees/noyau';
import { lire_parametre } from '../donnees/reglages';
import { normaliser_role } from '../donnees/roles';
import type { RoleCompte } from '../donnees/comptes';

/** Clé de l'entrée de `parametres`. */
const CLE_MODULES_MASQUES = 'modules_masques';

export type RoleCollaborateur = Exclude<RoleCompte, 'proprietaire'>;
export const ROLES_COLLABORATEURS: readonly RoleCollaborateur[] = ['gestionnaire', 'operateur', 'lecteur'];

/** Par rôle de collaborateur, les identifiants des modules masqués (dans l'ordre du catalogue). */
export type ModulesMasques = Readonly<Record<RoleCollaborateur, readonly string[]>>;

export function modules_masques_par_defaut(): ModulesMasques {
  return { gestionnaire: [], operateur: [], lecteur: [] };
}

/** Valeur rangée (ou reçue de l'appareil maître) → réglage propre : rôles et modules inconnus ignorés. */
export function lire_modules_masques(valeur: unknown): ModulesMasques {
  const resultat = modules_masques_par_defaut() as Record<RoleCollaborateur, string[]>;
  if (!valeur || typeof valeur !== 'object' || Array.isArray(valeur)) return resultat;
  for (const role of ROLES_COLLABORATEURS) {
    const liste = (valeur as Record<string, unknown>)[role];
    if (!Array.isArray(liste)) continue;
    resultat[role] = CATALOGUE.map((m) => m.id).filter((id) => liste.includes(id));
  }
  return resultat;
}

/** Le module est-il offert à ce rôle ? Le propriétaire voit tout ; un rôle inconnu est « lecteur ». */
export function module_visible(masques: ModulesMasques, role: unknown, moduleId: string): boolean {
  const r = normaliser_role(role);
  if (r === 'proprietaire') return true;
  return !masques[r].includes(moduleId);
}

/** Les modules du catalogue offerts à ce rôle, dans l'ordre du catalogue. */
export function modules_visibles<T extends { id: string }>(modules: readonly T[], masques: ModulesMasques, role: unknown): T[] {
  return modules.filter((m) => module_visible(masques, role, m.id));
}

/** Le module dont l'agenda montre les rendez-vous : masqué pour un rôle, l'agenda l'est aussi. */
const MODULE_AGENDA = 'module1';

/** L'agenda est-il offert, d'après les identifiants des modules offerts au compte ? */
export function agenda_offert(modulesOfferts: readonly string[]): boolean {
  return modulesOfferts.includes(MODULE_AGENDA);
}

/** Le réglage après avoir masqué (ou montré) un module pour un rôle. */
export function masquer_module(masques: ModulesMasques, role: RoleCollaborateur, moduleId: string, masque: boolean): ModulesMasques {
  const autres = masques[role].filter((id) => id !== moduleId);
  const liste = masque ? [...autres, moduleId] : autres;
  return lire_modules_masques({ ...masques, [role]: liste });
}

export async function lire_modules_masques_stockes(): Promise<ModulesMasques> {
  return lire_modules_masques(await lire_parametre(CLE_MODULES_MASQUES));
}

/** Range le réglage avec son entrée de journal « MAJ_PARAMETRES » (cible « modules_masques »), tout ou rien. */
export async function stocker_modules_masques(masques: ModulesMasques, acteur: Acteur): Promise<ModulesMasques> {
  const propre = lire_modules_masques(masques);
  const detail = ROLES_COLLABORATEURS.map((r) => `${r}: ${propre[r].join(', ') || '—'}`).join(' ; ');
  await stocker_parametre(acteur, CLE_MODULES_MASQUES, propre, detail);
  return propre;
}
