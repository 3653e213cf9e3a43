// Partage Wi-Fi local sous charge : 5 tables de N fiches sur l'appareil maître (vraie page, vrai
// hôte), 8 collaborateurs qui relisent l'instantané toutes les 4 secondes.
// Chiffres, chacun à côté de sa référence mesurée dans le même passage :
// - démarrage du partage (clic → badge actif, fil principal de la page), et si les tables de la vue
//   ont été faites par l'hôte depuis sa copie durable ou envoyées par la page ;
// - fil principal de la page du maître par cycle au repos (2 s), partage actif et 8 collaborateurs,
//   à côté de la même page sans partage (ce que la page coûte de toute façon) ;
// - fil principal autour d'un enregistrement : dans les 2,5 s qui suivent l'enregistrement (le cycle
//   qui publie y tourne), à côté des mêmes 2,5 s sans partage ; l'écart des deux médianes est ce que
//   le partage coûte après un enregistrement ; et l'enregistrement entier (ouverture du formulaire,
//   saisie, enregistrement, 2,5 s) à côté du même sans partage ;
// - octets envoyés à l'hôte par la publication qui suit chaque enregistrement (requêtes du pont) ;
// - mémoire de l'hôte (VmRSS, VmHWM) avant le partage, puis partage actif avec 8 collaborateurs ;
// - page rouverte pendant le partage : fil principal jusqu'au calme à côté de la même réouverture sans
//   partage, octets renvoyés à l'hôte, et si la vue d'un téléphone a changé ;
// - octets reçus par rafraîchissement d'un collaborateur (en-têtes compris, comptés sur la prise) :
//   client qui garde l'ETag et accepte gzip, à côté d'un client qui ne demande rien (octets d'avant),
//   quand rien n'a changé et après une modification.
// Usage : node bench/partage_charge.mjs [fiches par table] [enregistrements]
//   KALDRA_BINAIRE : binaire de l'hôte (défaut build/kaldra-lumessa)
import { createHmac, pbkdf2Sync, randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { connect } from 'node:net';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';
import { chromium, lancerHote } from './outils-navigateur.mjs';

const parTable = Number(process.argv[2] ?? 20000);
const enregistrements = Number(process.argv[3] ?? 3);
const COLLABORATEURS = 8;
const PERIODE_COLLABORATEUR_MS = 4000;
const FENETRE_REPOS_MS = 20000;
const TABLES = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];

const attendre = (ms) => new Promise((ok) => setTimeout(ok, ms));

function hacher(secret, sel) {
  return pbkdf2Sync(secret, Buffer.from(sel, 'hex'), 600_000, 32, 'sha256').toString('hex');
}

/** Comptes des collaborateurs (vraies empreintes au sel du compte) et leurs secrets. */
function comptesCollaborateurs() {
  const comptes = [];
  for (let i = 1; i <= COLLABORATEURS; i++) {
    const sel = randomBytes(16).toString('hex');
    const secrets = { motDePasse: 'motpasse' + i, pin: String(100000 + i) };
    comptes.push({
      secrets,
      compte: {
        id: 'c-' + i,
        identifiant: 'collab' + i,
        nom_affiche: 'collab' + i,
        nom_complet: 'Collaboratrice ' + i,
        role: 'operateur',
        sel_hex: sel,
        pin_hash_hex: hacher(secrets.pin, sel),
        mot_de_passe_hash_hex: hacher(secrets.motDePasse, sel),
        actif: true,
        premier_acces: false,
        cree_le: '2026-12-01T08:00:00.000Z',
      },
    });
  }
  return comptes;
}

/** Sème le propriétaire connecté, les collaborateurs et `n` fiches dans chacune des cinq tables. */
async function semer(page, n, collaborateurs) {
  await page.evaluate(
    async ({ n, tables, collaborateurs }) => {
      const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
      const db = await new Promise((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const noms = ['Awa', 'Grâce', 'Nadège', 'Bénédicte', 'Chantal', 'Fatou', 'Mireille', 'Prisca'];
      const tx = db.transaction(['comptes', ...tables], 'readwrite');
      tx.objectStore('comptes').put({ id: 'u-1', identifiant: 'patron', nom_complet: 'Patron du salon', nom_affiche: 'patron', role: 'proprietaire', actif: true, sel_hex: '00'.repeat(16), pin_hash_hex: '0'.repeat(64), cree_le: '2026-01-05T08:00:00.000Z' });
      for (const c of collaborateurs) tx.objectStore('comptes').put(c);
      tables.forEach((table, t) => {
        const magasin = tx.objectStore(table);
        for (let i = 0; i < n; i++) {
          const attendu = 5000 + (i % 40) * 1000;
          const verse = (i % 3) * 2000;
          const date = new Date(Date.UTC(2026, 0, 1) + i * 60000).toISOString();
          magasin.put({
            id: `id-${t}-${String(i).padStart(6, '0')}-${((i * 2654435761) >>> 0).toString(16)}`,
            op_uuid: `op-${t}-${i}`,
            version_enregistrement: 1 + (i % 3),
            cree_le: date,
            modifie_le: date,
            est_exemple: false,
            est_formation: false,
            numero_rdv: `REF-2026-${String(i).padStart(5, '0')}`,
            client_nom: `${noms[i % noms.length]} ${noms[(i * 7) % noms.length]} ${i}`,
            telephone_client: `+242 06 ${String(100 + (i % 900))} ${String(10 + (i % 90))} ${String(10 + (i % 89))}`,
            date_rdv: `${String(1 + (i % 28)).padStart(2, '0')}/${String(1 + (i % 12)).padStart(2, '0')}/${2025 + (i % 3)}`,
            categorie_prestation: 'Tresses, Nattes & Locks',
            heure_rdv: `${String(8 + (i % 10)).padStart(2, '0')}:00`,
            designation: ['Tresses', 'Défrisage & Soin', 'Perruque Lace', 'Maquillage mariée', 'Manucure', 'Locks'][i % 6],
            coiffeuse_assignee: noms[(i * 3) % noms.length],
            montant_attendu: attendu,
            montant_verse: verse,
            reste_a_payer: Math.max(0, attendu - verse),
            statut: ['Confirmé', 'En cours au fauteuil', 'Terminé', 'Reporté', 'Annulée'][i % 5],
            observations: i % 5 === 0 ? 'Cheveux fins, allergie au henné, préfère les rendez-vous du matin.' : '',
          });
        }
      });
      await new Promise((ok, ko) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      db.close();
      sessionStorage.setItem('kaldra-session-uid', 'u-1');
    },
    { n, tables: TABLES, collaborateurs },
  );
}

/**
 * Une requête HTTP/1.1 écrite à la main sur une prise : rend le statut, les en-têtes, le corps et le
 * nombre exact d'octets reçus (le serveur ferme la connexion après chaque réponse).
 */
function requete(port, methode, chemin, entetes, corps = '') {
  return new Promise((ok, ko) => {
    const prise = connect(port, '127.0.0.1');
    const morceaux = [];
    prise.on('data', (d) => morceaux.push(d));
    prise.on('error', ko);
    prise.on('end', () => {
      const tout = Buffer.concat(morceaux);
      const fin = tout.indexOf('\r\n\r\n');
      const tete = tout.subarray(0, fin).toString('latin1').split('\r\n');
      const statut = Number(tete[0].split(' ')[1]);
      const h = {};
      for (const l of tete.slice(1)) {
        const i = l.indexOf(':');
        h[l.slice(0, i).trim().toLowerCase()] = l.slice(i + 1).trim();
      }
      ok({ statut, entetes: h, corps: tout.subarray(fin + 4), octets: tout.length });
    });
    const lignes = [`${methode} ${chemin} HTTP/1.1`, `Host: 127.0.0.1:${port}`, 'Connection: close'];
    for (const [k, v] of Object.entries(entetes)) lignes.push(`${k}: ${v}`);
    if (corps) lignes.push('Content-Type: application/json', `Content-Length: ${Buffer.byteLength(corps)}`);
    prise.end(lignes.join('\r\n') + '\r\n\r\n' + corps);
  });
}

async function connecter(port, { compte, secrets }) {
  // Comme la page : le défi rendu avec le sel, puis les empreintes prouvées par HMAC sur lui.
  const sel = await requete(port, 'GET', '/api/wifi/salt?identifiant=' + encodeURIComponent(compte.identifiant), { Accept: 'application/json' }, '');
  const defi = JSON.parse(sel.corps.toString('utf8')).defi_hex;
  const preuve = (secret) => createHmac('sha256', hacher(secret, compte.sel_hex)).update(defi).digest('hex');
  const r = await requete(port, 'POST', '/api/wifi/login', { Accept: 'application/json' }, JSON.stringify({
    identifiant: compte.identifiant,
    defi_hex: defi,
    pin_preuve_hex: preuve(secrets.pin),
    mot_de_passe_preuve_hex: preuve(secrets.motDePasse),
    device_label: 'Banc ' + compte.identifiant,
  }));
  const c = JSON.parse(r.corps.toString('utf8'));
  if (!c.ok || !c.token) throw new Error('connexion refusée : ' + r.corps.toString('utf8'));
  return c.token;
}

/**
 * Un collaborateur qui relit l'instantané. `economie` : garde l'ETag (If-None-Match) et accepte gzip,
 * comme la page ; sinon il ne demande rien (les octets d'avant).
 */
function collaborateur(port, jeton, economie) {
  const etat = { etag: '', mesures: [], actif: false, boucle: Promise.resolve() };
  etat.lire = async () => {
    const h = { Authorization: 'Bearer ' + jeton, Accept: 'application/json' };
    if (economie) {
      h['Accept-Encoding'] = 'gzip';
      if (etat.etag) h['If-None-Match'] = etat.etag;
    }
    const r = await requete(port, 'GET', '/api/wifi/snapshot', h);
    if (r.entetes.etag) etat.etag = r.entetes.etag;
    const mesure = { t: Date.now(), statut: r.statut, octets: r.octets, gzip: r.entetes['content-encoding'] === 'gzip' };
    etat.mesures.push(mesure);
    return mesure;
  };
  return etat;
}

/** Relit toutes les 4 s, départ tiré dans la période (des téléphones qui ne se sont pas connectés ensemble). */
function demarrer(c) {
  c.actif = true;
  c.boucle = (async () => {
    await attendre(Math.random() * PERIODE_COLLABORATEUR_MS);
    while (c.actif) {
      await c.lire().catch(() => undefined);
      await attendre(PERIODE_COLLABORATEUR_MS);
    }
  })();
}

async function tempsTaches(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return metrics.find((m) => m.name === 'TaskDuration').value * 1000;
}

/** Attend une page calme : moins de 50 ms de fil principal sur 2 s, trois fois de suite (5 minutes au plus). */
async function attendreCalme(cdp) {
  for (let calme = 0, essais = 0; calme < 3 && essais < 150; essais++) calme = (await repos(cdp, 2000)) < 50 ? calme + 1 : 0;
}

/**
 * Recharge la page et attend qu'elle soit calme ; rend le temps de son fil principal jusque-là. Le
 * compteur repart de zéro avec le nouveau document quand Chromium change de processus : il compte
 * alors tout depuis le rechargement.
 */
async function reouvrir(page, cdp) {
  const avant = await tempsTaches(cdp);
  await page.reload();
  await page.locator('[data-testid="accueil"]').waitFor();
  const remisAZero = (await tempsTaches(cdp)) < avant;
  await attendreCalme(cdp);
  return (await tempsTaches(cdp)) - (remisAZero ? 0 : avant);
}

/** Temps du fil principal de la page pendant `ms`, rendu par tranche de 2 s (un cycle). */
async function repos(cdp, ms) {
  const avant = await tempsTaches(cdp);
  await attendre(ms);
  return ((await tempsTaches(cdp)) - avant) / (ms / 2000);
}

/**
 * Un enregistrement par l'écran (fiche i de module1) ; rend le temps du fil principal de l'ouverture
 * du formulaire jusqu'à 2,5 s après (`total`) et celui des 2,5 s qui suivent l'enregistrement (`apres`).
 */
async function enregistrer(page, cdp, i) {
  await page.evaluate(() => window.__kaldraCoquille.ouvrirModule('module1'));
  await page.locator('[data-testid="espace-module1"][data-chargement="0"]').waitFor();
  await attendre(1500);
  const avant = await tempsTaches(cdp);
  await page.locator('[data-testid="liste-module1"] tbody tr[data-ligne]').nth(i).getByTestId('modifier-ligne-module1').click();
  await page.fill('#f-observations', 'Modifié par le banc ' + i + ' ' + Date.now());
  // Clic sans attente de Playwright : le fil principal peut rester pris plus de 30 s sur une machine chargée.
  await page.evaluate(() => document.querySelector('[data-testid="bouton-enregistrer"]').click());
  await page.locator('#f-observations').waitFor({ state: 'detached', timeout: 600000 });
  const enregistre = await tempsTaches(cdp);
  await attendre(2500);
  const fin = await tempsTaches(cdp);
  return { total: fin - avant, apres: fin - enregistre };
}

function memoireHote(pid) {
  const s = readFileSync(`/proc/${pid}/status`, 'utf8');
  const lire = (nom) => Number(s.match(new RegExp(`^${nom}:\\s+(\\d+) kB`, 'm'))[1]) / 1024;
  return { rss: lire('VmRSS'), pic: lire('VmHWM') };
}

const mediane = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const ko = (o) => (o / 1024).toFixed(1) + ' Kio';
const ms = (v) => v.toFixed(1) + ' ms';

const charge = () => loadavg().map((c) => c.toFixed(1)).join(' / ');
const chargeAuDebut = charge();
const collabs = comptesCollaborateurs();
const hote = await lancerHote('kaldra-bench-partage-');
const navigateur = await chromium.launch({ executablePath: process.env.KALDRA_CHROMIUM ?? '/usr/bin/chromium', headless: true, args: DRAPEAUX_CHROMIUM });
const lecteurs = [];
try {
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await contexte.newPage();
  await page.goto(hote.url);
  await page.locator('[data-testid="logo-app-hdr"]').first().waitFor();
  await semer(page, parTable, collabs.map((c) => c.compte));
  await page.reload();
  await page.locator('[data-testid="accueil"]').waitFor();
  const cdp = await contexte.newCDPSession(page);
  await cdp.send('Performance.enable');
  // Les tables se chargent en mémoire en arrière-plan après l'ouverture : on attend une page calme.
  await attendreCalme(cdp);
  // Référence de la réouverture : la même page rechargée sans partage (tables rechargées comprises).
  const reouvertureSans = await reouvrir(page, cdp);

  // Référence : la même page, mêmes fiches, sans partage.
  const memoireAvant = memoireHote(hote.pid);
  const reposSans = await repos(cdp, FENETRE_REPOS_MS);
  const enregSans = [];
  for (let i = 0; i < enregistrements; i++) enregSans.push(await enregistrer(page, cdp, i));
  console.log(`(référence sans partage : repos ${ms(reposSans)} par 2 s ; enregistrements ${enregSans.map((e) => ms(e.total)).join(', ')})`);
  // Ce que la page envoie à l'hôte pour publier (pont du mode navigateur : une requête par commande).
  const envois = [];
  page.on('request', (r) => {
    const commande = /\/__hote\/(maj_tables_wifi|maj_snapshot_wifi)$/.exec(new URL(r.url()).pathname)?.[1];
    if (commande) envois.push({ t: Date.now(), commande, octets: Buffer.byteLength(r.postData() ?? '') });
  });

  // Partage actif. Les tables de la vue viennent de la copie de l'hôte, ou de la page quand la copie ne sert pas.
  const parLaCopie = page.waitForResponse((r) => r.url().endsWith('/__hote/publier_tables_copie_wifi'), { timeout: 900000 }).then(
    async (r) => ((await r.json()).ok === true ? 'oui' : 'non (refusée par l’hôte)'),
    () => 'non (pas demandée)',
  );
  await page.evaluate(() => window.__kaldraCoquille.allerA('equipe'));
  const t0 = Date.now();
  const tachesDemarrage = await tempsTaches(cdp);
  await page.evaluate(() => document.querySelector('[data-testid="btn-toggle-wifi"]').click());
  const badge = page.getByTestId('badge-serveur-wifi');
  await badge.getByText(/^Actif · http:\/\//).or(page.getByTestId('message-equipe')).first().waitFor({ timeout: 900000 });
  if (!(await badge.textContent()).startsWith('Actif')) throw new Error('partage non démarré : ' + (await page.getByTestId('message-equipe').textContent()));
  const demarrage = Date.now() - t0;
  const tablesDeLaCopie = await Promise.race([parLaCopie, attendre(1000).then(() => 'non (pas demandée)')]);
  const filDemarrage = (await tempsTaches(cdp)) - tachesDemarrage;
  const port = Number(new URL(((await badge.textContent()) ?? '').replace('Actif · ', '')).port);
  await page.evaluate(() => window.__kaldraCoquille.allerA('accueil'));

  const jetons = [];
  for (const c of collabs) jetons.push(await connecter(port, c));
  // Premier chargement : le collaborateur économe (gzip) et celui qui ne demande rien.
  const premier = { econome: await collaborateur(port, jetons[0], true).lire(), plein: await collaborateur(port, jetons[1], false).lire() };

  // Huit collaborateurs : sept économes comme la page, un qui ne demande rien (la référence).
  for (let i = 0; i < COLLABORATEURS; i++) {
    lecteurs.push(collaborateur(port, jetons[i], i !== COLLABORATEURS - 1));
    demarrer(lecteurs[i]);
  }
  await attendre(2 * PERIODE_COLLABORATEUR_MS);
  const debutRepos = Date.now();
  const reposAvec = await repos(cdp, FENETRE_REPOS_MS);
  const finRepos = Date.now();
  const memoireRepos = memoireHote(hote.pid);
  console.log(`(démarrage ${ms(demarrage)} dont page ${ms(filDemarrage)} ; repos avec partage ${ms(reposAvec)} par cycle)`);

  const enregAvec = [];
  const debutsEnreg = [];
  const publications = [];
  for (let i = 0; i < enregistrements; i++) {
    debutsEnreg.push(Date.now());
    const deja = envois.length;
    enregAvec.push(await enregistrer(page, cdp, i));
    await attendre(PERIODE_COLLABORATEUR_MS);
    publications.push(envois.slice(deja));
    console.log(`(enregistrement avec partage ${ms(enregAvec.at(-1).total)}, après l'enregistrement ${ms(enregAvec.at(-1).apres)} ; publié : ${publications.at(-1).map((e) => `${e.commande} ${e.octets} octets`).join(', ') || 'rien'})`);
  }
  const memoireFin = memoireHote(hote.pid);
  // Ce qu'une publication de la table entière enverrait (l'état d'avant la publication par fiche).
  const tailleTable = await page.evaluate(async () => {
    const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
    const db = await new Promise((ok, ko) => {
      ouverture.onsuccess = () => ok(ouverture.result);
      ouverture.onerror = () => ko(ouverture.error);
    });
    const fiches = await new Promise((ok, ko) => {
      const r = db.transaction('clientes_rendez_vous').objectStore('clientes_rendez_vous').getAll();
      r.onsuccess = () => ok(r.result);
      r.onerror = () => ko(r.error);
    });
    db.close();
    return new TextEncoder().encode(JSON.stringify({ tables: { clientes_rendez_vous: fiches } })).length;
  });
  for (const l of lecteurs) l.actif = false;
  await Promise.all(lecteurs.map((l) => l.boucle));

  // Page rouverte pendant le partage : ce qu'elle renvoie à l'hôte, son fil principal jusqu'au calme,
  // et si la vue d'un téléphone a changé (il garde son ETag).
  const telephone = collaborateur(port, jetons[0], true);
  await telephone.lire();
  const dejaEnvoye = envois.length;
  let tablesParLaCopie = 0;
  const compterCopie = (r) => {
    if (r.url().endsWith('/__hote/publier_tables_copie_wifi')) tablesParLaCopie++;
  };
  page.on('requestfinished', compterCopie);
  const reouvertureAvec = await reouvrir(page, cdp);
  page.off('requestfinished', compterCopie);
  const renvoye = envois.slice(dejaEnvoye);
  const apresReouverture = await telephone.lire();
  const memoireReouverture = memoireHote(hote.pid);

  const dansRepos = (l) => l.mesures.filter((m) => m.t >= debutRepos && m.t <= finRepos);
  const economes = lecteurs.slice(0, -1);
  const plein = lecteurs.at(-1);
  // Après une modification : la première lecture complète (200) de chaque collaborateur qui suit chaque
  // enregistrement (les 304 d'avant la publication ne comptent pas).
  const apres = (l) => debutsEnreg.map((d) => l.mesures.find((m) => m.t > d && m.statut === 200)).filter(Boolean);

  console.log(`Partage Wi-Fi local : ${TABLES.length} tables × ${parTable} fiches, ${COLLABORATEURS} collaborateurs toutes les ${PERIODE_COLLABORATEUR_MS / 1000} s`);
  console.log(`machine : ${cpus().length} cœurs (${cpus()[0]?.model ?? '?'}), charge moyenne 1 / 5 / 15 min au début ${chargeAuDebut}, à la fin ${charge()}`);
  console.log(`démarrage du partage (clic → badge actif)        ${ms(demarrage)}, dont fil principal de la page ${ms(filDemarrage)} (le reste : pont et hôte)`);
  console.log(`tables de la vue faites par l'hôte depuis sa copie : ${tablesDeLaCopie}`);
  console.log(`fil principal du maître par cycle au repos       ${ms(reposAvec)}   (référence sans partage, même page : ${ms(reposSans)} par 2 s)`);
  // Le coût du partage après un enregistrement : l'écart des médianes des 2,5 s qui le suivent (même page, même passage).
  const apresAvec = mediane(enregAvec.map((e) => e.apres));
  const apresSans = mediane(enregSans.map((e) => e.apres));
  console.log(`fil principal autour d'un enregistrement         ${ms(apresAvec - apresSans)} de plus que sans partage dans les 2,5 s qui suivent l'enregistrement (médiane avec partage ${ms(apresAvec)} de ${enregAvec.map((e) => ms(e.apres)).join(', ')})   (référence sans partage : ${ms(apresSans)} de ${enregSans.map((e) => ms(e.apres)).join(', ')})`);
  console.log(`enregistrement entier (formulaire, saisie, 2,5 s) ${ms(mediane(enregAvec.map((e) => e.total)))} médiane de ${enregAvec.map((e) => ms(e.total)).join(', ')}   (sans partage ${ms(mediane(enregSans.map((e) => e.total)))} de ${enregSans.map((e) => ms(e.total)).join(', ')})`);
  const octetsPublies = publications.map((p) => p.reduce((n, e) => n + e.octets, 0));
  console.log(`publication après un enregistrement              médiane ${mediane(octetsPublies)} octets envoyés à l'hôte (${publications.map((p) => p.map((e) => `${e.commande} ${e.octets}`).join(' + ') || 'rien').join(' ; ')})   (une table entière : ${ko(tailleTable)})`);
  console.log(`page rouverte pendant le partage               fil principal jusqu'au calme ${ms(reouvertureAvec)} (sans partage, même page : ${ms(reouvertureSans)}) ; envoyé à l'hôte ${renvoye.reduce((n, e) => n + e.octets, 0)} octets (${renvoye.map((e) => `${e.commande} ${e.octets}`).join(' + ') || 'rien'}) ; tables faites par l'hôte depuis sa copie ${tablesParLaCopie} fois ; vue d'un téléphone ensuite : statut ${apresReouverture.statut} ; mémoire de l'hôte ${memoireReouverture.rss.toFixed(1)} Mio (pic ${memoireReouverture.pic.toFixed(1)} Mio)`);
  console.log(`mémoire de l'hôte (VmRSS)                        sans partage ${memoireAvant.rss.toFixed(1)} Mio ; partage + 8 collaborateurs au repos ${memoireRepos.rss.toFixed(1)} Mio, après les enregistrements ${memoireFin.rss.toFixed(1)} Mio (pic ${memoireFin.pic.toFixed(1)} Mio)`);
  console.log(`premier chargement d'un collaborateur            économe ${ko(premier.econome.octets)} (statut ${premier.econome.statut}, gzip ${premier.econome.gzip})   référence sans en-tête ${ko(premier.plein.octets)}`);
  const r = economes.flatMap(dansRepos);
  const rp = dansRepos(plein);
  console.log(`rafraîchissement quand rien n'a changé           économe médiane ${mediane(r.map((m) => m.octets))} octets (${r.length} lectures, statuts ${[...new Set(r.map((m) => m.statut))].join('/')})   référence sans en-tête ${ko(mediane(rp.map((m) => m.octets)))} (${rp.length} lectures)`);
  const a = economes.flatMap(apres);
  const ap = apres(plein);
  console.log(`rafraîchissement après une modification          économe médiane ${ko(mediane(a.map((m) => m.octets)))} (${a.length} lectures, gzip ${a.every((m) => m.gzip)})   référence sans en-tête ${ko(mediane(ap.map((m) => m.octets)))} (${ap.length} lectures)`);
} finally {
  for (const l of lecteurs) l.actif = false;
  await navigateur.close();
  hote.arreter();
}
