// Modification en cours d'une fiche, sur le vrai binaire et le vrai Chromium : elle survit au
// rechargement, au verrouillage (manuel et automatique) et au bouton Précédent du navigateur, qui
// reste dans l'application ; elle revient à la réouverture de la même fiche, avec la version où elle
// avait commencé ; « Abandonner » et l'enregistrement l'effacent.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai, lireTable } from './outils';
import { ouvrirModuleSeme, rendezVousSeme, semerSession } from './semis';

const essais = hoteEtPagesParEssai();

// PBKDF2-HMAC-SHA-256("123456", sel, 600000), comme dans l'essai du verrouillage.
const COMPTE = {
  sel_hex: '00112233445566778899aabbccddeeff',
  pin_hash_hex: 'b6579bd51794353d1c7e3ddad2e44147ca2e049455c4813a62acc57c100565ec',
};
const TABLE = 'clientes_rendez_vous';
const CLE_BROUILLON = 'kaldra-draft-module1-edit-rdv-1';
const NOUVEAU_NOM = 'Awa Mbemba-Okemba';

interface Rdv {
  id: string;
  client_nom: string;
  montant_verse: number;
  version_enregistrement: number;
}

const champNom = (page: Page) => page.getByTestId('champ-client_nom');
const brouillon = (page: Page) => page.evaluate((cle) => localStorage.getItem(cle), CLE_BROUILLON);
const rdv = async (page: Page) => (await lireTable<Rdv>(page, TABLE)).find((f) => f.id === 'rdv-1');

/** Page à 1280 × 800 (ou téléphone) sur module1, avec le rendez-vous rdv-1 en version 1. */
async function preparer(options: { horloge?: boolean; telephone?: boolean; pageAvant?: boolean } = {}): Promise<Page> {
  const page = await essais.nouvellePage(options.telephone ? { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true } : {});
  if (options.horloge) await page.clock.install();
  if (options.pageAvant) await page.goto('data:text/html,<title>Page d’avant</title>');
  await ouvrirModuleSeme(page, essais.hote().url, 'module1', { compte: COMPTE, lignes: { [TABLE]: [rendezVousSeme()] } });
  return page;
}

async function ouvrirModification(page: Page): Promise<void> {
  await page.getByTestId('espace-module1').waitFor();
  // La ligne rendue d'abord : sans elle, l'absence du bouton ne dit pas encore qu'on est au téléphone.
  await page.getByTestId('modifier-ligne-module1').or(page.getByTestId('btn-actions-ligne-module1')).first().waitFor();
  if ((await page.getByTestId('modifier-ligne-module1').count()) === 0) {
    // Téléphone : la modification passe par la feuille d'actions de la ligne.
    await page.getByTestId('btn-actions-ligne-module1').first().click();
  }
  await page.getByTestId('modifier-ligne-module1').first().click();
  await page.getByTestId('formulaire-module1').waitFor();
}

/** Saisie comme au clavier : tout sélectionner, taper. */
async function taperNom(page: Page, texte: string): Promise<void> {
  await champNom(page).click();
  await page.keyboard.press('Control+A');
  await page.keyboard.type(texte);
}

async function deverrouiller(page: Page): Promise<void> {
  await page.getByTestId('ecran-connexion').waitFor();
  await page.getByTestId('login-pin').fill('123456');
  await page.getByTestId('bouton-deverrouiller').click();
  // PBKDF2 à 600 000 tours : plusieurs secondes sur une machine chargée.
  await page.getByTestId('accueil').waitFor({ timeout: 60_000 });
}

async function rouvrirModule(page: Page): Promise<void> {
  await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module1'));
  await ouvrirModification(page);
}

describe('modification en cours laissée en plan', () => {
  const facons: [string, { horloge?: boolean; telephone?: boolean }, (page: Page) => Promise<void>][] = [
    [
      'rechargement',
      {},
      async (page) => {
        await page.reload();
        await page.getByTestId('accueil').waitFor();
      },
    ],
    [
      'verrouillage manuel (téléphone)',
      { telephone: true },
      async (page) => {
        await page.getByTestId('bouton-verrouiller').click();
        await deverrouiller(page);
      },
    ],
    [
      'verrouillage automatique après 15 minutes',
      { horloge: true },
      async (page) => {
        await page.clock.fastForward(15 * 60_000 + 15_000);
        await expect
          .poll(() => page.getByTestId('ecran-connexion').textContent())
          .toContain("Verrouillage automatique après 15 minutes d'inactivité.");
        await deverrouiller(page);
      },
    ],
  ];

  it.each(facons)('%s : la saisie revient à la réouverture de la fiche, « Mettre à jour » l’enregistre et efface le brouillon', async (_nom, options, quitter) => {
    const page = await preparer(options);
    await ouvrirModification(page);
    await taperNom(page, NOUVEAU_NOM);
    await expect(brouillon(page).then((b) => JSON.parse(b ?? 'null')?.version)).resolves.toBe(1);

    await quitter(page);
    await expect(page.getByTestId('formulaire-module1').count()).resolves.toBe(0);
    await expect(rdv(page)).resolves.toMatchObject({ client_nom: 'Awa Mbemba', version_enregistrement: 1 });

    await rouvrirModule(page);
    await expect(champNom(page).inputValue()).resolves.toBe(NOUVEAU_NOM);
    await expect(page.getByTestId('brouillon-modification-repris').textContent()).resolves.toContain('Modifications non enregistrées reprises');
    await capturer(page, 'brouillon-repris-' + (options.telephone ? '390' : '1280'));
    // Repris = modifié : quitter sans enregistrer passe par le dialogue de sortie.
    await page.getByRole('button', { name: 'Annuler', exact: true }).first().click();
    await page.getByTestId('modal-protection-saisie').waitFor();
    await page.getByTestId('btn-continuer-saisie').click();

    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => rdv(page)).toMatchObject({ client_nom: NOUVEAU_NOM, version_enregistrement: 2 });
    await expect(brouillon(page)).resolves.toBeNull();
    await rouvrirModule(page);
    await expect(page.getByTestId('brouillon-modification-repris').count()).resolves.toBe(0);
  });

  it('fiche enregistrée ailleurs entre-temps : le brouillon le dit, son enregistrement est refusé, « Repartir de la version enregistrée » repart de la version 2', async () => {
    const page = await preparer();
    await ouvrirModification(page);
    await taperNom(page, NOUVEAU_NOM);
    // Une autre fenêtre enregistre la fiche pendant ce temps (version 2, acompte changé).
    await semerSession(page, {
      compte: COMPTE,
      lignes: { [TABLE]: [rendezVousSeme({ op_uuid: 'op-2', version_enregistrement: 2, montant_verse: 9000, reste_a_payer: 6000 })] },
    });
    await page.reload();
    await page.getByTestId('accueil').waitFor();
    await rouvrirModule(page);

    const avis = page.getByTestId('brouillon-modification-repris');
    await expect(avis.textContent()).resolves.toContain("version 1 à l'ouverture, version 2 enregistrée");
    await expect(champNom(page).inputValue()).resolves.toBe(NOUVEAU_NOM);
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => page.getByTestId('message-info-module').textContent()).toContain('Enregistrement refusé : cette fiche a été modifiée ailleurs');
    await expect(rdv(page)).resolves.toMatchObject({ client_nom: 'Awa Mbemba', montant_verse: 9000, version_enregistrement: 2 });

    await page.getByTestId('btn-repartir-version-enregistree').click();
    await expect(avis.count()).resolves.toBe(0);
    await expect(brouillon(page)).resolves.toBeNull();
    await expect(champNom(page).inputValue()).resolves.toBe('Awa Mbemba');
    await taperNom(page, NOUVEAU_NOM);
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => rdv(page)).toMatchObject({ client_nom: NOUVEAU_NOM, montant_verse: 9000, version_enregistrement: 3 });
  });

  const abandons: [string, (page: Page) => Promise<void>][] = [
    [
      '« Abandonner »',
      async (page) => {
        await page.getByRole('button', { name: 'Annuler', exact: true }).first().click();
        await page.getByTestId('btn-abandonner-saisie').click();
      },
    ],
    [
      '« Quitter sans enregistrer » de la coquille',
      async (page) => {
        await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module2'));
        await page.getByTestId('modal-protection-nav').waitFor();
        await page.getByRole('button', { name: 'Quitter sans enregistrer' }).click();
        await page.getByTestId('espace-module2').waitFor();
      },
    ],
  ];

  it.each(abandons)('%s efface le brouillon : la fiche se rouvre telle qu’enregistrée', async (_nom, abandonner) => {
    const page = await preparer();
    await ouvrirModification(page);
    await taperNom(page, NOUVEAU_NOM);
    await expect(brouillon(page)).resolves.not.toBeNull();
    await abandonner(page);
    await expect(brouillon(page)).resolves.toBeNull();
    await rouvrirModule(page);
    await expect(champNom(page).inputValue()).resolves.toBe('Awa Mbemba');
    await expect(page.getByTestId('brouillon-modification-repris').count()).resolves.toBe(0);
  });
});

describe('bouton Précédent du navigateur', () => {
  it('reste dans l’application : formulaire modifié → dialogue de sortie, puis sous-vue, module, accueil ; seulement ensuite la page d’avant', async () => {
    const page = await preparer({ pageAvant: true });
    const adresse = page.url();
    await ouvrirModification(page);
    await taperNom(page, NOUVEAU_NOM);

    // Précédent sur un formulaire modifié : le dialogue de sortie, la saisie intacte, toujours dans l'application.
    await page.goBack({ waitUntil: 'commit' });
    await page.getByTestId('modal-protection-saisie').waitFor();
    expect(page.url()).toBe(adresse);
    await expect(champNom(page).inputValue()).resolves.toBe(NOUVEAU_NOM);
    // Encore Précédent : le dialogue se ferme (continuer la saisie), le formulaire reste.
    await page.goBack({ waitUntil: 'commit' });
    await expect.poll(() => page.getByTestId('modal-protection-saisie').count()).toBe(0);
    await expect(champNom(page).inputValue()).resolves.toBe(NOUVEAU_NOM);

    // Enregistré : Précédent remonte les niveaux un à un.
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => page.getByTestId('espace-module1').getAttribute('data-vue')).toBe('liste');
    await page.getByRole('button', { name: 'Ouvrir', exact: true }).first().click();
    await page.getByTestId('fiche-module1').waitFor();
    await page.goBack({ waitUntil: 'commit' });
    await expect.poll(() => page.getByTestId('espace-module1').getAttribute('data-vue')).toBe('liste');
    await page.goBack({ waitUntil: 'commit' });
    await page.getByTestId('accueil').waitFor();
    expect(page.url()).toBe(adresse);
    // À l'accueil sans historique, Précédent quitte la page (comme le ferait toute page).
    await page.goBack();
    await expect.poll(() => page.url()).toMatch(/^data:text\/html/);
  });
});
