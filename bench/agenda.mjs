// Agenda avec 20 000 rendez-vous dans la table (page réelle, vrai hôte construit avec ses essais,
// Chromium sans interface, 1280×800), tables en mémoire, dans une seule exécution :
// - pair : ouverture de la liste du module 1 (même table, même page) ;
// - ouverture de l'agenda (vue du jour, depuis l'accueil ; la première ouverture, qui charge le
//   morceau de l'écran, à part) ; changement de jour (« Jour suivant ») ;
// - vue de la semaine : passage du jour à la semaine, changement de semaine.
// Chaque durée va de l'action à la peinture qui suit l'écran attendu.
// Usage : node bench/agenda.mjs [répétitions] [nombre de rendez-vous]
//   KALDRA_BINAIRE : binaire de l'hôte (défaut build/kaldra-lumessa)
import { availableParallelism, loadavg } from 'node:os';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';
import { chromium, lancerHote } from './outils-navigateur.mjs';

const repetitions = Number(process.argv[2] ?? 5);
const nombre = Number(process.argv[3] ?? 20000);
const JOURS = 200; // rendez-vous répartis sur 200 jours autour d'aujourd'hui : une centaine par jour
const COIFFEUSES = ['Awa Koumba', 'Grâce Mabiala', 'Prisca Ngoma', 'Nadège Okemba', 'Chantal Mbemba', 'Fatou Diallo', 'Mireille Loemba', 'Bénédicte Ngouabi'];
const HEURES = ['8h', '08:30', '9h', '9h30', '10:00', '10 h 30', '11h', '11h30', '12:00', '14h', '14 h 30', '15:00', '15h30', '16h', '17h', '18:30', 'après-midi', ''];
const STATUTS = ['Confirmé', 'Confirmé', 'En cours au fauteuil', 'Terminé', 'Reporté', 'Annulée'];

async function semer(page, n) {
  await page.evaluate(
    async ({ n, JOURS, COIFFEUSES, HEURES, STATUTS }) => {
      const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
      const db = await new Promise((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const tx = db.transaction(['comptes', 'clientes_rendez_vous', 'coiffeuses_fauteuils'], 'readwrite');
      tx.objectStore('comptes').put({ id: 'u-1', identifiant: 'awa', nom_complet: 'Awa M.', nom_affiche: 'awa', role: 'proprietaire', actif: true, sel_hex: '00'.repeat(16), pin_hash_hex: '0'.repeat(64), cree_le: '2026-01-05T08:00:00.000Z' });
      const texte = (d) => `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/${d.getFullYear()}`;
      const auj = new Date();
      const debut = new Date(auj.getFullYear(), auj.getMonth(), auj.getDate() - JOURS / 2, 12);
      const rdv = tx.objectStore('clientes_rendez_vous');
      for (let i = 0; i < n; i++) {
        const d = new Date(debut.getFullYear(), debut.getMonth(), debut.getDate() + (i % JOURS), 12);
        const attendu = 5000 + (i % 40) * 1000;
        const instant = new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString();
        rdv.put({
          id: `id-${String(i).padStart(6, '0')}`, op_uuid: `op-${i}`, version_enregistrement: 1, cree_le: instant, modifie_le: instant,
          est_exemple: false, est_formation: false,
          numero_rdv: `RDV-2026-${String(i).padStart(5, '0')}`, client_nom: `Cliente ${i}`, telephone_client: `+242 06 ${String(100 + (i % 900))} 20 30`,
          date_rdv: texte(d), heure_rdv: HEURES[(i * 7) % HEURES.length], categorie_prestation: 'Tresses, Nattes & Locks',
          designation: 'Tresses collées', coiffeuse_assignee: COIFFEUSES[(i * 3) % COIFFEUSES.length],
          montant_attendu: attendu, montant_verse: (i % 3) * 2000, reste_a_payer: Math.max(0, attendu - (i % 3) * 2000),
          statut: STATUTS[i % STATUTS.length], observations: '',
        });
      }
      const equipe = tx.objectStore('coiffeuses_fauteuils');
      COIFFEUSES.forEach((nom, k) => equipe.put({ id: `c-${k}`, op_uuid: `opc-${k}`, version_enregistrement: 1, cree_le: '2026-01-01T00:00:00.000Z', modifie_le: '2026-01-01T00:00:00.000Z', est_exemple: false, est_formation: false, nom_complet: nom, statut: 'Actif' }));
      await new Promise((ok, ko) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      db.close();
    },
    { n, JOURS, COIFFEUSES, HEURES, STATUTS },
  );
}

/** Dans la page : attend la condition puis la peinture qui suit ; rend la durée depuis t0. */
const ATTENDRE = `(cond, t0) => new Promise((ok) => {
  const tour = () => { if (cond()) requestAnimationFrame(() => setTimeout(() => ok(performance.now() - t0), 0)); else requestAnimationFrame(tour); };
  tour();
})`;

/** Action dans la page puis attente de l'écran : `action` et `pret` sont des corps de fonction. */
function mesurer(page, action, pret) {
  return page.evaluate(
    async ({ action, pret, ATTENDRE }) => {
      const attendre = eval(ATTENDRE);
      const t0 = performance.now();
      new Function(action)();
      return attendre(new Function(pret), t0);
    },
    { action, pret, ATTENDRE },
  );
}

const accueil = (page) =>
  mesurer(page, "window.__kaldraCoquille.allerA('accueil')", "return document.querySelector('[data-testid=\"accueil\"]')");
const ouvrirListe = (page, n) =>
  mesurer(
    page,
    "window.__kaldraCoquille.ouvrirModule('module1')",
    `const c = document.querySelector('[data-testid="compte-module1"]'); return c && c.textContent === '${n} éléments' && document.querySelector('[data-testid="liste-module1"] tbody tr[data-ligne]')`,
  );
const ouvrirAgenda = (page) =>
  mesurer(
    page,
    "window.__kaldraCoquille.allerA('agenda')",
    "return document.querySelector('[data-testid=\"agenda-grille-jour\"] [data-testid=\"agenda-bloc\"]')",
  );
/** Clic sur un bouton de l'agenda, jusqu'à la grille de la nouvelle date peinte. */
const cliquerDate = (page, testid, grille) =>
  mesurer(
    page,
    `window.__avant = document.querySelector('[data-testid="ecran-agenda"]').dataset.date; document.querySelector('[data-testid="${testid}"]').click()`,
    `const e = document.querySelector('[data-testid="ecran-agenda"]'); return e && e.dataset.date !== window.__avant && document.querySelector('[data-testid="${grille}"] [data-testid="agenda-bloc"]')`,
  );
const passerEn = (page, vue, grille) =>
  mesurer(
    page,
    `document.querySelector('[data-testid="agenda-vue-${vue}"]').click()`,
    `return document.querySelector('[data-testid="${grille}"] [data-testid="agenda-bloc"]')`,
  );

function resume(nom, valeurs) {
  const tri = [...valeurs].sort((a, b) => a - b);
  const med = tri[Math.floor(tri.length / 2)];
  console.log(`${nom.padEnd(46)} médiane ${med.toFixed(1)} ms   min ${tri[0].toFixed(1)}   max ${tri[tri.length - 1].toFixed(1)}   (${tri.length} mesures)`);
  return med;
}

const charge = () => loadavg().map((c) => c.toFixed(1)).join(' / ');
const chargeDebut = charge();
const hote = await lancerHote('kaldra-bench-agenda-');
const navigateur = await chromium.launch({ executablePath: process.env.KALDRA_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: DRAPEAUX_CHROMIUM });
try {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await contexte.newPage();
  await page.goto(hote.url);
  await page.locator('[data-testid="logo-app-hdr"]').first().waitFor();
  await semer(page, nombre);
  await contexte.addInitScript(() => sessionStorage.setItem('kaldra-session-uid', 'u-1'));
  await page.reload();
  await page.locator('[data-testid="accueil"]').waitFor();
  await page.waitForFunction(() => window.__kaldraCoquille?.tablesPretes(), null, { timeout: 120_000 });
  const premiere = await ouvrirAgenda(page);
  const listes = [];
  const agendas = [];
  const jours = [];
  const semaines = [];
  const semainesSuivantes = [];
  for (let r = 0; r < repetitions; r++) {
    await accueil(page);
    listes.push(await ouvrirListe(page, nombre));
    await accueil(page);
    agendas.push(await ouvrirAgenda(page));
    for (let k = 0; k < 4; k++) jours.push(await cliquerDate(page, k % 2 ? 'agenda-precedent' : 'agenda-suivant', 'agenda-grille-jour'));
    semaines.push(await passerEn(page, 'semaine', 'agenda-grille-semaine'));
    for (let k = 0; k < 2; k++) semainesSuivantes.push(await cliquerDate(page, k % 2 ? 'agenda-precedent' : 'agenda-suivant', 'agenda-grille-semaine'));
    await passerEn(page, 'jour', 'agenda-grille-jour');
  }
  const blocs = await page.evaluate(() => document.querySelectorAll('[data-testid="agenda-bloc"]').length);
  console.log(`Agenda, ${nombre} rendez-vous sur ${JOURS} jours, ${COIFFEUSES.length} coiffeuses (Chromium sans interface, 1280×800, ${repetitions} répétitions ; ${blocs} blocs dans la dernière vue du jour)`);
  console.log(`Charge moyenne de la machine (1/5/15 min) : ${chargeDebut} au départ, ${charge()} à la fin (${availableParallelism()} cœurs)`);
  console.log(`première ouverture de l'agenda (morceau de l'écran chargé) ${premiere.toFixed(1)} ms`);
  const pair = resume('ouverture de la liste du module 1 (pair)', listes);
  const ouv = resume("ouverture de l'agenda, vue du jour", agendas);
  const jour = resume('changement de jour', jours);
  const sem = resume('passage à la vue de la semaine', semaines);
  const semSuiv = resume('changement de semaine', semainesSuivantes);
  console.log(`  rapports au pair (médianes) : ouverture ${(ouv / pair).toFixed(2)}, jour ${(jour / pair).toFixed(2)}, semaine ${(sem / pair).toFixed(2)}, semaine suivante ${(semSuiv / pair).toFixed(2)}`);
} finally {
  await navigateur.close();
  hote.arreter();
}
