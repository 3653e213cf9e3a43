// Disque plein et disque en lecture seule : l'enregistrement d'un fichier par l'hôte, l'écriture
// du fichier d'état du serveur Wi-Fi et l'écriture dans la base de la page échouent avec un
// message clair en français et laissent intact ce qui était déjà écrit. Les disques sont de
// petits tmpfs (ou un montage en lecture seule) posés sur les dossiers de l'essai : il faut root.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { construirePaquetBase } from '../bench/base-paquet.mjs';
import { lancerHote, lireTable, portLibre, type HoteLance } from './outils';
import { compteCollaborateur, connexionParLeReseau, demarrerPartage, lancerChromiumPartage, semerEquipe, type Collaborateur } from './partage-outils';
import { ChromiumTuable, ouvrirPage } from './coupures-outils';

const ROOT = process.getuid?.() === 0;
const montages: string[] = [];

/** Petit tmpfs monté sur `dossier` (créé au besoin). */
function monterTmpfs(dossier: string, taille: string): void {
  mkdirSync(dossier, { recursive: true });
  execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${taille}`, 'tmpfs', dossier]);
  montages.push(dossier);
}

/** Remplit le disque de `dossier` jusqu'au refus du système (ENOSPC). */
function remplir(dossier: string): void {
  const morceau = Buffer.alloc(64 * 1024, 7);
  for (let i = 0; ; i++) {
    try {
      writeFileSync(join(dossier, `.remplissage-${i}`), morceau);
    } catch {
      return;
    }
  }
}

function viderRemplissage(dossier: string): void {
  for (const n of readdirSync(dossier)) if (n.startsWith('.remplissage-')) rmSync(join(dossier, n));
}

/** Rend `dossier` (déjà monté) en lecture seule, ou de nouveau en écriture. */
function lectureSeule(dossier: string, oui: boolean): void {
  execFileSync('mount', ['-o', `remount,${oui ? 'ro' : 'rw'}`, dossier]);
}

/**
 * `dossier` en lecture seule par un montage lié posé dessus : le remontage du disque entier est
 * refusé (occupé) tant que la copie de la base de la page (SQLite) y a un fichier ouvert en
 * écriture ; tout ce qui crée ou remplace un fichier par ce chemin voit un disque en lecture seule.
 */
function lectureSeuleParDessus(dossier: string, oui: boolean): void {
  if (oui) {
    execFileSync('mount', ['--bind', dossier, dossier]);
    execFileSync('mount', ['-o', 'remount,bind,ro', dossier]);
  } else {
    execFileSync('umount', [dossier]);
  }
}

afterAll(() => {
  for (const d of montages.splice(0).reverse()) execFileSync('umount', ['-l', d]);
});

const base64 = (taille: number, octet: number) => Buffer.alloc(taille, octet).toString('base64');

describe.skipIf(!ROOT)('disque plein ou en lecture seule', () => {
  let dossier: string;
  let hote: HoteLance;
  let navigateur: Browser;
  let page: Page;
  let documents: string;
  let paquet: string;

  beforeAll(async () => {
    dossier = mkdtempSync(join(tmpdir(), 'kaldra-disque-'));
    documents = join(dossier, 'Documents', 'KALDRA Lumessa Pro');
    monterTmpfs(join(dossier, 'Documents'), '1m');
    // Assez pour le fichier d'état et la copie de la base de la page (SQLite et son journal WAL).
    monterTmpfs(join(dossier, '.local', 'share', 'KALDRA'), '16m');
    [paquet, hote, navigateur] = await Promise.all([
      construirePaquetBase('coupures-entree.ts', 'KaldraCoupures'),
      lancerHote({ dossier, port: await portLibre() }),
      lancerChromiumPartage(),
    ]);
    page = await (await navigateur.newContext()).newPage();
  });

  afterAll(async () => {
    await navigateur?.close();
    await hote?.arreter();
    for (const d of montages.splice(0).reverse()) execFileSync('umount', ['-l', d]);
    rmSync(dossier, { recursive: true, force: true });
  });

  const enregistrer = (nom: string, contenu: string) =>
    page.evaluate(([nom, contenu]) => window.KaldraCoupures.enregistrerFichier(nom, 'application/octet-stream', contenu), [nom, contenu]);

  it.each([
    { cas: 'plein', cause: 'espace disque insuffisant' },
    { cas: 'en lecture seule', cause: 'disque en lecture seule' },
  ])('enregistrer un fichier sur un disque $cas : message en français, l’ancien fichier intact', async ({ cas, cause }) => {
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Page.setBypassCSP', { enabled: true });
    await page.goto(hote.url);
    await page.addScriptTag({ content: paquet });
    const avant = await enregistrer('releve.bin', base64(20_000, 1));
    expect(avant.succes).toBe(true);
    const contenuAvant = readFileSync(join(documents, 'releve.bin'));

    if (cas === 'plein') remplir(join(dossier, 'Documents'));
    else lectureSeule(join(dossier, 'Documents'), true);
    try {
      const attendu = `Échec d'enregistrement Windows : Écriture fichier impossible : ${cause}`;
      // Un fichier neuf et le remplacement de l'ancien : refusés tous deux, avec la cause.
      expect(await enregistrer('neuf.bin', base64(300_000, 2))).toEqual({ succes: false, chemin: '', message: attendu });
      expect(await enregistrer('releve.bin', base64(300_000, 3))).toEqual({ succes: false, chemin: '', message: attendu });
      expect(readFileSync(join(documents, 'releve.bin')).equals(contenuAvant)).toBe(true);
      expect(readdirSync(documents).sort()).toEqual(['releve.bin']); // ni fichier neuf ni partiel
    } finally {
      if (cas === 'plein') viderRemplissage(join(dossier, 'Documents'));
      else lectureSeule(join(dossier, 'Documents'), false);
    }
    // La place revenue, l'enregistrement remarche.
    expect((await enregistrer('releve.bin', base64(1000, 4))).succes).toBe(true);
  });

  it.each(['plein', 'en lecture seule'])('fichier d’état du serveur Wi-Fi sur un disque %s : l’ancien reste entier, le serveur continue', async (cas) => {
    const chef: Collaborateur = { id: 'c-chef', identifiant: 'chef', nom_complet: 'Chef Salon', role: 'gestionnaire', motDePasse: 'chef0001', pin: '444444' };
    await semerEquipe(page, hote.url, [compteCollaborateur(chef)], []);
    const lan = `http://127.0.0.1:${new URL(await demarrerPartage(page)).port}`;
    const connecter = async () => {
      const r = await connexionParLeReseau(lan, chef, 'Essai');
      if (r.ok) jeton = ((await r.json()) as { token: string }).token;
      return r.status;
    };
    let jeton = '';
    const muter = async () => {
      const r = await fetch(`${lan}/api/wifi/mutate`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${jeton}` },
        body: JSON.stringify({ type: 'upsert', table: 'clientes_rendez_vous', op_uuid: `op-disque-${cas}`, record: { id: `disque-${cas}`, client_nom: 'Awa' } }),
      });
      return { statut: r.status, corps: (await r.json()) as { erreur?: string; idempotent?: boolean } };
    };
    const dossierEtat = join(dossier, '.local', 'share', 'KALDRA', 'com.kaldra.lumessa');
    const fichierEtat = join(dossierEtat, 'wifi_state.json');
    expect(await connecter()).toBe(200);
    const etatAvant = readFileSync(fichierEtat, 'utf8');
    const sessionsAvant = (JSON.parse(etatAvant) as { sessions: unknown[] }).sessions.length;

    const montage = join(dossier, '.local', 'share', 'KALDRA');
    if (cas === 'plein') remplir(montage);
    else lectureSeuleParDessus(montage, true);
    try {
      // Chaque connexion réécrit le fichier d'état ; l'écriture échoue, la connexion non.
      expect(await connecter()).toBe(200);
      expect(await connecter()).toBe(200);
      // Une mutation qui ne peut pas être gardée sur disque n'est pas confirmée : le téléphone la garde.
      expect(await muter()).toEqual({
        statut: 503,
        corps: {
          ok: false,
          erreur: "L'appareil maître ne peut pas enregistrer cette modification (disque plein ou protégé) ; elle reste en attente sur cet appareil et repartira.",
        },
      });
      expect(readFileSync(fichierEtat, 'utf8')).toBe(etatAvant);
      // Ni fichier temporaire ni moitié d'écriture : l'état et son journal d'ajouts seulement.
      expect(readdirSync(dossierEtat).filter((n) => !n.startsWith('copie-') && n !== 'wifi_state.log')).toEqual(['wifi_state.json']);
    } finally {
      if (cas === 'plein') viderRemplissage(montage);
      else lectureSeuleParDessus(montage, false);
    }
    expect(await connecter()).toBe(200);
    expect((JSON.parse(readFileSync(fichierEtat, 'utf8')) as { sessions: unknown[] }).sessions.length).toBeGreaterThan(sessionsAvant);
    // La place revenue, le même envoi est accepté (pas « déjà appliqué ») et gardé dans le fichier.
    const reprise = await muter();
    expect(reprise.statut).toBe(200);
    expect(reprise.corps.idempotent).toBeUndefined();
    // Acceptée, donc écrite : dans l'état ou dans son journal d'ajouts, qui le complète jusqu'au prochain compactage.
    const journalEtat = join(dossierEtat, 'wifi_state.log');
    const ecrit = readFileSync(fichierEtat, 'utf8') + (existsSync(journalEtat) ? readFileSync(journalEtat, 'utf8') : '');
    expect(ecrit).toContain(`"op-disque-${cas}"`);
    await page.evaluate(() => window.__kaldraCoquille?.allerA('equipe'));
    await page.getByTestId('btn-toggle-wifi').click();
    await page.getByTestId('badge-serveur-wifi').getByText('Serveur Wi-Fi arrêté').waitFor();
  });
});

describe.skipIf(!ROOT)('base de la page sur un disque plein', () => {
  let dossier: string;
  let hote: HoteLance;
  let chromium: ChromiumTuable;

  afterEach(async () => {
    await chromium?.fermer();
    await hote?.arreter();
    const profil = join(dossier, 'profil');
    if (montages.includes(profil)) {
      execFileSync('umount', ['-l', profil]);
      montages.splice(montages.indexOf(profil), 1);
    }
    rmSync(dossier, { recursive: true, force: true });
  });

  it('une écriture refusée faute de place : message en français, rien d’écrit à moitié, les fiches et le journal d’avant intacts', async () => {
    dossier = mkdtempSync(join(tmpdir(), 'kaldra-disque-base-'));
    const profil = join(dossier, 'profil');
    monterTmpfs(profil, '48m');
    const paquet = await construirePaquetBase('coupures-entree.ts', 'KaldraCoupures');
    hote = await lancerHote({ dossier, port: await portLibre() });
    chromium = new ChromiumTuable(profil);
    const page = await ouvrirPage(await chromium.lancer(), hote.url, paquet);

    // Des fiches de 64 Ko jusqu'au refus.
    const bilan = await page.evaluate(async () => {
      const K = window.KaldraCoupures;
      const ctx = { identifiant: 'awa', formation: false, role: 'proprietaire' };
      // Contenu au hasard : la base compresse, une répétition tiendrait partout.
      const charge = () => {
        const octets = crypto.getRandomValues(new Uint8Array(48 * 1024));
        let texte = '';
        for (let j = 0; j < 4; j++) texte += btoa(String.fromCharCode(...octets.subarray(j * 12288, (j + 1) * 12288)));
        return texte;
      };
      for (let i = 0; i < 2000; i++) {
        const r = await K.noyau.ecrire('stock_perruques_produits', { id: `p-${i}`, observations: charge() }, undefined, ctx);
        if (!r.succes) return { ecrites: i, message: r.message ?? '' };
      }
      return { ecrites: 2000, message: '' };
    });
    expect(bilan.ecrites).toBeGreaterThan(0);
    expect(bilan.message).toBe(
      "Écriture dans la base locale impossible : espace de stockage insuffisant sur cet appareil. Libérez de la place sur le disque, puis réessayez ; rien n'a été écrit.",
    );
    // Après relance du navigateur : exactement les fiches annoncées, une entrée de journal chacune.
    await chromium.tuer();
    const relue = await ouvrirPage(await chromium.lancer(), hote.url, paquet);
    const fiches = await lireTable<{ id: string }>(relue, 'stock_perruques_produits');
    expect(fiches.map((f) => f.id).sort()).toEqual(Array.from({ length: bilan.ecrites }, (_, i) => `p-${i}`).sort());
    expect((await lireTable(relue, 'journal')).length).toBe(bilan.ecrites);
    expect(await relue.evaluate(() => window.KaldraCoupures.journal.verifier_journal())).toEqual({ intact: true, total: bilan.ecrites });
  }, 600_000);
});
