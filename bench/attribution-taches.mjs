// Attribution des longues tâches du fil principal d'une page, depuis une trace Chromium
// (`navigateur.startTracing` de Playwright) : pour chaque tâche de plus de `seuil` ms entre deux
// marques `performance.mark` de la page, sa durée, les événements qui la composent (minuterie,
// image, rappel IndexedDB, ramasse-miettes, mise en page…) et les fonctions où le profileur
// échantillonnant l'a trouvée (temps propre et temps inclusif, fichier:ligne:colonne).

/** Catégories à demander à `startTracing` pour que `attribuerLonguesTaches` ait de quoi dire. */
export const CATEGORIES_TRACE = [
  'devtools.timeline',
  'disabled-by-default-devtools.timeline',
  'disabled-by-default-v8.cpu_profiler',
  'blink.user_timing',
  'v8',
  'disabled-by-default-v8.gc',
  'toplevel',
  'IndexedDB',
  'blink_gc',
  'cppgc',
];

const nomCourt = (url) => (url ? url.replace(/^.*\//, '').replace(/-[A-Za-z0-9_-]{8}\.js$/, '.js') : '');
const libelle = (cf) => `${cf.functionName || '(anonyme)'} ${nomCourt(cf.url)}:${cf.lineNumber + 1}:${cf.columnNumber + 1}`;

/** Profils échantillonnés de la trace : liste d'échantillons { ts (µs), pile: [cadre feuille → racine] }. */
function echantillons(evenements, pid) {
  const profils = new Map();
  for (const e of evenements) {
    if (e.pid !== pid || e.ph !== 'P') continue;
    if (e.name === 'Profile') {
      profils.set(e.id, { debut: e.args.data.startTime, noeuds: new Map(), liste: [], t: e.args.data.startTime });
    }
  }
  for (const e of evenements) {
    if (e.pid !== pid || e.ph !== 'P' || e.name !== 'ProfileChunk') continue;
    const p = profils.get(e.id);
    if (!p) continue;
    const cpu = e.args.data.cpuProfile ?? {};
    for (const n of cpu.nodes ?? []) p.noeuds.set(n.id, n);
    const deltas = e.args.data.timeDeltas ?? [];
    (cpu.samples ?? []).forEach((id, i) => {
      p.t += deltas[i] ?? 0;
      p.liste.push({ ts: p.t, id });
    });
  }
  const resultat = [];
  for (const p of profils.values()) {
    for (const s of p.liste) {
      const pile = [];
      for (let n = p.noeuds.get(s.id); n; n = n.parent ? p.noeuds.get(n.parent) : undefined) pile.push(n.callFrame);
      resultat.push({ ts: s.ts, pile });
    }
  }
  return resultat.sort((a, b) => a.ts - b.ts);
}

/**
 * Rend les longues tâches (> seuil ms) du fil principal de la page commencées entre les marques
 * `debut` et `fin` (la dernière de chaque nom), chacune avec sa durée, ses événements et ses fonctions.
 */
export function attribuerLonguesTaches(evenements, { debut, fin, seuil = 50 } = {}) {
  const marque = (nom) => evenements.filter((e) => e.name === nom && e.cat?.includes('blink.user_timing')).map((e) => e).pop();
  const m0 = marque(debut);
  const m1 = marque(fin);
  if (!m0 || !m1) return { erreur: `marques ${debut}/${fin} absentes de la trace` };
  const pid = m0.pid;
  const fil = evenements.find((e) => e.pid === pid && e.ph === 'M' && e.name === 'thread_name' && e.args?.name === 'CrRendererMain')?.tid ?? m0.tid;
  const surFil = evenements.filter((e) => e.pid === pid && e.tid === fil && e.ph === 'X' && typeof e.dur === 'number');
  const taches = surFil.filter((e) => e.name === 'RunTask' && e.dur > seuil * 1000 && e.ts >= m0.ts && e.ts <= m1.ts);
  const tous = echantillons(evenements, pid);
  return {
    taches: taches.map((t) => {
      const finT = t.ts + t.dur;
      // Événements contenus : temps propre par nom (ce qui n'est pas couvert par un enfant).
      const dedans = surFil.filter((e) => e !== t && e.ts >= t.ts && e.ts + e.dur <= finT).sort((a, b) => a.ts - b.ts || b.dur - a.dur);
      const parNom = new Map();
      const pile = [];
      for (const e of dedans) {
        while (pile.length && pile[pile.length - 1].ts + pile[pile.length - 1].dur <= e.ts) pile.pop();
        if (pile.length) pile[pile.length - 1].propre -= e.dur;
        const noeud = { ts: e.ts, dur: e.dur, propre: e.dur, nom: e.name };
        pile.push(noeud);
        e.__noeud = noeud;
      }
      for (const e of dedans) parNom.set(e.__noeud.nom, (parNom.get(e.__noeud.nom) ?? 0) + Math.max(0, e.__noeud.propre));
      const premiers = dedans.filter((e) => !dedans.some((p) => p !== e && p.ts <= e.ts && p.ts + p.dur >= e.ts + e.dur && p.dur > e.dur));
      const ech = tous.filter((s) => s.ts >= t.ts && s.ts <= finT);
      const propre = new Map();
      const inclusif = new Map();
      for (const s of ech) {
        const f = s.pile[0];
        if (f) propre.set(libelle(f), (propre.get(libelle(f)) ?? 0) + 1);
        for (const cle of new Set(s.pile.map(libelle))) inclusif.set(cle, (inclusif.get(cle) ?? 0) + 1);
      }
      const tri = (m) => [...m.entries()].sort((a, b) => b[1] - a[1]);
      return {
        debutMs: (t.ts - m0.ts) / 1000,
        dureeMs: t.dur / 1000,
        // Temps de processeur du fil : sur une machine chargée, la durée murale compte aussi le
        // temps passé sans processeur.
        cpuMs: typeof t.tdur === 'number' ? t.tdur / 1000 : NaN,
        origine: [t.args?.src_file, t.args?.src_func].filter(Boolean).join(' '),
        enTete: premiers.map((e) => `${e.name}${e.args?.data?.functionName ? ` ${e.args.data.functionName}` : ''} ${(e.dur / 1000).toFixed(1)} ms`).slice(0, 6),
        evenements: tri(parNom).slice(0, 8).map(([n, us]) => `${n} ${(us / 1000).toFixed(1)} ms`),
        echantillons: ech.length,
        propre: tri(propre).slice(0, 8).map(([n, k]) => `${k} × ${n}`),
        inclusif: tri(inclusif).slice(0, 14).map(([n, k]) => `${k} × ${n}`),
      };
    }),
  };
}

/** Affiche le résultat de `attribuerLonguesTaches`, tâche par tâche. */
export function afficherAttribution(a, entete = '') {
  if (a.erreur) {
    console.log(`  attribution impossible : ${a.erreur}`);
    return;
  }
  console.log(`  ${entete}${a.taches.length} longue(s) tâche(s)`);
  for (const t of a.taches) {
    console.log(`   - à +${t.debutMs.toFixed(0)} ms : ${t.dureeMs.toFixed(1)} ms, processeur ${t.cpuMs.toFixed(1)} ms (${t.echantillons} échantillons) ${t.origine ? `posée par ${t.origine}` : ''}`);
    console.log(`       contient : ${t.enTete.join(' | ')}`);
    console.log(`       temps propre par événement : ${t.evenements.join(' | ')}`);
    console.log(`       fonctions (temps propre) : ${t.propre.join(' | ')}`);
    console.log(`       fonctions (inclusif) : ${t.inclusif.join(' | ')}`);
  }
}
