// Coupures sur l'appareil maître : en pleine rafale d'enregistrements, de suppressions, d'un import
// et d'une restauration, on tue (SIGKILL) le navigateur entier, ou ses seules pages, ou l'hôte, à
// un instant tiré d'une graine ; après la relance sur le même profil, la base doit être l'état
// exact d'un préfixe de la rafale (fiche entière avec son entrée de journal ou absente, pierres
// tombales des seules suppressions faites, import et restauration entiers ou pas commencés), le
// journal intact, et tout ce qui a été annoncé fait doit y être. Graine affichée ; la rejouer :
// KALDRA_COUPURES_GRAINE=<graine>. Nombre de coupures : KALDRA_COUPURES_NAVIGATEUR, _PAGES, _HOTE ;
// KALDRA_COUPURES_GARDER=<dossier> y copie profil et dossier de l'hôte à chaque violation.
import { appendFileSync, cpSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { BrowserContext, Page } from 'playwright-core';
import { construirePaquetBase } from '../bench/base-paquet.mjs';
import { hasard } from '../bench/coupures-processus.mjs';
import { lancerHote, portLibre, type HoteLance } from './outils';
import {
  ChromiumTuable,
  ecarts,
  graine,
  jouerRafale,
  lireEtat,
  nombreEnv,
  octetsAttendus,
  ouvrirPage,
  premierEcran,
  planifier,
  prefixeAtteint,
  suivreComptes,
  tuerProcessus,
  type Compte,
  type Etat,
  type Operation,
} from './coupures-outils';

type Mode = 'navigateur' | 'pages' | 'hote';

const GRAINE = graine();
let paquet: string;
const nettoyages: (() => Promise<unknown>)[] = [];

beforeAll(async () => {
  console.log(`coupures : graine ${GRAINE} (rejouer : KALDRA_COUPURES_GRAINE=${GRAINE})`);
  paquet = await construirePaquetBase('coupures-entree.ts', 'KaldraCoupures');
});

afterAll(async () => {
  for (const n of nettoyages.splice(0).reverse()) await n();
});

const DOSSIER_DOCUMENTS = (dossier: string) => join(dossier, 'Documents', 'KALDRA Lumessa Pro');
const attendre = (ms: number) => new Promise((ok) => setTimeout(ok, ms));

interface Bilan {
  coupures: number;
  instants: Set<number>;
  positions: Set<string>;
  violations: string[];
  /** Fichiers voisins d'écritures coupées vus après une relance (retirés au premier enregistrement suivant). */
  fichiersPartiels: number;
  /** Bases effacées par Chromium à la relance (jugées abîmées), chacune reprise de la copie de l'hôte. */
  effacees: string[];
  /** Coupures tombées pendant la restauration (un gros lot, parti à l'hôte par morceaux). */
  pendantRestauration: number;
}

/** Fichiers de la rafale : complets quand ils existent, présents quand la page a dit « ok ». */
async function verifierFichiers(dossier: string, plan: readonly Operation[], compte: Compte): Promise<{ fautes: string[]; partiels: string[] }> {
  const fautes: string[] = [];
  const noms = await readdir(DOSSIER_DOCUMENTS(dossier)).catch(() => [] as string[]);
  for (const op of plan) {
    if (op.t !== 'fichier') continue;
    const bilan = compte.get(op.k);
    if (noms.includes(op.nom)) {
      const octets = await readFile(join(DOSSIER_DOCUMENTS(dossier), op.nom));
      if (!octets.equals(octetsAttendus(op.k, op.taille))) fautes.push(`${op.nom} incomplet ou abîmé (${octets.length} octets sur ${op.taille})`);
    } else if (bilan === 'ok') {
      fautes.push(`${op.nom} annoncé enregistré mais absent`);
    }
    if (bilan !== undefined && bilan !== 'ok' && !bilan.startsWith("Échec d'enregistrement")) fautes.push(`${op.nom} : message d'échec inattendu « ${bilan} »`);
  }
  return { fautes, partiels: noms.filter((n) => n.endsWith('.partiel')) };
}

async function scenario(mode: Mode, cycles: number, graineScenario: number): Promise<Bilan> {
  const h = hasard(graineScenario);
  const dossier = await mkdtemp(join(tmpdir(), 'kaldra-coupures-'));
  nettoyages.push(() => rm(dossier, { recursive: true, force: true }));
  const port = await portLibre();
  let hote: HoteLance = await lancerHote({ dossier, port });
  nettoyages.push(() => hote.arreter());
  const chromium = new ChromiumTuable(join(dossier, 'profil-chromium'));
  nettoyages.push(() => chromium.fermer());
  let contexte: BrowserContext = await chromium.lancer();
  let page: Page = await ouvrirPage(contexte, hote.url, paquet);
  let etat: Etat = await lireEtat(page);
  let partielsVus = new Set<string>();
  const bilan: Bilan = { coupures: 0, instants: new Set(), positions: new Set(), violations: [], fichiersPartiels: 0, effacees: [], pendantRestauration: 0 };
  // Hôte coupé : rafale plus courte, où les enregistrements de fichiers tiennent plus de place.
  const operations = mode === 'hote' ? 12 : 24;
  const fichiers = mode === 'hote' ? 3 : 0;
  let k = 0;

  // Étalonnage : une rafale entière sans coupure donne la durée sur laquelle tirer les instants.
  const t0 = performance.now();
  const plan0 = planifier(h, etat, k, { operations, fichiers });
  k += plan0.length;
  await jouerRafale(page, plan0);
  const duree = performance.now() - t0;
  const apres0 = await lireEtat(page);
  expect(prefixeAtteint(etat, plan0, apres0)).toBe(plan0.length);
  etat = apres0;

  for (let cycle = 0; cycle < cycles; cycle++) {
    const debutCycle = performance.now();
    const plan = planifier(h, etat, k, { operations, fichiers });
    k += plan.length;
    const compte: Compte = new Map();
    suivreComptes(page, compte);
    const delai = Math.round(h() * duree * 1.1);
    const rafale = jouerRafale(page, plan).catch((e: unknown) => e);
    await attendre(delai);
    const annonces = compte.size;
    if (mode === 'navigateur') {
      await chromium.tuer();
      await rafale;
      // Pour l'enquête : le profil tel que la coupure l'a laissé, avant que la relance n'y touche.
      if (process.env.KALDRA_COUPURES_GARDER) {
        rmSync(join(dossier, 'profil-avant-relance'), { recursive: true, force: true });
        cpSync(chromium.profil, join(dossier, 'profil-avant-relance'), { recursive: true });
      }
      contexte = await chromium.lancer();
    } else if (mode === 'pages') {
      await chromium.tuerRendus();
      await rafale;
      await page.close().catch(() => undefined);
    } else {
      await tuerProcessus(hote.pid);
      await rafale;
      hote = await lancerHote({ dossier, port });
    }
    bilan.coupures++;
    bilan.instants.add(delai);
    bilan.positions.add(annonces === plan.length ? 'après' : plan[annonces].t + ':' + annonces);
    if (plan[annonces]?.t === 'restaurer') bilan.pendantRestauration++;
    if (mode === 'hote') {
      // La page a survécu : elle recharge l'adresse du nouvel hôte (nouveau jeton). La base se lit
      // quand la page le permet : au premier écran, après la remise d'accord avec la copie.
      await page.goto(hote.url);
      await premierEcran(page);
      await page.addScriptTag({ content: paquet });
    } else {
      page = await ouvrirPage(contexte, hote.url, paquet);
    }
    const apres = await lireEtat(page);
    const avant = bilan.violations.length;
    const trace = `graine ${graineScenario}, cycle ${cycle}, coupure à ${delai} ms, ${annonces} opérations annoncées`;
    if (mode === 'navigateur') {
      // Base effacée par Chromium (journal de LevelDB jugé abîmé) : la page la reprend de la copie
      // de l'hôte avant tout écran et le dit ; l'alerte de base perdue ne sort jamais (la copie est là).
      await page.getByTestId('assistant-proprietaire').waitFor();
      const alerte = await page.getByTestId('alerte-base-perdue').count();
      const message = (await page.getByTestId('message-copie').count()) > 0 ? await page.getByTestId('message-copie').textContent() : '';
      if (message?.startsWith('Le navigateur avait effacé la base')) {
        const cause = /Got corruption for[^\n]*/.exec(readFileSync(join(dossier, 'chromium-stderr.log'), 'utf8').split('===== lancement').at(-1) ?? '');
        bilan.effacees.push(`${trace} : ${cause?.[0] ?? 'cause non dite par Chromium'}`);
        console.log(`coupures, base effacée par Chromium et reprise de la copie de l'hôte : ${bilan.effacees.at(-1)}`);
        if (process.env.KALDRA_COUPURES_GARDER) cpSync(dossier, join(process.env.KALDRA_COUPURES_GARDER, `efface-${graineScenario}-${cycle}`), { recursive: true });
      }
      if (alerte !== 0) bilan.violations.push(`${trace} : alerte de base perdue alors que la copie de l'hôte est là`);
    }

    const p = prefixeAtteint(etat, plan, apres);
    if (!apres.intact) bilan.violations.push(`${trace} : journal rompu à l'index ${apres.anomalie} sur ${apres.total}`);
    // Hôte coupé : les écritures qui ne trouvent plus la copie échouent (rien d'annoncé fait sans
    // elle) ; toutes celles annoncées faites précèdent la première en échec.
    const premierEchec = plan.findIndex((op) => op.t !== 'fichier' && compte.get(op.k) !== undefined && compte.get(op.k) !== 'ok');
    const faites = plan.reduce((n, op, i) => (compte.get(op.k) === 'ok' ? i + 1 : n), 0);
    if (p === null) {
      bilan.violations.push(`${trace} : la base n'est l'état d'aucun préfixe de la rafale\n${ecarts(etat, plan, annonces, apres)}`);
    } else {
      // Ce que la page a annoncé fait est dans la base.
      if (p < faites) bilan.violations.push(`${trace} : ${faites - p} opération(s) annoncée(s) faite(s) perdue(s)`);
      if (mode !== 'hote' && p < annonces) bilan.violations.push(`${trace} : ${annonces - p} opération(s) annoncée(s) perdue(s)`);
    }
    if (mode === 'hote' && premierEchec >= 0 && faites > premierEchec) {
      bilan.violations.push(`${trace} : opération annoncée faite après un échec de la copie`);
    }
    for (const op of plan) {
      const dit = compte.get(op.k);
      if (op.t !== 'fichier' && dit !== undefined && dit !== 'ok' && mode !== 'hote') bilan.violations.push(`${trace} : opération ${op.k} (${op.t}) en échec : ${dit}`);
    }
    if (mode === 'hote') {
      const { fautes, partiels } = await verifierFichiers(dossier, plan, compte);
      for (const f of fautes) bilan.violations.push(`${trace} : ${f}`);
      // Un fichier voisin d'une vie précédente ne survit pas à un enregistrement réussi de celle-ci.
      const enregistre = plan.some((op) => op.t === 'fichier' && compte.get(op.k) === 'ok');
      for (const n of partiels) if (enregistre && partielsVus.has(n)) bilan.violations.push(`${trace} : ${n} d'une écriture coupée jamais retiré`);
      partielsVus = new Set(partiels);
      bilan.fichiersPartiels += partiels.length;
    }
    for (const v of bilan.violations.slice(avant)) console.log('coupures, violation : ' + v);
    // Pour l'enquête : copie du profil et du dossier de l'hôte tels que la relance les a trouvés.
    if (bilan.violations.length > avant && process.env.KALDRA_COUPURES_GARDER) {
      cpSync(dossier, join(process.env.KALDRA_COUPURES_GARDER, `${mode}-${graineScenario}-${cycle}`), { recursive: true });
    }
    etat = apres;
    if (process.env.KALDRA_COUPURES_TRACE) console.log(`${mode} cycle ${cycle} : ${Math.round(performance.now() - debutCycle)} ms (rafale ${Math.round(duree)} ms)`);
  }
  console.log(
    `coupures ${mode} : graine ${graineScenario}, ${bilan.coupures} coupures, ${bilan.instants.size} instants distincts, ` +
      `${bilan.positions.size} positions distinctes dans la rafale (${bilan.pendantRestauration} coupures pendant la restauration), ${bilan.violations.length} violation(s)` +
      (mode === 'hote' ? `, ${bilan.fichiersPartiels} fichier(s) partiel(s) vu(s) après une relance, aucun gardé au-delà de l'enregistrement suivant` : '') +
      (mode === 'navigateur' ? `, ${bilan.effacees.length} base(s) effacée(s) par Chromium à la relance, reprise(s) de la copie de l'hôte` : ''),
  );
  return bilan;
}

/** Dossier LevelDB de la base IndexedDB de l'origine de l'hôte dans le profil. */
function dossierBase(profil: string, port: number): string {
  return join(profil, 'Default', 'IndexedDB', `http_127.0.0.1_${port}.indexeddb.leveldb`);
}

/**
 * Fin du journal de LevelDB déchirée comme par une coupure en pleine écriture : une tête
 * d'enregistrement annonçant 200 octets dont 20 seulement sont là.
 */
function dechirerJournal(base: string): void {
  const journaux = readdirSync(base).filter((n) => n.endsWith('.log') && /^\d+\.log$/.test(n)).sort();
  const tete = Buffer.from([0x12, 0x34, 0x56, 0x78, 200, 0, 1]);
  appendFileSync(join(base, journaux.at(-1)!), Buffer.concat([tete, Buffer.alloc(20, 0x41)]));
}

describe('base effacée par le navigateur', () => {
  // Chromium rouvre une base dont le journal a une fin déchirée (coupure en pleine écriture), puis
  // écrit à la suite ; à une seconde coupure, la relance lit ce morceau au milieu du journal, juge
  // la base abîmée (« checksum mismatch ») et l'efface : elle revient vide, sans erreur. La page la
  // reprend de la copie de l'hôte et le dit ; sans copie non plus, elle ne repart pas en silence
  // (l'assistant d'un appareil neuf) sur un appareil déjà en service : l'alerte de base perdue.
  it.each([
    ['deux coupures de suite, la première en pleine écriture du journal', true],
    ['dossier de la base retiré', false],
  ])('%s : la base revient de la copie ; sans copie, la page le dit ; un appareil neuf ne dit rien', async (_nom, dechirure) => {
    const dossier = await mkdtemp(join(tmpdir(), 'kaldra-coupures-'));
    nettoyages.push(() => rm(dossier, { recursive: true, force: true }));
    const port = await portLibre();
    let hote = await lancerHote({ dossier, port });
    nettoyages.push(() => hote.arreter());
    const chromium = new ChromiumTuable(join(dossier, 'profil-chromium'));
    nettoyages.push(() => chromium.fermer());
    const relancer = async () => {
      const page = await ouvrirPage(await chromium.lancer(), hote.url, paquet);
      await page.getByTestId('assistant-proprietaire').waitFor();
      return page;
    };
    const sauver = (page: Page, k: number) => jouerRafale(page, [{ t: 'sauver', k, table: 'clientes_rendez_vous', id: `c-${k}` }]);
    let page = await relancer();
    expect(await page.getByTestId('alerte-base-perdue').count()).toBe(0);
    expect(await page.getByTestId('message-copie').count()).toBe(0);
    await sauver(page, 1);
    // Fermée normalement : la marque de la base créée et l'identité de la base sont rangées dans le
    // stockage local.
    await chromium.fermerProprement();
    if (dechirure) {
      dechirerJournal(dossierBase(chromium.profil, port));
      page = await relancer();
      // La fin déchirée seule ne coûte rien : la base est là, la page ne dit rien.
      expect((await lireEtat(page)).journal).toHaveLength(1);
      expect(await page.getByTestId('alerte-base-perdue').count()).toBe(0);
      await sauver(page, 2);
      await chromium.tuer();
    } else {
      rmSync(dossierBase(chromium.profil, port), { recursive: true, force: true });
    }
    page = await relancer();
    const reprise = await lireEtat(page);
    expect(reprise.journal).toHaveLength(dechirure ? 2 : 1);
    expect(reprise.intact).toBe(true);
    // Toutes les versions de Chromium n'effacent pas la base sur ce morceau déchiré : quand il la
    // garde, rien à reprendre et rien à dire ; quand il l'efface, elle revient de la copie.
    const lancement = readFileSync(join(dossier, 'chromium-stderr.log'), 'utf8').split('===== lancement').at(-1) ?? '';
    const effacee = !dechirure || lancement.includes('checksum mismatch');
    if (effacee) {
      expect(await page.getByTestId('message-copie').textContent()).toMatch(/^Le navigateur avait effacé la base de cet appareil/);
    } else {
      console.log('coupures : base gardée par Chromium malgré le morceau déchiré (rien à reprendre)');
      expect(await page.getByTestId('message-copie').count()).toBe(0);
    }
    expect(await page.getByTestId('alerte-base-perdue').count()).toBe(0);

    // Ni base ni copie (dossier de l'hôte perdu lui aussi) : l'alerte de base perdue.
    await chromium.tuer();
    await hote.arreter();
    rmSync(dossierBase(chromium.profil, port), { recursive: true, force: true });
    rmSync(join(dossier, '.local', 'share', 'KALDRA'), { recursive: true, force: true });
    hote = await lancerHote({ dossier, port });
    page = await relancer();
    expect((await lireEtat(page)).journal).toEqual([]);
    expect(await page.getByTestId('alerte-base-perdue').textContent()).toContain(
      'La base locale de cet appareil a disparu depuis la dernière ouverture',
    );
    // La page rechargée (la base existe de nouveau, vide) le dit toujours.
    await page.reload();
    await page.getByTestId('assistant-proprietaire').waitFor();
    expect(await page.getByTestId('alerte-base-perdue').count()).toBe(1);
  });
});

describe('coupures sur l’appareil maître', () => {
  const cas: [Mode, string, number][] = [
    // Navigateur entier tué : une relance sur ~100 trouve la base effacée par Chromium (voir plus
    // haut) ; la page la reprend de la copie de l'hôte : rien d'annoncé fait ne manque.
    ['navigateur', 'KALDRA_COUPURES_NAVIGATEUR', 20],
    ['pages', 'KALDRA_COUPURES_PAGES', 85],
    ['hote', 'KALDRA_COUPURES_HOTE', 85],
  ];
  it.each(cas.map(([mode, variable, defaut], i) => ({ mode, cycles: nombreEnv(variable, defaut), graine: GRAINE + i })).filter((c) => c.cycles > 0))(
    '$mode tué en pleine rafale : chaque relance trouve un préfixe exact, le journal intact',
    async ({ mode, cycles, graine }) => {
      const bilan = await scenario(mode, cycles, graine);
      expect(bilan.violations).toEqual([]);
    },
    // Large : une relance du navigateur prend plusieurs secondes sur une machine chargée.
    (cas.reduce((n, [, variable, defaut]) => n + nombreEnv(variable, defaut), 0) * 30 + 600) * 1000,
  );
});
