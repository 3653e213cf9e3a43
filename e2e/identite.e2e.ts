// Identité du salon sur le vrai binaire : nom obligatoire, visuels décodés avant d'être acceptés,
// réduits à 1 200 px au plus (PNG si transparence, JPEG sinon), et PDF encore produit quand une
// image déjà rangée est illisible.
import { execFileSync } from 'node:child_process';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai, lireTable } from './outils';
import { ouvrirModuleSeme, rendezVousSeme, semerSession } from './semis';

const essais = hoteEtPagesParEssai();

interface Structure {
  nomOrganisme?: string;
  logoDataUrl?: string;
  signatureDataUrl?: string;
  cachetDataUrl?: string;
}

async function structureStockee(page: Page): Promise<Structure | undefined> {
  const entrees = await lireTable<{ cle: string; valeur: Structure }>(page, 'parametres');
  return entrees.find((e) => e.cle === 'structure')?.valeur;
}

async function ouvrirParametres(page: Page): Promise<void> {
  await page.goto(essais.hote().url);
  await page.getByTestId('logo-app-hdr').first().waitFor();
  await semerSession(page);
  await page.reload();
  await page.getByTestId('accueil').waitFor();
  await page.evaluate(() => window.__kaldraCoquille?.allerA('parametres'));
  await page.getByTestId('ecran-parametres').waitFor();
}

const message = (page: Page) => page.getByTestId('message-parametres').locator('span').first().textContent();

/** Image PNG dessinée par le navigateur : bruit opaque, ou bande transparente. */
async function pngDessine(page: Page, largeur: number, hauteur: number, transparente: boolean): Promise<Buffer> {
  const b64 = await page.evaluate(
    ({ largeur, hauteur, transparente }) => {
      const c = document.createElement('canvas');
      c.width = largeur;
      c.height = hauteur;
      const ctx = c.getContext('2d')!;
      const img = ctx.createImageData(largeur, hauteur);
      for (let i = 0; i < img.data.length; i += 4) {
        const v = (i * 2654435761) >>> 24; // bruit : l'image pèse lourd en PNG
        img.data.set([v, 255 - v, (v * 7) & 255, transparente && (i / 4) % largeur < largeur / 2 ? 0 : 255], i);
      }
      ctx.putImageData(img, 0, 0);
      return c.toDataURL('image/png').split(',')[1];
    },
    { largeur, hauteur, transparente },
  );
  return Buffer.from(b64, 'base64');
}

/** Dimensions d'une image rangée, lues par le navigateur. */
function dimensions(page: Page, dataUrl: string) {
  return page.evaluate(async (u) => {
    const i = new Image();
    i.src = u;
    await i.decode();
    return [i.naturalWidth, i.naturalHeight];
  }, dataUrl);
}

describe('identité du salon', () => {
  it('« Entreprise » vide : refusé, rien n’est enregistré, le nom précédent reste en base', async () => {
    for (const taille of [{ width: 1280, height: 800 }, { width: 390, height: 844 }]) {
      const page = await essais.nouvellePage({ viewport: taille });
      await ouvrirParametres(page);
      await page.getByTestId('param-nom-org').fill('Salon Éclat');
      await page.getByTestId('btn-sauver-structure').click();
      await expect.poll(() => message(page)).toBe('Identité et préférences documentaires enregistrées.');

      await page.getByTestId('param-nom-org').fill('   ');
      await page.getByTestId('btn-sauver-structure').click();
      const attendu = 'Le champ « Entreprise » est obligatoire : saisissez le nom de votre salon, puis enregistrez.';
      await expect.poll(() => message(page)).toBe(attendu);
      await expect(page.getByTestId('erreur-nom-org').textContent()).resolves.toBe(attendu);
      // Une case cochée ensuite n'enregistre pas non plus un nom vide.
      await page.getByTestId('case-logo').check();
      expect((await structureStockee(page))?.nomOrganisme).toBe('Salon Éclat');
      await capturer(page, `identite-nom-obligatoire-${taille.width}`);
      // La saisie efface l'erreur ; le nom corrigé s'enregistre.
      await page.getByTestId('param-nom-org').fill('Salon Éclat & Cie');
      await expect(page.getByTestId('erreur-nom-org').count()).resolves.toBe(0);
      await page.getByTestId('btn-sauver-structure').click();
      await expect.poll(async () => (await structureStockee(page))?.nomOrganisme).toBe('Salon Éclat & Cie');
    }
  });

  it('des octets quelconques nommés « .png » sont refusés ; de grandes images sont réduites à 1 200 px', async () => {
    const page = await essais.nouvellePage();
    await ouvrirParametres(page);
    await page.getByTestId('import-signature').setInputFiles({ name: 'signature.png', mimeType: 'image/png', buffer: Buffer.from('pas une image du tout '.repeat(40)) });
    await expect.poll(() => message(page)).toBe('Impossible de charger ce fichier image.');
    expect((await structureStockee(page))?.signatureDataUrl).toBeUndefined();
    expect(await page.getByTestId('apercu-signature').count()).toBe(0);

    const opaque = await pngDessine(page, 3000, 2000, false);
    const transparent = await pngDessine(page, 2400, 600, true);
    const cas = [
      { visuel: 'cachet', fichier: opaque, type: 'image/jpeg', dims: [1200, 800], plusLeger: true },
      { visuel: 'logo', fichier: transparent, type: 'image/png', dims: [1200, 300], plusLeger: false },
    ] as const;
    for (const c of cas) {
      // Le message précédent est effacé d'abord : l'attente porte sur celui de cet import.
      await page.getByTestId('message-parametres').getByRole('button', { name: 'Fermer' }).click();
      await page.getByTestId('import-' + c.visuel).setInputFiles({ name: c.visuel + '.png', mimeType: 'image/png', buffer: c.fichier });
      // Décodage, réduction et réencodage d'une grande image : quelques secondes sur une machine chargée.
      await expect.poll(() => message(page), { timeout: 60_000 }).toBe('Visuel importé et activé pour vos documents A4.');
      const url = (await structureStockee(page))?.[c.visuel === 'logo' ? 'logoDataUrl' : 'cachetDataUrl'] ?? '';
      expect(url.startsWith(`data:${c.type};base64,`)).toBe(true);
      await expect(dimensions(page, url)).resolves.toEqual(c.dims);
      // La photo opaque devient bien plus légère que le fichier choisi (le bruit d'essai ne se
      // comprime pas en PNG : seule la taille en pixels compte pour l'image transparente).
      if (c.plusLeger) expect(url.length * 0.75).toBeLessThan(c.fichier.length / 2);
    }
    await capturer(page, 'identite-visuels-1280');
  });

  it('une signature illisible déjà rangée : l’export PDF se fait sans elle, et le message le dit', async () => {
    const page = await essais.nouvellePage();
    await ouvrirModuleSeme(page, essais.hote().url, 'module1', {
      lignes: {
        clientes_rendez_vous: [rendezVousSeme()],
        parametres: [
          {
            cle: 'structure',
            valeur: { nomOrganisme: 'Salon Éclat', apposerSignature: true, signatureDataUrl: 'data:image/png;base64,' + Buffer.from('octets abîmés').toString('base64') },
          },
        ],
      },
    });
    await page.getByRole('button', { name: 'Ouvrir' }).first().click();
    await page.getByTestId('pdf-module1').click();
    const texte = () => page.getByTestId('message-info-module').locator('span').first().textContent();
    await expect.poll(texte, { timeout: 60_000 }).toMatch(/^Fichier enregistré dans : .+\.pdf PDF produit sans la signature : image illisible, à réimporter dans les Paramètres\. \(Portrait \(A4 vertical\)\)$/);
    const dossier = join(essais.hote().dossier, 'Documents', 'KALDRA Lumessa Pro');
    const [pdf] = (await readdir(dossier)).filter((f) => f.endsWith('.pdf'));
    const relu = execFileSync('pdftotext', [join(dossier, pdf), '-'], { encoding: 'utf8' });
    expect(relu).toContain('RDV-2026-0001');
    expect(relu).toContain('Signature et cachet');
  });
});
