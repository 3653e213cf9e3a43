// Mesures, dans la vraie page (hôte en mode navigateur, Chromium de Debian), par l'interface :
//  - sauvegarde chiffrée : export puis restauration de 5 tables de BANC_FICHES fiches (par défaut
//    2 000 et 20 000) ; temps total, dérivation PBKDF2 600 000 tours mesurée à part dans la même page,
//    taille du fichier, plus longue tâche du fil de la page, étapes d'avancement vues ;
//    à 20 000 fiches par table, le fichier est aussi écrit hors de la page (Node, même format) pour
//    mesurer la restauration quand l'export ne peut pas l'écrire ;
//  - import CSV dans module2 de 2 500, 5 000 et 10 000 lignes (temps, temps par ligne).
// Lancement : node bench/sauvegarde_csv.mjs   (BANC_FICHES=2000,20000 ; BANC_CSV=2500,5000,10000)
import { createWriteStream, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { loadavg } from 'node:os';
import { webcrypto } from 'node:crypto';
import { chromium, lancerHote } from './outils-navigateur.mjs';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';

const TAILLES = (process.env.BANC_FICHES ?? '2000,20000').split(',').map(Number);
const LIGNES_CSV = (process.env.BANC_CSV ?? '2500,5000,10000').split(',').map(Number);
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

/** Fichier de sauvegarde écrit hors de la page (même format : membres indentés de deux espaces, listes d'entiers sur leur ligne). */
async function ecrireFichierNode(chemin, parTable) {
  const contenu = { application: 'com.kaldra.lumessa', exporte_le: new Date().toISOString(), structure: { nomOrganisme: 'Salon du banc' } };
  for (const t of TABLES) contenu[t] = Array.from({ length: parTable }, (_, i) => fiche(t, i));
  const sel = webcrypto.getRandomValues(new Uint8Array(16));
  const iv = webcrypto.getRandomValues(new Uint8Array(12));
  const base = await webcrypto.subtle.importKey('raw', new TextEncoder().encode(PHRASE), 'PBKDF2', false, ['deriveKey']);
  const cle = await webcrypto.subtle.deriveKey({ name: 'PBKDF2', salt: sel, iterations: 600000, hash: 'SHA-256' }, base, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
  const donnees = new Uint8Array(await webcrypto.subtle.encrypt({ name: 'AES-GCM', iv }, cle, new TextEncoder().encode(JSON.stringify(contenu))));
  const flux = createWriteStream(chemin);
  const ecrire = (t) => new Promise((ok) => (flux.write(t) ? ok() : flux.once('drain', ok)));
  const liste = async (o) => {
    if (o.length === 0) return ecrire('[]');
    await ecrire('[');
    for (let i = 0; i < o.length; i += 1 << 20) await ecrire((i ? ',' : '') + Array.prototype.join.call(o.subarray(i, i + (1 << 20)), ','));
    await ecrire(']');
  };
  await ecrire('{\n  "version": 1,\n  "algorithme": "AES-256-GCM",\n  "kdf": "PBKDF2-SHA-256",\n  "iterations": 600000,\n  "sel": ');
  await liste(sel);
  await ecrire(',\n  "iv": ');
  await liste(iv);
  await ecrire(',\n  "donnees": ');
  await liste(donnees);
  await ecrire('\n}');
  await new Promise((ok) => flux.end(ok));
  return { clair: JSON.stringify(contenu).length };
}

const hote = await lancerHote('kaldra-banc-sauvegarde-');
const navigateur = await chromium.launch({ executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium', headless: true, args: DRAPEAUX_CHROMIUM });
const documents = join(hote.dossier ?? '', 'Documents', 'KALDRA Lumessa Pro');
console.log(`Machine : charge moyenne ${loadavg()[0].toFixed(2)} au départ (2 cœurs partagés).`);

try {
  for (const parTable of TAILLES) {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    await contexte.addInitScript(instrumentation);
    await contexte.addInitScript(`window.__fiche = ${fiche.toString()};`);
    const page = await contexte.newPage();
    page.setDefaultTimeout(600_000);
    await page.goto(hote.url);
    await page.locator('[data-testid="logo-app-hdr"]').first().waitFor();
    await semer(page, parTable);
    await page.reload();
    await page.locator('[data-testid="accueil"]').waitFor();
    const total = parTable * TABLES.length;
    console.log(`\n== Sauvegarde, 5 × ${parTable} fiches (${total})`);

    // Dérivation seule, même page, trois fois.
    const derivations = await page.evaluate(async (phrase) => {
      const r = [];
      for (let k = 0; k < 3; k++) {
        const t = performance.now();
        const base = await crypto.subtle.importKey('raw', new TextEncoder().encode(phrase), 'PBKDF2', false, ['deriveKey']);
        await crypto.subtle.deriveKey({ name: 'PBKDF2', salt: crypto.getRandomValues(new Uint8Array(16)), iterations: 600000, hash: 'SHA-256' }, base, { name: 'AES-GCM', length: 256 }, false, ['encrypt']);
        r.push(performance.now() - t);
      }
      return r.sort((a, b) => a - b);
    }, PHRASE);
    const derivation = derivations[1];
    console.log(`dérivation PBKDF2-SHA-256 600 000 tours : ${ms(derivation)} (médiane de 3)`);

    await allerParametres(page);
    await page.locator('[data-testid="btn-exporter-sauvegarde"]').click();
    await page.locator('[data-testid="input-phrase-sauvegarde"]').fill(PHRASE);
    await page.locator('[data-testid="input-phrase-sauvegarde-confirmation"]').fill(PHRASE);
    const exp = await suivre(page, /créée/);
    const fichiers = (() => {
      try {
        return readdirSync(documents).filter((f) => f.endsWith('.kaldra.json'));
      } catch {
        return [];
      }
    })();
    const dernier = fichiers.sort().at(-1);
    const taille = dernier ? statSync(join(documents, dernier)).size : 0;
    console.log(`export : ${ms(exp.duree)} en tout, soit ${ms(exp.duree - derivation)} hors dérivation (elle tourne en parallèle de la préparation) ;`);
    console.log(`  message : ${exp.message.slice(0, 160)}`);
    console.log(`  fichier : ${taille ? mo(taille) : 'non écrit'} ; plus longue tâche ${ms(exp.longueTache)} (${exp.nbLongues} tâches > 50 ms) ; étapes : ${exp.etapes.join(' → ')}`);

    let chemin = dernier ? join(documents, dernier) : '';
    if (!chemin) {
      chemin = join(hote.dossier ?? '', 'banc-node.kaldra.json');
      const t = performance.now();
      const { clair } = await ecrireFichierNode(chemin, parTable);
      console.log(`  (fichier écrit par Node pour la restauration : ${mo(statSync(chemin).size)} pour ${mo(clair)} de contenu, ${ms(performance.now() - t)})`);
    } else if (exp.message.startsWith('Sauvegarde')) {
      // déjà là
    }

    await viderTables(page);
    await page.reload();
    await page.locator('[data-testid="accueil"]').waitFor();
    await allerParametres(page);
    const tLecture = performance.now();
    await page.locator('[data-testid="input-restaurer-sauvegarde"]').setInputFiles(chemin);
    await page.locator('[data-testid="modal-sauvegarde"]').waitFor();
    const lecture = performance.now() - tLecture;
    await page.locator('[data-testid="input-phrase-sauvegarde"]').fill(PHRASE);
    const res = await suivre(page, /restaurée/);
    console.log(`restauration : ${ms(res.duree)} en tout, soit ${ms(res.duree - derivation)} hors dérivation (lecture du fichier choisi avant : ${ms(lecture)}) ;`);
    console.log(`  message : ${res.message}`);
    console.log(`  plus longue tâche ${ms(res.longueTache)} (${res.nbLongues} tâches > 50 ms) ; étapes : ${res.etapes.join(' → ')}`);
    console.log(`  fiches en base après : ${await compter(page)} / ${total}`);
    await contexte.close();
  }

  for (const n of LIGNES_CSV) {
    const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    await contexte.addInitScript(instrumentation);
    await contexte.addInitScript(`window.__fiche = ${fiche.toString()};`);
    const page = await contexte.newPage();
    page.setDefaultTimeout(600_000);
    await page.goto(hote.url);
    await page.locator('[data-testid="logo-app-hdr"]').first().waitFor();
    await semer(page, 0);
    await page.reload();
    await page.locator('[data-testid="accueil"]').waitFor();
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
    const taches = await page.evaluate(() => window.__taches);
    const message = await page.locator('[data-testid="message-info-module"]').innerText();
    console.log(`\n== Import CSV module2, ${n} lignes : ${ms(fin - debut)} (${((fin - debut) / n).toFixed(3)} ms par ligne) ; plus longue tâche ${ms(Math.max(0, ...taches))} ; ${message.split('\n')[0]}`);
    await contexte.close();
  }
} finally {
  await navigateur.close();
  hote.arreter();
}
console.log(`\nCharge moyenne à la fin : ${loadavg()[0].toFixed(2)}.`);
