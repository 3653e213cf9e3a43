// Listes des cinq modules avec les exemples, à 1280 × 800 et 390 × 844 : aucune colonne ne passe
// sous la colonne d'actions épinglée à droite (montant et statut y disparaissaient à 1280 px).
import { describe, expect, it } from 'vitest';
import { capturer, hoteEtPagesParEssai } from './outils';
import { semerSession } from './semis';

const essais = hoteEtPagesParEssai();
const MODULES = ['module1', 'module2', 'module3', 'module4', 'module5'];

interface Mesure {
  /** En-têtes dont le bord droit dépasse le bord gauche de la colonne épinglée. */
  cachees: string[];
  debordement: number;
}

describe('colonnes de la liste à côté de la colonne d’actions', () => {
  it.each([
    ['bureau', { width: 1280, height: 800 }],
    ['téléphone', { width: 390, height: 844 }],
  ])('%s : toutes les colonnes visibles dans les cinq modules, sans défilement de côté', async (_nom, viewport) => {
    const page = await essais.nouvellePage({ viewport });
    await page.goto(essais.hote().url);
    await page.getByTestId('logo-app-hdr').first().waitFor();
    await semerSession(page);
    await page.reload();
    await page.getByTestId('charger-exemples-accueil').click();
    await expect.poll(() => page.getByTestId('kpi-total-fiches').textContent()).toContain('15');

    for (const id of MODULES) {
      await page.evaluate((m) => window.__kaldraCoquille?.ouvrirModule(m), id);
      const table = page.getByTestId('liste-' + id);
      await table.locator('tbody tr[data-ligne="3"]').waitFor();
      const mesure: Mesure = await table.evaluate((t) => {
        const entetes = Array.from(t.querySelectorAll('thead th'));
        const epinglee = entetes[entetes.length - 1].getBoundingClientRect().left;
        const enveloppe = t.parentElement!;
        return {
          cachees: entetes
            .slice(1, -1)
            .filter((th) => th.getBoundingClientRect().right > epinglee + 1)
            .map((th) => th.textContent ?? ''),
          debordement: enveloppe.scrollWidth - enveloppe.clientWidth,
        };
      });
      expect(mesure, id).toEqual({ cachees: [], debordement: 0 });
      await capturer(page, `liste-${id}-${viewport.width}`);
    }
  });
});
