// Formation, aide et à-propos sur le navigateur d'un collaborateur (page non sûre, servie par le
// serveur du réseau local) : la progression reste dans la base de ce navigateur.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { capturer, lancerHote, lireTable, type HoteLance } from './outils';
import { adresseCollaborateur, compteCollaborateur, connexionDirecte, demarrerPartage, lancerChromiumPartage, semerEquipe, type Collaborateur } from './partage-outils';

const GERANT: Collaborateur = { id: 'c-ger', identifiant: 'gerant', nom_complet: 'Gérant Salon', role: 'gestionnaire', motDePasse: 'gerant01', pin: '222222' };
const BONNES = [
  'Prestation / Reçu',
  'N° reçu salon',
  'Reçu prestation salon de beauté A4',
  "Dans un espace d'entraînement isolé qui ne modifie jamais les données réelles",
  "Imprimer une Fiche vierge depuis la liste puis reporter sans doublon dans l'application",
];

let hote: HoteLance;
let navigateur: Browser;
let proprietaire: Page;
const contextes: BrowserContext[] = [];

beforeAll(async () => {
  [hote, navigateur] = await Promise.all([lancerHote(), lancerChromiumPartage()]);
  const c = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  contextes.push(c);
  proprietaire = await c.newPage();
  await semerEquipe(proprietaire, hote.url, [compteCollaborateur(GERANT)], []);
});

afterAll(async () => {
  for (const c of contextes) await c.close().catch(() => undefined);
  await navigateur?.close();
  await hote?.arreter();
});

describe('collaborateur', () => {
  it('évaluation et certificat dans la base du navigateur ; aide et à-propos', async () => {
    const base = adresseCollaborateur(await demarrerPartage(proprietaire));
    const c = await navigateur.newContext({ viewport: { width: 390, height: 844 } });
    contextes.push(c);
    const page = await c.newPage();
    await connexionDirecte(page, base, GERANT);
    expect(await page.evaluate(() => window.isSecureContext)).toBe(false);
    await page.evaluate(() => window.__kaldraCoquille?.allerA('formation'));
    await page.getByTestId('ecran-formation').getByText('Apprenant : Gérant Salon', { exact: false }).waitFor();
    await page.getByTestId('evaluer-module2').click();
    const groupes = page.getByTestId('quiz-formation').locator('fieldset');
    for (let i = 0; i < 5; i++) await groupes.nth(i).locator('label').filter({ hasText: BONNES[i] }).click();
    await page.getByTestId('soumettre-quiz-formation').click();
    await page.getByTestId('message-formation').getByText('20/20 (5/5 bonnes réponses)', { exact: false }).waitFor();
    await page.getByTestId('certificat-module2').click();
    await expect(page.getByTestId('titre-apprenant').textContent()).resolves.toBe('Gérant Salon');
    await page.getByTestId('telecharger-titre-pdf').click();
    await expect.poll(() => page.getByTestId('message-titre').textContent(), { timeout: 60_000 }).toMatch(/^Fichier « Certificat-KALDRA-CERT-LMS-MODULE2-\d{4}\.pdf » téléchargé\.$/);
    await capturer(page, 'collab-certificat-390');
    await page.keyboard.press('Escape');
    expect((await lireTable<{ note: number }>(page, 'formation')).map((p) => p.note)).toEqual([20]);
    expect(await lireTable(proprietaire, 'formation')).toEqual([]);

    await page.evaluate(() => window.__kaldraCoquille?.allerA('aide'));
    await page.getByTestId('aide-onglet-module2').click();
    await page.getByTestId('aide-module-module2').getByText('Document associé : Reçu prestation salon de beauté A4.', { exact: false }).waitFor();
    await capturer(page, 'collab-aide-390');
    await page.evaluate(() => window.__kaldraCoquille?.allerA('apropos'));
    await page.getByTestId('ecran-apropos').getByText('Éditeur officiel').waitFor();
    const largeurs = await page.getByTestId('ecran-apropos').locator('img').evaluateAll((l) => l.map((i) => (i as HTMLImageElement).naturalWidth));
    expect(largeurs.every((w) => w > 0)).toBe(true);
    await capturer(page, 'collab-apropos-390');
  });
});
