// Mesure, dans le vrai Chromium (IndexedDB sur disque, profil neuf), des paquets de synchronisation :
//  - import d'un paquet de 5 × N fiches sur un appareil qui tient les mêmes 5 × N fiches, dont
//    5 × N/50 sont plus récentes dans le paquet (1 000 sur 50 000) ; durée, plus longue tâche,
//    nombre de progressions affichées ;
//  - le plancher mesuré dans la même page : lecture (getAll) des cinq tables puis rangement en bloc
//    (put, une transaction) des fiches changées — avant et après l'import ;
//  - l'export des mêmes fiches par le chemin de repli (sans travailleur : lecture, texte JSON par
//    tranches, morceaux) : durée, taille, plus longue tâche ; le vrai chemin (travailleur, hôte) est
//    mesuré par bench/sauvegarde_csv.mjs ;
//  - deux tailles (5 × 2 000 puis 5 × 10 000) pour voir si la durée suit le nombre de fiches.
// Lancement : node bench/synchro_paquet.mjs   (BANC_TAILLES=2000,10000 par défaut)
import { loadavg } from 'node:os';
import { construirePaquetBase, pageBlancheEtChromium } from './base-paquet.mjs';
import { DRAPEAUX_CHROMIUM } from './drapeaux-chromium.mjs';

const TAILLES = (process.env.BANC_TAILLES ?? '2000,10000').split(',').map(Number);

const paquet = await construirePaquetBase('synchro-entree.ts', 'KaldraSynchro');
const chargeAvant = loadavg()[0];
const { url, contexte, page, fermer } = await pageBlancheEtChromium('Banc paquets', DRAPEAUX_CHROMIUM);

try {
  await page.goto(url);
  await page.addScriptTag({ content: paquet });

  const resultats = [];
  for (const parTable of TAILLES) {
    resultats.push(
      await page.evaluate(async (parTable) => {
        const { base, noyau, synchro, CATALOGUE } = window.KaldraSynchro;
        const tables = CATALOGUE.map((m) => m.table);
        const differentesParTable = Math.round(parTable / 50);

        // ---- Appareil : 5 × parTable fiches réalistes (valeurs des exemples du module) ----
        for (const t of tables) await noyau.vider_table(t);
        const originales = [];
        const paquetTables = {};
        for (const m of CATALOGUE) {
          const fiches = [];
          for (let i = 0; i < parTable; i++) {
            const modele = m.exemples[i % m.exemples.length];
            fiches.push({
              ...modele,
              id: `${m.table}-${String(i).padStart(6, '0')}`,
              op_uuid: `op-${m.id}-${i}`,
              version_enregistrement: 1,
              cree_le: '2026-01-05T08:00:00.000Z',
              modifie_le: '2026-01-05T08:00:00.000Z',
              est_exemple: false,
              est_formation: false,
            });
          }
          await noyau.mettre_tels_quels(m.table, fiches);
          originales.push(...fiches.slice(0, differentesParTable).map((f) => ({ table: m.table, fiche: f })));
          paquetTables[m.table] = fiches.map((f, i) =>
            i < differentesParTable ? { ...f, version_enregistrement: 2, op_uuid: f.op_uuid + '-b', modifie_le: '2026-02-01T08:00:00.000Z', note_banc: 'modifiée' } : f,
          );
        }
        const texte = JSON.stringify(
          { version_format: 1, appareil_emetteur: 'LMS-0000BANC', genere_le: new Date().toISOString(), tables: paquetTables, tombstones: [] },
          null,
          2,
        );

        // ---- Plancher : getAll des cinq tables + put en bloc des fiches changées ----
        const plancher = async () => {
          const db = await base.ouvrir_base();
          const debut = performance.now();
          const lecture = db.transaction(tables, 'readonly');
          const lues = await Promise.all(tables.map((t) => lecture.objectStore(t).getAll()));
          await lecture.done;
          const ecriture = db.transaction(tables, 'readwrite');
          await Promise.all(originales.map((o) => ecriture.objectStore(o.table).put(o.fiche)));
          await ecriture.done;
          const ms = performance.now() - debut;
          if (lues.reduce((n, l) => n + l.length, 0) !== 5 * parTable) throw new Error('plancher : tables incomplètes');
          return ms;
        };

        const longues = [];
        const observateur = new PerformanceObserver((l) => longues.push(...l.getEntries().map((e) => e.duration)));
        observateur.observe({ type: 'longtask' });
        const longueMax = async () => {
          await new Promise((ok) => setTimeout(ok, 50)); // laisse arriver les dernières entrées
          const max = longues.length ? Math.max(...longues) : 0;
          longues.length = 0;
          return max;
        };

        const plancherAvant = await plancher();
        await longueMax();

        let debut = performance.now();
        JSON.parse(texte);
        const msAnalyse = performance.now() - debut;

        // Import « à froid » : les tables ne sont pas encore en mémoire (lecture de la base comprise).
        noyau.oublier_tables();
        let progressions = 0;
        debut = performance.now();
        const r = await synchro.importer_paquet_sync(texte, { identifiant: 'banc', role: 'proprietaire' }, () => progressions++);
        const msImport = performance.now() - debut;
        const longueImport = await longueMax();
        const b = r.bilan;
        if (b.remplaces !== originales.length || b.ajoutes !== 0 || b.conflits !== 0) throw new Error('import inattendu : ' + JSON.stringify(b));

        // Import « à chaud » (tables déjà en mémoire, comme après l'accueil) du même paquet une fois
        // les fiches remises dans leur version d'origine.
        await Promise.all(tables.map((t) => noyau.mettre_tels_quels(t, originales.filter((o) => o.table === t).map((o) => o.fiche))));
        await longueMax();
        debut = performance.now();
        const r2 = await synchro.importer_paquet_sync(texte, { identifiant: 'banc', role: 'proprietaire' });
        const msImportChaud = performance.now() - debut;
        const longueImportChaud = await longueMax();
        if (r2.bilan.remplaces !== originales.length) throw new Error('second import inattendu : ' + JSON.stringify(r2.bilan));

        const plancherApres = await plancher();

        // Export par le vrai chemin de l'écran (texte par tranches, Base64 par tranches), sans l'écriture de l'hôte.
        let octetsBase64 = 0;
        debut = performance.now();
        // (Page blanche sans travailleur : c'est le chemin de repli, sur le fil de la page par tranches.)
        await synchro.exporter_paquet_sync('LMS-0000BANC', async () => ({
          ecrire: async (octets) => void (octetsBase64 += Math.ceil(octets.length / 3) * 4),
          terminer: async () => ({ succes: true, message: '' }),
          abandonner: async () => undefined,
        }));
        const msExport = performance.now() - debut;
        const longueExport = await longueMax();
        observateur.disconnect();

        return {
          fiches: 5 * parTable,
          differentes: originales.length,
          octetsPaquet: texte.length,
          msAnalyse,
          msImport,
          msImportChaud,
          longueImportChaud,
          progressions,
          longueImport,
          plancherAvant,
          plancherApres,
          msExport,
          octetsExport: Math.floor((octetsBase64 * 3) / 4),
          octetsBase64,
          longueExport,
        };
      }, parTable),
    );
  }

  const version = await contexte.browser()?.version();
  console.log(`Chromium ${version ?? '(version inconnue)'} ; charge moyenne (1 min) : ${chargeAvant.toFixed(1)} au départ, ${loadavg()[0].toFixed(1)} à la fin`);
  for (const r of resultats) {
    const plancher = (r.plancherAvant + r.plancherApres) / 2;
    console.log(`— ${r.fiches} fiches, ${r.differentes} plus récentes dans le paquet (${(r.octetsPaquet / 1e6).toFixed(1)} Mo)`);
    console.log(
      `  import, tables lues dans la base : ${r.msImport.toFixed(0)} ms (dont analyse JSON ≈ ${r.msAnalyse.toFixed(0)} ms), ${(r.msImport / r.fiches * 1000).toFixed(1)} µs par fiche, ` +
        `${r.progressions} progressions, plus longue tâche ${r.longueImport.toFixed(0)} ms`,
    );
    console.log(`  import, tables déjà en mémoire : ${r.msImportChaud.toFixed(0)} ms, plus longue tâche ${r.longueImportChaud.toFixed(0)} ms`);
    console.log(
      `  plancher (getAll des 5 tables + put de ${r.differentes}) : ${r.plancherAvant.toFixed(0)} ms avant, ${r.plancherApres.toFixed(0)} ms après ; ` +
        `rapport import / plancher moyen = ${(r.msImport / plancher).toFixed(2)}`,
    );
    console.log(
      `  export : ${r.msExport.toFixed(0)} ms, ${(r.octetsExport / 1e6).toFixed(1)} Mo de JSON (${(r.octetsBase64 / 1e6).toFixed(1)} Mo en Base64), plus longue tâche ${r.longueExport.toFixed(0)} ms`,
    );
  }
  if (resultats.length >= 2) {
    const [a, z] = [resultats[0], resultats.at(-1)];
    console.log(`linéarité : ${z.fiches / a.fiches} × plus de fiches → import ${(z.msImport / a.msImport).toFixed(2)} × plus long`);
  }
} finally {
  await fermer();
}
