// L'hôte en mode navigateur, de bout en bout : la page servie depuis le magasin
// embarqué, le pont de l'hôte qui écrit un vrai fichier, le refus sans jeton.
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { lancerChromium, lancerHote, type HoteLance } from './outils';

type Pont = { invoke(commande: string, args?: Record<string, unknown>): Promise<unknown> };

let hote: HoteLance;
let navigateur: Browser;
let page: Page;

beforeAll(async () => {
  hote = await lancerHote();
  navigateur = await lancerChromium();
  page = await navigateur.newPage();
  await page.goto(hote.url);
});

afterAll(async () => {
  await navigateur?.close();
  await hote?.arreter();
});

const dossierDocuments = () => join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro');

describe('hôte en mode navigateur', () => {
  it('sert la page depuis le magasin embarqué, rendue dans #root', async () => {
    expect(await page.title()).toBe('KALDRA Lumessa Pro — Application hors ligne KALDRA');
    await page.waitForFunction(() => (document.getElementById('root')?.childElementCount ?? 0) > 0);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('fr');
    expect(await page.evaluate(() => window.isSecureContext && typeof crypto.subtle?.digest)).toBe('function');
    expect(await page.evaluate(() => sessionStorage.getItem('kaldra-hote-jeton'))).toBe(hote.jeton);

    const reponse = await fetch(new URL('/index.html', hote.url));
    expect(reponse.headers.get('content-security-policy')).toContain("default-src 'self'");
    expect(reponse.headers.get('content-type')).toBe('text/html; charset=utf-8');
    expect((await fetch(new URL('/absent.js', hote.url))).status).toBe(404);
  });

  it('le pont enregistre un fichier avec exactement les octets envoyés', async () => {
    const octets = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
    const base64 = octets.toString('base64').replace(/=+$/, '').replace(/(.{60})/g, '$1\n');
    const chemin = await page.evaluate(
      (contenuBase64) =>
        (window as unknown as { __KALDRA_HOTE__: Pont }).__KALDRA_HOTE__.invoke('enregistrer_fichier_local', {
          dossierApp: 'KALDRA Lumessa Pro',
          nomFichier: 'reçu/été.pdf',
          contenuBase64,
          ouvrirApres: false,
        }),
      base64,
    );
    expect(chemin).toBe(join(dossierDocuments(), 're_u__t_.pdf'));
    expect(Buffer.compare(await readFile(chemin as string), octets)).toBe(0);
  });

  it('le pont rejette avec le texte d’erreur en français', async () => {
    const erreurs = await page.evaluate(async () => {
      const pont = (window as unknown as { __KALDRA_HOTE__: Pont }).__KALDRA_HOTE__;
      const rejet = (p: Promise<unknown>) => p.then(() => 'accepté', (e: unknown) => e);
      return [
        await rejet(pont.invoke('enregistrer_fichier_local', {
          dossierApp: 'X', nomFichier: 'b.pdf', contenuBase64: 'QQ-_', ouvrirApres: false,
        })),
        await rejet(pont.invoke('ouvrir_url_externe', { url: 'https://exemple.com/' })),
        await rejet(pont.invoke('commande_inconnue', {})),
        await rejet(pont.invoke('ouvrir_url_externe', {})),
      ];
    });
    expect(erreurs[0]).toBe('Caractère base64 invalide');
    expect(erreurs[1]).toMatch(/WhatsApp/);
    expect(erreurs[2]).toBe('Commande inconnue : commande_inconnue');
    expect(erreurs[3]).toBe('Argument manquant pour la commande ouvrir_url_externe : url');
    expect(existsSync(join(hote.dossier, 'Documents', 'X'))).toBe(false);
  });

  it('les huit commandes sont enregistrées, les arguments manquants refusés avant exécution', async () => {
    const reponses = await page.evaluate(async () => {
      const pont = (window as unknown as { __KALDRA_HOTE__: Pont }).__KALDRA_HOTE__;
      const noms = [
        'enregistrer_fichier_local', 'ouvrir_url_externe', 'demarrer_serveur_wifi', 'arreter_serveur_wifi',
        'etat_serveur_wifi', 'maj_snapshot_wifi', 'tirer_mutations_wifi', 'revoquer_session_wifi',
      ];
      const sortie: Record<string, { valeur?: unknown; erreur?: unknown }> = {};
      for (const nom of noms) {
        sortie[nom] = await pont.invoke(nom, {}).then((valeur) => ({ valeur }), (erreur: unknown) => ({ erreur }));
      }
      return sortie;
    });
    for (const [nom, reponse] of Object.entries(reponses)) {
      expect(JSON.stringify(reponse), nom).not.toContain('Commande inconnue');
    }
    const avecArguments = ['enregistrer_fichier_local', 'ouvrir_url_externe', 'demarrer_serveur_wifi', 'maj_snapshot_wifi', 'revoquer_session_wifi'];
    for (const nom of avecArguments) {
      expect(reponses[nom].erreur, nom).toMatch(/^Argument manquant pour la commande /);
    }
    expect(typeof reponses.etat_serveur_wifi.valeur).toBe('string');
  });

  it('sans le bon jeton : 403 et aucun fichier', async () => {
    const corps = JSON.stringify({ dossierApp: 'Intrus', nomFichier: 'x.pdf', contenuBase64: 'QUJD', ouvrirApres: false });
    const url = new URL('/__hote/enregistrer_fichier_local', hote.url);
    const sansJeton = await fetch(url, { method: 'POST', body: corps });
    expect(sansJeton.status).toBe(403);
    expect(await sansJeton.json()).toMatchObject({ ok: false });
    const mauvais = await fetch(url, { method: 'POST', body: corps, headers: { 'X-Kaldra-Jeton': 'f'.repeat(64) } });
    expect(mauvais.status).toBe(403);
    // Depuis une autre origine, le navigateur ne peut même pas envoyer l'en-tête du jeton.
    const autre = await navigateur.newPage();
    await autre.goto('about:blank');
    const statut = await autre.evaluate(async (cible) => {
      try {
        const r = await fetch(cible, { method: 'POST', body: '{}', headers: { 'X-Kaldra-Jeton': 'x' } });
        return r.status;
      } catch {
        return 'bloqué';
      }
    }, url.toString());
    expect(statut).toBe('bloqué');
    await autre.close();
    expect(existsSync(join(hote.dossier, 'Documents', 'Intrus'))).toBe(false);
  });

  it('le jeton survit au rechargement sans ?jeton= (stockage de session)', async () => {
    await page.goto(new URL('/', hote.url).toString());
    const etat = await page.evaluate(() =>
      (window as unknown as { __KALDRA_HOTE__: Pont }).__KALDRA_HOTE__.invoke('enregistrer_fichier_local', {
        dossierApp: 'KALDRA Lumessa Pro', nomFichier: 'second.txt', contenuBase64: 'QUJD', ouvrirApres: false,
      }),
    );
    expect(await readFile(etat as string, 'utf8')).toBe('ABC');
  });

  it('un second hôte sur le même port refuse de démarrer', async () => {
    await expect(lancerHote({ port: hote.port })).rejects.toThrow(/déjà pris/);
  });
});
