// Mesures de l'espace de travail et des tables en mémoire, 20 000 fiches dans chacun des cinq modules
// (page réelle, vrai hôte construit avec ses essais, Chromium sans interface), dans une seule exécution :
// - chargement en arrière-plan des cinq tables après l'accueil : durée, plus longue tâche du fil
//   principal pendant ce temps (longues tâches > 50 ms observées), tas JavaScript avant et après ;
// - pair mesuré dans la même exécution : `getAll` brut IndexedDB de la table du module 1 ;
// - ouverture du module 1, table en mémoire : de l'appel d'ouverture à la liste affichée ;
// - une frappe dans la recherche (la première juste après l'ouverture, puis les suivantes) :
//   de l'événement de saisie à la liste et aux indicateurs peints.
// Usage : node bench/espace_liste.mjs [répétitions] [nombre de fiches par table]
//   KALDRA_BINAIRE : binaire de l'hôte (défaut build/kaldra-lumessa)
//   KALDRA_ATTRIBUER=1 : trace Chromium de chaque chargement en arrière-plan, et pour chaque longue
//   tâche ses événements et les fonctions où le profileur l'a trouvée (la trace ralentit la page :
//   les durées de cette exécution ne comptent pas).
import { afficherAttribution, attribuerLonguesTaches, CATEGORIES_TRACE } from './attribution-taches.mjs';
import { availableParallelism, loadavg } from 'node:os';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';
import { chromium, lancerHote } from './outils-navigateur.mjs';

const repetitions = Number(process.argv[2] ?? 5);
const nombre = Number(process.argv[3] ?? 20000);
const attribuer = process.env.KALDRA_ATTRIBUER === '1';

const DESIGNATIONS = ['Tresses', 'Défrisage & Soin', 'Perruque Lace', 'Maquillage mariée', 'Manucure', 'Locks'];
const STATUTS = ['Confirmé', 'En cours au fauteuil', 'Terminé', 'Reporté', 'Annulée'];
const NOMS = ['Awa', 'Grâce', 'Nadège', 'Bénédicte', 'Chantal', 'Fatou', 'Mireille', 'Prisca'];

/** Sème le compte connecté et `n` rendez-vous variés, en une transaction. */
async function semer(page, n) {
  await page.evaluate(
    async ({ n, DESIGNATIONS, STATUTS, NOMS }) => {
      const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
      const db = await new Promise((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const AUTRES = ['prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];
      const tx = db.transaction(['comptes', 'clientes_rendez_vous', ...AUTRES], 'readwrite');
      tx.objectStore('comptes').put({ id: 'u-1', identifiant: 'awa', nom_complet: 'Awa M.', nom_affiche: 'awa', role: 'proprietaire', actif: true, sel_hex: '00'.repeat(16), pin_hash_hex: '0'.repeat(64), cree_le: '2026-01-05T08:00:00.000Z' });
      const magasin = tx.objectStore('clientes_rendez_vous');
      for (let i = 0; i < n; i++) {
        const j = String(1 + (i % 28)).padStart(2, '0');
        const m = String(1 + (i % 12)).padStart(2, '0');
        const attendu = 5000 + (i % 40) * 1000;
        const verse = (i % 3) * 2000;
        magasin.put({
          id: `id-${String(i).padStart(6, '0')}-${(i * 2654435761 >>> 0).toString(16)}`,
          op_uuid: `op-${i}`,
          version_enregistrement: 1 + (i % 3),
          cree_le: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString(),
          modifie_le: new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString(),
          est_exemple: false,
          est_formation: false,
          numero_rdv: `RDV-2026-${String(i).padStart(5, '0')}`,
          client_nom: `${NOMS[i % NOMS.length]} ${NOMS[(i * 7) % NOMS.length]} ${i}`,
          telephone_client: `+242 06 ${String(100 + (i % 900))} ${String(10 + (i % 90))} ${String(10 + (i % 89))}`,
          date_rdv: `${j}/${m}/${2025 + (i % 3)}`,
          heure_rdv: `${String(8 + (i % 10)).padStart(2, '0')}:00`,
          categorie_prestation: 'Tresses, Nattes & Locks',
          designation: DESIGNATIONS[i % DESIGNATIONS.length],
          coiffeuse_assignee: NOMS[(i * 3) % NOMS.length],
          montant_attendu: attendu,
          montant_verse: verse,
          reste_a_payer: Math.max(0, attendu - verse),
          statut: STATUTS[i % STATUTS.length],
          observations: i % 5 === 0 ? 'Cheveux fins, allergie au henné, préfère les rendez-vous du matin.' : '',
        });
      }
      // Les quatre autres tables : fiches de même taille (une quinzaine de valeurs).
      for (const [t, table] of AUTRES.entries()) {
        const autre = tx.objectStore(table);
        for (let i = 0; i < n; i++) {
          const instant = new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString();
          autre.put({
            id: `t${t}-${String(i).padStart(6, '0')}`, op_uuid: `op-${t}-${i}`, version_enregistrement: 1, cree_le: instant, modifie_le: instant,
            est_exemple: false, est_formation: i % 500 === 0,
            reference: `REF-${t}-${String(i).padStart(5, '0')}`, date_mvt: `${String(1 + (i % 28)).padStart(2, '0')}/06/2026`,
            client_nom: `${NOMS[i % NOMS.length]} ${i}`, designation: DESIGNATIONS[i % DESIGNATIONS.length],
            coiffeuse_nom: NOMS[(i * 5) % NOMS.length], quantite: 1 + (i % 4), prix_unitaire: 2500 * (1 + (i % 9)),
            montant_total: 2500 * (1 + (i % 9)) * (1 + (i % 4)), montant_verse: 1000 * (i % 7), statut: STATUTS[i % STATUTS.length],
            observations: i % 4 === 0 ? 'Produit conseillé, rappel dans trois semaines.' : '',
          });
        }
      }
      await new Promise((ok, ko) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      db.close();
      sessionStorage.setItem('kaldra-session-uid', 'u-1');
    },
    { n, DESIGNATIONS, STATUTS, NOMS },
  );
}

/** Dans la page : attend la condition puis la peinture qui suit ; rend la durée depuis t0. */
const ATTENDRE = `(cond, t0) => new Promise((ok) => {
  const tour = () => { if (cond()) requestAnimationFrame(() => setTimeout(() => ok(performance.now() - t0), 0)); else requestAnimationFrame(tour); };
  tour();
})`;

/** `getAll` brut de la table du module 1 dans la page (le pair de l'ouverture). */
async function mesurerGetAll(page) {
  return page.evaluate(async () => {
    const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
    const db = await new Promise((ok, ko) => {
      ouverture.onsuccess = () => ok(ouverture.result);
      ouverture.onerror = () => ko(ouverture.error);
    });
    const t0 = performance.now();
    const req = db.transaction('clientes_rendez_vous').objectStore('clientes_rendez_vous').getAll();
    const n = await new Promise((ok, ko) => {
      req.onsuccess = () => ok(req.result.length);
      req.onerror = () => ko(req.error);
    });
    const duree = performance.now() - t0;
    db.close();
    return { duree, n };
  });
}

/** `getAll` brut des cinq tables l'une après l'autre, dans la page (le plancher du chargement en arrière-plan). */
async function mesurerGetAllCinq(page) {
  return page.evaluate(async () => {
    const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
    const db = await new Promise((ok, ko) => {
      ouverture.onsuccess = () => ok(ouverture.result);
      ouverture.onerror = () => ko(ouverture.error);
    });
    const tables = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];
    const t0 = performance.now();
    for (const t of tables) {
      await new Promise((ok, ko) => {
        const req = db.transaction(t).objectStore(t).getAll();
        req.onsuccess = () => ok(req.result.length);
        req.onerror = () => ko(req.error);
      });
    }
    const duree = performance.now() - t0;
    db.close();
    return duree;
  });
}

/**
 * Après un rechargement : durée du chargement en arrière-plan depuis l'accueil affiché, longues
 * tâches, tas. La tâche en cours quand l'accueil est vu (l'image qui l'affiche) est rendue à part :
 * elle est de l'affichage de l'accueil, pas du chargement. Avec `clics`, pendant le chargement,
 * clics répétés Aide ↔ Accueil dans la barre latérale : durée du clic à l'écran peint.
 */
async function mesurerChargement(page, clics = false) {
  return page.evaluate(async ({ clics, ATTENDRE }) => {
    const attendre = eval(ATTENDRE);
    const banc = window.__kaldraBanc;
    const accueil = banc.accueil;
    const pret = () => window.__kaldraCoquille?.tablesPretes();
    const durees = [];
    if (clics) {
      for (let k = 0; !pret(); k++) {
        const [bouton, ecran] = k % 2 === 0 ? ['nav-aide', 'ecran-aide'] : ['nav-accueil', 'accueil'];
        const t0 = performance.now();
        document.querySelector(`[data-testid="${bouton}"]`).click();
        durees.push(await attendre(() => document.querySelector(`[data-testid="${ecran}"]`), t0));
        await new Promise((ok) => setTimeout(ok, 150));
      }
    }
    await new Promise((ok) => {
      const tour = () => (pret() ? ok() : setTimeout(tour, 5));
      tour();
    });
    const fin = performance.now();
    performance.mark('banc-fin');
    // Les longues tâches arrivent à l'observateur un peu après leur fin.
    await new Promise((ok) => setTimeout(ok, 300));
    // (durées des longues tâches arrondies : une milliseconde de jeu de chaque côté)
    const duBanc = (t) => banc.gc && t.debut <= banc.gc.debut + 1 && t.debut + t.duree >= banc.gc.fin - 1;
    const image = banc.longues.find((t) => t.debut < accueil && t.debut + t.duree >= accueil);
    const pendant = banc.longues.filter((t) => t.debut >= accueil && t.debut <= fin && !duBanc(t));
    window.gc?.();
    await new Promise((ok) => setTimeout(ok, 50));
    window.gc?.();
    return {
      duree: fin - accueil,
      plusLongue: pendant.reduce((m, t) => Math.max(m, t.duree), 0),
      longues: pendant.length,
      durees: pendant.map((t) => Math.round(t.duree)),
      image: image ? image.duree : 0,
      tasAvant: banc.tasAccueil,
      tasApres: performance.memory?.usedJSHeapSize ?? NaN,
      clics: durees,
    };
  }, { clics, ATTENDRE });
}

/**
 * Script posé avant chaque chargement de page : longues tâches, instant de l'accueil, tas à ce
 * moment. Le ramasse-miettes forcé pour lire le tas tourne dans sa propre tâche, notée pour être
 * écartée des longues tâches de la page (c'est le banc qui la cause).
 */
const OBSERVATEUR = `(() => {
  const banc = (window.__kaldraBanc = { longues: [], accueil: NaN, tasAccueil: NaN, gc: null });
  new PerformanceObserver((l) => {
    for (const e of l.getEntries()) banc.longues.push({ debut: e.startTime, duree: e.duration });
  }).observe({ type: 'longtask', buffered: true });
  const guetter = () => {
    if (document.querySelector('[data-testid="accueil"]')) {
      banc.accueil = performance.now();
      performance.mark('banc-accueil');
      setTimeout(() => {
        const debut = performance.now();
        window.gc?.();
        banc.tasAccueil = performance.memory?.usedJSHeapSize ?? NaN;
        banc.gc = { debut, fin: performance.now() };
      }, 0);
    } else requestAnimationFrame(guetter);
  };
  requestAnimationFrame(guetter);
})()`;

async function mesurerOuverture(page, n) {
  return page.evaluate(
    async ({ n, ATTENDRE }) => {
      const attendre = eval(ATTENDRE);
      const attendu = `${n} élément${n > 1 ? 's' : ''}`;
      const t0 = performance.now();
      window.__kaldraCoquille.ouvrirModule('module1');
      return attendre(() => {
        const compte = document.querySelector('[data-testid="compte-module1"]');
        return compte && compte.textContent === attendu && document.querySelector('[data-testid="liste-module1"] tbody tr[data-ligne]');
      }, t0);
    },
    { n, ATTENDRE },
  );
}

async function mesurerFrappe(page, texte) {
  return page.evaluate(async (texte) => {
    const champ = document.querySelector('[data-testid="recherche-module1"]');
    const t0 = performance.now();
    champ.value = texte;
    champ.dispatchEvent(new Event('input', { bubbles: true }));
    // Le rendu (liste, compte, indicateurs) se fait en microtâche ; on attend la peinture suivante.
    await new Promise((ok) => requestAnimationFrame(() => setTimeout(ok, 0)));
    const duree = performance.now() - t0;
    return { duree, compte: document.querySelector('[data-testid="compte-module1"]').textContent };
  }, texte);
}

function resume(nom, valeurs) {
  const tri = [...valeurs].sort((a, b) => a - b);
  const med = tri[Math.floor(tri.length / 2)];
  console.log(`${nom.padEnd(46)} médiane ${med.toFixed(1)} ms   min ${tri[0].toFixed(1)}   max ${tri[tri.length - 1].toFixed(1)}   (${tri.length} mesures)`);
}

const charge = () => loadavg().map((c) => c.toFixed(1)).join(' / ');
const chargeDebut = charge();
const os_coeurs = availableParallelism();
const hote = await lancerHote('kaldra-bench-espace-');
const navigateur = await chromium.launch({
  executablePath: process.env.KALDRA_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: [...DRAPEAUX_CHROMIUM, '--js-flags=--expose-gc', '--enable-precise-memory-info'],
});
const mo = (octets) => (octets / (1024 * 1024)).toFixed(1);
try {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  let page = await contexte.newPage();
  await page.goto(hote.url);
  await page.locator('[data-testid="logo-app-hdr"]').first().waitFor();
  await semer(page, nombre);
  // Chaque chargement mesuré se fait dans un onglet neuf, donc un processus de rendu neuf, comme au
  // lancement de l'application : un rechargement laisserait au ramasse-miettes les 80 Mo de la page
  // d'avant. La session (compte connecté) est reposée dans chaque onglet avant le script de la page.
  await contexte.addInitScript(() => sessionStorage.setItem('kaldra-session-uid', 'u-1'));
  await contexte.addInitScript(OBSERVATEUR);
  const ongletNeuf = async () => {
    await page.close();
    page = await contexte.newPage();
    await page.goto(hote.url);
    await page.locator('[data-testid="accueil"]').waitFor();
  };
  const getAlls = [];
  const getAllsCinq = [];
  const chargements = [];
  const ouvertures = [];
  const frappes = [];
  const premieres = [];
  for (let r = 0; r < repetitions; r++) {
    if (attribuer) await navigateur.startTracing(undefined, { categories: CATEGORIES_TRACE });
    await ongletNeuf();
    chargements.push(await mesurerChargement(page));
    if (attribuer) {
      const trace = JSON.parse((await navigateur.stopTracing()).toString());
      const a = attribuerLonguesTaches(trace.traceEvents, { debut: 'banc-accueil', fin: 'banc-fin' });
      afficherAttribution(a, `chargement ${r + 1} : `);
      chargements[chargements.length - 1].processeurMax = Math.max(0, ...(a.taches ?? []).map((t) => t.cpuMs));
    }
    getAlls.push((await mesurerGetAll(page)).duree);
    getAllsCinq.push(await mesurerGetAllCinq(page));
    // Ouverture, table en mémoire : plusieurs fois par chargement de page, en repassant par l'accueil.
    for (let k = 0; k < 3; k++) {
      await page.evaluate(() => window.__kaldraCoquille.allerA('accueil'));
      await page.locator('[data-testid="accueil"]').waitFor();
      ouvertures.push(await mesurerOuverture(page, nombre));
      // Première frappe juste après l'ouverture (texte de recherche pas encore préparé).
      premieres.push((await mesurerFrappe(page, 'd')).duree);
      await mesurerFrappe(page, '');
    }
    await page.waitForTimeout(600);
    for (const t of ['de', 'def', 'defr', 'defri', '', 'a', 'aw', 'awa', 'r', 'rdv-2026-1', 'perruque', '']) {
      const m = await mesurerFrappe(page, t);
      if (r === 0) console.log(`  « ${t} » → ${m.compte} (${m.duree.toFixed(1)} ms)`);
      frappes.push(m.duree);
    }
  }
  // Chargements de plus, avec des clics de navigation pendant qu'ils se font.
  const avecClics = [];
  for (let r = 0; r < Math.max(2, Math.ceil(repetitions / 2)); r++) {
    await ongletNeuf();
    avecClics.push(await mesurerChargement(page, true));
  }
  console.log(`Espace de travail et tables en mémoire, 5 × ${nombre} fiches (Chromium sans interface, 1280×800, ${repetitions} chargements de page)`);
  console.log(`Charge moyenne de la machine (1/5/15 min) : ${chargeDebut} au départ, ${charge()} à la fin (${os_coeurs} cœurs)`);
  resume('chargement des 5 tables en arrière-plan', chargements.map((c) => c.duree));
  resume('  plus longue tâche pendant ce chargement', chargements.map((c) => c.plusLongue));
  resume('  getAll brut des 5 tables (plancher)', getAllsCinq);
  console.log(`  longues tâches (> 50 ms) pendant le chargement, en ms : ${chargements.map((c) => `[${c.durees.join(', ')}]`).join(' ')}`);
  if (attribuer) resume('  plus longue tâche, temps processeur (trace)', chargements.map((c) => c.processeurMax));
  console.log(`  image qui affiche l'accueil (hors chargement), longue tâche en ms : ${chargements.map((c) => Math.round(c.image)).join(', ')}`);
  console.log(`  tas JS à l'accueil → tables chargées : ${chargements.map((c) => `${mo(c.tasAvant)} → ${mo(c.tasApres)} Mo (+${mo(c.tasApres - c.tasAvant)})`).join(' ; ')}`);
  const clics = avecClics.flatMap((c) => c.clics);
  if (clics.length) resume('clic Aide/Accueil pendant le chargement → écran peint', clics);
  resume('  plus longue tâche de ces chargements avec clics', avecClics.map((c) => c.plusLongue));
  resume('getAll brut de la table du module 1 (pair)', getAlls);
  resume('ouverture du module 1, table en mémoire', ouvertures);
  const medOuv = [...ouvertures].sort((a, b) => a - b)[Math.floor(ouvertures.length / 2)];
  const medGet = [...getAlls].sort((a, b) => a - b)[Math.floor(getAlls.length / 2)];
  console.log(`  rapport ouverture / getAll (médianes) : ${(medOuv / medGet).toFixed(2)}`);
  resume('1re frappe juste après ouverture', premieres);
  resume('frappe suivante → liste et indicateurs à jour', frappes);
} finally {
  await navigateur.close();
  hote.arreter();
}
