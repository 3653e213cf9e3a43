// Écran des paramètres sur la page du propriétaire : identité partagée par la page, enregistrement
// et journal, visuels importés, orientation, affichage. Vrai binaire, vrai Chromium.
// Captures d'écran dans $KALDRA_CAPTURES quand il est défini.
// Chaque essai part d'un profil neuf du navigateur, propriétaire créé par l'assistant, sur l'écran
// des paramètres ; ce qu'il lui faut de plus (logo, identité enregistrée), il le pose lui-même.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai, lireTable } from './outils';

// PNG 1 × 1 valide.
const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==', 'base64');

const essai = hoteEtPagesParEssai();

const sel = (page: Page, testid: string) => page.locator(`[data-testid="${testid}"]`);

async function identiteStockee(page: Page): Promise<Record<string, unknown>> {
  const lignes = await lireTable<{ cle: string; valeur: Record<string, unknown> }>(page, 'parametres');
  return lignes.find((l) => l.cle === 'structure')?.valeur ?? {};
}

async function actionsJournal(page: Page): Promise<string[]> {
  const entrees = await lireTable<{ action: string; sequence: number }>(page, 'journal');
  return entrees.sort((a, b) => a.sequence - b.sequence).map((e) => e.action);
}

/** Attend que la boîte de message de l'écran montre exactement ce texte. */
async function attendreMessage(page: Page, texte: string): Promise<void> {
  await sel(page, 'message-parametres').locator('span').getByText(texte, { exact: true }).waitFor();
}

/** Crée le propriétaire par l'assistant (premier démarrage du contexte). */
async function initialiser(page: Page): Promise<void> {
  await page.goto(essai.hote().url);
  await sel(page, 'assistant-proprietaire').waitFor();
  await sel(page, 'champ-identifiant').fill('Awa');
  await sel(page, 'champ-pin').fill('123456');
  await sel(page, 'bouton-creer-proprietaire').click();
  await sel(page, 'accueil').waitFor();
}

/** Profil neuf, propriétaire créé, écran des paramètres ouvert. */
async function ecranParametres(): Promise<Page> {
  const page = await essai.nouvellePage();
  await initialiser(page);
  await sel(page, 'bouton-parametres').click();
  await sel(page, 'ecran-parametres').waitFor();
  return page;
}

/** Importe le logo de 1 × 1 et attend son aperçu. */
async function importerLogo(page: Page): Promise<void> {
  await sel(page, 'import-logo').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PNG });
  await attendreMessage(page, 'Visuel importé et activé pour vos documents A4.');
  await page.getByAltText('Aperçu logo').waitFor();
}

describe('paramètres, sur ordinateur', () => {
  it('le nom tapé change le titre du tableau de bord avant tout enregistrement ; une case à cocher l’enregistre', async () => {
    const page = await essai.nouvellePage();
    await initialiser(page);
    await sel(page, 'bouton-parametres').click();
    await sel(page, 'ecran-parametres').waitFor();
    await expect(sel(page, 'param-nom-org').inputValue()).resolves.toBe('Mon Entreprise');
    await sel(page, 'param-nom-org').fill('Salon Awa Beauté');
    await sel(page, 'nav-accueil').click();
    await expect(page.locator('#titre-accueil').textContent()).resolves.toBe('Tableau de bord — Salon Awa Beauté');
    expect((await identiteStockee(page)).nomOrganisme).toBe('Mon Entreprise');

    await sel(page, 'bouton-parametres').click();
    await expect(sel(page, 'param-nom-org').inputValue()).resolves.toBe('Salon Awa Beauté');
    await sel(page, 'case-cachet').check();
    await attendreMessage(page, 'Identité et préférences documentaires enregistrées.');
    expect(await identiteStockee(page)).toMatchObject({ nomOrganisme: 'Salon Awa Beauté', apposerCachet: true });
    expect(await actionsJournal(page)).toEqual(['INITIALISATION', 'MAJ_PARAMETRES']);
    // Le message reste jusqu'à sa fermeture, même après un passage par un autre écran.
    await sel(page, 'nav-aide').click();
    await sel(page, 'bouton-parametres').click();
    await attendreMessage(page, 'Identité et préférences documentaires enregistrées.');
    await page.getByRole('button', { name: 'Fermer' }).click();
    await sel(page, 'message-parametres').waitFor({ state: 'detached' });
  });

  it('le pays RDC remplace devise et mentions ; « Enregistrer l’identité » range le tout', async () => {
    const page = await ecranParametres();
    await page.locator('#st-mentions').fill('RCCM CG-BZV 123');
    await page.locator('#st-pays').selectOption('CD');
    await expect(page.locator('#st-mentions').inputValue()).resolves.toBe('République démocratique du Congo\nDevise : CDF (CDF)');
    await page.locator('#st-ville').fill('Kinshasa');
    await page.locator('#st-nom').fill('Awa Kouassi');
    await page.locator('#st-fct').fill('Gérante');
    await sel(page, 'btn-sauver-structure').click();
    await sel(page, 'message-parametres').waitFor();
    expect(await identiteStockee(page)).toMatchObject({
      paysCode: 'CD',
      devise: 'CDF',
      villeSignature: 'Kinshasa',
      signataireNom: 'Awa Kouassi',
      signataireFonction: 'Gérante',
      mentionsDroite: 'République démocratique du Congo\nDevise : CDF (CDF)',
    });
  });

  it('import du logo : miniature, impression activée ; le même fichier une seconde fois ; fichier refusé', async () => {
    const page = await ecranParametres();
    const fichier = { name: 'logo.png', mimeType: 'image/png', buffer: PNG };
    await sel(page, 'import-logo').setInputFiles(fichier);
    await attendreMessage(page, 'Visuel importé et activé pour vos documents A4.');
    const apercu = page.getByAltText('Aperçu logo');
    await apercu.waitFor();
    expect(await apercu.evaluate((img) => (img as HTMLImageElement).naturalWidth)).toBe(1);
    await expect(sel(page, 'case-logo').isChecked()).resolves.toBe(true);
    const stockee = await identiteStockee(page);
    expect(stockee.afficherLogo).toBe(true);
    expect(stockee.logoDataUrl).toBe('data:image/png;base64,' + PNG.toString('base64'));
    await capturer(page, 'parametres-bureau');

    // Le sélecteur est remis à zéro : le même fichier est importé de nouveau.
    const avant = (await actionsJournal(page)).length;
    await page.getByRole('button', { name: 'Fermer' }).click();
    await sel(page, 'import-logo').setInputFiles(fichier);
    await sel(page, 'message-parametres').waitFor();
    expect((await actionsJournal(page)).length).toBe(avant + 1);

    // Un fichier qui n'est pas une image est refusé et l'identité ne change pas.
    await sel(page, 'import-signature').setInputFiles({ name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('bonjour') });
    await attendreMessage(page, 'Impossible de charger ce fichier image.');
    expect(await page.getByAltText('Aperçu signature').count()).toBe(0);
    const apres = await identiteStockee(page);
    expect(apres.signatureDataUrl).toBeUndefined();
    expect(apres.apposerSignature).toBe(false);
    expect((await actionsJournal(page)).length).toBe(avant + 1);
  });

  it('« Retour au manuscrit » garde les images et cesse de les imprimer', async () => {
    const page = await ecranParametres();
    await importerLogo(page);
    await sel(page, 'case-cachet').check();
    await attendreMessage(page, 'Identité et préférences documentaires enregistrées.');
    expect(await identiteStockee(page)).toMatchObject({ apposerCachet: true, afficherLogo: true });
    await sel(page, 'import-signature').setInputFiles({ name: 'sig.png', mimeType: 'image/png', buffer: PNG });
    await page.getByAltText('Aperçu signature').waitFor();
    await page.getByRole('button', { name: 'Retour au manuscrit' }).click();
    await attendreMessage(page, 'Retour au manuscrit activé : vos documents laissent un espace libre pour signature manuelle.');
    const s = await identiteStockee(page);
    expect(s).toMatchObject({ apposerSignature: false, apposerCachet: false, afficherLogo: true });
    expect(typeof s.signatureDataUrl).toBe('string');
    await page.getByAltText('Aperçu signature').waitFor();
    await expect(sel(page, 'case-signature').isChecked()).resolves.toBe(false);
  });

  it('un fichier refusé ne défait pas ce qui a été tapé pendant sa lecture', async () => {
    const page = await ecranParametres();
    // Lecture ralentie, comme pour une grosse photo : on a le temps de taper le nom entre-temps.
    await page.evaluate(() => {
      const w = window as unknown as { __lireDataUrl?: FileReader['readAsDataURL'] };
      w.__lireDataUrl = FileReader.prototype.readAsDataURL;
      FileReader.prototype.readAsDataURL = function (this: FileReader, b: Blob) {
        setTimeout(() => w.__lireDataUrl?.call(this, b), 500);
      };
    });
    const nom = await sel(page, 'param-nom-org').inputValue();
    try {
      await expect(sel(page, 'message-parametres').count()).resolves.toBe(0);
      await sel(page, 'import-cachet').setInputFiles({ name: 'note.txt', mimeType: 'text/plain', buffer: Buffer.from('bonjour') });
      await sel(page, 'param-nom-org').fill('Salon tapé pendant la lecture');
      await attendreMessage(page, 'Impossible de charger ce fichier image.');
      await expect(sel(page, 'param-nom-org').inputValue()).resolves.toBe('Salon tapé pendant la lecture');
      expect((await identiteStockee(page)).cachetDataUrl).toBeUndefined();
    } finally {
      await page.evaluate(() => {
        const w = window as unknown as { __lireDataUrl?: FileReader['readAsDataURL'] };
        if (w.__lireDataUrl) FileReader.prototype.readAsDataURL = w.__lireDataUrl;
      });
      await sel(page, 'param-nom-org').fill(nom);
    }
  });

  it('orientation : choix enregistré avec son message, puis recommandations rétablies', async () => {
    const page = await ecranParametres();
    await sel(page, 'param-orientation-fiche-landscape').click();
    await attendreMessage(page, 'Orientation des fiches individuelles enregistrée : Paysage.');
    await expect(sel(page, 'param-orientation-fiche-landscape').getAttribute('aria-checked')).resolves.toBe('true');
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem('kaldra-doc-orientation-v1'))) ?? '{}')).toMatchObject({
      fiche: 'landscape',
      derniere: 'landscape',
    });
    await sel(page, 'btn-reset-orientation').click();
    await attendreMessage(page, 'Orientations recommandées rétablies (Portrait pour fiches, Paysage pour états et fiches vierges).');
    await expect(sel(page, 'param-orientation-fiche-portrait').getAttribute('aria-checked')).resolves.toBe('true');
  });

  it('affichage : le curseur applique et mémorise pour le compte ; rétablir revient à 44 / 8', async () => {
    const page = await ecranParametres();
    const id = await page.evaluate(() => sessionStorage.getItem('kaldra-session-uid'));
    await sel(page, 'slider-hauteur-champs').fill('52');
    await page.getByText('Hauteur (52 px)').waitFor();
    // Le style est posé après le rendu du libellé : on l'attend plutôt que de le lire tout de suite.
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--kaldra-field-height') === '52px', null, { timeout: 5_000 });
    const stocke = await page.evaluate((cle) => localStorage.getItem(cle), 'kaldra-form-affichage-' + id);
    expect(JSON.parse(stocke ?? '{}')).toMatchObject({ hauteurChampPx: 52, espacementLibellePx: 8, versionSchema: 2 });
    await expect(page.locator('#reg-exemple').inputValue()).resolves.toBe('Saisie confortable 16 px — hauteur et espacement appliqués');
    await sel(page, 'btn-reset-reglages-form').click();
    await page.getByText('Hauteur (44 px)').waitFor();
  });

  it('après un rechargement, l’identité enregistrée revient', async () => {
    const page = await ecranParametres();
    await sel(page, 'param-nom-org').fill('Salon Awa Beauté');
    await page.locator('#st-pays').selectOption('CD');
    await sel(page, 'btn-sauver-structure').click();
    await sel(page, 'message-parametres').waitFor();
    expect(await identiteStockee(page)).toMatchObject({ nomOrganisme: 'Salon Awa Beauté', paysCode: 'CD' });
    await importerLogo(page);
    await page.reload();
    await sel(page, 'accueil').waitFor();
    await expect(page.locator('#titre-accueil').textContent()).resolves.toBe('Tableau de bord — Salon Awa Beauté');
    await page.getByText('République démocratique du Congo · CDF · Session :').waitFor();
    await sel(page, 'bouton-parametres').click();
    await page.getByAltText('Aperçu logo').waitFor();
  });
});

describe('paramètres, sur téléphone', () => {
  it('rubriques en pastilles, unités en dp', async () => {
    const page = await essai.nouvellePage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    await page.goto(essai.hote().url);
    await sel(page, 'assistant-proprietaire').waitFor();
    await capturer(page, 'assistant-telephone');
    await initialiser(page);
    await sel(page, 'btn-nav-plus').click();
    await page.getByRole('navigation', { name: 'Menu Plus' }).getByText('Paramètres').click();
    await sel(page, 'ecran-parametres').waitFor();
    const rubriques = page.getByRole('navigation', { name: 'Rubriques des paramètres' });
    await expect(rubriques.locator('a').allTextContents()).resolves.toEqual(['Identité', 'Visuels A4', 'Orientation', 'Affichage', 'Modules']);
    await page.getByText('Hauteur (40 dp)').waitFor();
    await page.getByText('Écart libellé (2 dp)').waitFor();
    await expect(page.locator('#reg-exemple').inputValue()).resolves.toBe('Saisie 40 dp / 2 dp — compacte et confortable');
    await expect(sel(page, 'btn-reset-reglages-form').textContent()).resolves.toBe('Rétablir par défaut (40 dp / 2 dp)');
    await sel(page, 'import-logo').setInputFiles({ name: 'logo.png', mimeType: 'image/png', buffer: PNG });
    await page.getByAltText('Aperçu logo').waitFor();
    await capturer(page, 'parametres-telephone');
    await rubriques.getByText('Affichage').click();
    await page.waitForFunction(() => {
      const carte = document.getElementById('param-affichage');
      return !!carte && carte.getBoundingClientRect().top < window.innerHeight / 2;
    });
  });
});
