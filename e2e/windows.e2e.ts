// kaldra-lumessa.exe sous wine (étape Windows des essais, KALDRA_WINE=1) : l'état PDF d'un
// module, demandé depuis l'espace de travail, écrit par l'hôte Windows dans le dossier
// Documents du profil, sous un chemin Windows. Le .exe essayé est celui qui est livré : sa page
// n'a pas la porte d'automatisation, le module s'ouvre par le menu. Ailleurs, ces essais sont sautés.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { lancerChromium, lancerHote, type HoteLance } from './outils';
import { semerSession } from './semis';

describe.skipIf(process.env.KALDRA_WINE !== '1')('kaldra-lumessa.exe sous wine', () => {
  let hote: HoteLance;
  let navigateur: Browser;
  let page: Page;

  beforeAll(async () => {
    [hote, navigateur] = await Promise.all([lancerHote(), lancerChromium()]);
    page = await navigateur.newPage({ viewport: { width: 1280, height: 800 } });
  });

  afterAll(async () => {
    await navigateur?.close();
    await hote?.arreter();
  });

  it('« Enregistrer PDF » : état du module enregistré sous Documents\\KALDRA Lumessa Pro', async () => {
    const recu = {
      id: 'r-1', numero_recu: 'REC-0001', date_prestation: '14/12/2026', client_nom: 'Adèle Ngoma',
      categorie_service: 'Tresses & Tissage', designation: 'Tresses', coiffeuse_nom: 'Grâce', quantite: 1,
      prix_unitaire: 15000, montant_total: 15000, montant_verse: 15000, reste_a_payer: 0, mode_reglement: 'Espèces',
      statut: 'Payée', version_enregistrement: 1, cree_le: '2026-12-14T08:00:00.000Z', modifie_le: '2026-12-14T08:00:00.000Z',
    };
    await page.goto(hote.url);
    await page.getByTestId('logo-app-hdr').first().waitFor();
    await semerSession(page, { lignes: { prestations_encaissements: [recu] } });
    await page.reload();
    await page.getByTestId('accueil').waitFor();
    // Page livrée : pas de porte d'automatisation des essais.
    expect(await page.evaluate(() => '__kaldraCoquille' in window)).toBe(false);
    await page.getByTestId('nav-module2').click();
    await page.getByTestId('espace-module2').waitFor();
    await page.getByTestId('apercu-module2').click();
    await page.getByTestId('visualiseur-a4-interne').waitFor();
    await page.getByTestId('apercu-telecharger-pdf').click();
    const statut = page.getByTestId('barre-doc-inferieure').getByRole('status');
    await expect.poll(() => statut.textContent(), { timeout: 60_000 }).toMatch(/^Fichier enregistré dans : /);
    const message = (await statut.textContent())!;

    // Chemin Windows (USERPROFILE\Documents\…) ; le Documents du profil wine est le HOME/Documents de l'essai.
    const trouve = /^Fichier enregistré dans : (C:\\users\\[^\\]+\\Documents\\KALDRA Lumessa Pro\\(module2-landscape-\d+\.pdf)) \(Paysage \(A4 horizontal\)\)$/.exec(message);
    expect(trouve, message).not.toBeNull();
    const local = join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro', trouve![2]);
    const texte = execFileSync('pdftotext', ['-layout', local, '-'], { encoding: 'utf8' });
    for (const t of ['ÉTAT — PRESTATIONS, REÇUS ET VENTES BEAUTÉ', 'Réf. : REC-0001', 'Adèle Ngoma', 'A4 Paysage · Page 1 sur 1']) expect(texte).toContain(t);
    // Une seule fiche : pas de ligne de totaux (elle n'apparaît qu'à partir de deux).
    expect(texte).not.toContain('TOTAL (');
  });
});
