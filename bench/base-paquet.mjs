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

/** Texte du script ; il définit window.KaldraBase = { base, journal, hex, CATALOGUE }. */
export async function construirePaquetBase() {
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
          entry: join(racine, 'bench', 'base-entree.ts'),
          formats: ['iife'],
          name: 'KaldraBase',
          fileName: () => 'kaldra-base.js',
        },
      },
    });
    return await readFile(join(sortie, 'kaldra-base.js'), 'utf8');
  } finally {
    await rm(sortie, { recursive: true, force: true });
  }
}
