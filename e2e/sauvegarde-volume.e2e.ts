// Sauvegarde chiffrée d'une grosse base par les écrans : 5 × 2 000 fiches (KALDRA_VOLUME_FICHES pour
// une autre taille ; la forme 5 × 20 000 est mesurée par bench/sauvegarde_csv.mjs). Vrai binaire (le
// fichier arrive par morceaux dans ses Documents), vrai Chromium (travailleur, WebCrypto, IndexedDB).
import { copyFile, readdir, readFile, truncate } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { capturer, NOM_BASE, partagerHoteEtNavigateur, type HoteLance } from './outils';
import { semerSession } from './semis';

let hote: HoteLance;
let navigateur: Browser;

partagerHoteEtNavigateur((h, n) => ([hote, navigateur] = [h, n]));

const PAR_TABLE = Number(process.env.KALDRA_VOLUME_FICHES ?? 2000);
const TABLES = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];
const PHRASE = 'phrase du grand salon';
const sel = (page: Page, testid: string) => page.locator(`[data-testid="${testid}"]`);
const DOSSIER = () => join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro');

/** Écrit `n` fiches crédibles par table (formation et exemples compris), directement dans la base. */
async function semerVolume(page: Page, n: number): Promise<void> {
  await page.evaluate(
    async ({ nomBase, tables, n }) => {
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        const o = indexedDB.open(nomBase);
        o.onsuccess = () => ok(o.result);
        o.onerror = () => ko(o.error);
      });
      for (const table of tables) {
        const tx = db.transaction(table, 'readwrite');
        const m = tx.objectStore(table);
        for (let i = 0; i < n; i++) {
          m.put({
            id: `${table}-${i}`,
            op_uuid: `op-${table}-${i}`,
            version_enregistrement: 1 + (i % 4),
            cree_le: '2026-11-20T08:00:00.000Z',
            modifie_le: '2026-11-21T08:00:00.000Z',
            est_exemple: i % 97 === 0,
            est_formation: i % 50 === 0,
            client_nom: `Cliente ${i} Mabiala — Élégance`,
            montant_attendu: 25000 + (i % 7) * 1000,
            observations: 'Cuir chevelu sensible ; « ne pas trop serrer ».\nMèches 1B réservées 💇',
          });
        }
        await new Promise<void>((ok, ko) => {
          tx.oncomplete = () => ok();
          tx.onerror = () => ko(tx.error);
        });
      }
      db.close();
    },
    { nomBase: NOM_BASE, tables: TABLES, n },
  );
}

/** Empreinte de chaque table (fiches triées par id, sérialisées) : deux états égaux ont la même. */
async function empreintes(page: Page): Promise<Record<string, string>> {
  return page.evaluate(
    async ({ nomBase, tables }) => {
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        const o = indexedDB.open(nomBase);
        o.onsuccess = () => ok(o.result);
        o.onerror = () => ko(o.error);
      });
      const r: Record<string, string> = {};
      for (const t of tables) {
        const fiches = await new Promise<Array<{ id: string }>>((ok, ko) => {
          const q = db.transaction(t).objectStore(t).getAll();
          q.onsuccess = () => ok(q.result);
          q.onerror = () => ko(q.error);
        });
        fiches.sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
        const octets = new TextEncoder().encode(JSON.stringify(fiches));
        const h = new Uint8Array(await crypto.subtle.digest('SHA-256', octets));
        r[t] = `${fiches.length}:${Array.from(h.slice(0, 8), (o) => o.toString(16).padStart(2, '0')).join('')}`;
      }
      db.close();
      return r;
    },
    { nomBase: NOM_BASE, tables: TABLES },
  );
}

/** Garde chaque texte d'avancement affiché par le dialogue. */
async function suivreAvancement(page: Page): Promise<void> {
  await page.evaluate(() => {
    const w = window as unknown as { __avancements: string[] };
    w.__avancements = [];
    new MutationObserver(() => {
      const t = document.querySelector('[data-testid="avancement-sauvegarde"]')?.textContent ?? '';
      if (t && w.__avancements.at(-1) !== t) w.__avancements.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

const avancements = (page: Page) => page.evaluate(() => (window as unknown as { __avancements: string[] }).__avancements);

async function message(page: Page, attendu: RegExp, delai = 300_000): Promise<string> {
  const boite = sel(page, 'message-parametres').locator('span');
  await boite.filter({ hasText: attendu }).waitFor({ timeout: delai });
  return boite.innerText();
}

describe(`sauvegarde chiffrée de 5 × ${PAR_TABLE} fiches par les écrans`, () => {
  it('export par morceaux (aucun fichier partiel laissé), fichier tronqué refusé sans rien changer, restauration fiche pour fiche', async () => {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    const page = await contexte.newPage();
    page.setDefaultTimeout(300_000);
    try {
      await page.goto(hote.url);
      await page.getByTestId('logo-app-hdr').first().waitFor();
      await semerSession(page);
      await semerVolume(page, PAR_TABLE);
      await page.reload();
      await sel(page, 'accueil').waitFor();
      const avant = await empreintes(page);
      expect(Object.values(avant).map((e) => e.split(':')[0])).toEqual(TABLES.map(() => String(PAR_TABLE)));

      await page.evaluate(() => window.__kaldraCoquille?.allerA('parametres' as never));
      await sel(page, 'ecran-parametres').waitFor();
      await suivreAvancement(page);
      await sel(page, 'btn-exporter-sauvegarde').click();
      await sel(page, 'input-phrase-sauvegarde').fill(PHRASE);
      await sel(page, 'input-phrase-sauvegarde-confirmation').fill(PHRASE);
      await sel(page, 'confirmer-sauvegarde').click();
      await sel(page, 'avancement-sauvegarde').waitFor();
      await capturer(page, 'sauvegarde-volume-avancement-1280');
      const texte = await message(page, /^Sauvegarde chiffrée AES-256-GCM créée\. Fichier enregistré dans : /);
      const noms = await readdir(DOSSIER());
      // Le nom final seul : le fichier voisin des morceaux a été renommé, rien d'autre ne traîne.
      expect(noms.filter((f) => f.startsWith('.'))).toEqual([]);
      const fichiers = noms.filter((f) => /^lms-sauvegarde-\d{13}\.kaldra\.json$/.test(f));
      expect(fichiers).toHaveLength(1);
      const chemin = join(DOSSIER(), fichiers[0]);
      expect(texte).toBe(`Sauvegarde chiffrée AES-256-GCM créée. Fichier enregistré dans : ${chemin}`);
      const vusExport = await avancements(page);
      expect(vusExport.some((t) => /^Écriture du fichier… \d+ \/ \d+ Mo$/.test(t))).toBe(true);
      // Le travail lourd s'est fait dans le travailleur (le repli sur la page dit « Préparation des fiches… »).
      expect(vusExport).toContain('Préparation et chiffrement des fiches…');
      // Le format que les autres appareils lisent : membres dans l'ordre, listes d'entiers.
      const brut = await readFile(chemin, 'utf8');
      expect(brut.slice(0, 400)).toMatch(/^\{\n {2}"version": 1,\n {2}"algorithme": "AES-256-GCM",\n {2}"kdf": "PBKDF2-SHA-256",\n {2}"iterations": 600000,\n {2}"sel": \[\d+(,\d+){15}\],\n {2}"iv": \[/);
      const objet = JSON.parse(brut) as { donnees: number[] };
      expect(objet.donnees.length).toBeGreaterThan(PAR_TABLE * 5 * 200);

      // Les données changent : une table vidée, une fiche ajoutée ailleurs.
      await page.evaluate(
        async ({ nomBase }) => {
          const db = await new Promise<IDBDatabase>((ok) => {
            const o = indexedDB.open(nomBase);
            o.onsuccess = () => ok(o.result);
          });
          const tx = db.transaction(['clientes_rendez_vous', 'caisse_charges_salon'], 'readwrite');
          tx.objectStore('clientes_rendez_vous').clear();
          tx.objectStore('caisse_charges_salon').put({ id: 'apres-la-sauvegarde', montant_mvt: 5 });
          await new Promise((ok) => (tx.oncomplete = ok));
          db.close();
        },
        { nomBase: NOM_BASE },
      );
      await page.reload();
      await sel(page, 'accueil').waitFor();
      const change = await empreintes(page);
      await page.evaluate(() => window.__kaldraCoquille?.allerA('parametres' as never));
      await sel(page, 'ecran-parametres').waitFor();

      // Un fichier tronqué (copie coupée en route) : refusé, la base ne change pas.
      const tronque = join(hote.dossier, 'tronquee.kaldra.json');
      await copyFile(chemin, tronque);
      await truncate(tronque, Math.floor(brut.length * 0.7));
      await sel(page, 'input-restaurer-sauvegarde').setInputFiles(tronque);
      await sel(page, 'input-phrase-sauvegarde').fill(PHRASE);
      await sel(page, 'confirmer-sauvegarde').click();
      await sel(page, 'modal-sauvegarde').getByText('Phrase secrète incorrecte ou fichier de sauvegarde invalide.').waitFor();
      expect(await empreintes(page)).toEqual(change);
      await sel(page, 'modal-sauvegarde').getByRole('button', { name: 'Annuler' }).click();

      // Le vrai fichier : chaque fiche revient telle quelle (formation et exemples compris).
      await suivreAvancement(page);
      await sel(page, 'input-restaurer-sauvegarde').setInputFiles(chemin);
      await sel(page, 'input-phrase-sauvegarde').fill(PHRASE);
      await sel(page, 'confirmer-sauvegarde').click();
      await message(page, new RegExp(`^Sauvegarde restaurée : 5 module\\(s\\), ${PAR_TABLE * 5} fiche\\(s\\)\\.$`));
      expect(await empreintes(page)).toEqual(avant);
      const vus = await avancements(page);
      expect(vus.some((t) => /^Lecture du fichier… \d+ \/ \d+ Mo$/.test(t))).toBe(true);
      expect(vus.some((t) => /^Restauration des fiches… \d+ \/ \d+$/.test(t))).toBe(true);
    } finally {
      await contexte.close();
    }
  }, 900_000);
});
