// Outils des tests de bout en bout : le vrai binaire kaldra-lumessa en mode
// navigateur (profil temporaire) et le Chromium de Debian, sans interface.
import { spawn } from 'node:child_process';
import { mkdtemp, mkdir, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach } from 'vitest';
import { DRAPEAUX_CHROMIUM as DRAPEAUX_COMMUNS } from '../bench/drapeaux-chromium.mjs';

export const RACINE_DEPOT = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export function cheminBinaire(): string {
  return process.env.KALDRA_BINAIRE ?? join(RACINE_DEPOT, 'build', 'kaldra-lumessa');
}

export interface HoteLance {
  url: string;
  port: number;
  jeton: string;
  /** HOME temporaire de l'hôte (ses Documents, ses données). */
  dossier: string;
  /** Processus de l'hôte (les essais de coupures le tuent). */
  pid: number;
  arreter(): Promise<void>;
}

export interface OptionsHote {
  port?: number;
  env?: Record<string, string>;
  /** Réutilise un dossier existant (il n'est alors pas effacé à l'arrêt). */
  dossier?: string;
}

/** Un port libre de 127.0.0.1, choisi par le système. */
export async function portLibre(): Promise<number> {
  return new Promise((resoudre, rejeter) => {
    const serveur = createServer();
    serveur.once('error', rejeter);
    serveur.listen(0, '127.0.0.1', () => {
      const adresse = serveur.address();
      const port = typeof adresse === 'object' && adresse ? adresse.port : 0;
      serveur.close(() => resoudre(port));
    });
  });
}

const CODE_PORT_PRIS = 3;

// Hôtes encore vivants : tués si le processus de test s'arrête sans les avoir arrêtés.
const enfantsVivants = new Set<ReturnType<typeof spawn>>();
process.once('exit', () => {
  for (const enfant of enfantsVivants) enfant.kill('SIGKILL');
});

async function lancerUneFois(port: number, dossier: string, env: Record<string, string>) {
  const enfant = spawn(cheminBinaire(), ['--navigateur', '--sans-ouvrir', '--port-local', String(port)], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  enfantsVivants.add(enfant);
  enfant.once('exit', () => enfantsVivants.delete(enfant));
  let sortie = '';
  let erreurs = '';
  enfant.stderr.setEncoding('utf8');
  enfant.stderr.on('data', (morceau: string) => {
    erreurs += morceau;
  });
  const ligne = await new Promise<string | { code: number | null }>((resoudre, rejeter) => {
    const minuteur = setTimeout(() => {
      enfant.kill('SIGKILL');
      rejeter(new Error(`kaldra-lumessa n'a pas donné son adresse en 20 s. stderr : ${erreurs}`));
    }, 20_000);
    enfant.stdout.setEncoding('utf8');
    enfant.stdout.on('data', (morceau: string) => {
      sortie += morceau;
      const trouve = /^KALDRA_URL=(\S+)$/m.exec(sortie);
      if (trouve) {
        clearTimeout(minuteur);
        resoudre(trouve[1]);
      }
    });
    enfant.once('error', (e) => {
      clearTimeout(minuteur);
      rejeter(new Error(`lancement de ${cheminBinaire()} impossible : ${e.message}`));
    });
    enfant.once('exit', (code) => {
      clearTimeout(minuteur);
      resoudre({ code });
    });
  });
  if (typeof ligne !== 'string') {
    if (ligne.code === CODE_PORT_PRIS) return null;
    throw new Error(`kaldra-lumessa s'est arrêté (code ${ligne.code}) : ${erreurs}`);
  }
  const url = new URL(ligne);
  const jeton = url.searchParams.get('jeton') ?? '';
  const arreter = async () => {
    if (enfant.exitCode === null && enfant.signalCode === null) {
      const fini = new Promise<void>((resoudre) => enfant.once('exit', () => resoudre()));
      enfant.kill('SIGTERM');
      const tue = setTimeout(() => enfant.kill('SIGKILL'), 5_000);
      await fini;
      clearTimeout(tue);
    }
  };
  return { url: url.toString(), port: Number(url.port), jeton, dossier, pid: enfant.pid!, arreter };
}

/**
 * Démarre `kaldra-lumessa --navigateur --sans-ouvrir` sur un port libre, avec
 * HOME et XDG_* dans un dossier temporaire neuf, et lit sa ligne KALDRA_URL=.
 */
export async function lancerHote(options: OptionsHote = {}): Promise<HoteLance> {
  const dossier = options.dossier ?? (await mkdtemp(join(tmpdir(), 'kaldra-e2e-')));
  await mkdir(dossier, { recursive: true });
  const env: Record<string, string> = {};
  for (const [cle, valeur] of Object.entries(process.env)) {
    // Les dossiers de l'utilisateur qui lance les tests ne doivent pas fuiter dans l'hôte.
    if (valeur === undefined || cle.startsWith('XDG_') || cle === 'USERPROFILE' || cle === 'LOCALAPPDATA') continue;
    env[cle] = valeur;
  }
  Object.assign(env, {
    HOME: dossier,
    XDG_DATA_HOME: join(dossier, '.local', 'share'),
    XDG_CONFIG_HOME: join(dossier, '.config'),
    XDG_CACHE_HOME: join(dossier, '.cache'),
    XDG_STATE_HOME: join(dossier, '.local', 'state'),
    TMPDIR: join(dossier, 'tmp'),
  });
  await mkdir(env.TMPDIR, { recursive: true });
  Object.assign(env, options.env ?? {});

  // Le port libre peut être pris entre le choix et le lancement : on réessaie.
  for (let essai = 0; essai < 5; essai += 1) {
    const port = options.port ?? (await portLibre());
    const hote = await lancerUneFois(port, dossier, env);
    if (hote) {
      const arreterHote = hote.arreter;
      hote.arreter = async () => {
        await arreterHote();
        if (!options.dossier) await rm(dossier, { recursive: true, force: true });
      };
      return hote;
    }
    if (options.port !== undefined) throw new Error(`le port ${options.port} est déjà pris`);
  }
  throw new Error('aucun port libre trouvé pour kaldra-lumessa');
}

/** Drapeaux imposés à tout Chromium lancé par les tests (hors réseau, profil neuf). */
export const DRAPEAUX_CHROMIUM: string[] = [...DRAPEAUX_COMMUNS];

/**
 * Le Chromium de Debian. Playwright lui donne un --user-data-dir temporaire neuf,
 * effacé à browser.close(). `argsEnPlus` : par ex. --host-resolver-rules=….
 */
export async function lancerChromium(argsEnPlus: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.KALDRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [...DRAPEAUX_CHROMIUM, ...argsEnPlus],
  });
}

export interface OptionsPartage<P> {
  /** Préparation faite en même temps que les lancements (paquet à construire…). */
  preparer?: () => Promise<P>;
  /** Appelé après le dernier essai, avant la fermeture du navigateur (contexte encore ouvert…). */
  avantArret?: () => unknown;
}

/**
 * Un hôte et un Chromium pour tout le fichier d'essais : lancés avant le premier essai,
 * arrêtés après le dernier. `recevoir` les passe aux variables du fichier, avec ce
 * qu'a rendu `preparer`.
 */
export function partagerHoteEtNavigateur<P = undefined>(
  recevoir: (hote: HoteLance, navigateur: Browser, prepare: P) => void,
  options: OptionsPartage<P> = {},
): void {
  let hote: HoteLance | undefined;
  let navigateur: Browser | undefined;
  beforeAll(async () => {
    let prepare = undefined as P;
    if (options.preparer) {
      [prepare, hote, navigateur] = await Promise.all([options.preparer(), lancerHote(), lancerChromium()]);
    } else {
      hote = await lancerHote();
      navigateur = await lancerChromium();
    }
    recevoir(hote, navigateur, prepare);
  });
  afterAll(async () => {
    await options.avantArret?.();
    await navigateur?.close();
    await hote?.arreter();
  });
}

/** Ce que rend `hoteEtPagesParEssai` : l'hôte du fichier et une page neuve à la demande. */
export interface PagesParEssai {
  hote(): HoteLance;
  navigateur(): Browser;
  /** Page d'un contexte neuf (profil vide) ; tous les contextes ouverts sont fermés après l'essai. */
  nouvellePage(options?: BrowserContextOptions): Promise<Page>;
}

/** Un hôte et un Chromium pour le fichier, des contextes neufs pour chaque essai. */
export function hoteEtPagesParEssai(): PagesParEssai {
  let hote: HoteLance | undefined;
  let navigateur: Browser | undefined;
  const ouverts: { close(): Promise<void> }[] = [];
  partagerHoteEtNavigateur((h, n) => ([hote, navigateur] = [h, n]), {
    avantArret: () => Promise.all(ouverts.splice(0).map((c) => c.close())),
  });
  afterEach(async () => {
    await Promise.all(ouverts.splice(0).map((c) => c.close()));
  });
  return {
    hote: () => hote!,
    navigateur: () => navigateur!,
    async nouvellePage(options = {}) {
      const contexte = await navigateur!.newContext({ viewport: { width: 1280, height: 800 }, ...options });
      ouverts.push(contexte);
      return contexte.newPage();
    },
  };
}

/** Nom de la base IndexedDB de la page. */
export const NOM_BASE = 'kaldra_com_kaldra_lumessa';

/** Lit une table entière de la base de la page (lecture seule). */
export function lireTable<T>(page: Page, table: string): Promise<T[]> {
  return page.evaluate(
    async ({ nomBase, table }) => {
      const ouverture = indexedDB.open(nomBase);
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const requete = db.transaction(table).objectStore(table).getAll();
      const valeurs = await new Promise<unknown[]>((ok, ko) => {
        requete.onsuccess = () => ok(requete.result);
        requete.onerror = () => ko(requete.error);
      });
      db.close();
      return valeurs;
    },
    { nomBase: NOM_BASE, table },
  ) as Promise<T[]>;
}

/** Capture pleine page dans $KALDRA_CAPTURES, seulement quand ce dossier est donné. */
export async function capturer(page: Page, nom: string): Promise<void> {
  const dossier = process.env.KALDRA_CAPTURES;
  if (!dossier) return;
  await mkdir(dossier, { recursive: true });
  await page.screenshot({ path: join(dossier, nom + '.png'), fullPage: true });
}

/** Ce que rend `hotesNeufsParEssai` : des hôtes neufs pour chaque essai, un Chromium pour le fichier. */
export interface HotesParEssai {
  /** Le premier hôte de l'essai en cours. */
  hote(): HoteLance;
  /** Tous les hôtes de l'essai en cours, dans l'ordre de lancement. */
  hotes(): HoteLance[];
  navigateur(): Browser;
  /** Contexte neuf (profil vide) et sa page ; fermés après l'essai. */
  nouvelleFenetre(options?: BrowserContextOptions): Promise<{ contexte: BrowserContext; page: Page }>;
  nouvellePage(options?: BrowserContextOptions): Promise<Page>;
}

export interface OptionsHotesParEssai {
  /** Nombre d'hôtes lancés pour chaque essai (1 par défaut). */
  hotes?: number;
  /** Drapeaux de Chromium en plus (--host-resolver-rules=…). */
  argsChromium?: string[];
}

/**
 * Chaque essai part de rien : un ou plusieurs hôtes neufs (profil, dossiers et serveur du réseau
 * local à eux), des contextes neufs ; seul Chromium est partagé par le fichier. Un essai se lance
 * donc seul (`-t`) et l'échec d'un essai ne laisse rien aux suivants.
 */
export function hotesNeufsParEssai(options: OptionsHotesParEssai = {}): HotesParEssai {
  let navigateur: Browser | undefined;
  let hotes: HoteLance[] = [];
  const ouverts: BrowserContext[] = [];
  beforeAll(async () => {
    navigateur = await lancerChromium(options.argsChromium ?? []);
  });
  beforeEach(async () => {
    hotes = await Promise.all(Array.from({ length: options.hotes ?? 1 }, () => lancerHote()));
  });
  afterEach(async () => {
    await Promise.all(ouverts.splice(0).map((c) => c.close().catch(() => undefined)));
    await Promise.all(hotes.splice(0).map((h) => h.arreter()));
  });
  afterAll(async () => {
    await navigateur?.close();
  });
  const nouvelleFenetre = async (opts: BrowserContextOptions = {}) => {
    const contexte = await navigateur!.newContext({ viewport: { width: 1280, height: 800 }, ...opts });
    ouverts.push(contexte);
    return { contexte, page: await contexte.newPage() };
  };
  return {
    hote: () => hotes[0]!,
    hotes: () => hotes,
    navigateur: () => navigateur!,
    nouvelleFenetre,
    nouvellePage: async (opts) => (await nouvelleFenetre(opts)).page,
  };
}
