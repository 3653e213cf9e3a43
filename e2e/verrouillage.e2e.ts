// Écran de verrouillage sur le vrai binaire : attente imposée après cinq PIN faux, décomptée,
// doublée au PIN faux suivant, gardée après un rechargement ; le bon PIN rouvre ensuite.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai } from './outils';
import { semerSession } from './semis';

const essais = hoteEtPagesParEssai();

// PBKDF2-HMAC-SHA-256("123456", sel, 600000), comme dans les essais unitaires de la connexion.
const COMPTE = {
  sel_hex: '00112233445566778899aabbccddeeff',
  pin_hash_hex: 'b6579bd51794353d1c7e3ddad2e44147ca2e049455c4813a62acc57c100565ec',
};

async function saisirPin(page: Page, pin: string): Promise<void> {
  await page.getByTestId('login-pin').fill(pin);
  await page.getByTestId('bouton-deverrouiller').click();
  // Fin de la vérification : le statut change, ou l'écran s'en va (déverrouillé).
  await expect
    // PBKDF2 à 600 000 tours : plusieurs secondes sur une machine chargée.
    .poll(() => page.evaluate(() => document.querySelector('[data-testid="statut-pin"]')?.textContent ?? 'parti'), { timeout: 60_000 })
    .not.toBe('Vérification sécurisée…');
}

const erreur = (page: Page) => page.getByTestId('erreur-connexion').textContent();

describe('attente après des PIN faux', () => {
  it('5 PIN faux : 30 s décomptées ; un 6e : 60 s ; le bon PIN rouvre après l’attente, même après un rechargement', async () => {
    const page = await essais.nouvellePage();
    await page.clock.install();
    await page.goto(essais.hote().url);
    await page.getByTestId('logo-app-hdr').first().waitFor();
    await semerSession(page, { compte: COMPTE });
    await page.evaluate(() => sessionStorage.removeItem('kaldra-session-uid'));
    await page.reload();
    await page.getByTestId('ecran-connexion').waitFor();

    for (let i = 1; i <= 4; i++) {
      await saisirPin(page, '000000');
      await expect(erreur(page)).resolves.toBe('Code PIN incorrect. Veuillez réessayer.');
    }
    await saisirPin(page, '000000');
    await expect(erreur(page)).resolves.toBe('Code PIN incorrect. Veuillez réessayer. Trop de tentatives : réessayez dans 30 secondes.');
    await expect(page.getByTestId('bouton-deverrouiller').isDisabled()).resolves.toBe(true);
    await capturer(page, 'verrouillage-attente-1280');
    // Le message décompte.
    await page.clock.fastForward(10_000);
    await expect.poll(() => erreur(page)).toMatch(/^Trop de tentatives : réessayez dans (19|20) secondes\.$/);

    // Un rechargement ne remet pas l'attente à zéro : même le bon PIN est refusé.
    await page.reload();
    await page.getByTestId('ecran-connexion').waitFor();
    await saisirPin(page, '123456');
    await expect(erreur(page)).resolves.toMatch(/^Trop de tentatives : réessayez dans \d+ secondes\.$/);
    await expect(page.getByTestId('ecran-connexion').count()).resolves.toBe(1);

    await page.clock.fastForward(31_000);
    await expect.poll(() => page.getByTestId('bouton-deverrouiller').isDisabled()).toBe(false);
    await saisirPin(page, '654321');
    await expect(erreur(page)).resolves.toBe('Code PIN incorrect. Veuillez réessayer. Trop de tentatives : réessayez dans 60 secondes.');

    await page.clock.fastForward(61_000);
    await expect.poll(() => page.getByTestId('bouton-deverrouiller').isDisabled()).toBe(false);
    await saisirPin(page, '123456');
    await page.getByTestId('accueil').waitFor();
  });

  it('390 × 844 : le décompte tient dans l’écran', async () => {
    const page = await essais.nouvellePage({ viewport: { width: 390, height: 844 } });
    await page.goto(essais.hote().url);
    await page.getByTestId('logo-app-hdr').first().waitFor();
    await semerSession(page, { compte: COMPTE });
    await page.evaluate(() => {
      sessionStorage.removeItem('kaldra-session-uid');
      localStorage.setItem('kaldra-pin-echecs-v1', JSON.stringify({ awa: { echecs: 4, bloqueJusquaMs: 0 } }));
    });
    await page.reload();
    await page.getByTestId('ecran-connexion').waitFor();
    await saisirPin(page, '000000');
    await expect(erreur(page)).resolves.toContain('réessayez dans 30 secondes.');
    const largeur = await page.evaluate(() => document.documentElement.scrollWidth);
    expect(largeur).toBeLessThanOrEqual(390);
    await capturer(page, 'verrouillage-attente-390');
  });
});
