// Outils externes des relectures (poppler, zbar), installés par la commande des tests. Un outil
// absent fait échouer les essais qui en dépendent ; KALDRA_ESSAIS_SANS_OUTILS=1 les ignore à la place
// (et vitest les compte comme ignorés).
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';
import { beforeAll, describe, type TestOptions } from 'vitest';

const SANS_OUTILS = process.env.KALDRA_ESSAIS_SANS_OUTILS === '1';

function present(outil: string): boolean {
  return (process.env.PATH ?? '').split(delimiter).some((dossier) => {
    try {
      accessSync(join(dossier, outil), constants.X_OK);
      return true;
    } catch {
      return false;
    }
  });
}

/** Les outils de la liste introuvables dans le PATH. */
export function outilsAbsents(outils: readonly string[]): string[] {
  return outils.filter((o) => !present(o));
}

/**
 * `describe` des essais qui relisent avec des outils externes : un outil absent les fait échouer
 * (avec son nom), sauf KALDRA_ESSAIS_SANS_OUTILS=1, qui les ignore.
 */
export function decrireAvecOutils(outils: readonly string[], nom: string, options: TestOptions, corps: () => void): void {
  const absents = outilsAbsents(outils);
  describe.skipIf(SANS_OUTILS && absents.length > 0)(nom, options, () => {
    beforeAll(() => {
      if (absents.length > 0) {
        throw new Error(
          `Outil d'essai absent : ${absents.join(', ')} (bash scripts/dependances.sh --essais l'installe ; ` +
            'KALDRA_ESSAIS_SANS_OUTILS=1 pour ignorer ces essais).',
        );
      }
    });
    corps();
  });
}
