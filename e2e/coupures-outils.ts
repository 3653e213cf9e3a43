// Outils des essais de coupures : un Chromium sur un profil gardé que l'on tue (SIGKILL) et
// relance, une rafale d'écritures semée jouée dans la vraie page, et le modèle qui dit, après
// la relance, si la base est exactement l'état d'un préfixe de la rafale (rien de perdu, rien
// de doublé, rien d'à moitié écrit) avec un journal intact.
import { spawn, type ChildProcess } from 'node:child_process';
import { appendFileSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { chromium, type Browser, type BrowserContext, type Page } from 'playwright-core';
import { DRAPEAUX_CHROMIUM } from './outils';
import { tuerSession } from '../bench/coupures-processus.mjs';

export type Paquet = typeof import('../bench/coupures-entree');
declare global {
  interface Window {
    KaldraCoupures: Paquet;
  }
}

export const TABLES = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'];

// ---------- Hasard semé ----------

/** Graine de la variable d'environnement `nom` (pour rejouer), sinon tirée au hasard. */
export function graine(nom = 'KALDRA_COUPURES_GRAINE'): number {
  const donnee = Number(process.env[nom]);
  return Number.isInteger(donnee) && donnee > 0 ? donnee : 1 + Math.floor(Math.random() * 2 ** 31);
}

export const entier = (h: () => number, min: number, max: number) => min + Math.floor(h() * (max - min + 1));
export const choisir = <T>(h: () => number, liste: readonly T[]): T => liste[Math.floor(h() * liste.length)];

/** Nombre donné par la variable d'environnement `nom`, sinon `defaut`. */
export function nombreEnv(nom: string, defaut: number): number {
  const n = Number(process.env[nom]);
  return Number.isInteger(n) && n >= 0 ? n : defaut;
}

// ---------- Processus : tous ceux d'une session, tués d'un coup ----------

/** SIGKILL à un seul processus, attendu jusqu'à sa fin. */
export async function tuerProcessus(pid: number): Promise<void> {
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    return;
  }
  for (let tour = 0; tour < 500; tour++) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      if (stat.slice(stat.lastIndexOf(')') + 2).startsWith('Z')) return;
    } catch {
      return;
    }
    await new Promise((ok) => setTimeout(ok, 10));
  }
  throw new Error(`processus ${pid} toujours vivant`);
}

/**
 * Chromium de Debian sur un profil gardé d'une vie à l'autre (la base IndexedDB y reste), dans sa
 * propre session de processus : `tuer()` le coupe net, navigateur, rendus et utilitaires ensemble.
 */
export class ChromiumTuable {
  private processus?: ChildProcess;
  navigateur?: Browser;

  constructor(readonly profil: string) {}

  async lancer(): Promise<BrowserContext> {
    const enfant = spawn(
      process.env.KALDRA_CHROMIUM ?? '/usr/bin/chromium',
      [...DRAPEAUX_CHROMIUM, `--user-data-dir=${this.profil}`, '--remote-debugging-port=0', 'about:blank'],
      { detached: true, stdio: ['ignore', 'ignore', 'pipe'] },
    );
    this.processus = enfant;
    let erreurs = '';
    // Sortie d'erreur de chaque vie du navigateur, à côté du profil (copiée avec lui pour l'enquête).
    const journal = join(dirname(this.profil), 'chromium-stderr.log');
    appendFileSync(journal, `\n===== lancement ${new Date().toISOString()} (pid ${enfant.pid})\n`);
    const adresse = await new Promise<string>((ok, ko) => {
      const minuteur = setTimeout(() => ko(new Error('Chromium ne donne pas son adresse de débogage : ' + erreurs)), 30_000);
      enfant.stderr!.setEncoding('utf8');
      enfant.stderr!.on('data', (morceau: string) => {
        appendFileSync(journal, morceau);
        erreurs += morceau;
        const trouve = /DevTools listening on (ws:\S+)/.exec(erreurs);
        if (trouve) {
          clearTimeout(minuteur);
          ok(trouve[1]);
        }
      });
      enfant.once('exit', (code) => {
        clearTimeout(minuteur);
        ko(new Error(`Chromium s'est arrêté (code ${code}) : ${erreurs}`));
      });
    });
    this.navigateur = await chromium.connectOverCDP(adresse);
    return this.contexte();
  }

  contexte(): BrowserContext {
    return this.navigateur!.contexts()[0];
  }

  /** Coupure : SIGKILL à toute la session du navigateur, attendue jusqu'au dernier processus. */
  async tuer(): Promise<void> {
    const pid = this.processus?.pid;
    if (pid === undefined) return;
    await tuerSession(pid);
    this.processus = undefined;
    this.navigateur = undefined;
  }

  /** SIGKILL aux seuls processus de rendu (plantage des pages) ; le navigateur et sa base vivent. */
  async tuerRendus(): Promise<number> {
    const cdp = await this.navigateur!.newBrowserCDPSession();
    const { processInfo } = (await cdp.send('SystemInfo.getProcessInfo' as never)) as { processInfo: { type: string; id: number }[] };
    await cdp.detach();
    const rendus = processInfo.filter((p) => p.type === 'renderer').map((p) => p.id);
    await Promise.all(rendus.map((pid) => tuerProcessus(pid)));
    return rendus.length;
  }

  /** Fermeture normale (Browser.close) : le navigateur range ses données comme à la fermeture d'une fenêtre. */
  async fermerProprement(): Promise<void> {
    const enfant = this.processus;
    if (!enfant?.pid) return;
    const fin = new Promise((ok) => enfant.once('exit', ok));
    const cdp = await this.navigateur!.newBrowserCDPSession();
    await cdp.send('Browser.close').catch(() => undefined);
    await Promise.race([fin, new Promise((ok) => setTimeout(ok, 30_000))]);
    await this.tuer();
  }

  /** Arrêt en fin d'essai (sans effacer le profil). */
  async fermer(): Promise<void> {
    await this.tuer();
  }
}

/** Une page de l'application chargée depuis l'hôte, avec le paquet d'essai injecté. */
export async function ouvrirPage(contexte: BrowserContext, url: string, paquet: string): Promise<Page> {
  // Juste après la mort des rendus, le navigateur peut encore confier la page à l'un d'eux.
  let page: Page | undefined;
  for (let essai = 0; !page; essai++) {
    try {
      page = await contexte.newPage();
    } catch (e) {
      if (essai >= 4) throw e;
      await new Promise((ok) => setTimeout(ok, 100));
    }
  }
  // La page interdit les scripts en ligne ; le paquet d'essai passe outre, comme ailleurs.
  const cdp = await contexte.newCDPSession(page);
  await cdp.send('Page.setBypassCSP', { enabled: true });
  await page.goto(url);
  await premierEcran(page);
  await page.addScriptTag({ content: paquet });
  return page;
}

/**
 * Attend le premier écran de la page du propriétaire : il ne vient qu'après la remise d'accord de
 * la base et de la copie de l'hôte (une base lue avant peut être en pleine reprise).
 */
export async function premierEcran(page: Page): Promise<void> {
  await page.locator('[data-testid="assistant-proprietaire"], [data-testid="ecran-connexion"], [data-testid="accueil"]').first().waitFor();
}

// ---------- Rafale d'opérations ----------

export type Operation =
  | { t: 'sauver'; k: number; table: string; id: string }
  | { t: 'supprimer'; k: number; table: string; ids: string[] }
  | { t: 'importer'; k: number; table: string; n: number }
  | { t: 'restaurer'; k: number; tables: Record<string, number> }
  | { t: 'fichier'; k: number; nom: string; taille: number };

/** Ce que la page a dit de chaque opération finie : `ok`, ou le message de l'échec. */
export type Compte = Map<number, string>;

/**
 * Joue la rafale dans la page, dans l'ordre ; chaque opération finie est annoncée sur la console
 * (« coupure-fait k ok » ou « coupure-fait k <message> »), ce que le test lit au fil de l'eau.
 */
export function jouerRafale(page: Page, plan: readonly Operation[]): Promise<void> {
  return page.evaluate(async (plan) => {
    const K = window.KaldraCoupures;
    const ctx = { identifiant: 'awa', formation: false, role: 'proprietaire' };
    const bourrage = 'Tresses africaines, mèches et soins ; '.repeat(6);
    for (const op of plan) {
      let bilan = 'ok';
      try {
        if (op.t === 'sauver') {
          const r = await K.noyau.ecrire(op.table, { id: op.id, marque: `s${op.k}`, client_nom: 'Cliente ' + op.k, observations: bourrage }, undefined, ctx);
          if (!r.succes) bilan = r.message ?? 'échec sans message';
        } else if (op.t === 'supprimer') {
          const r = await K.noyau.supprimer(op.table, op.ids, ctx);
          if (!r.succes) bilan = r.message;
        } else if (op.t === 'importer') {
          const lignes = Array.from({ length: op.n }, (_, i) => ({ marque: `i${op.k}`, client_nom: `Import ${op.k}-${i}`, observations: bourrage }));
          const n = await K.noyau.importer_fiches(op.table, lignes, ctx);
          if (n !== op.n) bilan = `${n} fiches importées sur ${op.n}`;
        } else if (op.t === 'restaurer') {
          const contenu: Record<string, unknown> = { application: 'com.kaldra.lumessa', exporte_le: new Date().toISOString() };
          for (const [table, n] of Object.entries(op.tables)) {
            contenu[table] = Array.from({ length: n }, (_, i) => ({
              id: `r${op.k}-${i}`,
              op_uuid: `op-r${op.k}-${i}`,
              version_enregistrement: 3,
              cree_le: '2026-11-01T08:00:00.000Z',
              modifie_le: '2026-11-02T08:00:00.000Z',
              est_exemple: false,
              est_formation: false,
              marque: `r${op.k}`,
              observations: bourrage,
            }));
          }
          await K.restaurer_tables(contenu, { identifiant: 'awa', role: 'proprietaire' });
        } else {
          const octets = new Uint8Array(op.taille);
          for (let i = 0; i < octets.length; i++) octets[i] = (i * 31 + op.k) & 0xff;
          let binaire = '';
          for (let i = 0; i < octets.length; i += 0x8000) binaire += String.fromCharCode(...octets.subarray(i, i + 0x8000));
          const r = await K.enregistrerFichier(op.nom, 'application/octet-stream', btoa(binaire));
          if (!r.succes) bilan = r.message;
        }
      } catch (e) {
        bilan = e instanceof Error ? e.message : String(e);
      }
      console.log(`coupure-fait ${op.k} ${bilan}`);
    }
  }, plan as Operation[]);
}

/** Les comptes rendus « coupure-fait » de la page, relevés au fil de la console. */
export function suivreComptes(page: Page, compte: Compte): void {
  page.on('console', (m) => {
    const trouve = /^coupure-fait (\d+) (.*)$/s.exec(m.text());
    if (trouve) compte.set(Number(trouve[1]), trouve[2]);
  });
}

/** Contenu attendu du fichier de l'opération `k` (le même motif que dans la page). */
export function octetsAttendus(k: number, taille: number): Buffer {
  const b = Buffer.alloc(taille);
  for (let i = 0; i < taille; i++) b[i] = (i * 31 + k) & 0xff;
  return b;
}

// ---------- État de la base et modèle ----------

/** Forme comparable de la base : fiches « id@version#marque », pierres tombales, journal. */
export interface Etat {
  fiches: Record<string, string[]>;
  tombes: string[];
  journal: string[];
  intact: boolean;
  total: number;
  anomalie?: number;
}

/** Lit la base de la page (tables de module, pierres tombales, journal en ordre) et vérifie la chaîne. */
export async function lireEtat(page: Page): Promise<Etat> {
  const brut = await page.evaluate(async (tables) => {
    const K = window.KaldraCoupures;
    const fiches: Record<string, { id: string; v: number; m: string }[]> = {};
    for (const t of tables) {
      fiches[t] = (await K.noyau.lire_table<Record<string, unknown>>(t)).map((f) => ({
        id: String(f.id),
        v: Number(f.version_enregistrement),
        m: String(f.marque ?? ''),
      }));
    }
    const tombes = (await K.noyau.lire_tombstones()).map((t) => `${t.table}:${t.id}`);
    const ouverture = indexedDB.open('kaldra_com_kaldra_lumessa');
    const db = await new Promise<IDBDatabase>((ok, ko) => {
      ouverture.onsuccess = () => ok(ouverture.result);
      ouverture.onerror = () => ko(ouverture.error);
    });
    const requete = db.transaction('journal').objectStore('journal').index('horodatage').getAll();
    const entrees = await new Promise<{ horodatage: string; action: string; cible: string; details: string }[]>((ok, ko) => {
      requete.onsuccess = () => ok(requete.result);
      requete.onerror = () => ko(requete.error);
    });
    db.close();
    const journal = K.journal.ordonner_entrees(entrees).map((e) => `${e.action}|${e.cible}|${e.details}`);
    const verification = await K.journal.verifier_journal();
    return { fiches, tombes, journal, verification };
  }, TABLES);
  const fiches: Record<string, string[]> = {};
  for (const [t, liste] of Object.entries(brut.fiches)) fiches[t] = liste.map((f) => `${nomStable(f.id)}@${f.v}#${f.m}`).sort();
  return {
    fiches,
    tombes: [...brut.tombes].sort(),
    journal: brut.journal.map((e) => e.replace(/^(CREATION\|[a-z_]+:)([0-9a-f-]{36})\|/, '$1*|')),
    intact: brut.verification.intact,
    total: brut.verification.total,
    anomalie: brut.verification.anomalieIndex,
  };
}

/** Les fiches importées reçoivent un id neuf : on les compare par leur marque, sous le nom « * ». */
function nomStable(id: string): string {
  return /^[0-9a-f]{8}-[0-9a-f]{4}-/.test(id) ? '*' : id;
}

/** L'état que doit donner une base partie de `depart` après les opérations `ops`, une à une. */
export function modele(depart: Etat, ops: readonly Operation[]): Pick<Etat, 'fiches' | 'tombes' | 'journal'> {
  const fiches = new Map(Object.entries(depart.fiches).map(([t, l]) => [t, [...l]]));
  const tombes = new Set(depart.tombes);
  const journal = [...depart.journal];
  const cle = (s: string) => s.slice(0, s.indexOf('@'));
  for (const op of ops) {
    if (op.t === 'sauver') {
      const liste = fiches.get(op.table)!;
      const i = liste.findIndex((f) => cle(f) === op.id);
      const version = i < 0 ? 1 : Number(liste[i].slice(liste[i].indexOf('@') + 1, liste[i].indexOf('#'))) + 1;
      if (i >= 0) liste.splice(i, 1);
      liste.push(`${op.id}@${version}#s${op.k}`);
      tombes.delete(`${op.table}:${op.id}`);
      journal.push(`${version === 1 ? 'CREATION' : 'MODIFICATION'}|${op.table}:${op.id}|version=${version}`);
    } else if (op.t === 'supprimer') {
      fiches.set(
        op.table,
        fiches.get(op.table)!.filter((f) => !op.ids.includes(cle(f))),
      );
      for (const id of op.ids) tombes.add(`${op.table}:${id}`);
      journal.push(`SUPPRESSION_GROUPEE|${op.table}|nb=${op.ids.length}`);
    } else if (op.t === 'importer') {
      for (let i = 0; i < op.n; i++) {
        fiches.get(op.table)!.push(`*@1#i${op.k}`);
        journal.push(`CREATION|${op.table}:*|version=1`);
      }
    } else if (op.t === 'restaurer') {
      let lignes = 0;
      for (const [table, n] of Object.entries(op.tables)) {
        fiches.set(table, Array.from({ length: n }, (_, i) => `r${op.k}-${i}@3#r${op.k}`));
        lignes += n;
      }
      journal.push(`RESTAURATION_SAUVEGARDE|base_locale|tables=${Object.keys(op.tables).length};lignes=${lignes}`);
    }
  }
  for (const l of fiches.values()) l.sort();
  return { fiches: Object.fromEntries(fiches), tombes: [...tombes].sort(), journal };
}

/**
 * Le préfixe de `ops` dont la base est l'état exact, ou null : une base qui n'est l'état d'aucun
 * préfixe a perdu, doublé ou à moitié écrit quelque chose.
 */
export function prefixeAtteint(depart: Etat, ops: readonly Operation[], apres: Etat): number | null {
  const texte = (e: Pick<Etat, 'fiches' | 'tombes' | 'journal'>) => JSON.stringify([e.fiches, e.tombes, e.journal]);
  const cible = texte(apres);
  for (let p = ops.length; p >= 0; p--) if (texte(modele(depart, ops.slice(0, p))) === cible) return p;
  return null;
}

/** Différences lisibles entre l'état du modèle au préfixe `p` et la base (pour le message d'échec). */
export function ecarts(depart: Etat, ops: readonly Operation[], p: number, apres: Etat): string {
  const m = modele(depart, ops.slice(0, p));
  const lignes: string[] = [];
  for (const t of TABLES) {
    const manquent = m.fiches[t].filter((f) => !apres.fiches[t].includes(f));
    const enTrop = apres.fiches[t].filter((f) => !m.fiches[t].includes(f));
    if (manquent.length || enTrop.length) lignes.push(`${t} : manquent ${manquent.slice(0, 5).join(' ')} ; en trop ${enTrop.slice(0, 5).join(' ')}`);
  }
  if (JSON.stringify(m.tombes) !== JSON.stringify(apres.tombes)) lignes.push(`pierres tombales : ${m.tombes.length} attendues, ${apres.tombes.length} lues`);
  if (JSON.stringify(m.journal) !== JSON.stringify(apres.journal)) {
    lignes.push(`journal : ${m.journal.length} entrées attendues, ${apres.journal.length} lues ; fin lue ${apres.journal.slice(-3).join(' / ')}`);
  }
  return lignes.join('\n');
}

/**
 * Rafale semée : des enregistrements (créations et modifications) et des suppressions sur un jeu
 * de 40 ids par table, un import et une restauration (150 à 1 500 fiches par table) placés au hasard ; `fichiers` enregistrements
 * de fichiers de 50 à 300 ko en plus quand on coupe l'hôte.
 */
export function planifier(h: () => number, depart: Etat, premier: number, options: { operations: number; fichiers?: number }): Operation[] {
  const plan: Operation[] = [];
  const existe = new Map(TABLES.map((t) => [t, new Set(depart.fiches[t].map((f) => f.slice(0, f.indexOf('@'))).filter((id) => id !== '*'))]));
  let k = premier;
  const speciaux = new Map<number, 'importer' | 'restaurer' | 'fichier'>();
  const places = () => {
    for (;;) {
      const i = entier(h, 0, options.operations - 1);
      if (!speciaux.has(i)) return i;
    }
  };
  speciaux.set(places(), 'importer');
  speciaux.set(places(), 'restaurer');
  for (let f = 0; f < (options.fichiers ?? 0); f++) speciaux.set(places(), 'fichier');
  for (let i = 0; i < options.operations; i++) {
    const special = speciaux.get(i);
    const table = choisir(h, TABLES);
    if (special === 'importer') {
      plan.push({ t: 'importer', k, table, n: entier(h, 10, 80) });
    } else if (special === 'restaurer') {
      const tables: Record<string, number> = {};
      // Assez de fiches pour que la restauration parte à l'hôte par morceaux pendant qu'elle s'écrit.
      for (const t of TABLES) if (h() < 0.4) tables[t] = entier(h, 150, 1200);
      if (Object.keys(tables).length === 0) tables[table] = entier(h, 600, 1500);
      for (const [t, n] of Object.entries(tables)) existe.set(t, new Set(Array.from({ length: n }, (_, j) => `r${k}-${j}`)));
      plan.push({ t: 'restaurer', k, tables });
    } else if (special === 'fichier') {
      plan.push({ t: 'fichier', k, nom: `coupure-${k}.bin`, taille: entier(h, 50_000, 300_000) });
    } else if (h() < 0.72) {
      const id = `c-${entier(h, 0, 39)}`;
      existe.get(table)!.add(id);
      plan.push({ t: 'sauver', k, table, id });
    } else {
      const connus = [...existe.get(table)!];
      const ids = new Set<string>();
      const n = entier(h, 1, 4);
      for (let j = 0; j < n; j++) ids.add(connus.length > 0 && h() < 0.85 ? choisir(h, connus) : `c-${entier(h, 0, 39)}`);
      for (const id of ids) existe.get(table)!.delete(id);
      plan.push({ t: 'supprimer', k, table, ids: [...ids] });
    }
    k++;
  }
  return plan;
}
