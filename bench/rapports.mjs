// Rapports avec 20 000 fiches dans chacun des cinq modules (page réelle, vrai hôte, Chromium sans
// interface), dans une seule exécution :
// - pair : `getAll` brut IndexedDB des cinq tables (la lecture que le rapport n'a pas à refaire) ;
// - clic sur une période (« Ce mois », « Cette année », en alternance) → chiffres et tableaux peints ;
// - même clic → graphiques peints aussi (Chartist déjà chargé).
// Les dates sont réparties sur 2025 et 2026 : un mois porte environ 1/24 des fiches datées, une année
// la moitié (et la comparaison lit l'autre moitié).
// Usage : node bench/rapports.mjs [répétitions] [nombre de fiches par table]
//   KALDRA_BINAIRE : binaire de l'hôte (défaut build/kaldra-lumessa)
import { availableParallelism, loadavg } from 'node:os';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';
import { chromium, lancerHote } from './outils-navigateur.mjs';

const repetitions = Number(process.argv[2] ?? 10);
const nombre = Number(process.argv[3] ?? 20000);

/** Sème le compte connecté et `n` fiches par module, champs des rapports remplis, en une transaction. */
async function semer(page, n) {
  await page.evaluate(async (n) => {
    const NOMS = ['Awa', 'Grâce', 'Nadège', 'Bénédicte', 'Chantal', 'Fatou', 'Mireille', 'Prisca'];
    const CAT = ['Tresses & Tissage', 'Pose / Entretien Perruque', 'Défrisage & Soins Capillaires', 'Vente Perruque / Mèches', 'Maquillage & Cils', 'Manucure & Pédicure', 'Autre chose'];
    const MODES = ['Espèces', 'MTN Mobile Money', 'Airtel Money', 'Orange Money', 'Wave', ''];
    const STATUTS2 = ['Payée', 'Acompte / Solde dû', 'En attente', 'Annulée'];
    const TYPES = ['Entrée — Recettes prestations & ventes', 'Entrée — Loyers fauteuils coiffeuses', 'Sortie — Achat produits, mèches & perruques', 'Sortie — Salaires & commissions coiffeuses'];
    const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
    const db = await new Promise((ok, ko) => {
      ouverture.onsuccess = () => ok(ouverture.result);
      ouverture.onerror = () => ko(ouverture.error);
    });
    const tables = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];
    const tx = db.transaction(['comptes', ...tables], 'readwrite');
    tx.objectStore('comptes').put({ id: 'u-1', identifiant: 'awa', nom_complet: 'Awa M.', role: 'proprietaire', actif: true, sel_hex: '00'.repeat(16), pin_hash_hex: '0'.repeat(64), cree_le: '2026-01-05T08:00:00.000Z' });
    const deux = (v) => String(v).padStart(2, '0');
    // Jour i : du 01/01/2025 au 31/12/2026, en boucle.
    const date = (i) => {
      const d = new Date(Date.UTC(2025, 0, 1) + (i % 730) * 86400000);
      return `${deux(d.getUTCDate())}/${deux(d.getUTCMonth() + 1)}/${d.getUTCFullYear()}`;
    };
    const meta = (t, i) => {
      const instant = new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString();
      return { id: `${t}-${String(i).padStart(6, '0')}`, op_uuid: `op-${t}-${i}`, version_enregistrement: 1, cree_le: instant, modifie_le: instant, est_exemple: false, est_formation: false };
    };
    for (let i = 0; i < n; i++) {
      const total = 2500 * (1 + (i % 9));
      const verse = i % 5 === 0 ? total - 1500 : total;
      const client = `${NOMS[i % NOMS.length]} ${i % 3000}`;
      tx.objectStore('clientes_rendez_vous').put({
        ...meta('r', i), numero_rdv: `RDV-${i}`, client_nom: client, telephone_client: `06 ${100 + (i % 900)} ${10 + (i % 90)} ${10 + (i % 89)}`,
        date_rdv: date(i), montant_attendu: 20000, montant_verse: (i % 4) * 5000, reste_a_payer: 20000 - (i % 4) * 5000, statut: i % 7 === 0 ? 'Annulée' : 'Confirmé',
      });
      tx.objectStore('prestations_encaissements').put({
        ...meta('p', i), numero_recu: `REC-${i}`, date_prestation: date(i * 7), client_nom: client, numero_rdv: i % 2 ? `RDV-${i}` : '',
        categorie_service: CAT[i % CAT.length], designation: 'Prestation', coiffeuse_nom: NOMS[(i * 3) % NOMS.length], quantite: 1, prix_unitaire: total,
        montant_total: total, montant_verse: i % 11 === 0 ? String(verse) : verse, reste_a_payer: total - verse, mode_reglement: MODES[i % MODES.length], statut: STATUTS2[i % STATUTS2.length],
      });
      tx.objectStore('coiffeuses_fauteuils').put({
        ...meta('c', i), code_coiffeuse: `FAU-${i}`, nom_complet: NOMS[i % NOMS.length], date_reglement: date(i * 3), montant_attendu: 25000, montant_verse: 20000 + (i % 2) * 5000, statut: 'Actif',
      });
      tx.objectStore('stock_perruques_produits').put({
        ...meta('s', i), reference_article: `ART-${i}`, designation: 'Article', quantite_stock: i % 20, seuil_alerte: 5, prix_unitaire: 2500, valeur_stock: (i % 20) * 2500, statut: 'Disponible',
      });
      tx.objectStore('caisse_charges_salon').put({
        ...meta('k', i), reference_mvt: `CAI-${i}`, date_mvt: date(i * 5), type_mouvement: TYPES[i % TYPES.length], montant_mvt: 1000 * (1 + (i % 50)), statut: i % 6 === 0 ? 'En attente' : 'Validé',
      });
    }
    await new Promise((ok, ko) => {
      tx.oncomplete = () => ok();
      tx.onerror = () => ko(tx.error);
    });
    db.close();
    sessionStorage.setItem('kaldra-session-uid', 'u-1');
  }, n);
}

/** `getAll` brut des cinq tables, l'une après l'autre, dans la page. */
async function mesurerGetAll(page) {
  return page.evaluate(async () => {
    const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
    const db = await new Promise((ok, ko) => {
      ouverture.onsuccess = () => ok(ouverture.result);
      ouverture.onerror = () => ko(ouverture.error);
    });
    const t0 = performance.now();
    for (const t of ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon']) {
      const req = db.transaction(t).objectStore(t).getAll();
      await new Promise((ok, ko) => {
        req.onsuccess = () => ok(req.result.length);
        req.onerror = () => ko(req.error);
      });
    }
    const duree = performance.now() - t0;
    db.close();
    return duree;
  });
}

/** Clic sur une période : durée jusqu'aux chiffres peints, puis jusqu'aux graphiques peints. */
async function mesurerClic(page, type) {
  return page.evaluate(async (type) => {
    const peint = () => new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const libelle = () => document.querySelector('[data-testid="rapport-periode"]')?.textContent ?? '';
    const avant = libelle();
    const t0 = performance.now();
    document.querySelector(`[data-testid="rapport-periode-${type}"]`).click();
    // Le rendu se fait en microtâche après le clic ; on attend le libellé nouveau puis la peinture.
    const limite = t0 + 20_000;
    const attendre = async (fini, quoi) => {
      while (!fini()) {
        if (performance.now() > limite) throw new Error(`rapport : ${quoi} pas venu en 20 s`);
        await new Promise((ok) => requestAnimationFrame(ok));
      }
    };
    await attendre(() => libelle() !== avant, 'nouveau libellé de période');
    await peint();
    const chiffres = performance.now() - t0;
    const prets = () => {
      const figures = document.querySelectorAll('.rapport-graphique');
      return figures.length > 0 && document.querySelectorAll('.rapport-svg svg').length === figures.length;
    };
    await attendre(prets, 'graphiques');
    await peint();
    return { chiffres, graphiques: performance.now() - t0, encaisse: document.querySelector('[data-testid="rapport-kpi-valeur-encaisse"]').textContent };
  }, type);
}

function resume(nom, valeurs) {
  const tri = [...valeurs].sort((a, b) => a - b);
  const med = tri[Math.floor(tri.length / 2)];
  console.log(`${nom.padEnd(52)} médiane ${med.toFixed(1)} ms   min ${tri[0].toFixed(1)}   max ${tri[tri.length - 1].toFixed(1)}   (${tri.length} mesures)`);
  return med;
}

const charge = () => loadavg().map((c) => c.toFixed(1)).join(' / ');
const chargeDebut = charge();
const hote = await lancerHote('kaldra-bench-rapports-');
const navigateur = await chromium.launch({
  executablePath: process.env.KALDRA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: DRAPEAUX_CHROMIUM,
});
try {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await contexte.newPage();
  // Les fiches semées couvrent 2025 et 2026 : « aujourd'hui » est fixé au milieu de décembre 2026
  // (les minuteries continuent), pour que « Ce mois » et « Cette année » soient pleins et distincts
  // quel que soit le jour où le banc tourne (en janvier, les deux périodes seraient la même).
  await page.clock.setFixedTime(new Date(2026, 11, 15, 10, 0, 0));
  await page.goto(hote.url);
  await page.locator('[data-testid="logo-app-hdr"]').first().waitFor();
  await semer(page, nombre);
  await page.reload();
  await page.locator('[data-testid="accueil"]').waitFor();
  await page.waitForFunction(() => window.__kaldraCoquille?.tablesPretes(), undefined, { timeout: 120_000 });
  await page.evaluate(() => window.__kaldraCoquille.allerA('rapports'));
  await page.locator('[data-testid="rapport-periode"]').waitFor();
  // Premier passage : chargement de l'écran et de Chartist, hors mesures.
  await mesurerClic(page, 'annee');
  await mesurerClic(page, 'mois');
  const getAlls = [];
  const mois = [];
  const annees = [];
  for (let r = 0; r < repetitions; r++) {
    getAlls.push(await mesurerGetAll(page));
    const a = await mesurerClic(page, 'annee');
    annees.push(a);
    const m = await mesurerClic(page, 'mois');
    mois.push(m);
    if (r === 0) console.log(`  encaissé : année ${a.encaisse}, mois ${m.encaisse}`);
  }
  console.log(`Rapports, 5 × ${nombre} fiches (Chromium sans interface, 1280×800, ${repetitions} passages)`);
  console.log(`Charge moyenne de la machine (1/5/15 min) : ${chargeDebut} au départ, ${charge()} à la fin (${availableParallelism()} cœurs)`);
  const g = resume('getAll brut des 5 tables (pair)', getAlls);
  const cm = resume('clic « Ce mois » → chiffres et tableaux peints', mois.map((x) => x.chiffres));
  resume('clic « Ce mois » → graphiques peints aussi', mois.map((x) => x.graphiques));
  const ca = resume('clic « Cette année » → chiffres et tableaux peints', annees.map((x) => x.chiffres));
  resume('clic « Cette année » → graphiques peints aussi', annees.map((x) => x.graphiques));
  console.log(`  rapport mois / getAll : ${(cm / g).toFixed(2)} ; année / getAll : ${(ca / g).toFixed(2)}`);
} finally {
  await navigateur.close();
  hote.arreter();
}
