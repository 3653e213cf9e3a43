// Ce qu'une personne lit dans les listes (vrai binaire, vrai Chromium) : qui et quand sous le numéro
// d'une ligne du téléphone, les articles du stock en alerte marqués dans la liste et listés sur
// l'accueil, les suggestions du « RDV associé », le journal à l'heure locale avec les fiches nommées.
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { lancerChromium, lancerHote, type HoteLance } from './outils';
import { ficheRdv, ouvrirModuleSeme, rendezVousSeme } from './semis';

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext;
let page: Page;

beforeAll(async () => {
  [hote, navigateur] = await Promise.all([lancerHote(), lancerChromium()]);
});
afterAll(async () => {
  await navigateur?.close();
  await hote?.arreter();
});
afterEach(async () => {
  await contexte?.close();
});

const CAPTURES = process.env.KALDRA_CAPTURES;
const sel = (testid: string) => page.locator(`[data-testid="${testid}"]`);

async function nouvellePage(largeur: number, hauteur: number): Promise<void> {
  // Brazzaville (UTC+1) : l'heure locale du journal diffère de l'heure UTC rangée.
  contexte = await navigateur.newContext({ viewport: { width: largeur, height: hauteur }, timezoneId: 'Africa/Brazzaville' });
  page = await contexte.newPage();
}

async function capture(nom: string): Promise<void> {
  if (CAPTURES) await page.screenshot({ path: join(CAPTURES, nom + '.png'), fullPage: true });
}

const STRUCTURE = { cle: 'structure', valeur: { nomOrganisme: 'Salon Awa', paysCode: 'CG' } };

function article(id: string, designation: string, quantite: number, seuil: number, statut = 'Disponible') {
  return {
    id, op_uuid: 'op-' + id, version_enregistrement: 1, cree_le: '2026-12-15T08:00:00.000Z', modifie_le: '2026-12-15T08:00:00.000Z',
    est_exemple: false, est_formation: false, reference_article: 'ART-2026-' + id, categorie_beaute: 'Perruques & Lace Wigs', designation,
    usage_destination: 'Revente cliente uniquement', quantite_stock: quantite, seuil_alerte: seuil, prix_unitaire: 10000,
    valeur_stock: quantite * 10000, fournisseur: '', date_controle: '15/12/2026', statut,
  };
}

const STOCK = [
  article('0001', 'Lace wig 18 pouces', 2, 3),
  article('0002', 'Mèches X-pression', 40, 10),
  article('0003', 'Kit défrisant karité', 5, 5),
  article('0004', 'Colle perruque', 12, 4, 'Stock bas'),
];

/** Lignes du tableau (ordre affiché) : [texte de la première cellule, marquée en alerte]. */
async function lignesTableau(moduleId: string): Promise<Array<[string, boolean]>> {
  return page.locator(`[data-testid="liste-${moduleId}"] tbody tr[data-ligne]`).evaluateAll((lignes) =>
    lignes.map((l) => [(l.querySelectorAll('td')[1] as HTMLElement).innerText.replace(/\s+/g, ' ').trim(), l.getAttribute('data-alerte') === '1'] as [string, boolean]),
  );
}

describe('liste du téléphone (390×844)', () => {
  it('rendez-vous : la cliente sous le numéro, puis la date et l’heure', async () => {
    await nouvellePage(390, 844);
    await ouvrirModuleSeme(page, hote.url, 'module1', {
      lignes: {
        parametres: [STRUCTURE],
        clientes_rendez_vous: [
          rendezVousSeme({ heure_rdv: '09:30' }),
          ficheRdv('0002', { client_nom: 'Nadia Loubaki', date_rdv: '15/12/2026', heure_rdv: '', modifie_le: '2026-11-02T08:00:00.000Z' }),
        ],
      },
    });
    await sel('sous-ligne-fiche').first().waitFor();
    const lignes = await page.locator('[data-testid="liste-module1"] tbody tr[data-ligne]').evaluateAll((ls) =>
      ls.map((l) => Array.from(l.querySelectorAll('td')[1].children).map((e) => (e as HTMLElement).innerText.trim())),
    );
    // Tri par défaut : date du rendez-vous, la plus récente d'abord.
    expect(lignes).toEqual([
      ['RDV-2026-0002', 'Nadia Loubaki', '15/12/2026'],
      ['RDV-2026-0001', 'Awa Mbemba', '14/12/2026 09:30'],
    ]);
    await capture('liste-rdv-390');
    await contexte.close();
    await nouvellePage(390, 844);
    await ouvrirModuleSeme(page, hote.url, 'module1', { lignes: { parametres: [STRUCTURE], clientes_rendez_vous: [rendezVousSeme({ heure_rdv: '09:30' })] } });
    await sel('bouton-menu-mobile').click();
    await sel('drawer-theme').click();
    await page.locator('html[data-theme="sombre"]').waitFor();
    await sel('sous-ligne-fiche').first().waitFor();
    await capture('liste-rdv-390-sombre');
  });

  it('stock : les articles au plus à leur seuil (ou en « Stock bas ») sont marqués, la désignation n’est pas répétée', async () => {
    await nouvellePage(390, 844);
    await ouvrirModuleSeme(page, hote.url, 'module4', { lignes: { parametres: [STRUCTURE], stock_perruques_produits: STOCK } });
    await sel('badge-alerte-stock').first().waitFor();
    expect(await lignesTableau('module4')).toEqual([
      ['ART-2026-0001 Alerte stock', true],
      ['ART-2026-0002', false],
      ['ART-2026-0003 Alerte stock', true],
      ['ART-2026-0004 Alerte stock', true],
    ]);
    expect(await sel('sous-ligne-fiche').count()).toBe(0);
    await capture('liste-stock-390');

    // L'accueil du téléphone les liste aussi.
    await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    const carte = sel('alertes-stock-accueil');
    await carte.waitFor();
    expect(await sel('alerte-stock-article').allInnerTexts()).toEqual([
      'Lace wig 18 pouces — 2 en stock (seuil 3)',
      'Kit défrisant karité — 5 en stock (seuil 5)',
      'Colle perruque — 12 en stock (seuil 4)',
    ]);
    await capture('accueil-alertes-390');
  });
});

describe('bureau (1280×800)', () => {
  it('stock : lignes en alerte marquées dans le tableau complet ; l’accueil les liste et ouvre le stock ; rien sans alerte', async () => {
    await nouvellePage(1280, 800);
    await ouvrirModuleSeme(page, hote.url, 'module4', { lignes: { parametres: [STRUCTURE], stock_perruques_produits: STOCK } });
    await sel('badge-alerte-stock').first().waitFor();
    expect((await lignesTableau('module4')).map(([, alerte]) => alerte)).toEqual([true, false, true, true]);
    expect(await sel('indicateur-module4-1').innerText()).toContain('3');
    await capture('liste-stock-1280');

    await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    await sel('alertes-stock-accueil').waitFor();
    expect(await sel('alertes-stock-accueil').locator('h3').innerText()).toBe('Articles en alerte stock (3)');
    await capture('accueil-alertes-1280');
    await sel('btn-voir-alertes-stock').click();
    await sel('espace-module4').waitFor();

    // Sans article en alerte (profil neuf), pas de carte.
    await contexte.close();
    await nouvellePage(1280, 800);
    await ouvrirModuleSeme(page, hote.url, 'module4', { lignes: { parametres: [STRUCTURE], stock_perruques_produits: [article('0002', 'Mèches X-pression', 40, 10)] } });
    await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    await sel('kpi-total-fiches').waitFor();
    await expect.poll(() => sel('kpi-total-fiches').innerText()).toBe('1');
    expect(await sel('alertes-stock-accueil').count()).toBe(0);
  });

  it('« RDV associé » suggère « RDV-… — cliente — date » et range le numéro choisi', async () => {
    await nouvellePage(1280, 800);
    await ouvrirModuleSeme(page, hote.url, 'module2', {
      lignes: { parametres: [STRUCTURE], clientes_rendez_vous: [rendezVousSeme(), ficheRdv('0002', { client_nom: 'Nadia Loubaki', date_rdv: '15/12/2026' })] },
    });
    await sel('ajouter-module2').click();
    const champ = sel('champ-numero_rdv');
    await champ.waitFor();
    const options = page.locator('#dl-module2-numero_rdv option');
    await expect.poll(() => options.count()).toBe(2);
    const textes = await options.evaluateAll((os) => os.map((o) => (o as HTMLOptionElement).value));
    expect(textes.sort()).toEqual(['RDV-2026-0001 — Awa Mbemba — 14/12/2026', 'RDV-2026-0002 — Nadia Loubaki — 15/12/2026']);
    // Choisir une suggestion (le navigateur met son texte dans le champ) range le numéro seul.
    await champ.fill('RDV-2026-0001 — Awa Mbemba — 14/12/2026');
    expect(await champ.inputValue()).toBe('RDV-2026-0001');
    await champ.fill('RDV libre');
    expect(await champ.inputValue()).toBe('RDV libre');
    await capture('rdv-associe-1280');
  });

  it('journal : heure locale de l’appareil et fiche nommée à côté de son identifiant', async () => {
    await nouvellePage(1280, 800);
    const entree = (id: string, horodatage: string, action: string, cible: string) => ({
      id, horodatage, utilisateur: 'awa', action, cible, details: 'version=1', hash_precedent: '0'.repeat(64), hash_courant: 'ab'.repeat(32),
    });
    const semis = {
      lignes: {
        parametres: [STRUCTURE],
        clientes_rendez_vous: [rendezVousSeme()],
        journal: [
          entree('j-1', '2026-12-14T23:30:05.000Z', 'CREATION', 'clientes_rendez_vous:rdv-1'),
          entree('j-2', '2026-12-14T22:00:00.000Z', 'CREATION', 'clientes_rendez_vous:rdv-disparu'),
          entree('j-3', '2026-12-14T21:00:00.000Z', 'REVOCATION_COLLAB', 'grace'),
        ],
      },
    };
    await ouvrirModuleSeme(page, hote.url, 'module1', semis);
    await page.evaluate(() => window.__kaldraCoquille?.allerA('journal'));
    await sel('ecran-journal').waitFor();
    await expect.poll(() => sel('cible-journal').first().innerText()).toContain('Awa Mbemba');
    expect(await page.locator('[data-testid="ecran-journal"] th').first().innerText()).toBe('Horodatage (heure locale)');
    // 23:30 UTC le 14 : 00:30 le 15 à Brazzaville.
    expect(await sel('horodatage-journal').allInnerTexts()).toEqual(['15/12/2026 00:30:05', '14/12/2026 23:00:00', '14/12/2026 22:00:00']);
    expect((await sel('cible-journal').allInnerTexts()).map((t) => t.split('\n').map((l) => l.trim()))).toEqual([
      ['Clientes & RDV · RDV-2026-0001 — Awa Mbemba', 'clientes_rendez_vous:rdv-1'],
      ['Clientes & RDV', 'clientes_rendez_vous:rdv-disparu'],
      ['grace'],
    ]);
    await capture('journal-1280');
    await contexte.close();
    await nouvellePage(390, 844);
    await ouvrirModuleSeme(page, hote.url, 'module1', semis);
    await page.evaluate(() => window.__kaldraCoquille?.allerA('journal'));
    await expect.poll(() => sel('cible-journal').first().innerText()).toContain('Awa Mbemba');
    await capture('journal-390');
    // Table défilée de côté : la dernière colonne (l'empreinte) ne couvre pas ses voisines.
    const chevauchement = await page.evaluate(() => {
      const cadre = document.querySelector<HTMLElement>('[data-testid="ecran-journal"] .kaldra-table-wrap');
      if (!cadre || cadre.scrollWidth <= cadre.clientWidth) return null;
      cadre.scrollLeft = (cadre.scrollWidth - cadre.clientWidth) / 2;
      const th = [...document.querySelectorAll<HTMLElement>('[data-testid="ecran-journal"] thead th')];
      return th[th.length - 2].getBoundingClientRect().right - th[th.length - 1].getBoundingClientRect().left;
    });
    expect(chevauchement).not.toBeNull();
    expect(chevauchement).toBeLessThanOrEqual(1);
    await capture('journal-390-defile');
  });
});
