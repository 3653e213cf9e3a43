// Construit avec Vite (bibliothèque, format ES, découpage gardé) les modules documentaires
// (bench/documents-entree.ts) : le moteur PDF reste dans ses propres morceaux, chargés à la demande.
import { mkdtemp, readdir, readFile, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chargerDepuisWeb, dossierWeb } from './base-paquet.mjs';

/** Construit le paquet ; rend son dossier et la liste de ses fichiers avec leur taille. */
export async function construirePaquetDocuments() {
  const { build } = await chargerDepuisWeb('vite');
  const sortie = await mkdtemp(join(tmpdir(), 'kaldra-paquet-documents-'));
  await build({
    configFile: false,
    root: dossierWeb,
    logLevel: 'warn',
    publicDir: false,
    oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
    build: {
      outDir: sortie,
      emptyOutDir: true,
      minify: true,
      target: 'es2020',
      cssCodeSplit: false,
      lib: {
        entry: join(dossierWeb, '..', 'bench', 'documents-entree.ts'),
        formats: ['es'],
        fileName: () => 'documents.js',
        cssFileName: 'documents',
      },
    },
  });
  const fichiers = {};
  for (const nom of await readdir(sortie, { recursive: true })) {
    const s = await stat(join(sortie, nom));
    if (s.isFile()) fichiers[nom] = s.size;
  }
  return { dossier: sortie, fichiers };
}

export async function lireFichierPaquet(dossier, nom) {
  return readFile(join(dossier, nom));
}
