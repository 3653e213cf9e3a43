// Fautes d'une journée de salon, vues comme une personne les voit (vrai binaire, vrai Chromium) :
// totaux de liste selon les règles des indicateurs, réimport CSV sans doublons, champ calculé tiré
// d'une saisie refusée, WhatsApp sans numéro par défaut.
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { lancerChromium, lancerHote, lireTable, type HoteLance } from './outils';
import { ficheRdv, ouvrirModuleSeme } from './semis';

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext;
let page: Page;

// Un lien WhatsApp ouvert par l'hôte passe par xdg-open : ici par `true`, qui n'ouvre rien.
beforeAll(async () => {
  [hote, navigateur] = await Promise.all([lancerHote({ env: { BROWSER: '/bin/true', DISPLAY: '', WAYLAND_DISPLAY: '' } }), lancerChromium()]);
});
afterAll(async () => {
  await navigateur?.close();
  await hote?.arreter();
});
afterEach(async () => {
  await contexte?.close();
});

const NB = '\u00A0';
const CAPTURES = process.env.KALDRA_CAPTURES;
const sel = (testid: string) => page.locator(`[data-testid="${testid}"]`);

async function nouvellePage(largeur: number, hauteur: number): Promise<void> {
  contexte = await navigateur.newContext({ viewport: { width: largeur, height: hauteur } });
  page = await contexte.newPage();
  // Les ouvertures de WhatsApp sont notées au lieu de partir sur le réseau.
  await page.addInitScript(() => {
    const w = window as unknown as { __ouvertures: string[] };
    w.__ouvertures = [];
    window.open = ((url?: string | URL) => {
      w.__ouvertures.push(String(url));
      return null;
    }) as typeof window.open;
  });
}

async function capture(nom: string): Promise<void> {
  if (CAPTURES) await page.screenshot({ path: join(CAPTURES, nom + '.png'), fullPage: true });
}

const STRUCTURE = { cle: 'structure', valeur: { nomOrganisme: 'Salon Awa', paysCode: 'CG' } };

function mouvement(id: string, type: string, montant: number, statut = 'Validé') {
  return {
    id, op_uuid: 'op-' + id, version_enregistrement: 1, cree_le: '2026-12-15T08:00:00.000Z', modifie_le: '2026-12-15T08:00:00.000Z',
    est_exemple: false, est_formation: false, reference_mvt: 'CAI-2026-' + id, date_mvt: '15/12/2026', type_mouvement: type,
    libelle_operation: 'Journée', tiers_nom: 'Caisse', mode_paiement: 'Espèces', montant_mvt: montant, statut,
  };
}

function recu(id: string, montant: number, statut = 'Payée') {
  return {
    id, op_uuid: 'op-' + id, version_enregistrement: 1, cree_le: '2026-12-15T08:00:00.000Z', modifie_le: '2026-12-15T08:00:00.000Z',
    est_exemple: false, est_formation: false, numero_recu: 'REC-2026-' + id, date_prestation: '15/12/2026', client_nom: 'Cliente ' + id,
    numero_rdv: '', categorie_service: 'Tresses & Tissage', designation: 'Tresses', coiffeuse_nom: 'Grâce', quantite: 1,
    prix_unitaire: montant, montant_total: montant, montant_verse: montant, reste_a_payer: 0, mode_reglement: 'Espèces', statut,
  };
}

describe('totaux de liste (téléphone 390×844)', () => {
  it('reçus : une « Annulée » est listée mais hors du total, comme l’indicateur ; caisse : entrées, sorties, solde net', async () => {
    await nouvellePage(390, 844);
    await ouvrirModuleSeme(page, hote.url, 'module2', {
      lignes: { parametres: [STRUCTURE], prestations_encaissements: [recu('0001', 105500), recu('0002', 8000, 'Annulée')] },
    });
    const totaux = sel('ligne-totaux-module2');
    await totaux.first().waitFor();
    expect(await totaux.allInnerTexts()).toEqual([expect.stringMatching(new RegExp(`^\\s*Total \\(1\\)\\s+105${NB}500 FCFA`))]);
    await capture('totaux-recus-390');

    await ouvrirModuleSeme(page, hote.url, 'module5', {
      lignes: {
        parametres: [STRUCTURE],
        caisse_charges_salon: [
          mouvement('0001', 'Entrée — Recettes prestations & ventes', 50000),
          mouvement('0002', 'Entrée — Loyers fauteuils coiffeuses', 27500),
          mouvement('0003', 'Sortie — Achat produits, mèches & perruques', 15000),
        ],
      },
    });
    const lignes = sel('ligne-totaux-module5');
    await lignes.nth(2).waitFor();
    const textes = (await lignes.allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim());
    expect(textes).toEqual([`Entrées (2) 77${NB}500 FCFA`, `Sorties (1) 15${NB}000 FCFA`, `Solde net 62${NB}500 FCFA`].map((t) => t.replace(/\s+/g, ' ')));
    await capture('totaux-caisse-390');
  });
});

describe('bureau (1280×800)', () => {
  it('réimport du même CSV : les lignes déjà présentes sont comptées, ignorées par défaut, importées seulement sur demande', async () => {
    await nouvellePage(1280, 800);
    await ouvrirModuleSeme(page, hote.url, 'module2', {
      lignes: { parametres: [STRUCTURE], prestations_encaissements: [recu('0001', 25000), recu('0002', 45500)] },
    });
    const fichier = join(hote.dossier, 'recus.csv');
    const entete = 'N° reçu salon;Date;Cliente;Catégorie de service / vente;Prestation réalisée ou produit vendu;Coiffeuse exécutante;Quantité / Séances;Prix unitaire (FCFA);Montant encaissé (FCFA);Statut';
    await writeFile(fichier, ['\uFEFF' + entete, 'REC-2026-0001;15/12/2026;Cliente 0001;Tresses & Tissage;Tresses;Grâce;1;25 000 FCFA;25000;Payée', 'REC-2026-0002;15/12/2026;Cliente 0002;Tresses & Tissage;Tresses;Grâce;1;45.500;45500;Payée', 'REC-2026-0003;15/12/2026;Nadia;Tresses & Tissage;Tresses;Grâce;1;10 000;10000;Payée', ';;;;;;;;;'].join('\r\n'));
    // Le bouton par défaut a le focus dès l'apparition du dialogue : une Entrée tapée aussitôt ne se perd pas.
    await page.evaluate(() => {
      const w = window as unknown as { __focusALApparition?: string | null };
      const obs = new MutationObserver(() => {
        if (!document.querySelector('[data-testid="modal-doublons-csv"]')) return;
        w.__focusALApparition = (document.activeElement as HTMLElement | null)?.dataset.testid ?? null;
        obs.disconnect();
      });
      obs.observe(document.body, { childList: true, subtree: true });
    });
    await sel('csv-import-module2').setInputFiles(fichier);
    const dialogue = sel('modal-doublons-csv');
    await dialogue.waitFor();
    expect(await page.evaluate(() => (window as unknown as { __focusALApparition?: string | null }).__focusALApparition)).toBe('btn-ignorer-doublons-csv');
    expect((await sel('texte-doublons-csv').innerText()).replace(/\s+/g, ' ')).toContain('2 ligne(s) sur 3 de ce fichier existent déjà');
    await capture('csv-doublons-1280');
    // Entrée : le bouton par défaut (ignorer les doublons).
    await page.keyboard.press('Enter');
    await expect.poll(() => sel('message-info-module').locator('span').first().innerText()).toBe('1 ligne(s) importée(s) depuis le fichier CSV. 2 doublon(s) ignoré(s).');
    const recus = await lireTable<Record<string, unknown>>(page, 'prestations_encaissements');
    expect(recus.map((r) => r.numero_recu).sort()).toEqual(['REC-2026-0001', 'REC-2026-0002', 'REC-2026-0003']);
    expect(recus.find((r) => r.numero_recu === 'REC-2026-0003')).toMatchObject({ prix_unitaire: 10000, montant_total: 10000 });

    // Encore une fois, et « Importer quand même ».
    await sel('csv-import-module2').setInputFiles(fichier);
    await sel('btn-importer-doublons-csv').click();
    await expect.poll(() => sel('message-info-module').locator('span').first().innerText()).toBe('3 ligne(s) importée(s) depuis le fichier CSV.');
    expect(await lireTable(page, 'prestations_encaissements')).toHaveLength(6);
  });

  it('« 10.000 » en acompte vaut dix mille ; « 10.5 » est refusé et le reste à payer montre « — »', async () => {
    await nouvellePage(1280, 800);
    await ouvrirModuleSeme(page, hote.url, 'module1', { lignes: { parametres: [STRUCTURE], clientes_rendez_vous: [ficheRdv('0001', { montant_attendu: 25000 })] } });
    await sel('modifier-ligne-module1').first().click();
    await sel('formulaire-module1').waitFor();
    const acompte = page.locator('#f-montant_verse');
    const reste = page.locator('#f-reste_a_payer');
    await acompte.fill('10.5');
    await expect.poll(() => reste.inputValue()).toBe('—');
    await capture('calcule-indetermine-1280');
    await acompte.fill('10.000');
    await expect.poll(() => reste.inputValue()).toBe(`15${NB}000 FCFA`);
    await sel('bouton-enregistrer').click();
    await expect.poll(async () => (await lireTable<Record<string, unknown>>(page, 'clientes_rendez_vous'))[0]?.montant_verse).toBe(10000);
  });

  it('WhatsApp : le numéro de la fiche avec l’indicatif du salon ; sans numéro utilisable, il est demandé, jamais un numéro par défaut', async () => {
    await nouvellePage(1280, 800);
    await ouvrirModuleSeme(page, hote.url, 'module1', {
      lignes: {
        parametres: [STRUCTURE],
        clientes_rendez_vous: [
          ficheRdv('0001', { client_nom: 'Awa Mbemba', telephone_client: '06 611 20 30', modifie_le: '2026-11-02T08:00:00.000Z' }),
          ficheRdv('0002', { client_nom: 'Sans Numéro', telephone_client: '+242' }),
        ],
      },
    });
    const ouvertures = () => page.evaluate(() => (window as unknown as { __ouvertures: string[] }).__ouvertures);
    const lienHote: string[] = [];
    // En mode navigateur, l'hôte ouvre le lien : la commande est lue au passage sur le pont.
    page.on('request', (r) => {
      if (r.url().includes('/__hote/ouvrir_url_externe')) lienHote.push(JSON.parse(r.postData() ?? '{}').url);
    });
    await page.locator('[data-testid="liste-module1"] tbody tr[data-ligne]', { hasText: 'Awa Mbemba' }).getByText('Ouvrir').click();
    await page.getByRole('button', { name: 'WhatsApp' }).click();
    await expect.poll(async () => [...lienHote, ...(await ouvertures())].length).toBe(1);
    expect([...lienHote, ...(await ouvertures())][0]).toMatch(/^https:\/\/wa\.me\/242066112030\?text=/);

    await page.getByRole('button', { name: 'Retour à la liste' }).click();
    await page.locator('[data-testid="liste-module1"] tbody tr[data-ligne]', { hasText: 'Sans Numéro' }).getByText('Ouvrir').click();
    await page.getByRole('button', { name: 'WhatsApp' }).click();
    const champ = sel('champ-numero-whatsapp');
    await champ.waitFor();
    expect(await champ.inputValue()).toBe('+242 ');
    await capture('whatsapp-numero-1280');
    await sel('btn-envoyer-whatsapp').click();
    await sel('erreur-numero-whatsapp').waitFor();
    expect([...lienHote, ...(await ouvertures())]).toHaveLength(1);
    await champ.fill('+242 05 347 21 08');
    await sel('btn-envoyer-whatsapp').click();
    await expect.poll(async () => [...lienHote, ...(await ouvertures())].length).toBe(2);
    expect([...lienHote, ...(await ouvertures())][1]).toMatch(/^https:\/\/wa\.me\/242053472108\?text=/);
  });
});
