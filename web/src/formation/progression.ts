// Progression d'un apprenant : fiches de la table `formation` rangées par module, badges et
// lignes de l'écran de formation, règle du diplôme.
import type { DefinitionModule } from '../donnees/types-catalogue';
import { CODE_APPLICATION, NB_QUESTIONS, SEUIL_REUSSITE, note_stockee, quatre_derniers_chiffres, type ProgressionModule } from './evaluation';

/** Apprenant : le nom complet du compte connecté, sinon son nom affiché, sinon son identifiant. */
export function apprenant_du_compte(compte: { nom_complet?: string; nom_affiche?: string; identifiant?: string } | null | undefined): string {
  for (const v of [compte?.nom_complet, compte?.nom_affiche, compte?.identifiant]) {
    if (typeof v === 'string' && v.trim() !== '') return v.trim();
  }
  return '';
}

/** Fiches de l'apprenant, par identifiant de module (les fiches sans module texte sont ignorées). */
export function progression_par_module(fiches: readonly unknown[], apprenant: string): Map<string, ProgressionModule> {
  const parModule = new Map<string, ProgressionModule>();
  for (const f of fiches) {
    if (!f || typeof f !== 'object') continue;
    const p = f as ProgressionModule;
    if (p.apprenant_id === apprenant && typeof p.module_id === 'string') parModule.set(p.module_id, p);
  }
  return parModule;
}

export function module_reussi(p: ProgressionModule | undefined): boolean {
  return p !== undefined && note_stockee(p) >= SEUIL_REUSSITE;
}

/** Nombre de modules du catalogue réussis (meilleure note d'au moins 14). */
export function modules_reussis(progression: ReadonlyMap<string, ProgressionModule>, catalogue: readonly Pick<DefinitionModule, 'id'>[]): number {
  return catalogue.filter((m) => module_reussi(progression.get(m.id))).length;
}

/** Le diplôme s'obtient quand chaque module du catalogue a une note d'au moins 14. */
export function diplome_acquis(progression: ReadonlyMap<string, ProgressionModule>, catalogue: readonly Pick<DefinitionModule, 'id'>[]): boolean {
  return catalogue.length > 0 && modules_reussis(progression, catalogue) === catalogue.length;
}

type Badge = { libelle: 'À commencer' | 'Réussi' | 'À reprendre'; classe: 'neutre' | 'succes' | 'attention' };

export function badge_module(p: ProgressionModule | undefined): Badge {
  if (p === undefined) return { libelle: 'À commencer', classe: 'neutre' };
  return module_reussi(p) ? { libelle: 'Réussi', classe: 'succes' } : { libelle: 'À reprendre', classe: 'attention' };
}

export function ligne_apprenant(apprenant: string, reussis: number, total: number): string {
  return `Apprenant : ${apprenant} · Progression : ${reussis} module(s) réussi(s) sur ${total} (seuil de réussite : ${SEUIL_REUSSITE}/20).`;
}

export function ligne_carte_module(m: Pick<DefinitionModule, 'objetCentral'>, fichesFormation: number, p: ProgressionModule | undefined): string {
  const note = p === undefined ? 'À évaluer' : `${note_stockee(p)}/20`;
  return `Exercice guidé sur « ${m.objetCentral} » · Fiches d'entraînement créées : ${fichesFormation} · Note : ${note}`;
}

export function titre_question(indice: number, enonce: string): string {
  return `Question ${indice + 1}/${NB_QUESTIONS} — ${enonce}`;
}

/** Référence d'un diplôme : nouvelle à chaque ouverture, jamais stockée. */
export function reference_diplome(instantMs: number): string {
  return `DIPL-${CODE_APPLICATION}-${quatre_derniers_chiffres(instantMs)}`;
}
