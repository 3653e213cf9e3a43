// Construit, avec Vite en mode bibliothèque, un script IIFE des modules de la base locale
// (bench/base-entree.ts) à injecter dans une vraie page par page.addScriptTag({ content }).
import { createRequire } from 'node:module';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const racine = join(dirname(fileURLToPath(import.meta.url)), '..');
export const dossierWeb = join(racine, 'web');
const exiger = createRequire(join(dossierWeb, 'package.json'));

/** Charge un paquet npm installé dans web/node_modules (le dépôt n'en a pas à la racine). */
export function chargerDepuisWeb(nom) {
  return import(pathToFileURL(exiger.resolve(nom)).href);
}

/**
 * Texte du script ; par défaut il définit window.KaldraBase = { base, journal, hex, CATALOGUE }.
 * `entree` (dans bench/) et `nom` choisissent un autre point d'entrée et sa variable globale.
 */
export async function construirePaquetBase(entree = 'base-entree.ts', nom = 'KaldraBase') {
  const { build } = await chargerDepuisWeb('vite');
  const sortie = await mkdtemp(join(tmpdir(), 'kaldra-paquet-base-'));
  try {
    await build({
      configFile: false,
      root: dossierWeb,
      logLevel: 'warn',
      build: {
        outDir: sortie,
        emptyOutDir: true,
        minify: false,
        target: 'es2022',
        lib: {
          entry: join(racine, 'bench', entree),
          formats: ['iife'],
          name: nom,
          fileName: () => 'kaldra-base.js',
        },
      },
    });
    return await readFile(join(sortie, 'kaldra-base.js'), 'utf8');
  } finally {
    await rm(sortie, { recursive: true, force: true });
  }
}

/**
 * Une page blanche servie sur 127.0.0.1 (seul le moteur du navigateur compte) et le Chromium de
 * Debian sur un profil neuf ; `fermer()` arrête tout et efface le profil.
 */
export async function pageBlancheEtChromium(titre, drapeaux) {
  const { createServer } = await import('node:http');
  const { mkdtemp, rm } = await import('node:fs/promises');
  const { tmpdir } = await import('node:os');
  const serveur = createServer((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
    res.end(`<!doctype html><meta charset="utf-8"><title>${titre}</title><body></body>`);
  });
  await new Promise((ok) => serveur.listen(0, '127.0.0.1', ok));
  const url = `http://127.0.0.1:${serveur.address().port}/`;
  const playwright = await chargerDepuisWeb('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const profil = await mkdtemp(join(tmpdir(), 'kaldra-banc-profil-'));
  const contexte = await chromium.launchPersistentContext(profil, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: drapeaux,
  });
  const page = contexte.pages()[0] ?? (await contexte.newPage());
  const fermer = async () => {
    await contexte.close();
    serveur.close();
    await rm(profil, { recursive: true, force: true });
  };
  return { url, contexte, page, fermer };
}
