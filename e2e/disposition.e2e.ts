// Disposition sur le vrai binaire : barre des sous-vues avant l'en-tête du module sur téléphone,
// texte « Modules » du bouton de menu selon la largeur, police de base de la feuille construite.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai } from './outils';
import { ouvrirModuleSeme, rendezVousSeme } from './semis';

const essais = hoteEtPagesParEssai();

const RDV = rendezVousSeme();

async function pageDe(taille: { width: number; height: number }, tactile = false): Promise<Page> {
  return essais.nouvellePage({ viewport: taille, hasTouch: tactile, isMobile: tactile });
}

/** Ordre vertical des éléments de l'espace : barre contextuelle, nom du module, ligne du compte. */
function ordreEspace(page: Page) {
  return page.evaluate(() => {
    // En haut de page : une barre collante est alors à sa place dans le flux.
    window.scrollTo(0, 0);
    const espace = document.querySelector<HTMLElement>('[data-testid^="espace-"]')!;
    const haut = (sel: string) => espace.querySelector(sel)?.getBoundingClientRect().top ?? null;
    return {
      premier: espace.firstElementChild?.getAttribute('data-testid') ?? espace.firstElementChild?.className,
      barre: haut('[data-testid="barre-contextuelle-module"]'),
      titre: haut('.espace-entete-module h2'),
      compte: haut('[data-testid^="compte-"]'),
    };
  });
}

describe('sous-vues sur téléphone', () => {
  it('390 × 844 : la barre contextuelle vient en premier, au-dessus du nom du module, dans le formulaire et la fiche', async () => {
    const page = await pageDe({ width: 390, height: 844 });
    await ouvrirModuleSeme(page, essais.hote().url, 'module1', { lignes: { clientes_rendez_vous: [RDV] } });

    const cas: { ouvrir: () => Promise<void>; titre: string; fermer: string; capture: string; apres?: () => Promise<void> }[] = [
      {
        ouvrir: () => page.getByTestId('ajouter-module1').click(),
        titre: 'Nouveau · Cliente / Rendez-vous',
        fermer: 'Annuler',
        capture: 'disposition-formulaire-390',
        // Formulaire neuf non modifié : « Annuler » revient à la liste sans dialogue.
        apres: () => page.getByTestId('btn-fermer-vue-module').click(),
      },
      { ouvrir: () => page.locator('td').filter({ hasText: 'RDV-2026-0001' }).first().click(), titre: 'Fiche · Cliente / Rendez-vous', fermer: 'Fermer', capture: 'disposition-fiche-390' },
      { ouvrir: () => page.getByTestId('modifier-fiche-module1').click(), titre: 'Modifier · Cliente / Rendez-vous', fermer: 'Annuler', capture: 'disposition-modification-390' },
    ];
    for (const c of cas) {
      await c.ouvrir();
      const barre = page.getByTestId('barre-contextuelle-module');
      await expect.poll(() => barre.textContent()).toContain(c.titre);
      await expect(page.getByTestId('btn-fermer-vue-module').textContent()).resolves.toBe(c.fermer);
      const ordre = await ordreEspace(page);
      expect(ordre.premier).toBe('barre-contextuelle-module');
      expect(ordre.barre).not.toBeNull();
      expect(ordre.barre!).toBeLessThan(ordre.titre!);
      expect(ordre.titre!).toBeLessThan(ordre.compte!);
      await capturer(page, c.capture);
      await c.apres?.();
    }
    // La barre ferme la sous-vue : formulaire de modification → liste (rien n'a changé).
    await page.getByTestId('btn-retour-vue-module').click();
    await expect.poll(() => page.getByTestId('espace-module1').getAttribute('data-vue')).toBe('liste');
    expect(await page.getByTestId('barre-contextuelle-module').count()).toBe(0);
  });

  it('1280 × 800 : pas de barre contextuelle, « Retour à la liste » dans l’en-tête', async () => {
    const page = await pageDe({ width: 1280, height: 800 });
    await ouvrirModuleSeme(page, essais.hote().url, 'module1', { lignes: { clientes_rendez_vous: [RDV] } });
    await page.getByTestId('ajouter-module1').click();
    await page.getByTestId('formulaire-module1').waitFor();
    expect(await page.getByTestId('barre-contextuelle-module').count()).toBe(0);
    await page.getByRole('button', { name: 'Retour à la liste' }).waitFor();
    await capturer(page, 'disposition-formulaire-1280');
  });
});

describe('en-tête et feuille de style', () => {
  const cas = [
    { taille: { width: 390, height: 844 }, tactile: true, texteVisible: false },
    // Téléphone couché : disposition téléphone, mais 850 px de large, le texte reste.
    { taille: { width: 850, height: 400 }, tactile: true, texteVisible: true },
    { taille: { width: 800, height: 900 }, tactile: false, texteVisible: true },
  ];
  for (const c of cas) {
    it(`bouton de menu à ${c.taille.width} × ${c.taille.height}${c.tactile ? ' (tactile)' : ''} : texte « Modules » ${c.texteVisible ? 'montré' : 'caché'}`, async () => {
      const page = await pageDe(c.taille, c.tactile);
      await ouvrirModuleSeme(page, essais.hote().url, 'module1');
      const texte = page.getByTestId('bouton-menu-mobile').getByText('Modules', { exact: true });
      await expect.poll(() => texte.isVisible()).toBe(c.texteVisible);
      if (c.taille.height === 400) {
        // C'est bien la disposition téléphone (classe posée), seule la largeur décide du texte.
        await expect.poll(() => page.evaluate(() => document.documentElement.classList.contains('kaldra-apk-phone'))).toBe(true);
        await capturer(page, 'disposition-menu-850x400');
      }
    });
  }

  it('la police de base calculée est celle de la feuille, sans pile de repli ajoutée à la construction', async () => {
    const page = await pageDe({ width: 1280, height: 800 });
    await page.goto(essais.hote().url);
    await page.getByTestId('logo-app-hdr').first().waitFor();
    const police = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    expect(police).toBe('Inter, system-ui, -apple-system, "Segoe UI", sans-serif');
  });
});
