// Tous les budgets de vitesse et de poids en une commande : lance les bancs de bench/, lit leur
// sortie et imprime UN tableau (budget, mesure, pair ou plancher mesuré dans la même exécution,
// rapport, verdict), avec la machine et sa charge avant et après.
// Usage : node bench/budgets.mjs [dossier de construction]      (défaut : build)
//   Le binaire kaldra-lumessa et la page construite (<dossier>/web-dist) viennent de ce dossier ;
//   les bancs C++ y sont construits à la demande (cmake --build --target …).
//   BUDGETS_JOURNAL=<fichier> : sorties complètes des bancs (défaut : un fichier temporaire, imprimé à la fin).
import { spawnSync } from 'node:child_process';
import { appendFileSync, closeSync, existsSync, mkdtempSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { cpus, loadavg, tmpdir, availableParallelism } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const construction = resolve(process.argv[2] ?? join(racine, 'build'));
const binaire = join(construction, 'kaldra-lumessa');
const dossierTemporaire = mkdtempSync(join(tmpdir(), 'kaldra-budgets-'));
const journal = process.env.BUDGETS_JOURNAL ?? join(dossierTemporaire, 'sorties.txt');
writeFileSync(journal, '');

const machine = {
  coeurs: availableParallelism(),
  processeur: cpus()[0]?.model.trim() ?? 'inconnu',
  chargeAvant: loadavg().map((c) => c.toFixed(2)).join(' '),
};

/** Lance un banc (priorité basse : la machine est partagée) ; rend sa sortie ou l'erreur. */
function lancer(nom, commande, args, env = {}) {
  process.stderr.write(`… ${nom}\n`);
  const debut = Date.now();
  // Erreurs dans un vrai fichier : un banc qui écrit dans /dev/stderr ne peut pas l'ouvrir sur une prise.
  const fichierErreurs = join(dossierTemporaire, 'erreurs.txt');
  const fd = openSync(fichierErreurs, 'w');
  const r = spawnSync('nice', ['-n', '5', commande, ...args], {
    cwd: racine,
    env: { ...process.env, KALDRA_BINAIRE: binaire, ...env },
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', fd],
    maxBuffer: 64 * 1024 * 1024,
  });
  closeSync(fd);
  const sortie = `${r.stdout ?? ''}${readFileSync(fichierErreurs, 'utf8')}`;
  appendFileSync(journal, `\n===== ${nom} (${((Date.now() - debut) / 1000).toFixed(0)} s, code ${r.status})\n${sortie}`);
  if (r.status !== 0) return { erreur: `${nom} a échoué (code ${r.status ?? r.signal}) : ${dernieresLignes(sortie)}` };
  return { sortie, stdout: r.stdout ?? '' };
}

const dernieresLignes = (t) => t.trim().split('\n').slice(-2).join(' / ').slice(0, 160);

/** Nombre capturé par l'expression, ou une erreur qui dit quelle ligne manque. */
function lire(sortie, expression, quoi) {
  const m = expression.exec(sortie);
  if (!m) throw new Error(`ligne « ${quoi} » absente de la sortie`);
  return Number(m[1].replace(',', '.'));
}

/** Résultats Google Benchmark (--benchmark_format=json), par nom, en microsecondes. */
function lireBenchmark(sortie) {
  const debut = sortie.indexOf('{');
  const donnees = JSON.parse(sortie.slice(debut, sortie.lastIndexOf('}') + 1));
  const facteur = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
  const par = new Map();
  for (const b of donnees.benchmarks) {
    // Agrégats (…_mean, …_median) quand ils existent, sinon la mesure elle-même.
    const nom = b.run_name ?? b.name;
    if (b.aggregate_name && b.aggregate_name !== 'median') continue;
    par.set(nom.split('/')[0], b.real_time * facteur[b.time_unit]);
  }
  return par;
}

const lignes = [];
/** Une ligne du tableau ; `mesurer` rend { mesure, pair, rapport, ok } ou lève une erreur (→ non mesuré). */
function ligne(quoi, budget, mesurer) {
  try {
    const r = mesurer();
    lignes.push({ quoi, budget, ...r, verdict: r.ok ? 'OK' : 'ÉCHEC' });
  } catch (e) {
    lignes.push({ quoi, budget, mesure: 'non mesuré', pair: '—', rapport: '—', verdict: 'non mesuré', raison: e.message });
  }
}

const ms = (v) => `${v.toFixed(v < 10 ? 2 : 0)} ms`;
const us = (v) => `${v.toFixed(v < 10 ? 2 : 0)} µs`;
const fois = (v) => `${v < 0.01 ? v.toPrecision(2) : v.toFixed(2)} ×`;

if (!existsSync(binaire)) {
  console.error(`Binaire absent : ${binaire} (construire d'abord : bash scripts/construire.sh ${construction})`);
  process.exit(2);
}

// ---- Bancs de la page (vrai binaire, vrai Chromium) ----
const coquille = lancer('coquille_demarrage.mjs', 'node', ['bench/coquille_demarrage.mjs', '15'], { KALDRA_DIST: join(construction, 'web-dist') });
const espace = lancer('espace_liste.mjs', 'node', ['bench/espace_liste.mjs', '5', '20000']);
const agenda = lancer('agenda.mjs', 'node', ['bench/agenda.mjs', '5', '20000']);
const synchro = lancer('synchro_paquet.mjs', 'node', ['bench/synchro_paquet.mjs'], { BANC_TAILLES: '10000' });
const partage = existsSync(join(racine, 'bench', 'partage_charge.mjs'))
  ? lancer('partage_charge.mjs', 'node', ['bench/partage_charge.mjs', '20000'])
  : { erreur: 'bench/partage_charge.mjs absent (banc du partage)' };

const echanges = lancer('sauvegarde_csv.mjs', 'node', ['bench/sauvegarde_csv.mjs'], { BANC_FICHES: '20000', BANC_PAQUET: '10000', BANC_CSV: '10000', BANC_CSV_EXPORT: '10000' });

const rapports = lancer('rapports.mjs', 'node', ['bench/rapports.mjs', '10', '20000']);
const copie = lancer('copie_durable.mjs', 'node', ['bench/copie_durable.mjs']);

// ---- Bancs du serveur local (C++) ----
const cibles = ['banc_wifi_latence', 'banc_wifi_snapshot', 'banc_wifi_serveur'];
const construits = lancer('construction des bancs C++', 'cmake', ['--build', construction, '--target', ...cibles]);
const cpp = (nom) => (construits.erreur ? construits : lancer(nom, join(construction, nom), ['--benchmark_format=json']));
const latence = cpp('banc_wifi_latence');
const snapshot = cpp('banc_wifi_snapshot');
const nginx = construits.erreur ? construits : lancer('wifi_info_nginx.sh', 'bash', ['bench/wifi_info_nginx.sh', construction]);

const sortieDe = (r) => {
  if (r.erreur) throw new Error(r.erreur);
  return r.sortie;
};
/** La sortie standard seule : le JSON de Google Benchmark (son en-tête va sur l'erreur standard). */
const jsonDe = (r) => {
  if (r.erreur) throw new Error(r.erreur);
  return r.stdout;
};

// ---- Le tableau, dans l'ordre des budgets de la conception ----
ligne('Page du propriétaire : navigation → tableau de bord (connecté, sans données)', '≤ 1 s', () => {
  const m = lire(sortieDe(coquille), /tableau de bord \(\d+ passages\) : médiane (\d+) ms/, 'Navigation → tableau de bord');
  return { mesure: ms(m), pair: '— (budget absolu)', rapport: fois(m / 1000), ok: m <= 1000 };
});

ligne('JavaScript initial de la page, gzip', '≤ 150 Kio', () => {
  const m = lire(sortieDe(coquille), /gzip ([\d.]+) Kio/, 'JavaScript initial');
  return { mesure: `${m.toFixed(1)} Kio`, pair: '— (budget absolu)', rapport: fois(m / 150), ok: m <= 150 };
});

ligne('Liste de 20 000 fiches en mémoire : ouverture du module', '≤ 150 ms et ≤ 0,25 × getAll brut', () => {
  const s = sortieDe(espace);
  const m = lire(s, /^\s*ouverture du module[^\n]*?médiane ([\d.]+) ms/m, 'ouverture du module');
  const g = /getAll brut[^\n]*?médiane ([\d.]+) ms/.exec(s);
  if (!g) return { mesure: ms(m), pair: 'getAll brut non mesuré par ce banc', rapport: '—', ok: m <= 150 };
  const p = Number(g[1]);
  return { mesure: ms(m), pair: `getAll brut ${ms(p)}`, rapport: fois(m / p), ok: m <= 150 && m / p <= 0.25 };
});

ligne('Même liste : frappe de recherche (la première comprise) → liste et indicateurs', '≤ 100 ms', () => {
  const s = sortieDe(espace);
  const premiere = lire(s, /1re frappe[^\n]*?médiane ([\d.]+) ms/, '1re frappe');
  const suivantes = /frappe suivante[^\n]*?médiane ([\d.]+) ms/.exec(s);
  const pire = Math.max(premiere, suivantes ? Number(suivantes[1]) : 0);
  const detail = suivantes ? `1re ${ms(premiere)}, suivantes ${ms(Number(suivantes[1]))}` : `1re ${ms(premiere)}`;
  return { mesure: detail, pair: '— (budget absolu)', rapport: fois(pire / 100), ok: pire <= 100 };
});

ligne('Agenda, 20 000 rendez-vous en mémoire : ouverture (vue du jour) / changement de jour', '≤ 100 ms / ≤ 50 ms', () => {
  const s = sortieDe(agenda);
  const ouv = lire(s, /ouverture de l'agenda, vue du jour[^\n]*?médiane ([\d.]+) ms/, 'ouverture de l’agenda');
  const jour = lire(s, /changement de jour[^\n]*?médiane ([\d.]+) ms/, 'changement de jour');
  const pair = lire(s, /ouverture de la liste du module 1 \(pair\)[^\n]*?médiane ([\d.]+) ms/, 'liste du module 1');
  return { mesure: `${ms(ouv)} / ${ms(jour)}`, pair: `liste du module 1 ${ms(pair)}`, rapport: `${fois(ouv / pair)} / ${fois(jour / pair)}`, ok: ouv <= 100 && jour <= 50 };
});

ligne('Agenda, même table : vue de la semaine / changement de semaine', '≤ 100 ms / ≤ 50 ms', () => {
  const s = sortieDe(agenda);
  const sem = lire(s, /passage à la vue de la semaine[^\n]*?médiane ([\d.]+) ms/, 'vue de la semaine');
  const suiv = lire(s, /changement de semaine[^\n]*?médiane ([\d.]+) ms/, 'changement de semaine');
  const pair = lire(s, /ouverture de la liste du module 1 \(pair\)[^\n]*?médiane ([\d.]+) ms/, 'liste du module 1');
  return { mesure: `${ms(sem)} / ${ms(suiv)}`, pair: `liste du module 1 ${ms(pair)}`, rapport: `${fois(sem / pair)} / ${fois(suiv / pair)}`, ok: sem <= 100 && suiv <= 50 };
});

ligne('Import d’un paquet 5 × 10 000 fiches, 1 000 différentes', '≤ 2 × (put en bloc + getAll des tables)', () => {
  const s = sortieDe(synchro);
  const debut = s.indexOf('— 50000 fiches');
  if (debut < 0) throw new Error('bloc « 50000 fiches » absent de la sortie');
  const bloc = s.slice(debut);
  const m = lire(bloc, /tables lues dans la base : (\d+) ms/, 'import');
  const avant = lire(bloc, /: (\d+) ms avant/, 'plancher avant');
  const apres = lire(bloc, /, (\d+) ms après/, 'plancher après');
  const p = (avant + apres) / 2;
  return { mesure: ms(m), pair: `plancher ${ms(p)}`, rapport: fois(m / p), ok: m / p <= 2 };
});

/** Une ligne « RÉSULTAT <quoi> : <mesure> ms ; plancher <p> ms ; rapport <r> ; plus longue tâche <t> ms » de sauvegarde_csv.mjs. */
function resultatEchange(quoi) {
  const e = quoi.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const m = new RegExp(`RÉSULTAT ${e} : (\\d+) ms ; plancher (\\d+) ms ; rapport [\\d.]+ ; plus longue tâche (\\d+) ms`).exec(sortieDe(echanges));
  if (!m) throw new Error(`ligne « RÉSULTAT ${quoi} » absente de la sortie de sauvegarde_csv.mjs`);
  return { mesure: Number(m[1]), plancher: Number(m[2]), tache: Number(m[3]) };
}

function ligneEchange(quoi, budget, cle, plancher, limiteTache = 200) {
  ligne(quoi, budget, () => {
    const r = resultatEchange(cle);
    return {
      mesure: `${ms(r.mesure)}, plus longue tâche ${ms(r.tache)}`,
      pair: `${plancher} ${ms(r.plancher)}`,
      rapport: fois(r.mesure / r.plancher),
      ok: r.mesure / r.plancher <= 2 && r.tache <= limiteTache,
    };
  });
}

ligneEchange('Sauvegarde chiffrée, export 5 × 20 000', '≤ 2 × plancher, aucune tâche de la page > 200 ms', 'sauvegarde-export 5x20000', 'PBKDF2 + AES-GCM du même clair + écriture des mêmes octets');
ligneEchange('Sauvegarde chiffrée, restauration 5 × 20 000', '≤ 2 × plancher, aucune tâche de la page > 200 ms', 'sauvegarde-restauration 5x20000', 'PBKDF2 + déchiffrement + put en bloc des fiches');
ligneEchange('Export d’un paquet 5 × 10 000', '≤ 2 × (getAll des tables + écriture du fichier), aucune tâche > 200 ms', 'paquet-export 5x10000', 'getAll + écriture des mêmes octets');
ligneEchange('Import CSV, 10 000 lignes', '≤ 2 × put en bloc des mêmes fiches, aucune tâche > 200 ms', 'csv-import 10000', 'put en bloc');
ligneEchange('Export CSV, 10 000 lignes, clic → message peint', '≤ 2 × getAll des mêmes fiches, aucune tâche > 200 ms', 'csv-export 10000', 'getAll');

ligne('Chargement en arrière-plan des 5 tables, 5 × 20 000', '≤ 2 × les cinq getAll bruts, aucune tâche > 100 ms', () => {
  const s = sortieDe(espace);
  const m = lire(s, /chargement des 5 tables en arrière-plan\s+médiane ([\d.]+) ms/, 'chargement des 5 tables');
  const t = lire(s, /plus longue tâche pendant ce chargement\s+médiane ([\d.]+) ms/, 'plus longue tâche du chargement');
  const p = lire(s, /getAll brut des 5 tables \(plancher\)\s+médiane ([\d.]+) ms/, 'getAll des 5 tables');
  return { mesure: `${ms(m)}, plus longue tâche ${ms(t)}`, pair: `5 getAll bruts ${ms(p)}`, rapport: fois(m / p), ok: m / p <= 2 && t <= 100 };
});

ligne('Démarrage du partage, 5 × 20 000', '≤ 2 s clic → actif, ≤ 200 ms de fil de la page', () => {
  const s = sortieDe(partage);
  const m = /démarrage du partage \(clic → badge actif\)\s+([\d.]+) ms, dont fil principal de la page ([\d.]+) ms/.exec(s);
  if (!m) throw new Error('ligne « démarrage du partage » absente de la sortie de partage_charge.mjs');
  const [d, f] = [Number(m[1]), Number(m[2])];
  return { mesure: `${ms(d)}, fil de la page ${ms(f)}`, pair: '— (budget absolu)', rapport: `${fois(d / 2000)} / ${fois(f / 200)} du budget`, ok: d <= 2000 && f <= 200 };
});

ligne('Mémoire de l’hôte, partage 5 × 20 000, 8 collaborateurs', '≤ 150 Mio au repos, ≤ 200 Mio au pic', () => {
  const s = sortieDe(partage);
  const m = /sans partage ([\d.]+) Mio ; partage \+ 8 collaborateurs au repos ([\d.]+) Mio, après les enregistrements [\d.]+ Mio \(pic ([\d.]+) Mio\)/.exec(s);
  if (!m) throw new Error('ligne « mémoire de l’hôte » absente de la sortie de partage_charge.mjs');
  const [avant, repos, pic] = [Number(m[1]), Number(m[2]), Number(m[3])];
  return { mesure: `repos ${repos.toFixed(0)} Mio, pic ${pic.toFixed(0)} Mio`, pair: `sans partage ${avant.toFixed(0)} Mio`, rapport: `${fois(repos / 150)} / ${fois(pic / 200)} du budget`, ok: repos <= 150 && pic <= 200 };
});

ligne('Partage 5 × 20 000, 8 collaborateurs : fil principal du propriétaire par cycle de 2 s / autour d’un enregistrement', '≤ 20 ms / ≤ 100 ms', () => {
  const s = sortieDe(partage);
  const repos = lire(s, /par cycle au repos\s+([\d.]+) ms/, 'cycle au repos');
  const reposSans = lire(s, /sans partage, même page : ([\d.]+) ms/, 'référence du cycle sans partage');
  const enreg = lire(s, /autour d'un enregistrement\s+([\d.]+) ms/, 'enregistrement');
  const enregSans = lire(s, /\(référence sans partage : ([\d.]+) ms/, 'référence de l’enregistrement sans partage');
  return {
    mesure: `${ms(repos)} / ${ms(enreg)}`,
    pair: `sans partage ${ms(reposSans)} / ${ms(enregSans)}`,
    rapport: `${fois(repos / 20)} / ${fois(enreg / 100)} du budget`,
    ok: repos <= 20 && enreg <= 100,
  };
});

ligne('Partage : rafraîchissement d’un collaborateur', 'sans changement : en-têtes seuls (304) ; vue complète en gzip', () => {
  const s = sortieDe(partage);
  const rien = /rien n'a changé\s+économe médiane (\d+) octets \(\d+ lectures, statuts ([\d/]+)\)\s+référence sans en-tête ([\d.]+) Kio/.exec(s);
  const premier = /premier chargement d'un collaborateur\s+économe ([\d.]+) Kio \(statut \d+, gzip (true|false)\)\s+référence sans en-tête ([\d.]+) Kio/.exec(s);
  const apres = /après une modification\s+économe médiane ([\d.]+) Kio \(\d+ lectures, gzip (true|false)\)/.exec(s);
  if (!rien || !premier || !apres) throw new Error('lignes du rafraîchissement absentes de la sortie de partage_charge.mjs');
  const octets = Number(rien[1]);
  return {
    mesure: `sans changement ${octets} octets (statuts ${rien[2]}) ; vue complète ${premier[1]} Kio (gzip ${premier[2]})`,
    pair: `sans ETag ni gzip : ${rien[3]} Kio / ${premier[3]} Kio`,
    rapport: fois(octets / (Number(rien[3]) * 1024)),
    ok: rien[2] === '304' && premier[2] === 'true' && apres[2] === 'true',
  };
});

ligne('Partage 5 × 20 000 : page du propriétaire rouverte pendant le partage', 'la vue des téléphones inchangée (304), rien de plus envoyé que les petites parties, pic de l’hôte ≤ 200 Mio', () => {
  const s = sortieDe(partage);
  const m = /page rouverte pendant le partage\s+fil principal jusqu'au calme ([\d.]+) ms \(sans partage, même page : ([\d.]+) ms\) ; envoyé à l'hôte (\d+) octets .* ; vue d'un téléphone ensuite : statut (\d+) ; mémoire de l'hôte [\d.]+ Mio \(pic ([\d.]+) Mio\)/.exec(s);
  if (!m) throw new Error('ligne « page rouverte pendant le partage » absente de la sortie de partage_charge.mjs');
  const [avec, sans, octets, statut, pic] = [Number(m[1]), Number(m[2]), Number(m[3]), m[4], Number(m[5])];
  return {
    mesure: `${octets} octets envoyés, téléphone ${statut}, fil de la page ${ms(avec)}, pic ${pic.toFixed(0)} Mio`,
    pair: `même réouverture sans partage ${ms(sans)}`,
    rapport: fois(avec / sans),
    ok: statut === '304' && octets <= 64 * 1024 && pic <= 200,
  };
});

ligne('Réseau local : latence ajoutée par la boucle d’acceptation', '< 1 ms', () => {
  const t = lireBenchmark(jsonDe(latence)).get('AllerRetourInfo');
  if (t === undefined) throw new Error('AllerRetourInfo absent de la sortie');
  // L'aller-retour complet (connexion, requête, réponse, fermeture) borne la latence ajoutée.
  return { mesure: `aller-retour complet ${us(t)}`, pair: '— (borne haute)', rapport: fois(t / 1000), ok: t < 1000 };
});

ligne('Réseau local : instantané de 20 000 fiches (≈ 10 Mo) appliqué', 'verrou tenu < 5 ms', () => {
  const b = lireBenchmark(jsonDe(snapshot));
  const verrou = b.get('VerrouTenuPourLEchange');
  const analyse = b.get('Analyse');
  if (verrou === undefined || analyse === undefined) throw new Error('VerrouTenuPourLEchange ou Analyse absent de la sortie');
  return { mesure: `verrou ${us(verrou)}`, pair: `analyse hors verrou ${ms(analyse / 1000)}`, rapport: fois(verrou / 5000), ok: verrou < 5000 };
});

ligne('Réseau local : GET /api/wifi/snapshot, 20 000 fiches, révision inchangée', 'corps construit une fois par révision', () => {
  const b = lireBenchmark(jsonDe(snapshot));
  const meme = b.get('VueMemeRevision');
  const apres = b.get('VueApresUneMutation');
  const entiere = b.get('Preparation');
  if (meme === undefined || apres === undefined || entiere === undefined) {
    throw new Error('VueMemeRevision, VueApresUneMutation ou Preparation absent de la sortie');
  }
  // Le pair : la vue refaite entière (textes des 20 000 fiches). Une vue reconstruite à chaque requête
  // coûterait autant ; depuis que l'hôte garde chaque table en texte et ne repose que la fiche touchée,
  // la lecture qui suit une mutation ne la refait pas non plus (elle n'est donc plus le pair).
  return {
    mesure: `même révision ${us(meme)} ; après une mutation ${us(apres)}`,
    pair: `vue refaite entière ${ms(entiere / 1000)}`,
    rapport: `${fois(meme / entiere)} / ${fois(apres / entiere)}`,
    ok: meme < 0.1 * entiere && apres < 0.1 * entiere,
  };
});

ligne('Réseau local : /api/wifi/info, boucle locale, wrk 2 fils × 50 connexions', '≥ 50 % de nginx (fichier statique, Connection: close)', () => {
  const s = sortieDe(nginx);
  const ref = lire(s, /nginx: ([\d.]+) req\/s/, 'nginx');
  const nous = lire(s, /\/api\/wifi\/info: ([\d.]+) req\/s/, '/api/wifi/info');
  return { mesure: `${nous.toFixed(0)} req/s`, pair: `nginx ${ref.toFixed(0)} req/s`, rapport: `${((100 * nous) / ref).toFixed(0)} %`, ok: nous / ref >= 0.5 };
});

ligne('Rapport 5 × 20 000 : clic sur « Ce mois » / « Cette année » → écran peint, graphiques compris', '≤ 150 ms / ≤ 300 ms', () => {
  const s = sortieDe(rapports);
  const mois = lire(s, /« Ce mois » → graphiques peints aussi\s+médiane ([\d.]+) ms/, 'mois, graphiques');
  const annee = lire(s, /« Cette année » → graphiques peints aussi\s+médiane ([\d.]+) ms/, 'année, graphiques');
  const moisChiffres = lire(s, /« Ce mois » → chiffres et tableaux peints\s+médiane ([\d.]+) ms/, 'mois, chiffres');
  const anneeChiffres = lire(s, /« Cette année » → chiffres et tableaux peints\s+médiane ([\d.]+) ms/, 'année, chiffres');
  const g = lire(s, /getAll brut des 5 tables \(pair\)\s+médiane ([\d.]+) ms/, 'getAll des 5 tables');
  return {
    mesure: `${ms(mois)} / ${ms(annee)} (chiffres seuls ${ms(moisChiffres)} / ${ms(anneeChiffres)})`,
    pair: `getAll brut des 5 tables ${ms(g)}`,
    rapport: `${fois(mois / g)} / ${fois(annee / g)}`,
    ok: mois <= 150 && annee <= 300,
  };
});

// ---- Copie durable de l'hôte (chaque mesure à côté de la même sans la copie) ----
ligne('Copie de l’hôte : enregistrement d’une fiche, temps ajouté (médiane ; p95)', '≤ 10 ms à la médiane', () => {
  const s = sortieDe(copie);
  const m = /avec copie médiane ([\d.]+) ms, p95 ([\d.]+) ms ; sans copie médiane ([\d.]+) ms, p95 ([\d.]+) ms/.exec(s);
  if (!m) throw new Error('ligne « enregistrement d’une fiche » absente de la sortie');
  const [avec, avecP95, sans, sansP95] = m.slice(1).map(Number);
  return { mesure: `+${ms(avec - sans)} (${ms(avec)} ; p95 ${ms(avecP95)})`, pair: `sans copie ${ms(sans)} ; p95 ${ms(sansP95)}`, rapport: fois(avec / sans), ok: avec - sans <= 10 };
});

ligne('Copie de l’hôte : import en bloc 5 × 10 000 fiches', '≤ 1,3 × sans la copie', () => {
  const s = sortieDe(copie);
  const avec = lire(s, /import 5 × \d+ : avec copie ([\d.]+) ms/, 'import avec copie');
  const sans = lire(s, /import 5 × \d+ : avec copie [\d.]+ ms, sans ([\d.]+) ms/, 'import sans copie');
  return { mesure: ms(avec), pair: `sans copie ${ms(sans)}`, rapport: fois(avec / sans), ok: avec / sans <= 1.3 };
});

ligne('Copie de l’hôte : contrôle de démarrage, 5 × 20 000 fiches (hôte relancé, contrôle d’intégrité en cours)', '≤ 150 ms', () => {
  const s = sortieDe(copie);
  const total = lire(s, /résumé de la base [\d.]+ ms, total ([\d.]+) ms/, 'contrôle de démarrage');
  const comptes = lire(s, /compter les 5 tables ([\d.]+) ms/, 'compter les 5 tables');
  return { mesure: ms(total), pair: `compter les 5 tables ${ms(comptes)}`, rapport: fois(total / 150), ok: total <= 150 };
});

ligne('Copie de l’hôte : reprise de 5 × 20 000 fiches', '≤ 2 × un rangement en bloc des mêmes fiches', () => {
  const s = sortieDe(copie);
  const reprise = lire(s, /fiches depuis la copie : ([\d.]+) ms/, 'reprise depuis la copie');
  const bloc = lire(s, /rangement en bloc des mêmes ([\d.]+) ms/, 'rangement en bloc');
  return { mesure: ms(reprise), pair: `rangement en bloc ${ms(bloc)}`, rapport: fois(reprise / bloc), ok: reprise / bloc <= 2 };
});

ligne('Copie de l’hôte : taille sur le disque', 'mesurée (pas de limite)', () => {
  const s = sortieDe(copie);
  const mio = lire(s, /taille de la copie : ([\d.]+) Mio/, 'taille de la copie');
  const n = lire(s, /Mio pour (\d+) enregistrements/, 'enregistrements');
  return { mesure: `${mio.toFixed(1)} Mio`, pair: `${n} enregistrements`, rapport: `${((mio * 1048576) / n).toFixed(0)} octets par enregistrement`, ok: true };
});

// ---- Impression ----
machine.chargeApres = loadavg().map((c) => c.toFixed(2)).join(' ');
const entetes = ['Budget', 'Limite', 'Mesuré', 'Pair / plancher (même exécution)', 'Rapport', 'Verdict'];
const rangs = lignes.map((l) => [l.quoi, l.budget, l.mesure, l.pair, l.rapport, l.verdict]);
const echapper = (t) => String(t).replaceAll('|', '\\|');
console.log(`Machine : ${machine.coeurs} cœurs (${machine.processeur}) ; charge moyenne 1/5/15 min avant ${machine.chargeAvant}, après ${machine.chargeApres}`);
console.log(`Binaire : ${binaire} ; sorties complètes des bancs : ${journal}\n`);
console.log(`| ${entetes.join(' | ')} |`);
console.log(`|${entetes.map(() => '---').join('|')}|`);
for (const r of rangs) console.log(`| ${r.map(echapper).join(' | ')} |`);
const nonMesures = lignes.filter((l) => l.raison);
if (nonMesures.length) {
  console.log('\nNon mesuré :');
  for (const l of nonMesures) console.log(`- ${l.quoi} : ${l.raison}`);
}
process.exitCode = lignes.some((l) => l.verdict === 'ÉCHEC') ? 1 : 0;
