// Le partage vu de l'appareil maître et des téléphones : la vue reste « 304 » quand rien ne change
// (logo photo compris), l'invitation n'offre aucun lien tant que le partage ne tourne pas, les
// modules masqués par rôle arrivent aux téléphones, et le partage laissé en marche reprend de
// lui-même quand l'hôte est relancé (l'accueil dit quand il est arrêté alors qu'une équipe existe).
// Vrai hôte, vrai Chromium, téléphones par le nom de la machine (page non sûre).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { capturer, lancerHote, lireTable, portLibre, type HoteLance } from './outils';
import {
  adresseCollaborateur,
  compteCollaborateur,
  connexionDirecte,
  demarrerPartage,
  lancerChromiumPartage,
  semerEquipe,
  type Collaborateur,
} from './partage-outils';

const DELAI = { timeout: 25_000 };
const AWA: Collaborateur = { id: 'c-awa', identifiant: 'awa', nom_complet: 'Awa Koumba', role: 'operateur', motDePasse: 'awa00001', pin: '111111' };

let hote: HoteLance;
let navigateur: Browser;
let contexteMaitre: BrowserContext;
let proprietaire: Page;
let base = '';
let port = 0;
let dossier = '';
const contextes: BrowserContext[] = [];

async function telephone(): Promise<Page> {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 844 } });
  contextes.push(contexte);
  return contexte.newPage();
}

/** Une photo (bruit coloré) en JPEG, comme celle d'un logo pris au téléphone. */
async function photoJpeg(page: Page): Promise<Buffer> {
  const url = await page.evaluate(() => {
    const toile = document.createElement('canvas');
    toile.width = 520;
    toile.height = 520;
    const ctx = toile.getContext('2d')!;
    const image = ctx.createImageData(520, 520);
    for (let i = 0; i < image.data.length; i++) image.data[i] = (Math.random() * 256) | 0;
    ctx.putImageData(image, 0, 0);
    return toile.toDataURL('image/jpeg', 0.9);
  });
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
}

/** La vue demandée comme le fait le client (ETag de la réponse précédente) : statut et taille. */
function lireVue(page: Page, etag: string): Promise<{ statut: number; etag: string; taille: number }> {
  return page.evaluate(async (precedent) => {
    const jeton = sessionStorage.getItem('kaldra-wifi-secondary-token') ?? '';
    const entetes: Record<string, string> = { Accept: 'application/json', Authorization: 'Bearer ' + jeton };
    if (precedent) entetes['If-None-Match'] = precedent;
    const r = await fetch('/api/wifi/snapshot', { headers: entetes, cache: 'no-store' });
    const texte = r.status === 200 ? await r.text() : '';
    return { statut: r.status, etag: r.headers.get('etag') ?? precedent, taille: texte.length };
  }, etag);
}

beforeAll(async () => {
  // Dossier et port gardés d'un lancement à l'autre de l'hôte (relance de l'application).
  port = await portLibre();
  dossier = await mkdtemp(join(tmpdir(), 'kaldra-e2e-relance-'));
  hote = await lancerHote({ port, dossier });
  navigateur = await lancerChromiumPartage();
  contexteMaitre = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  contextes.push(contexteMaitre);
  proprietaire = await contexteMaitre.newPage();
  await semerEquipe(proprietaire, hote.url, [compteCollaborateur(AWA)], []);
});

afterAll(async () => {
  for (const c of contextes) await c.close().catch(() => undefined);
  await navigateur?.close();
  await hote?.arreter();
  await rm(dossier, { recursive: true, force: true });
});

describe('partage vu de l’appareil maître', () => {
  it('partage arrêté : l’accueil le dit ; une invitation n’offre ni lien, ni QR Code, ni message à envoyer', async () => {
    await proprietaire.getByTestId('alerte-partage-arrete').waitFor();
    await capturer(proprietaire, 'accueil-partage-arrete-1280');
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('equipe'));
    await proprietaire.getByTestId('btn-inviter-awa').click();
    await proprietaire.getByTestId('invitation-sans-partage').waitFor();
    expect(await proprietaire.getByTestId('lien-invitation-genere').count()).toBe(0);
    expect(await proprietaire.getByTestId('qr-invitation-wifi').count()).toBe(0);
    expect(await proprietaire.getByRole('button', { name: 'Envoyer sur WhatsApp' }).count()).toBe(0);
    expect(await proprietaire.locator('.kaldra-equipe-message').count()).toBe(0);
    const code = (await proprietaire.getByTestId('code-invitation-genere').textContent()) ?? '';
    await capturer(proprietaire, 'invitation-sans-partage-1280');
    await proprietaire.setViewportSize({ width: 390, height: 844 });
    await capturer(proprietaire, 'invitation-sans-partage-390');
    await proprietaire.setViewportSize({ width: 1280, height: 800 });

    const urlBase = await demarrerPartage(proprietaire);
    base = adresseCollaborateur(urlBase);
    // Le partage tourne : le même code reçoit le lien du serveur.
    await expect.poll(() => proprietaire.getByTestId('lien-invitation-genere').textContent(), DELAI).toBe(`${urlBase}/rejoindre-equipe?invite=${code}`);
  });

  it('logo photo : rien ne change, la vue reste 304 d’un rafraîchissement à l’autre', async () => {
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('parametres'));
    await proprietaire.getByTestId('import-logo').setInputFiles({ name: 'logo.jpg', mimeType: 'image/jpeg', buffer: await photoJpeg(proprietaire) });
    await proprietaire.getByTestId('message-parametres').getByText('Visuel importé et activé pour vos documents A4.').waitFor();
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    const page = await telephone();
    // Les rafraîchissements du client lui-même (toutes les 4 s), tels que le réseau les voit.
    const vues: Array<{ statut: number; taille: number }> = [];
    page.on('response', (r) => {
      if (!r.url().endsWith('/api/wifi/snapshot')) return;
      void r
        .body()
        .then((b) => vues.push({ statut: r.status(), taille: b.length }))
        .catch(() => vues.push({ statut: r.status(), taille: 0 }));
    });
    await connexionDirecte(page, base, AWA);
    // La photo est arrivée dans la vue.
    await expect.poll(async () => (await lireVue(page, '')).taille, DELAI).toBeGreaterThan(100_000);
    // Plusieurs cycles du maître (2 s) et rafraîchissements du téléphone (4 s), sans aucun changement.
    await page.waitForTimeout(2_000);
    const debut = vues.length;
    await page.waitForTimeout(14_000);
    const suivantes = vues.slice(debut);
    expect(suivantes.length).toBeGreaterThanOrEqual(2);
    expect(suivantes).toEqual(suivantes.map(() => ({ statut: 304, taille: 0 })));
    await page.context().close();
  });

  it('modules masqués par rôle : réglés dans les paramètres, journalisés, appliqués au téléphone d’un opérateur', async () => {
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('parametres'));
    await proprietaire.getByTestId('masquer-operateur-module5').check();
    await proprietaire.getByTestId('message-parametres').getByText('Modules masqués par rôle enregistrés.').waitFor();
    await proprietaire.locator('#param-modules').scrollIntoViewIfNeeded();
    await capturer(proprietaire, 'parametres-modules-par-role-1280');
    const reglage = (await lireTable<{ cle: string; valeur: unknown }>(proprietaire, 'parametres')).find((e) => e.cle === 'modules_masques');
    expect(reglage?.valeur).toEqual({ gestionnaire: [], operateur: ['module5'], lecteur: [] });
    const journal = await lireTable<{ action: string; cible: string }>(proprietaire, 'journal');
    expect(journal.some((e) => e.action === 'MAJ_PARAMETRES' && e.cible === 'modules_masques')).toBe(true);
    // Le propriétaire voit toujours tout.
    await proprietaire.getByTestId('nav-module5').waitFor();

    const page = await telephone();
    await connexionDirecte(page, base, AWA);
    await page.getByTestId('acces-module1').waitFor();
    await expect.poll(() => page.getByTestId('acces-module5').count(), DELAI).toBe(0);
    await page.getByTestId('btn-nav-plus').click();
    expect(await page.getByTestId('drawer-plus').getByText('Caisse', { exact: false }).count()).toBe(0);
    await page.getByTestId('btn-nav-plus').click();
    // Même une ouverture demandée par programme est refusée.
    await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module5'));
    expect(await page.evaluate(() => window.__kaldraCoquille?.ecran())).toBe('accueil');
    await capturer(page, 'telephone-module-masque-390');

    // Montré de nouveau : il revient sur le téléphone au rafraîchissement suivant.
    await proprietaire.getByTestId('masquer-operateur-module5').uncheck();
    await page.getByTestId('acces-module5').waitFor(DELAI);

    // Le module des rendez-vous masqué : l'agenda disparaît avec lui, l'agenda ouvert revient à l'accueil.
    await page.evaluate(() => window.__kaldraCoquille?.allerA('agenda'));
    await expect.poll(() => page.evaluate(() => window.__kaldraCoquille?.ecran())).toBe('agenda');
    await proprietaire.getByTestId('masquer-operateur-module1').check();
    await expect.poll(() => page.evaluate(() => window.__kaldraCoquille?.ecran()), DELAI).toBe('accueil');
    expect(await page.getByTestId('acces-module1').count()).toBe(0);
    await page.getByTestId('btn-nav-plus').click();
    await page.getByTestId('drawer-plus').waitFor();
    expect(await page.getByTestId('menu-agenda').count()).toBe(0);
    await capturer(page, 'telephone-agenda-masque-390');
    await page.getByTestId('btn-nav-plus').click();
    await page.evaluate(() => window.__kaldraCoquille?.allerA('agenda'));
    expect(await page.evaluate(() => window.__kaldraCoquille?.ecran())).toBe('accueil');
    await proprietaire.getByTestId('masquer-operateur-module1').uncheck();
    await page.getByTestId('acces-module1').waitFor(DELAI);
    await page.getByTestId('btn-nav-plus').click();
    await page.getByTestId('menu-agenda').waitFor();
    await page.context().close();
  });

  it('hôte relancé : le partage laissé en marche reprend seul, le téléphone retrouve l’appareil maître', async () => {
    const page = await telephone();
    await connexionDirecte(page, base, AWA);
    await hote.arreter();
    await page.getByTestId('statut-wifi-secondaire').getByText('Hors ligne (brouillons locaux actifs)').waitFor(DELAI);

    // Même port (la base de la page en dépend), même dossier, même navigateur.
    hote = await lancerHote({ port, dossier });
    await proprietaire.goto(hote.url);
    await proprietaire.getByTestId('logo-app-hdr').first().waitFor();
    // Le serveur tourne de nouveau sans que le propriétaire ait à ouvrir l'écran de l'équipe.
    await expect.poll(() => page.getByTestId('statut-wifi-secondaire').textContent(), { timeout: 40_000 }).toBe('Connecté au Wi-Fi équipe');
    const journal = await lireTable<{ action: string; utilisateur: string }>(proprietaire, 'journal');
    expect(journal.filter((e) => e.action === 'DEMARRAGE_WIFI_LOCAL')).toHaveLength(2);
    await page.context().close();
  });
});
