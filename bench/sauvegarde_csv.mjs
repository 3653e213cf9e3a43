// Mesures, dans la vraie page (hôte en mode navigateur, Chromium de Debian), par l'interface, chacune
// à côté de son plancher mesuré dans la même page :
//  - sauvegarde chiffrée : export puis restauration de 5 tables de BANC_FICHES fiches (par défaut
//    2 000 et 20 000) ; temps total, taille du fichier, plus longue tâche du fil de la page, étapes
//    d'avancement vues. Plancher de l'export : PBKDF2 600 000 tours + AES-GCM sur un clair de même
//    taille + écriture des mêmes octets par le pont (morceaux de 4 Mo prêts d'avance) ; plancher de la
//    restauration : PBKDF2 + déchiffrement de la même taille + put en bloc des mêmes fiches ;
//  - paquet de synchronisation, 5 × BANC_PAQUET (10 000) : export par le bouton de l'écran de
//    l'équipe ; plancher : getAll des cinq tables + écriture des mêmes octets par le pont ;
//  - CSV de module2 : export de BANC_CSV_EXPORT (10 000) lignes, du clic reçu par la page au message
//    peint, mesuré dans la page comme son plancher, getAll de la table ; import
//    de 2 500, 5 000 et 10 000 lignes, plancher put en bloc des mêmes fiches.
// Chaque résultat tient sur une ligne « RÉSULTAT <quoi> : … » que bench/budgets.mjs lit.
// Lancement : node bench/sauvegarde_csv.mjs   (BANC_FICHES=2000,20000 ; BANC_PAQUET=10000 ;
//   BANC_CSV=2500,5000,10000 ; BANC_CSV_EXPORT=10000 ; une taille à 0 saute la mesure)
import { createReadStream, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { chromium, lancerHote } from './outils-navigateur.mjs';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';

const TAILLES = (process.env.BANC_FICHES ?? '2000,20000').split(',').map(Number);
const LIGNES_CSV = (process.env.BANC_CSV ?? '2500,5000,10000').split(',').map(Number).filter((n) => n > 0);
const PAQUET = Number(process.env.BANC_PAQUET ?? 10000);
const CSV_EXPORT = Number(process.env.BANC_CSV_EXPORT ?? 10000);
const TABLES = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];
const PHRASE = 'phrase du banc';

const ms = (v) => `${Math.round(v)} ms`;
const mo = (octets) => `${(octets / 1048576).toFixed(1)} Mo`;

/** Une fiche de module crédible (~ 500 octets en JSON). */
function fiche(table, i) {
  return {
    id: `${table}-${i}`,
    op_uuid: `op-${table}-${i}`,
    version_enregistrement: 1 + (i % 4),
    cree_le: '2026-11-20T08:00:00.000Z',
    modifie_le: '2026-11-21T08:00:00.000Z',
    est_exemple: false,
    est_formation: i % 50 === 0,
    numero: `REF-2026-${String(i).padStart(5, '0')}`,
    client_nom: `Cliente ${i} Mabiala`,
    telephone: '+242 06 512 34 01',
    date: '28/11/2026',
    designation: 'Knotless Braids longues avec mèches fournies',
    montant_attendu: 25000 + (i % 7) * 1000,
    montant_verse: 10000,
    reste_a_payer: 15000 + (i % 7) * 1000,
    statut: 'Confirmé',
    observations: 'Cuir chevelu sensible : ne pas trop serrer les bordures.\nMèches couleur 1B réservées.',
  };
}

const instrumentation = () => {
  window.__taches = [];
  try {
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) window.__taches.push(e.duration);
    }).observe({ type: 'longtask', buffered: true });
  } catch {
    /* sans longtask : la mesure le dira */
  }
};

async function semer(page, parTable) {
  await page.evaluate(
    async ({ tables, parTable }) => {
      const db = await new Promise((ok, ko) => {
        const o = indexedDB.open('kaldra_com_kaldra_lumessa');
        o.onsuccess = () => ok(o.result);
        o.onerror = () => ko(o.error);
      });
      const fin = (tx) => new Promise((ok, ko) => ((tx.oncomplete = ok), (tx.onerror = () => ko(tx.error))));
      let tx = db.transaction(['comptes', 'parametres'], 'readwrite');
      tx.objectStore('comptes').put({ id: 'u-1', identifiant: 'awa', nom_complet: 'Awa', role: 'proprietaire', actif: true, sel_hex: '00'.repeat(16), pin_hash_hex: '0'.repeat(64) });
      tx.objectStore('parametres').put({ cle: 'structure', valeur: { nomOrganisme: 'Salon du banc' } });
      await fin(tx);
      for (const table of tables) {
        tx = db.transaction(table, 'readwrite');
        const m = tx.objectStore(table);
        m.clear();
        for (let i = 0; i < parTable; i++) m.put(window.__fiche(table, i));
        await fin(tx);
      }
      db.close();
      sessionStorage.setItem('kaldra-session-uid', 'u-1');
    },
    { tables: TABLES, parTable },
  );
}

async function viderTables(page) {
  await page.evaluate(async (tables) => {
    const db = await new Promise((ok, ko) => {
      const o = indexedDB.open('kaldra_com_kaldra_lumessa');
      o.onsuccess = () => ok(o.result);
      o.onerror = () => ko(o.error);
    });
    const tx = db.transaction(tables, 'readwrite');
    for (const t of tables) tx.objectStore(t).clear();
    await new Promise((ok) => (tx.oncomplete = ok));
    db.close();
  }, TABLES);
}

async function compter(page) {
  return page.evaluate(async (tables) => {
    const db = await new Promise((ok) => {
      const o = indexedDB.open('kaldra_com_kaldra_lumessa');
      o.onsuccess = () => ok(o.result);
    });
    let n = 0;
    for (const t of tables) n += await new Promise((ok) => (db.transaction(t).objectStore(t).count().onsuccess = (e) => ok(e.target.result)));
    db.close();
    return n;
  }, TABLES);
}

async function allerParametres(page) {
  await page.evaluate(() => window.__kaldraCoquille.allerA('parametres'));
  await page.locator('[data-testid="ecran-parametres"]').waitFor();
}

/** Lance l'action (clic de confirmation), suit l'avancement jusqu'au message ou à l'erreur du dialogue. */
async function suivre(page, attendu) {
  await page.evaluate(() => (window.__taches = []));
  const debut = await page.evaluate(() => performance.now());
  await page.locator('[data-testid="confirmer-sauvegarde"]').click();
  const etapes = [];
  for (;;) {
    const etat = await page.evaluate(() => ({
      avancement: document.querySelector('[data-testid="avancement-sauvegarde"]')?.textContent ?? '',
      erreur: document.querySelector('[data-testid="erreur-sauvegarde"]')?.textContent ?? '',
      message: document.querySelector('[data-testid="message-parametres"] span')?.textContent ?? '',
      ouvert: document.querySelector('[data-testid="modal-sauvegarde"]') !== null,
    }));
    const etape = etat.avancement.replace(/\d+ \/ (\d+)/, '… / $1');
    if (etat.avancement && etapes.at(-1) !== etape) etapes.push(etape);
    if (etat.erreur || (!etat.ouvert && attendu.test(etat.message)) || (!etat.ouvert && etat.message)) {
      const fin = await page.evaluate(() => performance.now());
      const taches = await page.evaluate(() => window.__taches);
      return { duree: fin - debut, message: etat.erreur || etat.message, etapes, longueTache: Math.max(0, ...taches), nbLongues: taches.length };
    }
    await new Promise((ok) => setTimeout(ok, 100));
  }
}

/** Nombre d'octets chiffrés du fichier : entiers de la liste « donnees », comptés sans tout lire en mémoire. */
async function octetsChiffres(chemin) {
  const marque = Buffer.from('"donnees": [');
  let avant = Buffer.alloc(0);
  let dedans = false;
  let virgules = 0;
  let vide = true;
  for await (const bloc of createReadStream(chemin, { highWaterMark: 1 << 22 })) {
    let b = bloc;
    if (!dedans) {
      const tout = Buffer.concat([avant, b]);
      const i = tout.indexOf(marque);
      if (i < 0) {
        avant = tout.subarray(Math.max(0, tout.length - marque.length));
        continue;
      }
      dedans = true;
      b = tout.subarray(i + marque.length);
    }
    const fin = b.indexOf(0x5d);
    const partie = fin < 0 ? b : b.subarray(0, fin);
    for (let k = 0; k < partie.length; k++) if (partie[k] === 0x2c) virgules++;
    if (partie.length > 0) vide = false;
    if (fin >= 0) break;
  }
  return vide ? 0 : virgules + 1;
}

/** Écrit `taille` octets par le pont de l'hôte, comme le fait la page (morceaux de 4 Mo), Base64 préparé avant la mesure. */
async function ecrireParPont(page, taille, nom) {
  return page.evaluate(
    async ({ taille, nom }) => {
      const MORCEAU = 4 << 20;
      const octets = new Uint8Array(MORCEAU).map((_, i) => 48 + (i % 10));
      let binaire = '';
      for (let i = 0; i < octets.length; i += 32768) binaire += String.fromCharCode(...octets.subarray(i, i + 32768));
      const plein = btoa(binaire);
      const reste = taille % MORCEAU;
      const dernier = reste ? btoa(binaire.slice(0, reste)) : '';
      const pont = window.__KALDRA_HOTE__;
      const t = performance.now();
      const ecriture = await pont.invoke('ouvrir_ecriture_fichier', { dossierApp: 'KALDRA Lumessa Pro', nomFichier: nom });
      for (let fait = 0; fait < taille; fait += MORCEAU) {
        await pont.invoke('ecrire_morceau_fichier', { ecriture, contenuBase64: taille - fait >= MORCEAU ? plein : dernier });
      }
      await pont.invoke('terminer_ecriture_fichier', { ecriture, ouvrirApres: false });
      return performance.now() - t;
    },
    { taille, nom },
  );
}

/** PBKDF2 600 000 tours, puis AES-GCM (chiffrer ou déchiffrer) de `clair` octets, dans la page. */
async function plancherCrypto(page, clair, sens) {
  return page.evaluate(
    async ({ clair, sens, phrase }) => {
      const donnees = new Uint8Array(clair).map((_, i) => i & 0xff);
      const iv = crypto.getRandomValues(new Uint8Array(12));
      const sel = crypto.getRandomValues(new Uint8Array(16));
      const t0 = performance.now();
      const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(phrase), 'PBKDF2', false, ['deriveKey']);
      const cle = await crypto.subtle.deriveKey({ name: 'PBKDF2', salt: sel, iterations: 600000, hash: 'SHA-256' }, base, { name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      const t1 = performance.now();
      if (sens === 'chiffrer') {
        await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, cle, donnees);
        return { derivation: t1 - t0, aes: performance.now() - t1 };
      }
      const chiffre = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, cle, donnees);
      const t2 = performance.now();
      await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, cle, chiffre);
      return { derivation: t1 - t0, aes: performance.now() - t2 };
    },
    { clair, sens, phrase: PHRASE },
  );
}

/** put en bloc (une transaction) de `parTable` fiches par table dans les tables nommées, puis les tables vidées. */
async function plancherPut(page, tables, parTable) {
  return page.evaluate(
    async ({ tables, parTable }) => {
      const fiches = tables.map((t) => Array.from({ length: parTable }, (_, i) => window.__fiche(t, i)));
      const db = await new Promise((ok, ko) => {
        const o = indexedDB.open('kaldra_com_kaldra_lumessa');
        o.onsuccess = () => ok(o.result);
        o.onerror = () => ko(o.error);
      });
      const t = performance.now();
      const tx = db.transaction(tables, 'readwrite');
      tables.forEach((table, k) => {
        const m = tx.objectStore(table);
        for (const f of fiches[k]) m.put(f);
      });
      await new Promise((ok, ko) => ((tx.oncomplete = ok), (tx.onerror = () => ko(tx.error))));
      const duree = performance.now() - t;
      const vide = db.transaction(tables, 'readwrite');
      for (const table of tables) vide.objectStore(table).clear();
      await new Promise((ok) => (vide.oncomplete = ok));
      db.close();
      return duree;
    },
    { tables, parTable },
  );
}

/** getAll des tables nommées (une transaction de lecture), dans la page. */
async function plancherGetAll(page, tables) {
  return page.evaluate(async (tables) => {
    const db = await new Promise((ok, ko) => {
      const o = indexedDB.open('kaldra_com_kaldra_lumessa');
      o.onsuccess = () => ok(o.result);
      o.onerror = () => ko(o.error);
    });
    const t = performance.now();
    const tx = db.transaction(tables, 'readonly');
    await Promise.all(tables.map((n) => new Promise((ok, ko) => {
      const r = tx.objectStore(n).getAll();
      r.onsuccess = () => ok(r.result.length);
      r.onerror = () => ko(r.error);
    })));
    const duree = performance.now() - t;
    db.close();
    return duree;
  }, tables);
}

/** Le plus récent des fichiers des Documents dont le nom passe `motif`. */
function dernierFichier(motif) {
  try {
    const noms = readdirSync(documents).filter((f) => motif.test(f)).sort();
    return noms.length ? join(documents, noms.at(-1)) : '';
  } catch {
    return '';
  }
}

async function nouvellePage(parTable) {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  await contexte.addInitScript(instrumentation);
  await contexte.addInitScript(`window.__fiche = ${fiche.toString()};`);
  const page = await contexte.newPage();
  page.setDefaultTimeout(900_000);
  await page.goto(hote.url);
  await page.locator('[data-testid="logo-app-hdr"]').first().waitFor();
  await semer(page, parTable);
  await page.reload();
  await page.locator('[data-testid="accueil"]').waitFor();
  return { contexte, page };
}

const longues = async (page) => {
  const t = await page.evaluate(() => window.__taches);
  return { longueTache: Math.max(0, ...t), nbLongues: t.length };
};

const hote = await lancerHote('kaldra-banc-sauvegarde-');
const navigateur = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args: DRAPEAUX_CHROMIUM });
const documents = join(hote.dossier ?? '', 'Documents', 'KALDRA Lumessa Pro');
console.log(`Machine : charge moyenne ${loadavg()[0].toFixed(2)} au départ (2 cœurs partagés).`);

try {
  for (const parTable of TAILLES.filter((n) => n > 0)) {
    const { contexte, page } = await nouvellePage(parTable);
    const total = parTable * TABLES.length;
    console.log(`\n== Sauvegarde, 5 × ${parTable} fiches (${total}) ; charge ${loadavg()[0].toFixed(2)}`);

    await allerParametres(page);
    await page.locator('[data-testid="btn-exporter-sauvegarde"]').click();
    await page.locator('[data-testid="input-phrase-sauvegarde"]').fill(PHRASE);
    await page.locator('[data-testid="input-phrase-sauvegarde-confirmation"]').fill(PHRASE);
    const exp = await suivre(page, /créée/);
    const chemin = dernierFichier(/^lms-sauvegarde-\d+\.kaldra\.json$/);
    const taille = chemin ? statSync(chemin).size : 0;
    console.log(`export : ${ms(exp.duree)} ; message : ${exp.message.slice(0, 160)}`);
    console.log(`  fichier : ${taille ? mo(taille) : 'non écrit'} ; plus longue tâche ${ms(exp.longueTache)} (${exp.nbLongues} tâches > 50 ms) ; étapes : ${exp.etapes.join(' → ')}`);
    if (!chemin) throw new Error('export sans fichier');
    const chiffres = await octetsChiffres(chemin);
    const clair = chiffres - 16;
    const pe = await plancherCrypto(page, clair, 'chiffrer');
    const ecriture = await ecrireParPont(page, taille, 'plancher-sauvegarde.bin');
    const plancherExport = pe.derivation + pe.aes + ecriture;
    console.log(`  plancher, même page : PBKDF2 ${ms(pe.derivation)} + AES-GCM de ${mo(clair)} ${ms(pe.aes)} + écriture de ${mo(taille)} par le pont ${ms(ecriture)} = ${ms(plancherExport)}`);
    console.log(`RÉSULTAT sauvegarde-export 5x${parTable} : ${exp.duree.toFixed(0)} ms ; plancher ${plancherExport.toFixed(0)} ms ; rapport ${(exp.duree / plancherExport).toFixed(2)} ; plus longue tâche ${exp.longueTache.toFixed(0)} ms`);

    await viderTables(page);
    await page.reload();
    await page.locator('[data-testid="accueil"]').waitFor();
    const pr = await plancherCrypto(page, clair, 'dechiffrer');
    const put = await plancherPut(page, TABLES, parTable);
    const plancherRestauration = pr.derivation + pr.aes + put;
    await page.reload();
    await page.locator('[data-testid="accueil"]').waitFor();
    await allerParametres(page);
    await page.locator('[data-testid="input-restaurer-sauvegarde"]').setInputFiles(chemin);
    await page.locator('[data-testid="modal-sauvegarde"]').waitFor();
    await page.locator('[data-testid="input-phrase-sauvegarde"]').fill(PHRASE);
    const res = await suivre(page, /restaurée/);
    console.log(`restauration : ${ms(res.duree)} ; message : ${res.message}`);
    console.log(`  plus longue tâche ${ms(res.longueTache)} (${res.nbLongues} tâches > 50 ms) ; étapes : ${res.etapes.join(' → ')}`);
    console.log(`  plancher, même page : PBKDF2 ${ms(pr.derivation)} + déchiffrement ${ms(pr.aes)} + put en bloc de ${total} fiches ${ms(put)} = ${ms(plancherRestauration)}`);
    const n = await compter(page);
    console.log(`  fiches en base après : ${n} / ${total}`);
    if (n !== total) throw new Error('restauration incomplète');
    console.log(`RÉSULTAT sauvegarde-restauration 5x${parTable} : ${res.duree.toFixed(0)} ms ; plancher ${plancherRestauration.toFixed(0)} ms ; rapport ${(res.duree / plancherRestauration).toFixed(2)} ; plus longue tâche ${res.longueTache.toFixed(0)} ms`);
    await contexte.close();
  }

  if (PAQUET > 0) {
    const { contexte, page } = await nouvellePage(PAQUET);
    console.log(`\n== Paquet de synchronisation, 5 × ${PAQUET} fiches ; charge ${loadavg()[0].toFixed(2)}`);
    await page.evaluate(() => window.__kaldraCoquille.allerA('equipe'));
    await page.locator('[data-testid="ecran-equipe"]').waitFor();
    await page.evaluate(() => (window.__taches = []));
    const debut = await page.evaluate(() => performance.now());
    await page.locator('[data-testid="btn-exporter-paquet-sync"]').click();
    await page.locator('[data-testid="message-equipe"]').filter({ hasText: /Paquet de synchronisation exporté|Échec/ }).waitFor();
    const duree = (await page.evaluate(() => performance.now())) - debut;
    const { longueTache, nbLongues } = await longues(page);
    const chemin = dernierFichier(/^sync-lms-\d+\.json$/);
    const taille = chemin ? statSync(chemin).size : 0;
    const lecture = await plancherGetAll(page, TABLES);
    const ecriture = await ecrireParPont(page, taille, 'plancher-paquet.bin');
    const plancher = lecture + ecriture;
    console.log(`export : ${ms(duree)}, ${mo(taille)} ; plus longue tâche ${ms(longueTache)} (${nbLongues} > 50 ms)`);
    console.log(`  plancher, même page : getAll des 5 tables ${ms(lecture)} + écriture de ${mo(taille)} par le pont ${ms(ecriture)} = ${ms(plancher)}`);
    console.log(`RÉSULTAT paquet-export 5x${PAQUET} : ${duree.toFixed(0)} ms ; plancher ${plancher.toFixed(0)} ms ; rapport ${(duree / plancher).toFixed(2)} ; plus longue tâche ${longueTache.toFixed(0)} ms`);
    await contexte.close();
  }

  if (CSV_EXPORT > 0) {
    const { contexte, page } = await nouvellePage(0);
    await page.evaluate(async (n) => {
      const db = await new Promise((ok) => {
        const o = indexedDB.open('kaldra_com_kaldra_lumessa');
        o.onsuccess = () => ok(o.result);
      });
      const tx = db.transaction('prestations_encaissements', 'readwrite');
      const m = tx.objectStore('prestations_encaissements');
      for (let i = 0; i < n; i++) m.put({ ...window.__fiche('prestations_encaissements', i), est_formation: false });
      await new Promise((ok) => (tx.oncomplete = ok));
      db.close();
    }, CSV_EXPORT);
    await page.reload();
    await page.locator('[data-testid="accueil"]').waitFor();
    await page.evaluate(() => window.__kaldraCoquille.ouvrirModule('module2'));
    await page.locator('[data-testid="espace-module2"][data-chargement="0"]').waitFor();
    await page.evaluate(() => (window.__taches = []));
    // L'export dure à peu près autant que son plancher : il est mesuré dans la page, comme lui, du clic
    // reçu par la page au message peint (l'image suivante). Vu de Playwright, l'envoi du clic et
    // l'attente du message ajoutent une centaine de millisecondes, données à côté.
    await page.evaluate(() => {
      window.__exportCsv = {};
      document.addEventListener('click', (e) => {
        if (e.target instanceof Element && e.target.closest('[data-testid="csv-export-module2"]')) window.__exportCsv.clic = performance.now();
      }, { capture: true, once: true });
      const observateur = new MutationObserver(() => {
        const m = document.querySelector('[data-testid="message-info-module"]');
        if (!m || !/CSV exportée|Échec/.test(m.textContent ?? '')) return;
        observateur.disconnect();
        requestAnimationFrame(() => setTimeout(() => (window.__exportCsv.peint = performance.now()), 0));
      });
      observateur.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    const debut = await page.evaluate(() => performance.now());
    await page.locator('[data-testid="csv-export-module2"]').click();
    await page.locator('[data-testid="message-info-module"]').filter({ hasText: /CSV exportée|Échec/ }).waitFor();
    await page.waitForFunction(() => window.__exportCsv.peint !== undefined);
    const vuDePlaywright = (await page.evaluate(() => performance.now())) - debut;
    const { clic, peint } = await page.evaluate(() => window.__exportCsv);
    const duree = peint - clic;
    const { longueTache } = await longues(page);
    const message = await page.locator('[data-testid="message-info-module"]').innerText();
    const plancher = await plancherGetAll(page, ['prestations_encaissements']);
    console.log(`\n== Export CSV module2, ${CSV_EXPORT} lignes : ${ms(duree)} du clic au message peint (${ms(vuDePlaywright)} vu de Playwright) ; plus longue tâche ${ms(longueTache)} ; ${message.split('\n')[0]}`);
    console.log(`RÉSULTAT csv-export ${CSV_EXPORT} : ${duree.toFixed(0)} ms ; plancher ${plancher.toFixed(0)} ms ; rapport ${(duree / plancher).toFixed(2)} ; plus longue tâche ${longueTache.toFixed(0)} ms`);
    await contexte.close();
  }

  for (const n of LIGNES_CSV) {
    const { contexte, page } = await nouvellePage(0);
    await page.evaluate(() => window.__kaldraCoquille.ouvrirModule('module2'));
    await page.locator('[data-testid="espace-module2"][data-chargement="0"]').waitFor();
    const lignes = ['numero_recu;date_prestation;client_nom;designation;coiffeuse_nom;quantite;prix_unitaire;montant_verse;statut;observations'];
    for (let i = 0; i < n; i++) lignes.push(`REC-${i};28/11/2026;Cliente ${i};Tresses;Carine;${1 + (i % 3)};15 000;10000;Payée;"Ligne 1\r\nLigne 2"`);
    const buffer = Buffer.from('\uFEFF' + lignes.join('\r\n'), 'utf8');
    await page.evaluate(() => (window.__taches = []));
    const debut = await page.evaluate(() => performance.now());
    await page.locator('[data-testid="csv-import-module2"]').setInputFiles({ name: 'banc.csv', mimeType: 'text/csv', buffer });
    await page.locator('[data-testid="message-info-module"]').filter({ hasText: 'importée' }).waitFor();
    const fin = await page.evaluate(() => performance.now());
    const { longueTache } = await longues(page);
    const message = await page.locator('[data-testid="message-info-module"]').innerText();
    // Plancher : les mêmes fiches (relues), remises en bloc dans une transaction.
    const plancher = await page.evaluate(async () => {
      const db = await new Promise((ok) => {
        const o = indexedDB.open('kaldra_com_kaldra_lumessa');
        o.onsuccess = () => ok(o.result);
      });
      const fiches = await new Promise((ok) => (db.transaction('prestations_encaissements').objectStore('prestations_encaissements').getAll().onsuccess = (e) => ok(e.target.result)));
      const t = performance.now();
      const tx = db.transaction('prestations_encaissements', 'readwrite');
      const m = tx.objectStore('prestations_encaissements');
      for (const f of fiches) m.put(f);
      await new Promise((ok) => (tx.oncomplete = ok));
      db.close();
      return performance.now() - t;
    });
    console.log(`\n== Import CSV module2, ${n} lignes : ${ms(fin - debut)} (${((fin - debut) / n).toFixed(3)} ms par ligne) ; plus longue tâche ${ms(longueTache)} ; ${message.split('\n')[0]}`);
    console.log(`RÉSULTAT csv-import ${n} : ${(fin - debut).toFixed(0)} ms ; plancher ${plancher.toFixed(0)} ms ; rapport ${((fin - debut) / plancher).toFixed(2)} ; plus longue tâche ${longueTache.toFixed(0)} ms`);
    await contexte.close();
  }
} finally {
  await navigateur.close();
  hote.arreter();
}
console.log(`\nCharge moyenne à la fin : ${loadavg()[0].toFixed(2)}.`);
