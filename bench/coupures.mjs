// Forme longue des essais de coupures : les mêmes scénarios que e2e/coupures*.e2e.ts, avec bien
// plus de coupures (SIGKILL du navigateur, de ses pages, de l'hôte, de l'hôte pendant le partage).
// Usage : node bench/coupures.mjs [facteur=10] [graine]
//   KALDRA_BINAIRE : le binaire (build/kaldra-lumessa par défaut).
// Affiche, par scénario, la graine, les coupures, les instants distincts et les violations ;
// la durée totale est mise à côté de celle d'une seule relance du navigateur (plancher du même run).
import { spawnSync } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const racine = join(dirname(fileURLToPath(import.meta.url)), '..');
const facteur = Number(process.argv[2] ?? 10);
const graine = process.argv[3];
const env = {
  ...process.env,
  KALDRA_BINAIRE: process.env.KALDRA_BINAIRE ?? join(racine, 'build', 'kaldra-lumessa'),
  KALDRA_COUPURES_NAVIGATEUR: String(30 * facteur), // facteur 10 : 300 coupures du navigateur entier
  KALDRA_COUPURES_PAGES: String(90 * facteur),
  KALDRA_COUPURES_HOTE: String(95 * facteur),
  KALDRA_COUPURES_PARTAGE: String(12 * facteur),
  KALDRA_COUPURES_TRACE: '1',
};
if (graine) env.KALDRA_COUPURES_GRAINE = graine;

const debut = performance.now();
const r = spawnSync(
  'npx',
  ['vitest', 'run', '--config', 'vitest.e2e.config.ts', 'e2e/coupures.e2e.ts', 'e2e/coupures-partage.e2e.ts'],
  { cwd: join(racine, 'web'), env, encoding: 'utf8', maxBuffer: 1 << 28 },
);
const sortie = r.stdout + r.stderr;
for (const ligne of sortie.split('\n')) if (/^coupures/.test(ligne.replace(/\x1b\[[0-9;]*m/g, ''))) console.log(ligne.replace(/\x1b\[[0-9;]*m/g, ''));
const cycles = [...sortie.matchAll(/navigateur cycle \d+ : (\d+) ms/g)].map((m) => Number(m[1]));
const moyenne = cycles.length ? Math.round(cycles.reduce((a, b) => a + b, 0) / cycles.length) : 0;
console.log(`durée totale ${Math.round((performance.now() - debut) / 1000)} s ; une coupure-relance du navigateur : ${moyenne} ms en moyenne (${cycles.length} mesurées)`);
process.exit(r.status ?? 1);
