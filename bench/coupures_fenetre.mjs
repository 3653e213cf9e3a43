// Coupures de la fenêtre de bureau : la vraie fenêtre WebKitGTK (kaldra-lumessa sans option, construction
// d'essai) sous Xvfb, sur un profil gardé (HOME et XDG_DATA_HOME fixes), écrit une rafale de fiches par la
// porte des fiches de la page ; chaque écriture annoncée finie laisse une marque (un petit fichier passé par
// le pont). La fenêtre est tuée (SIGKILL à toute sa session : hôte, processus web et réseau de WebKit) à un
// instant tiré pendant la rafale, puis relancée : chaque écriture annoncée doit être dans la base de la
// page (relue après la remise d'accord avec la copie de l'hôte) et la chaîne du journal doit se vérifier.
// Usage : node bench/coupures_fenetre.mjs [cycles=20] [graine]
//   KALDRA_BINAIRE : le binaire (build/kaldra-lumessa par défaut, construit avec BUILD_TESTING=ON).
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { construirePaquetBase } from './base-paquet.mjs';
import { hasard, processusDeSession, tuerSession } from './coupures-processus.mjs';

const racine = join(dirname(fileURLToPath(import.meta.url)), '..');
const binaire = process.env.KALDRA_BINAIRE ?? join(racine, 'build', 'kaldra-lumessa');
const cycles = Number(process.argv[2] ?? 20);
const graine = Number(process.argv[3]) > 0 ? Number(process.argv[3]) : 1 + Math.floor(Math.random() * 2 ** 31);
const ECRITURES = 150; // écritures par rafale
const TABLE = 'clientes_rendez_vous';

const h = hasard(graine);
const attendre = (ms) => new Promise((ok) => setTimeout(ok, ms));


const dossier = mkdtempSync(join(tmpdir(), 'kaldra-coupures-fenetre-'));
const env = {
  ...process.env,
  HOME: dossier,
  XDG_DATA_HOME: join(dossier, 'donnees'),
  XDG_CACHE_HOME: join(dossier, 'cache'),
  XDG_CONFIG_HOME: join(dossier, 'config'),
  XDG_RUNTIME_DIR: join(dossier, 'run'),
};
delete env.USERPROFILE;
delete env.LOCALAPPDATA;
mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });
const documents = join(dossier, 'Documents', 'KALDRA Lumessa Pro');

// Un serveur X virtuel pour toute la série (le nôtre, arrêté à la fin par son pid).
const ecran = `:${90 + Math.floor(Math.random() * 400)}`;
const xvfb = spawn('Xvfb', [ecran, '-screen', '0', '1280x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
env.DISPLAY = ecran;
for (let i = 0; i < 100 && !existsSync(`/tmp/.X11-unix/X${ecran.slice(1)}`); i++) await attendre(50);

const paquet = await construirePaquetBase('coupures-entree.ts', 'KaldraCoupures');

// Attente du premier écran du propriétaire : la base ne se lit qu'après la remise d'accord avec la copie.
const PREMIER_ECRAN = `
for (let i = 0; i < 600 && !document.querySelector('[data-testid="assistant-proprietaire"], [data-testid="ecran-connexion"], [data-testid="accueil"]'); i++)
  await new Promise((r) => setTimeout(r, 50));
if (!document.querySelector('[data-testid="assistant-proprietaire"], [data-testid="ecran-connexion"], [data-testid="accueil"]')) return { ok: false, erreur: 'pas de premier écran' };
`;

function scriptRafale(cycle) {
  return `${paquet}
${PREMIER_ECRAN}
const K = KaldraCoupures;
const pont = window.__KALDRA_HOTE__;
const ctx = { identifiant: 'awa', formation: false, role: 'proprietaire' };
const bourrage = 'Tresses africaines, mèches et soins ; '.repeat(6);
for (let k = 0; k < ${ECRITURES}; k++) {
  const r = await K.noyau.ecrire('${TABLE}', { id: 'f-${cycle}-' + k, marque: 'c${cycle}', client_nom: 'Cliente ' + k, observations: bourrage }, undefined, ctx);
  if (!r.succes) continue;
  // Marque de l'écriture annoncée finie (le contenu ne compte pas : sa seule présence).
  await pont.invoke('enregistrer_fichier_local', { dossierApp: 'KALDRA Lumessa Pro', nomFichier: 'fait-${cycle}-' + k + '.txt', contenuBase64: 'MQ==', ouvrirApres: false });
}
return { ok: true, fin: true };`;
}

const SCRIPT_RELECTURE = `${paquet}
${PREMIER_ECRAN}
const K = KaldraCoupures;
const ids = (await K.noyau.lire_table('${TABLE}')).map((f) => String(f.id));
const v = await K.journal.verifier_journal();
const perdue = document.querySelector('[data-testid="alerte-base-perdue"]') !== null;
return { ok: true, ids, intact: v.intact, total: v.total, anomalie: v.anomalieIndex ?? null, perdue };`;

writeFileSync(join(dossier, 'relecture.js'), SCRIPT_RELECTURE);

/** Lance la fenêtre avec le script `chemin` dans sa propre session ; rend le processus et sa sortie. */
function lancer(chemin) {
  const enfant = spawn(binaire, ['--test-fumee', chemin], { env, detached: true, stdio: ['ignore', 'pipe', 'pipe'] });
  const vie = { enfant, sortie: '', erreurs: '', fin: null };
  enfant.stdout.setEncoding('utf8').on('data', (m) => (vie.sortie += m));
  enfant.stderr.setEncoding('utf8').on('data', (m) => (vie.erreurs += m));
  vie.fin = new Promise((ok) => enfant.once('exit', (code) => ok(code)));
  return vie;
}

const marques = (cycle) =>
  existsSync(documents) ? readdirSync(documents).filter((n) => n.startsWith(`fait-${cycle}-`)).map((n) => Number(n.slice(`fait-${cycle}-`.length, -4))) : [];

const copieHote = join(env.XDG_DATA_HOME, 'KALDRA', 'com.kaldra.lumessa', 'copie-fenetre.sqlite3');
const sqlite = spawnSync('sqlite3', ['-version']).status === 0;

/**
 * Clés de la table dans la copie de l'hôte telle que la coupure l'a laissée : la base et son WAL sont
 * copiés à côté et lus là (les ouvrir en place les ferait reprendre avant la relance). null sans sqlite3.
 */
function clesCopieHote() {
  if (!sqlite || !existsSync(copieHote)) return null;
  const instantane = join(dossier, 'instantane');
  rmSync(instantane, { recursive: true, force: true });
  mkdirSync(instantane);
  for (const suffixe of ['', '-wal']) if (existsSync(copieHote + suffixe)) copyFileSync(copieHote + suffixe, join(instantane, 'copie.sqlite3' + suffixe));
  const r = spawnSync('sqlite3', [join(instantane, 'copie.sqlite3'), `SELECT cle FROM "${TABLE}"`], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`copie de l'hôte illisible après la coupure : ${r.stderr}`);
  return new Set(r.stdout.split('\n').filter(Boolean));
}

async function relire() {
  const vie = lancer(join(dossier, 'relecture.js'));
  const code = await vie.fin;
  const ligne = /^KALDRA_FUMEE=(.*)$/m.exec(vie.sortie);
  if (!ligne) throw new Error(`relecture impossible (code ${code}) : ${vie.sortie}\n${vie.erreurs.slice(-2000)}`);
  return JSON.parse(ligne[1]);
}

console.log(`coupures fenêtre : graine ${graine}, ${cycles} cycles de ${ECRITURES} écritures, binaire ${binaire}`);
const bilan = { cycles: 0, coupures: 0, rafalesFinies: 0, apresRafale: 0, sansCopie: 0, annoncees: 0, violations: [] };
const durees = { relance: [], rafale: [] };
try {
  for (let cycle = 0; cycle < cycles; cycle++) {
    const chemin = join(dossier, `rafale-${cycle}.js`);
    writeFileSync(chemin, scriptRafale(cycle));
    // Coupure après un nombre d'annonces tiré dans la rafale, plus un délai tiré : l'instant tombe
    // pendant une écriture, pendant sa marque ou entre deux.
    const seuil = Math.floor(h() * (ECRITURES - 1));
    const delai = Math.floor(h() * 15);
    const t0 = performance.now();
    const vie = lancer(chemin);
    let finie = false;
    let tues = 0;
    for (;;) {
      if (marques(cycle).length > seuil) break;
      const fin = await Promise.race([vie.fin.then(() => true), attendre(5).then(() => false)]);
      if (fin) {
        finie = true;
        break;
      }
    }
    if (!finie) {
      await attendre(delai);
      tues = processusDeSession(vie.enfant.pid).length;
      await tuerSession(vie.enfant.pid);
      bilan.coupures++;
    } else {
      bilan.rafalesFinies++;
    }
    await vie.fin;
    durees.rafale.push(performance.now() - t0);
    const annoncees = marques(cycle);
    bilan.annoncees += annoncees.length;
    if (annoncees.length === ECRITURES && !finie) bilan.apresRafale++;
    const copie = clesCopieHote();
    const t1 = performance.now();
    const lu = await relire();
    durees.relance.push(performance.now() - t1);
    bilan.cycles++;
    const presents = new Set(lu.ids ?? []);
    const manquent = annoncees.filter((k) => !presents.has(`f-${cycle}-${k}`)).sort((a, b) => a - b);
    const ennuis = [];
    if (!lu.ok) ennuis.push(lu.erreur ?? 'relecture en échec');
    if (manquent.length) ennuis.push(`${manquent.length} écritures annoncées absentes (${manquent.slice(0, 8).join(' ')})`);
    if (copie === null) bilan.sansCopie++;
    const horsCopie = copie ? annoncees.filter((k) => !copie.has(`f-${cycle}-${k}`)) : [];
    if (horsCopie.length) ennuis.push(`${horsCopie.length} écritures annoncées absentes de la copie de l'hôte à la coupure`);
    if (!lu.intact) ennuis.push(`journal rompu (${lu.total} entrées, anomalie à ${lu.anomalie})`);
    if (lu.perdue) ennuis.push('alerte de base perdue');
    for (const e of ennuis) bilan.violations.push(`cycle ${cycle} : ${e}`);
    console.log(
      `cycle ${cycle} : ${finie ? 'rafale finie avant la coupure' : `coupure (${tues} processus) après ${seuil + 1} annonces + ${delai} ms`}, ` +
        `${annoncees.length} annoncées, ${copie ? copie.size : '?'} dans la copie de l'hôte à la coupure, ${presents.size} fiches relues, journal ${lu.intact ? 'intact' : 'ROMPU'} (${lu.total})` +
        (ennuis.length ? ` — VIOLATION : ${ennuis.join(' ; ')}` : ''),
    );
  }
} finally {
  xvfb.kill('SIGTERM');
}
const moyenne = (l) => (l.length ? Math.round(l.reduce((a, b) => a + b, 0) / l.length) : 0);
console.log(
  `coupures fenêtre : graine ${graine} ; ${bilan.cycles} cycles, ${bilan.coupures} coupures, ${bilan.rafalesFinies} rafales finies avant coupure, ` +
    `${bilan.apresRafale} coupures après la dernière annonce, copie de l'hôte non lue ${bilan.sansCopie} fois, ` +
    `${bilan.annoncees} écritures annoncées vérifiées, ${bilan.violations.length} violations`,
);
console.log(`lancement + relecture de la fenêtre : ${moyenne(durees.relance)} ms en moyenne ; lancement + rafale jusqu'à la coupure : ${moyenne(durees.rafale)} ms`);
for (const v of bilan.violations) console.log('  ' + v);
if (process.env.KALDRA_COUPURES_GARDER) console.log(`profil gardé : ${dossier}`);
else rmSync(dossier, { recursive: true, force: true });
process.exit(bilan.violations.length ? 1 : 0);
