// Mesures des documents dans le vrai Chromium (profil neuf, page servie sur 127.0.0.1) :
//  - premier document d'une page (chargement du moteur PDF et des polices compris), puis un document chaud ;
//  - état de 1 000 lignes : temps de rendu et taille du PDF ;
//  - écritures : état latin de 1 000 lignes par le rendu de l'application et par le moteur seul (le
//    chemin d'avant les écritures arabes et emoji), même définition, en alternance ; puis le même état
//    avec des noms arabes et des emoji (premier rendu : chargement des polices compris) ;
//  - JavaScript initial de la page (gzip) et absence du moteur PDF dans ce JavaScript.
// Lancement : node bench/documents-mesures.mjs
import { createServer } from 'node:http';
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { chargerDepuisWeb, dossierWeb } from './base-paquet.mjs';
import { construirePaquetDocuments } from './documents-paquet.mjs';

const DRAPEAUX = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const TYPES = { '.js': 'text/javascript', '.css': 'text/css', '.html': 'text/html; charset=utf-8' };
const ko = (n) => `${(n / 1024).toFixed(1)} Ko`;
const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// 1. JavaScript initial de l'application construite (ce que charge index.html).
const { build } = await chargerDepuisWeb('vite');
const sortieApp = await mkdtemp(join(tmpdir(), 'kaldra-banc-app-'));
await build({ root: dossierWeb, logLevel: 'warn', build: { outDir: sortieApp, emptyOutDir: true } });
const index = await readFile(join(sortieApp, 'index.html'), 'utf8');
const initiaux = [...index.matchAll(/<script[^>]+src="\.?\/?([^"]+\.js)"/g)].map((m) => m[1]);
let gzInitial = 0;
let moteurDansInitial = false;
for (const f of initiaux) {
  const contenu = await readFile(join(sortieApp, f));
  gzInitial += gzipSync(contenu).length;
  // Traces du code du moteur et du paquet de polices (le nom du morceau à la demande ne compte pas).
  if (/getBase64 is an async method|AAEAAAARAQAABAAQR0RFR/.test(contenu.toString('utf8'))) moteurDansInitial = true;
}
const morceaux = (await readdir(join(sortieApp, 'assets'))).filter((f) => f.endsWith('.js'));
const morceauMoteur = morceaux.filter((f) => /pdfmake|vfs_fonts/.test(f));
console.log(`JavaScript initial de la page : ${initiaux.join(', ')} — ${ko(gzInitial)} gzip (budget 150 Ko)`);
console.log(`Moteur PDF dans le JavaScript initial : ${moteurDansInitial ? 'OUI (à corriger)' : 'non'} ; morceaux à la demande : ${morceauMoteur.join(', ') || '(aucun écran n’importe encore les documents)'}`);
await rm(sortieApp, { recursive: true, force: true });

// 2. Paquet documentaire servi sur 127.0.0.1.
const paquet = await construirePaquetDocuments();
for (const [nom, taille] of Object.entries(paquet.fichiers)) if (nom.endsWith('.js')) {
  const gz = gzipSync(await readFile(join(paquet.dossier, nom))).length;
  console.log(`  morceau ${nom} : ${ko(taille)} (${ko(gz)} gzip)`);
}
const serveur = createServer(async (req, res) => {
  const chemin = new URL(req.url, 'http://x').pathname;
  if (chemin === '/') {
    res.writeHead(200, { 'Content-Type': TYPES['.html'], 'Cache-Control': 'no-store' });
    res.end('<!doctype html><meta charset="utf-8"><title>Banc documents</title><body><script type="module" src="/documents.js"></script></body>');
    return;
  }
  try {
    const corps = await readFile(join(paquet.dossier, chemin.slice(1)));
    res.writeHead(200, { 'Content-Type': TYPES[extname(chemin)] ?? 'application/octet-stream', 'Cache-Control': 'no-store' });
    res.end(corps);
  } catch {
    res.writeHead(404).end();
  }
});
await new Promise((ok) => serveur.listen(0, '127.0.0.1', ok));
const url = `http://127.0.0.1:${serveur.address().port}/`;

const playwright = await chargerDepuisWeb('playwright-core');
const chromium = playwright.chromium ?? playwright.default.chromium;
const navigateur = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: DRAPEAUX });

const premiers = [];
const chauds = [];
let grand;
let ecritures;
try {
  for (let essai = 0; essai < 5; essai++) {
    const contexte = await navigateur.newContext();
    const page = await contexte.newPage();
    await page.goto(url);
    await page.waitForFunction(() => typeof window.KaldraDocuments?.rendre_requete === 'function');
    const r = await page.evaluate(async () => {
      const K = window.KaldraDocuments;
      const m = K.moduleParId('module2');
      const fiches = Array.from({ length: 20 }, (_, i) => ({ id: `f${i}`, numero_recu: `REC-${i}`, date_prestation: '14/12/2026', client_nom: `Cliente ${i}`, coiffeuse_nom: 'Grâce', montant_total: 1000 * i, statut: 'Payée' }));
      const req = K.requete_depuis_fiches({ module: m, fiches, titre: 'État', orientation: 'portrait', type: 'liste', structure: { nomOrganisme: 'Salon' } });
      let t = performance.now();
      await K.rendre_requete(req);
      const premier = performance.now() - t;
      t = performance.now();
      await K.rendre_requete(req);
      const chaud = performance.now() - t;
      return { premier, chaud };
    });
    premiers.push(r.premier);
    chauds.push(r.chaud);
    if (essai === 0) {
      grand = await page.evaluate(async () => {
        const K = window.KaldraDocuments;
        const m = K.moduleParId('module2');
        const fiches = Array.from({ length: 1000 }, (_, i) => ({ id: `f${i}`, numero_recu: `REC-${String(i).padStart(5, '0')}`, date_prestation: '14/12/2026', client_nom: `Cliente numéro ${i}`, coiffeuse_nom: 'Grâce', montant_total: 1500 * i, statut: i % 3 ? 'Payée' : 'En attente' }));
        const mesures = [];
        let octets = 0;
        let pages = 0;
        for (const o of ['portrait', 'landscape']) {
          const req = K.requete_depuis_fiches({ module: m, fiches, titre: 'État', orientation: o, type: 'liste', structure: { nomOrganisme: 'Salon' } });
          const t = performance.now();
          const { base64 } = await K.rendre_requete(req);
          mesures.push([o, performance.now() - t]);
          if (o === 'portrait') {
            octets = Math.floor((base64.length * 3) / 4);
            pages = (atob(base64).match(/\/Type \/Page\b/g) ?? []).length;
          }
        }
        return { mesures, octets, pages };
      });
    }
    if (essai === 0) {
      ecritures = await page.evaluate(async () => {
        const K = window.KaldraDocuments;
        const m = K.moduleParId('module2');
        const fiches = (nom) => Array.from({ length: 1000 }, (_, i) => ({ id: `f${i}`, numero_recu: `REC-${String(i).padStart(5, '0')}`, date_prestation: '14/12/2026', client_nom: nom(i), coiffeuse_nom: 'Grâce', montant_total: 1500 * i, statut: i % 3 ? 'Payée' : 'En attente' }));
        const definition = (f) => K.construire_definition(K.requete_depuis_fiches({ module: m, fiches: f, titre: 'État', orientation: 'portrait', type: 'liste', structure: { nomOrganisme: 'Salon' } }));
        // Le moteur annote la définition qu'il met en page : chaque rendu reçoit la sienne, neuve.
        const latin = () => definition(fiches((i) => `Cliente numéro ${i}`));
        const arabe = () => definition(fiches((i) => (i % 2 ? `عائشة سلامة ${i} 🌸` : `Cliente numéro ${i}`)));
        const moteur = await K.charger_moteur();
        // Le rendu d'avant les écritures : la définition va au moteur sans examen.
        const brut = (d) => new Promise((ok, ko) => {
          const sortie = moteur.createPdf(d);
          const flux = sortie._createDoc({});
          flux.on('error', ko);
          sortie._flushDoc(flux, (t) => ok(t.toString('base64')));
        });
        const octets = (b64) => Math.floor((b64.length * 3) / 4);
        const app = [];
        const avant = [];
        let tailles = {};
        for (let k = 0; k < 5; k++) {
          const [d1, d2] = [latin(), latin()];
          let t = performance.now();
          const a = await K.rendre_pdf(d1);
          app.push(performance.now() - t);
          t = performance.now();
          const b = await brut(d2);
          avant.push(performance.now() - t);
          tailles = { app: octets(a), avant: octets(b) };
        }
        const d3 = latin();
        let t = performance.now();
        for (let k = 0; k < 20; k++) K.besoin_ecritures(d3);
        const examen = (performance.now() - t) / 20;
        const [a1, a2] = [arabe(), arabe()];
        t = performance.now();
        const premier = await K.rendre_pdf(a1);
        const arabePremier = performance.now() - t;
        t = performance.now();
        await K.rendre_pdf(a2);
        const arabeChaud = performance.now() - t;
        return { app, avant, tailles, examen, arabePremier, arabeChaud, arabeOctets: octets(premier) };
      });
    }
    await contexte.close();
  }
} finally {
  await navigateur.close();
  serveur.close();
  await rm(paquet.dossier, { recursive: true, force: true });
}
console.log(`Premier document d'une page (moteur et polices chargés compris), 20 lignes : médiane ${mediane(premiers).toFixed(0)} ms (${premiers.map((v) => v.toFixed(0)).join(', ')})`);
console.log(`Document suivant (moteur chaud), 20 lignes : médiane ${mediane(chauds).toFixed(0)} ms (${chauds.map((v) => v.toFixed(0)).join(', ')})`);
for (const [o, t] of grand.mesures) console.log(`État de 1 000 lignes, ${o} : ${t.toFixed(0)} ms`);
console.log(`État de 1 000 lignes, portrait : ${ko(grand.octets)}, ${grand.pages} pages`);
const med = (v) => mediane(v).toFixed(0);
console.log(`Écritures — état latin de 1 000 lignes, rendu de l'application : médiane ${med(ecritures.app)} ms (${ecritures.app.map((v) => v.toFixed(0)).join(', ')}) ; moteur seul (avant) : médiane ${med(ecritures.avant)} ms (${ecritures.avant.map((v) => v.toFixed(0)).join(', ')}) ; rapport ${(mediane(ecritures.app) / mediane(ecritures.avant)).toFixed(2)}`);
console.log(`Écritures — examen des textes de cet état (seul travail ajouté à un document latin) : ${ecritures.examen.toFixed(2)} ms`);
console.log(`Écritures — taille du PDF latin : application ${ecritures.tailles.app} octets, moteur seul ${ecritures.tailles.avant} octets`);
console.log(`Écritures — état de 1 000 lignes dont 500 noms arabes avec emoji : premier rendu (polices chargées) ${ecritures.arabePremier.toFixed(0)} ms, suivant ${ecritures.arabeChaud.toFixed(0)} ms, ${ko(ecritures.arabeOctets)}`);
const charge = (await readFile('/proc/loadavg', 'utf8')).split(' ').slice(0, 3).join(' ');
console.log(`Charge de la machine (1, 5, 15 min) à la fin : ${charge}`);
