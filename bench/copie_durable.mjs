// Banc de la copie durable de l'hôte (vrai binaire en mode navigateur, vrai Chromium, base sur disque),
// chaque mesure à côté de la même sans la copie, dans la même exécution :
//  - enregistrement d'une fiche (ecrire_fiche) : médiane et p95, par blocs alternés avec et sans copie ;
//  - import en bloc de 5 × 10 000 fiches (une transaction et un lot de la copie par table), avec et sans copie en
//    ordre alterné d'une table à l'autre ;
//  - contrôle de démarrage avec 5 × 20 000 fiches : état de la copie (hôte relancé, integrity_check en cours
//    compris) + résumé de la base, à côté d'une simple lecture du nombre de fiches ;
//  - reprise de 5 × 20 000 fiches depuis la copie, à côté d'un rangement en bloc des mêmes fiches ;
//  - taille de la copie sur le disque.
// Usage : node bench/copie_durable.mjs   (BANC_ENREGISTREMENTS=200, BANC_BLOC=10000)
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { loadavg, tmpdir } from 'node:os';
import { join } from 'node:path';
import { construirePaquetBase } from './base-paquet.mjs';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';
import { binaire, chromium, portLibre } from './outils-navigateur.mjs';

const ENREGISTREMENTS = Number(process.env.BANC_ENREGISTREMENTS ?? 200);
const BLOC = Number(process.env.BANC_BLOC ?? 10000);
const charge = () => loadavg()[0].toFixed(2);
const dossier = mkdtempSync(join(tmpdir(), 'kaldra-banc-copie-'));
const env = { ...process.env, HOME: dossier, XDG_DATA_HOME: join(dossier, 'donnees'), XDG_CONFIG_HOME: join(dossier, 'config') };
delete env.LOCALAPPDATA;
delete env.USERPROFILE;
const port = await portLibre();

function demarrerHote() {
  const p = spawn(binaire, ['--navigateur', '--sans-ouvrir', '--port-local', String(port)], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((ok, ko) => {
    let tampon = '';
    p.stdout.on('data', (d) => {
      tampon += d;
      const m = tampon.match(/KALDRA_URL=(\S+)/);
      if (m) ok({ url: m[1], processus: p });
    });
    setTimeout(() => ko(new Error('hôte muet')), 20000);
  });
}
const arreterHote = (p) => new Promise((ok) => (p.once('exit', ok), p.kill('SIGTERM')));

const quantile = (v, q) => {
  const t = [...v].sort((a, b) => a - b);
  return t[Math.min(t.length - 1, Math.floor(q * t.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;

const paquet = await construirePaquetBase('copie-entree.ts', 'KaldraCopie');
let hote = await demarrerHote();
const navigateur = await chromium.launch({ executablePath: process.env.KALDRA_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: DRAPEAUX_CHROMIUM });
const contexte = await navigateur.newContext();
const page = await contexte.newPage();
const ouvrir = async (url) => {
  const cdp = await contexte.newCDPSession(page);
  await cdp.send('Page.setBypassCSP', { enabled: true });
  await page.goto(url);
  await page.locator('[data-testid="assistant-proprietaire"], [data-testid="ecran-connexion"], [data-testid="accueil"]').first().waitFor({ timeout: 120000 });
  await page.addScriptTag({ content: paquet });
};

const resultats = {};
try {
  await ouvrir(hote.url);
  resultats.chargeDebut = charge();

  // 1. Enregistrements un à un, blocs de 10 alternés avec et sans copie.
  const saves = await page.evaluate(async (n) => {
    const K = window.KaldraCopie;
    const moi = localStorage.getItem('kaldra-copie-identite-v1');
    const modele = K.CATALOGUE[0].exemples[0];
    const avec = [];
    const sans = [];
    for (let i = 0; i < 2 * n; i++) {
      const copie = Math.floor(i / 10) % 2 === 0;
      K.lot.fixer_copie(copie ? moi : null);
      const t0 = performance.now();
      await K.base.ecrire_fiche('clientes_rendez_vous', { ...modele, numero_rdv: `RDV-${i}` }, 'banc');
      (copie ? avec : sans).push(performance.now() - t0);
    }
    K.lot.fixer_copie(moi);
    return { avec, sans };
  }, ENREGISTREMENTS);
  resultats.enregistrement = {
    avec: { mediane: quantile(saves.avec, 0.5), p95: quantile(saves.avec, 0.95) },
    sans: { mediane: quantile(saves.sans, 0.5), p95: quantile(saves.sans, 0.95) },
    charge: charge(),
  };

  // 2. Import en bloc 5 × BLOC, table par table avec et sans copie (préfixes c- et s-), dans un ordre
  // alterné d'une table à l'autre : le second import d'une table range dans un magasin déjà plus gros.
  const importsMesures = await page.evaluate(
    async (bloc) => {
      const K = window.KaldraCopie;
      const moi = localStorage.getItem('kaldra-copie-identite-v1');
      const durees = { avec: 0, sans: 0 };
      for (const [n, m] of K.CATALOGUE.entries()) {
        const modele = m.exemples[0];
        for (const copie of n % 2 === 0 ? [false, true] : [true, false]) {
          const p = copie ? 'c' : 's';
          const fiches = Array.from({ length: bloc }, (_, i) => ({ ...modele, id: `${p}-${m.id}-${i}`, op_uuid: `op-${p}-${i}`, version_enregistrement: 1, est_exemple: false, est_formation: false }));
          K.lot.fixer_copie(copie ? moi : null);
          const t0 = performance.now();
          await K.base.mettre_tels_quels(m.table, fiches);
          durees[copie ? 'avec' : 'sans'] += performance.now() - t0;
          K.lot.fixer_copie(moi);
        }
      }
      return durees;
    },
    BLOC,
  );
  resultats.import = { ...importsMesures, charge: charge() };

  // La copie reprend toute la base (5 × 2·BLOC fiches et les enregistrements) : les deux côtés égaux.
  await page.evaluate(async () => {
    const K = window.KaldraCopie;
    const r = await K.demarrage.lire_resume_page();
    await K.lot.reconstruire_copie(r.identite ?? localStorage.getItem('kaldra-copie-identite-v1'), r.generation);
  });

  // 3. Contrôle de démarrage : hôte relancé (la copie est rouverte et contrôlée), état demandé par le pont.
  await arreterHote(hote.processus);
  hote = await demarrerHote();
  const jeton = new URL(hote.url).searchParams.get('jeton');
  const t0 = performance.now();
  const reponse = await fetch(new URL('/__hote/copie_etat', hote.url), { method: 'POST', headers: { 'X-Kaldra-Jeton': jeton, 'Content-Type': 'application/json' }, body: '{}' });
  const etatHote = performance.now() - t0;
  const etat = (await reponse.json()).valeur;
  const t1 = performance.now();
  await fetch(new URL('/__hote/copie_etat', hote.url), { method: 'POST', headers: { 'X-Kaldra-Jeton': jeton, 'Content-Type': 'application/json' }, body: '{}' });
  const etatHoteDeuxieme = performance.now() - t1;
  await ouvrir(hote.url);
  const cotePage = await page.evaluate(async () => {
    const K = window.KaldraCopie;
    const t0 = performance.now();
    const r = await K.demarrage.lire_resume_page();
    const resume = performance.now() - t0;
    const t1 = performance.now();
    for (const m of K.CATALOGUE) await K.base.compter_table(m.table);
    return { resume, comptes: performance.now() - t1, total: K.demarrage.total_page(r) };
  });
  resultats.demarrage = { etatHote, etatHoteDeuxieme, ...cotePage, fichesCopie: Object.values(etat.tables).reduce((a, b) => a + b, 0), charge: charge() };

  // 4. Reprise de toute la base depuis la copie, à côté d'un rangement en bloc des mêmes fiches.
  const reprise = await page.evaluate(async () => {
    const K = window.KaldraCopie;
    const db = await K.connexion.ouvrir_base();
    const tables = K.CATALOGUE.map((m) => m.table);
    const contenus = {};
    for (const t of tables) contenus[t] = await db.getAll(t);
    const t0 = performance.now();
    for (const t of tables) {
      const fiches = contenus[t];
      for (let i = 0; i < fiches.length; i += 2000) {
        const tx = db.transaction(t, 'readwrite', { durability: 'strict' });
        const r = [];
        if (i === 0) r.push(tx.store.clear());
        for (const f of fiches.slice(i, i + 2000)) r.push(tx.store.put(f));
        await Promise.all([...r, tx.done]);
      }
    }
    const enBloc = performance.now() - t0;
    const etat = await K.invoquerHote('copie_etat');
    const t1 = performance.now();
    const n = await K.demarrage.restaurer_depuis_copie(etat, () => undefined);
    return { enBloc, depuisCopie: performance.now() - t1, fiches: n };
  });
  resultats.reprise = { ...reprise, charge: charge() };

  // 5. Taille de la copie.
  const dossierCopie = join(dossier, 'donnees', 'KALDRA', 'com.kaldra.lumessa');
  resultats.taille = readdirSync(dossierCopie).reduce((t, n) => t + statSync(join(dossierCopie, n)).size, 0);
} finally {
  await navigateur.close();
  await arreterHote(hote.processus);
  rmSync(dossier, { recursive: true, force: true });
}

const r = resultats;
console.log(`Copie durable de l'hôte — charge au début ${r.chargeDebut}`);
console.log(
  `enregistrement d'une fiche : avec copie médiane ${ms(r.enregistrement.avec.mediane)}, p95 ${ms(r.enregistrement.avec.p95)} ; ` +
    `sans copie médiane ${ms(r.enregistrement.sans.mediane)}, p95 ${ms(r.enregistrement.sans.p95)} ; ajout médian ` +
    `${ms(r.enregistrement.avec.mediane - r.enregistrement.sans.mediane)} (budget ≤ 10 ms) — charge ${r.enregistrement.charge}`,
);
console.log(
  `import 5 × ${BLOC} : avec copie ${ms(r.import.avec)}, sans ${ms(r.import.sans)}, rapport ${(r.import.avec / r.import.sans).toFixed(2)} (budget ≤ 1,3) — charge ${r.import.charge}`,
);
console.log(
  `contrôle de démarrage (${r.demarrage.fichesCopie} enregistrements) : état de la copie à la réouverture ${ms(r.demarrage.etatHote)} ` +
    `(contrôle d'intégrité de la copie en cours sur son fil ; ensuite ${ms(r.demarrage.etatHoteDeuxieme)}), résumé de la base ${ms(r.demarrage.resume)}, total ` +
    `${ms(r.demarrage.etatHote + r.demarrage.resume)} (budget ≤ 150 ms) ; à côté, compter les 5 tables ${ms(r.demarrage.comptes)} — charge ${r.demarrage.charge}`,
);
console.log(
  `reprise de ${r.reprise.fiches} fiches depuis la copie : ${ms(r.reprise.depuisCopie)}, rangement en bloc des mêmes ${ms(r.reprise.enBloc)}, ` +
    `rapport ${(r.reprise.depuisCopie / r.reprise.enBloc).toFixed(2)} (budget ≤ 2) — charge ${r.reprise.charge}`,
);
console.log(`taille de la copie : ${(r.taille / 1048576).toFixed(1)} Mio pour ${r.demarrage.fichesCopie} enregistrements`);
