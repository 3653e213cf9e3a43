// Noms en écriture arabe et emoji sur le vrai binaire : la fiche et l'état d'un module enregistrés en
// PDF par la page (polices chargées à la demande depuis le magasin de l'hôte), relus par poppler.
import { execFileSync } from 'node:child_process';
import { readdir, stat } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai } from './outils';
import { ficheRdv, ouvrirModuleSeme, rendezVousSeme } from './semis';

const essais = hoteEtPagesParEssai();

const NOM = 'عائشة سلامة 🌸';
const OBSERVATIONS = 'Aïcha 🌸 préfère les tresses ; sa sœur فاطمة الزهراء vient le samedi avec Élodie — rappeler عبد الله ✨';

/** Dernier PDF enregistré par l'hôte : son texte relu et ses polices. */
async function dernierPdf(): Promise<{ texte: string; polices: string }> {
  const dossier = join(essais.hote().dossier, 'Documents', 'KALDRA Lumessa Pro');
  const pdfs = await Promise.all(
    (await readdir(dossier)).filter((f) => f.endsWith('.pdf')).map(async (f) => ({ f, t: (await stat(join(dossier, f))).mtimeMs })),
  );
  const chemin = join(dossier, pdfs.sort((a, b) => b.t - a.t)[0].f);
  const texte = execFileSync('pdftotext', [chemin, '-'], { encoding: 'utf8' }).replace(/[\u202A-\u202E]/g, '').replace(/[\s\u00A0]+/g, ' ');
  return { texte, polices: execFileSync('pdffonts', [chemin], { encoding: 'utf8' }) };
}

const message = (page: Page) => page.getByTestId('message-info-module').locator('span').first().textContent();

describe('arabe et emoji dans les PDF du vrai binaire', () => {
  it('fiche et état de module1 : noms arabes liés, emoji et accents, polices embarquées', async () => {
    const page = await essais.nouvellePage();
    await ouvrirModuleSeme(page, essais.hote().url, 'module1', {
      lignes: {
        clientes_rendez_vous: [rendezVousSeme({ client_nom: NOM, coiffeuse_assignee: 'Grâce ✂️', observations: OBSERVATIONS }), ficheRdv('0002', { client_nom: 'فاطمة الزهراء' })],
        parametres: [{ cle: 'structure', valeur: { nomOrganisme: 'Salon Éclat نور' } }],
      },
    });

    await page.locator('tr', { hasText: 'عائشة' }).getByRole('button', { name: 'Ouvrir' }).click();
    await page.getByTestId('pdf-module1').click();
    await expect.poll(() => message(page), { timeout: 120_000 }).toMatch(/^Fichier enregistré dans : .+\.pdf/);
    const fiche = await dernierPdf();
    // Mots arabes dans l'ordre de la saisie (liés : un mot mal formé ou retourné ne se relirait pas) ;
    // poppler range l'emoji voisin d'un mot arabe du côté qu'il choisit : il est cherché à part.
    for (const t of ['عائشة سلامة', '🌸', 'Grâce ✂️', 'Salon Éclat نور', 'فاطمة الزهراء', 'عبد الله', '✨', 'Aïcha 🌸 préfère les tresses ; sa sœur']) expect(fiche.texte).toContain(t);
    expect(fiche.polices).toMatch(/NotoSansArabic/);
    expect(fiche.polices).toMatch(/Symbola/);

    await page.goto(essais.hote().url);
    await page.getByTestId('accueil').waitFor();
    await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module1'));
    await page.getByTestId('apercu-module1').click();
    await page.getByTestId('visualiseur-a4-interne').waitFor();
    await capturer(page, 'arabe-emoji-apercu-1280');
    await page.getByTestId('apercu-telecharger-pdf').click();
    await expect.poll(async () => (await dernierPdf()).texte.includes('فاطمة الزهراء') && (await dernierPdf()).texte.includes('Paysage'), { timeout: 120_000 }).toBe(true);
    const etat = await dernierPdf();
    for (const t of ['عائشة سلامة', '🌸', 'فاطمة الزهراء', 'Salon Éclat نور']) expect(etat.texte).toContain(t);
    expect(etat.polices).toMatch(/NotoSansArabic/);
  });
});
