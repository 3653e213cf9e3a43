// Mesures de la coquille : temps entre la navigation et le tableau de bord affiché (compte
// connecté, aucune donnée), et poids gzip du JavaScript initial de la page.
// Usage : node bench/coquille_demarrage.mjs [répétitions]
//   KALDRA_BINAIRE : binaire de l'hôte (défaut build/kaldra-lumessa)
//   KALDRA_DIST    : page construite (défaut web/dist)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';
import { chromium, lancerHote, racine } from './outils-navigateur.mjs';

const repetitions = Number(process.argv[2] ?? 15);
const dist = process.env.KALDRA_DIST ?? join(racine, 'web', 'dist');

function poidsInitial() {
  const html = readFileSync(join(dist, 'index.html'), 'utf8');
  const scripts = [...html.matchAll(/<script[^>]*type="module"[^>]*src="([^"]+)"/g), ...html.matchAll(/<link[^>]*rel="modulepreload"[^>]*href="([^"]+)"/g)].map((m) => m[1]);
  let brut = 0;
  let gz = 0;
  for (const s of scripts) {
    const octets = readFileSync(join(dist, s.replace(/^\.?\//, '')));
    brut += octets.length;
    gz += gzipSync(octets, { level: 9 }).length;
  }
  return { scripts, brut, gz };
}

const poids = poidsInitial();
console.log(`JavaScript initial : ${poids.scripts.join(', ')}`);
console.log(`  brut ${(poids.brut / 1024).toFixed(1)} Kio, gzip ${(poids.gz / 1024).toFixed(1)} Kio (budget 150 Kio)`);

const hote = await lancerHote();
// Playwright donne à ce Chromium un profil temporaire neuf.
const navigateur = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: DRAPEAUX_CHROMIUM,
});
try {
  const page = await navigateur.newPage({ viewport: { width: 1280, height: 800 } });
  // Instant (depuis le début de la navigation) où le tableau de bord apparaît.
  await page.addInitScript(() => {
    new MutationObserver((_m, obs) => {
      if (document.querySelector('[data-testid="accueil"]')) {
        window.__accueilAffiche = performance.now();
        obs.disconnect();
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(hote.url);
  await page.waitForSelector('[data-testid="logo-app-hdr"]');
  await page.evaluate(async () => {
    const o = indexedDB.open('kaldra_com_kaldra_lumessa');
    const db = await new Promise((ok) => (o.onsuccess = () => ok(o.result)));
    const tx = db.transaction('comptes', 'readwrite');
    tx.objectStore('comptes').put({ id: 'u-bench', identifiant: 'bench', nom_affiche: 'bench', nom_complet: 'Banc d’essai', role: 'proprietaire', sel_hex: '00'.repeat(16), pin_hash_hex: '0'.repeat(64), actif: true, cree_le: new Date().toISOString() });
    await new Promise((ok) => (tx.oncomplete = ok));
    db.close();
    sessionStorage.setItem('kaldra-session-uid', 'u-bench');
  });
  const mesures = [];
  for (let i = 0; i < repetitions + 2; i++) {
    await page.goto(hote.url);
    await page.waitForFunction(() => typeof window.__accueilAffiche === 'number', null, { timeout: 10000 });
    const t = await page.evaluate(() => window.__accueilAffiche);
    if (i >= 2) mesures.push(t); // deux premiers passages : caches froids
  }
  mesures.sort((a, b) => a - b);
  const med = mesures[Math.floor(mesures.length / 2)];
  console.log(`Navigation → tableau de bord (${mesures.length} passages) : médiane ${med.toFixed(0)} ms, min ${mesures[0].toFixed(0)} ms, max ${mesures[mesures.length - 1].toFixed(0)} ms (budget 1000 ms)`);
} finally {
  await navigateur.close();
  hote.arreter();
}
