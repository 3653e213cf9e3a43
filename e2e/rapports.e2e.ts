// Rapports dans la vraie page servie par le vrai binaire : chiffres lus à l'écran, graphiques
// dessinés, PDF enregistré par la commande de l'hôte puis relu par pdftotext (et rendu par pdftoppm
// quand KALDRA_CAPTURES est donné), période vide, écran de téléphone.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai } from './outils';
import { semerSession } from './semis';

const essais = hoteEtPagesParEssai();

const deux = (n: number) => String(n).padStart(2, '0');
const maintenant = new Date();
const M = deux(maintenant.getMonth() + 1);
const A = maintenant.getFullYear();
const precedent = new Date(A, maintenant.getMonth() - 1, 1);
const MP = deux(precedent.getMonth() + 1);
const AP = precedent.getFullYear();
const ce_mois = (j: number) => `${deux(j)}/${M}/${A}`;

let n = 0;
const meta = () => ({
  id: `e2e-${++n}`,
  op_uuid: `op-${n}`,
  version_enregistrement: 1,
  cree_le: '2026-12-01T08:00:00.000Z',
  modifie_le: `2026-12-01T08:00:${deux(n)}.000Z`,
  est_exemple: false,
  est_formation: false,
});

const P = (date: string, categorie: string, coiffeuse: string, total: unknown, verse: unknown, reste: number, mode: string, statut: string, client: string) => ({
  ...meta(),
  numero_recu: `REC-E2E-${n}`,
  date_prestation: date,
  client_nom: client,
  categorie_service: categorie,
  designation: 'Prestation',
  coiffeuse_nom: coiffeuse,
  quantite: 1,
  prix_unitaire: total,
  montant_total: total,
  montant_verse: verse,
  reste_a_payer: reste,
  mode_reglement: mode,
  statut,
});

const LIGNES = {
  prestations_encaissements: [
    P(ce_mois(1), 'Tresses & Tissage', 'Grace', 25000, 20000, 5000, 'Espèces', 'Acompte / Solde dû', 'Chantal Ngoma'),
    P(ce_mois(2), 'Pose / Entretien Perruque', 'Grace', 40000, 40000, 0, 'MTN Mobile Money', 'Payée', 'Nadia'),
    // Montant versé stocké en texte : compté comme le nombre qu'il écrit.
    P(ce_mois(3), 'Vente Perruque / Mèches', 'Inès', 115000, '115000', 0, 'Orange Money', 'Payée', 'Odile'),
    P(`01/${MP}/${AP}`, 'Tresses & Tissage', 'Grace', 30000, 30000, 0, 'Espèces', 'Payée', 'Nadia'),
    P(ce_mois(2), 'Tresses & Tissage', 'Grace', 99999, 99999, 0, 'Espèces', 'Annulée', 'Nadia'),
  ],
  clientes_rendez_vous: [
    {
      ...meta(),
      numero_rdv: 'RDV-E2E-1',
      client_nom: 'Chantal Ngoma',
      telephone_client: '06 611 20 30',
      date_rdv: ce_mois(5),
      montant_attendu: 20000,
      montant_verse: 8000,
      reste_a_payer: 12000,
      statut: 'Confirmé',
    },
  ],
  coiffeuses_fauteuils: [
    { ...meta(), code_coiffeuse: 'FAU-01', nom_complet: 'Grace', date_reglement: ce_mois(1), montant_attendu: 25000, montant_verse: 25000, statut: 'Soldé' },
  ],
  caisse_charges_salon: [
    { ...meta(), reference_mvt: 'CAI-1', date_mvt: ce_mois(3), type_mouvement: 'Entrée — Recettes prestations & ventes', montant_mvt: 175000, statut: 'Validé' },
    { ...meta(), reference_mvt: 'CAI-2', date_mvt: ce_mois(3), type_mouvement: 'Sortie — Achat produits, mèches & perruques', montant_mvt: 48000, statut: 'Validé' },
  ],
  stock_perruques_produits: [
    { ...meta(), reference_article: 'PER-001', designation: 'Perruque Body Wave', quantite_stock: 5, seuil_alerte: 2, valeur_stock: 575000, statut: 'Disponible' },
    { ...meta(), reference_article: 'SOI-003', designation: 'Kit défrisant doux', quantite_stock: 3, seuil_alerte: 5, valeur_stock: 25500, statut: 'Stock bas' },
  ],
};

const espaces = (t: string) => t.replace(/[\u00a0\u202f]/g, ' ');

async function ouvrirRapports(page: Page, theme: 'clair' | 'sombre' = 'clair'): Promise<void> {
  await page.goto(essais.hote().url);
  await page.getByTestId('logo-app-hdr').first().waitFor();
  await semerSession(page, { lignes: LIGNES });
  await page.evaluate((t) => localStorage.setItem('kaldra-theme', t), theme);
  await page.reload();
  await page.getByTestId('accueil').waitFor();
}

async function texte(page: Page, testid: string): Promise<string> {
  return espaces((await page.getByTestId(testid).textContent()) ?? '');
}

async function graphiquesDessines(page: Page): Promise<void> {
  await page.waitForFunction(() => document.querySelectorAll('.rapport-svg svg').length >= 5);
}

describe('écran des rapports', () => {
  it('chiffres du mois à l’écran et dans le PDF enregistré', async () => {
    const page = await essais.nouvellePage();
    await ouvrirRapports(page);
    await page.getByTestId('nav-rapports').click();
    await page.getByTestId('ecran-rapports').waitFor();
    await page.getByTestId('rapport-periode-mois').click();

    // Comptés à la main : décembre (ou le mois en cours), reçus non annulés.
    expect(await texte(page, 'rapport-kpi-valeur-encaisse')).toBe('175 000 FCFA'); // 20000 + 40000 + 115000
    expect(await texte(page, 'rapport-kpi-valeur-facture')).toBe('180 000 FCFA'); // 25000 + 40000 + 115000
    expect(await texte(page, 'rapport-kpi-valeur-du')).toBe('5 000 FCFA');
    expect(await texte(page, 'rapport-kpi-valeur-prestations')).toBe('3');
    expect(await texte(page, 'rapport-kpi-valeur-net')).toBe('127 000 FCFA'); // 175000 − 48000
    expect(await texte(page, 'rapport-kpi-valeur-stock')).toBe('600 500 FCFA');
    expect(await texte(page, 'rapport-kpi-encaisse')).toContain('Préc. : 30 000 FCFA');

    const coiffeuses = await texte(page, 'rapport-tableau-coiffeuses');
    expect(coiffeuses).toContain('Grace2' + '65 000 FCFA' + '60 000 FCFA' + '32 500 FCFA');
    const modes = await texte(page, 'rapport-tableau-modes');
    expect(modes).toContain('Orange Money1115 000 FCFA');
    const dettes = await texte(page, 'rapport-tableau-dettes');
    expect(dettes).toContain('Chantal Ngoma06 611 20 302'); // nom, téléphone, deux dossiers
    expect(dettes).toContain('17 000 FCFA'); // 12000 (rendez-vous) + 5000 (reçu)
    expect(await page.getByTestId('rapport-whatsapp-0').isEnabled()).toBe(true);
    expect(await texte(page, 'rapport-tableau-stock')).toContain('SOI-003');

    await graphiquesDessines(page);
    // Le graphique des recettes porte une barre par jour et par série (facturé, encaissé).
    const barres = await page.locator('[data-testid="rapport-graphique-recettes"] line.ct-bar').count();
    expect(barres).toBeGreaterThanOrEqual(56);
    await capturer(page, 'rapports-1280-clair');

    await page.getByTestId('rapport-pdf').click();
    const message = page.getByTestId('rapport-message');
    await expect.poll(async () => (await message.textContent()) ?? '', { timeout: 60_000 }).toContain('Fichier enregistré dans :');
    const chemin = /Fichier enregistré dans : (.+\.pdf)/.exec((await message.textContent()) ?? '')?.[1] ?? '';
    expect(chemin).toMatch(/rapport-salon-\d{8}-\d{8}\.pdf$/);
    const pdf = espaces(execFileSync('pdftotext', ['-layout', chemin, '-'], { encoding: 'utf8' }));
    expect(pdf).toContain("RAPPORT D'ACTIVITÉ DU SALON");
    expect(pdf).toMatch(/Encaissé \(prestations\)\s+175 000 FCFA\s+30 000 FCFA\s+\+483 %/);
    expect(pdf).toMatch(/Solde net de caisse\s+127 000 FCFA/);
    expect(pdf).toMatch(/Chantal Ngoma\s+06 611 20 30\s+2\s+\S+\s+17 000 FCFA/);
    expect(pdf).toContain('Par coiffeuse');
    expect(pdf).not.toContain('Aucune donnée pour cette période');
    const captures = process.env.KALDRA_CAPTURES;
    if (captures) execFileSync('pdftoppm', ['-png', '-r', '60', chemin, join(captures, 'rapport-pdf')]);
  });

  it('une période sans données le dit ; une plage à l’envers est refusée', async () => {
    const page = await essais.nouvellePage();
    await ouvrirRapports(page);
    await page.getByTestId('nav-rapports').click();
    await page.getByTestId('rapport-periode-perso').click();
    await page.getByTestId('champ-rapport-du').fill('01/01/2020');
    await page.getByTestId('champ-rapport-au').fill('31/01/2020');
    await page.getByTestId('rapport-vide').waitFor();
    expect(await texte(page, 'rapport-kpi-valeur-encaisse')).toBe('0 FCFA');
    expect(await texte(page, 'rapport-tableau-recettes')).toContain('Aucune prestation sur la période.');
    // Les dettes et le stock sont « à ce jour » : ils restent.
    expect(await texte(page, 'rapport-tableau-dettes')).toContain('Chantal Ngoma');
    await page.getByTestId('champ-rapport-du').fill('01/02/2020');
    expect(await texte(page, 'rapport-erreur-periode')).toBe('La date de début doit précéder la date de fin.');
  });

  it('bureau, thème sombre : étiquettes et barres des graphiques prennent les couleurs du thème', async () => {
    const page = await essais.nouvellePage();
    await ouvrirRapports(page, 'sombre');
    await page.getByTestId('nav-rapports').click();
    await graphiquesDessines(page);
    const couleurs = await page.evaluate(() => {
      const svg = document.querySelector('[data-testid="rapport-graphique-recettes"] svg')!;
      const texte = svg.querySelector('text.ct-label')!;
      const barre = svg.querySelector('.ct-series-b line.ct-bar')!;
      return { texte: getComputedStyle(texte).fill, attribut: texte.getAttribute('fill'), barre: getComputedStyle(barre).stroke };
    });
    // Le SVG porte les couleurs claires du PDF ; à l'écran sombre, la feuille du thème les remplace.
    expect(couleurs.attribut).toBe('#5A6070');
    expect(couleurs.texte).toBe('rgb(162, 168, 180)');
    expect(couleurs.barre).toBe('rgb(143, 176, 255)');
    await capturer(page, 'rapports-1280-sombre');
  });

  it.each(['sombre', 'clair'] as const)('téléphone, thème %s : ouvert depuis le tiroir « Plus », lisible', async (theme) => {
    const page = await essais.nouvellePage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    await ouvrirRapports(page, theme);
    await page.getByTestId('btn-nav-plus').click();
    await page.getByTestId('drawer-plus').getByTestId('menu-rapports').click();
    await page.getByTestId('ecran-rapports').waitFor();
    expect(await texte(page, 'rapport-kpi-valeur-encaisse')).toBe('175 000 FCFA');
    await graphiquesDessines(page);
    // Aucun débordement horizontal de la page : les tableaux larges défilent dans leur cadre.
    expect(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth + 1)).toBe(true);
    await capturer(page, 'rapports-390-' + theme);
  });
});
