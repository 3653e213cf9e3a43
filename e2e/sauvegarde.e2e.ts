// Sauvegarde chiffrée, exemples et CSV sur la page du propriétaire : vrai binaire (fichiers écrits
// par l'hôte dans ses Documents), vrai Chromium (WebCrypto, IndexedDB).
// Captures d'écran dans $KALDRA_CAPTURES quand il est défini.
import { readdir, readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { capturer, lireTable, partagerHoteEtNavigateur, type HoteLance } from './outils';
import { semerSession } from './semis';

let hote: HoteLance;
let navigateur: Browser;

partagerHoteEtNavigateur((h, n) => ([hote, navigateur] = [h, n]));

const sel = (page: Page, testid: string) => page.locator(`[data-testid="${testid}"]`);
const TABLES = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];
const DOSSIER_DOCUMENTS = () => join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro');

type Ligne = Record<string, unknown>;

const FICHES: Record<string, Ligne[]> = {
  clientes_rendez_vous: [
    { id: 'r-1', op_uuid: 'op-r-1', version_enregistrement: 4, cree_le: '2026-11-01T08:00:00.000Z', modifie_le: '2026-11-02T08:00:00.000Z', est_exemple: false, est_formation: false, client_nom: 'Grâce Mabiala', montant_attendu: 25000, observations: 'Ligne 1\nLigne 2' },
    { id: 'r-2', op_uuid: 'op-r-2', version_enregistrement: 1, cree_le: '2026-11-03T08:00:00.000Z', modifie_le: '2026-11-03T08:00:00.000Z', est_exemple: false, est_formation: true, client_nom: 'Apprentie' },
  ],
  caisse_charges_salon: [
    { id: 'ex-module5-1', op_uuid: 'op-ex-module5-1', version_enregistrement: 1, cree_le: '2026-11-01T08:00:00.000Z', modifie_le: '2026-11-01T08:00:00.000Z', est_exemple: true, est_formation: false, montant_mvt: 150000 },
  ],
};

async function ecrireDirect(page: Page, table: string, lignes: Ligne[], effacerAvant = false): Promise<void> {
  await page.evaluate(
    async ({ table, lignes, effacerAvant }) => {
      const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const tx = db.transaction(table, 'readwrite');
      if (effacerAvant) tx.objectStore(table).clear();
      for (const l of lignes) tx.objectStore(table).put(l);
      await new Promise<void>((ok, ko) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      db.close();
    },
    { table, lignes, effacerAvant },
  );
}

async function toutesLesTables(page: Page): Promise<Record<string, Ligne[]>> {
  const r: Record<string, Ligne[]> = {};
  for (const t of TABLES) r[t] = await lireTable<Ligne>(page, t);
  return r;
}

async function allerA(page: Page, ecran: string, testid: string): Promise<void> {
  await page.evaluate((e) => window.__kaldraCoquille?.allerA(e as never), ecran);
  await sel(page, testid).waitFor();
}

async function ouvrirSession(page: Page, lignes: Record<string, Ligne[]> = {}): Promise<void> {
  await page.goto(hote.url);
  await page.getByTestId('logo-app-hdr').first().waitFor();
  await semerSession(page, { lignes });
  await page.reload();
  await sel(page, 'accueil').waitFor();
}

async function attendreMessage(page: Page, texte: string | RegExp): Promise<string> {
  const boite = sel(page, 'message-parametres').locator('span');
  await boite.filter({ hasText: texte }).waitFor();
  return boite.innerText();
}

describe('sauvegarde chiffrée depuis les paramètres', () => {
  it('export, données changées, restauration : fiches et identité reviennent, le journal le dit', async () => {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await contexte.newPage();
    try {
      await ouvrirSession(page, FICHES);
      await ecrireDirect(page, 'parametres', [{ cle: 'structure', valeur: { nomOrganisme: 'Salon Élégance', villeSignature: 'Pointe-Noire' } }]);
      await page.reload();
      await sel(page, 'accueil').waitFor();
      const avant = await toutesLesTables(page);
      await allerA(page, 'parametres', 'ecran-parametres');

      // Export : phrase trop courte refusée, dialogue gardé ; puis fichier écrit par l'hôte.
      await sel(page, 'btn-exporter-sauvegarde').click();
      const dialogue = sel(page, 'modal-sauvegarde');
      await dialogue.getByRole('heading', { name: 'Exporter une sauvegarde chiffrée' }).waitFor();
      await sel(page, 'input-phrase-sauvegarde').fill('abcde');
      await sel(page, 'confirmer-sauvegarde').click();
      await expect(dialogue.getByText('La phrase secrète doit contenir au moins 6 caractères.').count()).resolves.toBe(1);
      await capturer(page, 'sauvegarde-export-erreur-1280');
      // Confirmation différente (faute de frappe) : refusée, rien n'est écrit.
      await sel(page, 'input-phrase-sauvegarde').fill('phrase du salon');
      await sel(page, 'input-phrase-sauvegarde-confirmation').fill('phrase du salom');
      await sel(page, 'confirmer-sauvegarde').click();
      await expect(dialogue.getByText('Les deux phrases secrètes ne sont pas identiques : retapez-les.').count()).resolves.toBe(1);
      await sel(page, 'input-phrase-sauvegarde-confirmation').fill('phrase du salon');
      await sel(page, 'confirmer-sauvegarde').click();
      const message = await attendreMessage(page, /^Sauvegarde chiffrée AES-256-GCM créée\. /);
      await expect(dialogue.count()).resolves.toBe(0);
      const fichiers = (await readdir(DOSSIER_DOCUMENTS())).filter((f) => /^lms-sauvegarde-\d{13}\.kaldra\.json$/.test(f));
      expect(fichiers).toHaveLength(1);
      expect(message).toBe(`Sauvegarde chiffrée AES-256-GCM créée. Fichier enregistré dans : ${join(DOSSIER_DOCUMENTS(), fichiers[0])}`);
      const chemin = join(DOSSIER_DOCUMENTS(), fichiers[0]);
      const texte = await readFile(chemin, 'utf8');
      expect(Object.keys(JSON.parse(texte))).toEqual(['version', 'algorithme', 'kdf', 'iterations', 'sel', 'iv', 'donnees']);
      // L'export n'écrit rien au journal.
      expect((await lireTable<{ action: string }>(page, 'journal')).map((e) => e.action)).not.toContain('RESTAURATION_SAUVEGARDE');

      // Données changées : une table vidée, une fiche modifiée, une ajoutée, identité changée.
      await ecrireDirect(page, 'clientes_rendez_vous', [], true);
      await ecrireDirect(page, 'caisse_charges_salon', [{ ...FICHES.caisse_charges_salon[0], montant_mvt: 1 }, { id: 'nouvelle', montant_mvt: 5 }]);
      await ecrireDirect(page, 'parametres', [{ cle: 'structure', valeur: { nomOrganisme: 'Autre salon' } }]);
      await page.reload();
      await sel(page, 'accueil').waitFor();
      await allerA(page, 'parametres', 'ecran-parametres');
      const change = await toutesLesTables(page);

      // Mauvaise phrase : message, rien ne change ; le retour de la coquille ferme le dialogue.
      await sel(page, 'input-restaurer-sauvegarde').setInputFiles(chemin);
      await dialogue.getByRole('heading', { name: 'Restaurer une sauvegarde chiffrée' }).waitFor();
      await sel(page, 'input-phrase-sauvegarde').fill('pas la bonne');
      await sel(page, 'confirmer-sauvegarde').click();
      await dialogue.getByText('Phrase secrète incorrecte ou fichier de sauvegarde invalide.').waitFor();
      await capturer(page, 'sauvegarde-restauration-erreur-1280');
      expect(await toutesLesTables(page)).toEqual(change);
      await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back')));
      await dialogue.waitFor({ state: 'detached' });
      await expect(sel(page, 'ecran-parametres').count()).resolves.toBe(1);

      // Bonne phrase : tout revient, fiche pour fiche.
      await sel(page, 'input-restaurer-sauvegarde').setInputFiles(chemin);
      await sel(page, 'input-phrase-sauvegarde').fill('phrase du salon');
      await sel(page, 'confirmer-sauvegarde').click();
      await attendreMessage(page, 'Sauvegarde restaurée : 5 module(s), 3 fiche(s).');
      const apres = await toutesLesTables(page);
      for (const t of TABLES) {
        const tri = (l: Ligne[]) => [...l].sort((a, b) => String(a.id).localeCompare(String(b.id)));
        expect(tri(apres[t]), t).toEqual(tri(avant[t]));
      }
      await expect(sel(page, 'param-nom-org').inputValue()).resolves.toBe('Salon Élégance');

      // Compteurs (hors formation) et liste du module relus ; le journal montre la restauration.
      await allerA(page, 'accueil', 'accueil');
      await expect(sel(page, 'kpi-total-fiches').innerText()).resolves.toBe('2');
      await expect(page.getByRole('heading', { name: 'Tableau de bord — Salon Élégance' }).count()).resolves.toBe(1);
      await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module1'));
      await sel(page, 'espace-module1').and(page.locator('[data-chargement="0"]')).waitFor();
      await page.getByText('Grâce Mabiala').first().waitFor();
      await allerA(page, 'journal', 'ecran-journal');
      const ligne = sel(page, 'ecran-journal').locator('tr', { hasText: 'RESTAURATION_SAUVEGARDE' });
      await ligne.first().waitFor();
      await expect(ligne.first().innerText()).resolves.toContain('base_locale');
    } finally {
      await contexte.close();
    }
  });

  it('sur téléphone, le dialogue tient dans l’écran', async () => {
    const contexte = await navigateur.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    const page = await contexte.newPage();
    try {
      await ouvrirSession(page);
      await allerA(page, 'parametres', 'ecran-parametres');
      await sel(page, 'btn-exporter-sauvegarde').click();
      const boite = await sel(page, 'modal-sauvegarde').boundingBox();
      expect(boite && boite.x >= 0 && boite.x + boite.width <= 390).toBe(true);
      await sel(page, 'confirmer-sauvegarde').click();
      await sel(page, 'modal-sauvegarde').getByText('La phrase secrète doit contenir au moins 6 caractères.').waitFor();
      await capturer(page, 'sauvegarde-export-390');
    } finally {
      await contexte.close();
    }
  });
});

describe('exemples', () => {
  it('chargés depuis le tableau de bord (indicateurs de la caisse), effacés depuis les paramètres : les fiches réelles restent', async () => {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await contexte.newPage();
    try {
      await ouvrirSession(page);
      await capturer(page, 'exemples-accueil-vide-1280');
      await sel(page, 'charger-exemples-accueil').click();
      await sel(page, 'kpi-total-fiches').getByText('15', { exact: true }).waitFor();
      await expect(sel(page, 'charger-exemples-accueil').count()).resolves.toBe(0);

      await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module5'));
      await sel(page, 'espace-module5').and(page.locator('[data-chargement="0"]')).waitFor();
      const indicateurs = await Promise.all([0, 1, 2, 3].map((i) => sel(page, `indicateur-module5-${i}`).locator('strong').innerText()));
      expect(indicateurs.map((t) => t.replace(/\s/g, ''))).toEqual(['187000FCFA', '48000FCFA', '139000FCFA', '3']);
      await capturer(page, 'exemples-module5-1280');

      // Une fiche réelle à côté des exemples.
      await ecrireDirect(page, 'caisse_charges_salon', [{ id: 'reelle', op_uuid: 'op-r', version_enregistrement: 1, est_exemple: false, est_formation: false, montant_mvt: 5000, type_mouvement: 'Entrée — Recettes prestations & ventes', statut: 'Validé' }]);
      await page.reload();
      await sel(page, 'accueil').waitFor();
      await allerA(page, 'parametres', 'ecran-parametres');
      await sel(page, 'btn-effacer-exemples').click();
      await attendreMessage(page, '15 exemples supprimés (vos fiches réelles sont préservées).');
      const restantes = Object.values(await toutesLesTables(page)).flat().map((f) => f.id);
      expect(restantes).toEqual(['reelle']);
      await sel(page, 'btn-generer-exemples').click();
      await attendreMessage(page, '15 exemples créés.');
      await capturer(page, 'exemples-parametres-1280');
      await allerA(page, 'accueil', 'accueil');
      await expect(sel(page, 'kpi-total-fiches').innerText()).resolves.toBe('16');
      const actions = (await lireTable<{ action: string; details: string; sequence: number }>(page, 'journal'))
        .sort((a, b) => a.sequence - b.sequence)
        .map((e) => `${e.action} ${e.details}`);
      expect(actions).toEqual(['GENERATION_EXEMPLES nb=15', 'EFFACEMENT_EXEMPLES nb=15', 'GENERATION_EXEMPLES nb=15']);
    } finally {
      await contexte.close();
    }
  });
});

describe('CSV depuis l’espace de travail', () => {
  it('import d’un fichier « , » puis export « ; » écrit par l’hôte', async () => {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await contexte.newPage();
    try {
      await ouvrirSession(page);
      await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module2'));
      await sel(page, 'espace-module2').and(page.locator('[data-chargement="0"]')).waitFor();
      const csv = 'Cliente,quantite,prix_unitaire,observations\r\n"Mabiala, Grâce",2,"25 000","Ligne 1\r\nLigne 2"\r\nAwa,1,7500,\r\n';
      await sel(page, 'csv-import-module2').setInputFiles({ name: 'import.csv', mimeType: 'text/csv', buffer: Buffer.from(csv, 'utf8') });
      await sel(page, 'message-info-module').getByText('2 ligne(s) importée(s) depuis le fichier CSV.').waitFor();
      const lignes = await lireTable<Ligne>(page, 'prestations_encaissements');
      expect(lignes.map((l) => [l.client_nom, l.montant_total, l.version_enregistrement, l.est_exemple]).sort()).toEqual([
        ['Awa', 7500, 1, false],
        ['Mabiala, Grâce', 50000, 1, false],
      ]);
      const journal = await lireTable<{ action: string }>(page, 'journal');
      expect(journal.filter((e) => e.action === 'CREATION')).toHaveLength(2);
      await page.getByText('Mabiala, Grâce').first().waitFor();

      await sel(page, 'csv-export-module2').click();
      // Le message de l'import reste affiché jusqu'à ce que l'hôte ait écrit le fichier exporté.
      await expect
        .poll(() => sel(page, 'message-info-module').innerText(), { timeout: 30_000 })
        .toMatch(/^2 ligne\(s\) CSV exportée\(s\)\. Fichier enregistré dans : .*module2-\d{2}-\d{2}-\d{4}\.csv/);
      const nom = (await readdir(DOSSIER_DOCUMENTS())).find((f) => /^module2-\d{2}-\d{2}-\d{4}\.csv$/.test(f));
      const texte = await readFile(join(DOSSIER_DOCUMENTS(), String(nom)), 'utf8');
      expect(texte.startsWith('\uFEFFN° reçu salon;Date;Cliente;')).toBe(true);
      expect(texte).toContain('"Ligne 1\r\nLigne 2"');
      await capturer(page, 'csv-module2-1280');
    } finally {
      await contexte.close();
    }
  });
});
