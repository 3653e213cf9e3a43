// Outils communs des mesures dans une page réelle : le binaire de l'hôte en mode navigateur
// (HOME temporaire) et le playwright-core installé dans web/.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

export const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const require = createRequire(join(racine, 'web', 'package.json'));
export const { chromium } = require('playwright-core');
export const binaire = process.env.KALDRA_BINAIRE ?? join(racine, 'build', 'kaldra-lumessa');

export function portLibre() {
  return new Promise((ok, ko) => {
    const s = createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
    s.on('error', ko);
  });
}

/** Démarre l'hôte sur un port libre, HOME dans un dossier temporaire neuf (`prefixe` le nomme). */
export async function lancerHote(prefixe = 'kaldra-bench-') {
  const dossier = mkdtempSync(join(tmpdir(), prefixe));
  const port = await portLibre();
  const env = { ...process.env, HOME: dossier, XDG_DATA_HOME: join(dossier, 'donnees'), XDG_CONFIG_HOME: join(dossier, 'config') };
  const p = spawn(binaire, ['--navigateur', '--sans-ouvrir', '--port-local', String(port)], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((ok, ko) => {
    let tampon = '';
    p.stdout.on('data', (d) => {
      tampon += d;
      const m = tampon.match(/KALDRA_URL=(\S+)/);
      if (m) ok(m[1]);
    });
    p.on('exit', (c) => ko(new Error('hôte arrêté : ' + c)));
    setTimeout(() => ko(new Error('hôte muet')), 20000);
  });
  return { url, dossier, pid: p.pid, arreter: () => { p.kill('SIGTERM'); rmSync(dossier, { recursive: true, force: true }); } };
}
