// Coupures pendant le partage Wi-Fi : un collaborateur envoie des créations et des modifications
// au vrai serveur de l'hôte ; on tue l'hôte (SIGKILL) à un instant semé, on le relance, la page du
// propriétaire relance le partage. Chaque mutation que le collaborateur a vue acceptée doit être
// une fois, et une seule, dans la base du propriétaire ; celle qui a vu la coupure est renvoyée
// avec le même op_uuid (comme la file hors ligne) ; la session survit par le fichier d'état, qui
// n'est jamais à moitié écrit. Puis la page du téléphone fermée en plein rejeu de sa file hors
// ligne, rouverte : chaque mutation de la file arrive une fois, dans l'ordre.
// Graine : KALDRA_COUPURES_GRAINE ; coupures : KALDRA_COUPURES_PARTAGE, fermetures : KALDRA_COUPURES_FILE.
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { lancerHote, lireTable, portLibre, type HoteLance } from './outils';
import { adresseCollaborateur, compteCollaborateur, connexionParLeReseau, demarrerPartage, lancerChromiumPartage, semerEquipe, type Collaborateur } from './partage-outils';
import { hasard } from '../bench/coupures-processus.mjs';
import { choisir, graine, nombreEnv, tuerProcessus } from './coupures-outils';

const TABLE = 'clientes_rendez_vous';
const GERANT: Collaborateur = { id: 'c-ger', identifiant: 'gerant', nom_complet: 'Gérant Salon', role: 'gestionnaire', motDePasse: 'gerant01', pin: '222222' };
const GRAINE = graine() + 10;

let dossier: string;
let port: number;
let hote: HoteLance;
let navigateur: Browser;
let proprietaire: Page;
/** Adresse annoncée par le dernier démarrage du partage. */
let annoncee = '';

beforeAll(async () => {
  console.log(`coupures du partage : graine ${GRAINE} (rejouer : KALDRA_COUPURES_GRAINE=${GRAINE - 10})`);
  dossier = await mkdtemp(join(tmpdir(), 'kaldra-coupures-partage-'));
  port = await portLibre();
  [hote, navigateur] = await Promise.all([lancerHote({ dossier, port }), lancerChromiumPartage()]);
  proprietaire = await (await navigateur.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
});

afterAll(async () => {
  await navigateur?.close();
  await hote?.arreter();
  await rm(dossier, { recursive: true, force: true });
});

/** Adresse du serveur Wi-Fi vue du collaborateur (IP littérale : admise par la liste des hôtes). */
const adresseLan = (annoncee: string) => `http://127.0.0.1:${new URL(annoncee).port}`;

/** Le collaborateur se connecte comme le ferait son navigateur (empreintes calculées ici). */
async function connecter(base: string): Promise<string> {
  const r = await connexionParLeReseau(base, GERANT, 'Téléphone essai');
  const corps = (await r.json()) as { ok: boolean; token?: string; erreur?: string };
  if (!corps.ok || !corps.token) throw new Error('connexion refusée : ' + corps.erreur);
  return corps.token;
}

interface Mutation {
  op_uuid: string;
  id: string;
  modification: boolean;
}

/** Envoie une mutation ; rend le statut HTTP, ou null quand le réseau a échoué (hôte coupé). */
async function envoyer(base: string, jeton: string, m: Mutation, versionBase: number): Promise<number | null> {
  const record = { id: m.id, client_nom: 'Cliente ' + m.op_uuid, marque: m.op_uuid, version_enregistrement: versionBase + (m.modification ? 1 : 0) };
  try {
    const r = await fetch(`${base}/api/wifi/mutate`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + jeton },
      body: JSON.stringify({ type: 'upsert', table: TABLE, op_uuid: m.op_uuid, record, base_version: versionBase, force: true }),
      signal: AbortSignal.timeout(10_000),
    });
    await r.arrayBuffer();
    return r.status;
  } catch {
    return null;
  }
}

/** Le fichier d'état du serveur, s'il existe : il doit toujours être un JSON entier. */
async function lireFichierEtat(): Promise<{ brut: string | null; valide: boolean }> {
  const chemin = join(dossier, '.local', 'share', 'KALDRA', 'com.kaldra.lumessa', 'wifi_state.json');
  const brut = await readFile(chemin, 'utf8').catch(() => null);
  if (brut === null) return { brut, valide: true };
  try {
    JSON.parse(brut);
    return { brut, valide: true };
  } catch {
    return { brut, valide: false };
  }
}

describe('coupures pendant le partage Wi-Fi', () => {
  it('hôte tué pendant les mutations : chaque mutation acceptée une seule fois chez le propriétaire, session gardée', async () => {
    const h = hasard(GRAINE);
    const coupures = nombreEnv('KALDRA_COUPURES_PARTAGE', 12);
    await semerEquipe(proprietaire, hote.url, [compteCollaborateur(GERANT)], []);
    annoncee = await demarrerPartage(proprietaire);
    let base = adresseLan(annoncee);
    const jeton = await connecter(base);

    const acceptees: Mutation[] = [];
    const versions = new Map<string, number>(); // id → modifications acceptées + 1
    const violations: string[] = [];
    let enAttente: Mutation | null = null;
    let k = 0;
    const instants = new Set<number>();

    for (let cycle = 0; cycle < coupures; cycle++) {
      const delai = Math.round(h() * 1500);
      instants.add(delai);
      let coupe = false;
      const coupure = (async () => {
        await new Promise((ok) => setTimeout(ok, delai));
        coupe = true;
        await tuerProcessus(hote.pid);
      })();
      // Le collaborateur envoie sans relâche jusqu'à la coupure ; celle qui la voit reste en attente.
      while (!enAttente) {
        const connues = [...versions.keys()];
        const modifier = connues.length > 0 && h() < 0.4;
        const m: Mutation = { op_uuid: `op-${GRAINE}-${k++}`, id: modifier ? choisir(h, connues) : `m-${k}`, modification: modifier };
        let statut = await envoyer(base, jeton, m, modifier ? versions.get(m.id)! : 0);
        // Débit d'une session borné par le serveur : 503, la mutation repart un peu plus tard (comme
        // depuis la file du téléphone), ou reste en attente si l'hôte tombe entre-temps.
        while (statut === 503) {
          await new Promise((ok) => setTimeout(ok, 120));
          statut = await envoyer(base, jeton, m, modifier ? versions.get(m.id)! : 0);
        }
        if (statut === null) {
          enAttente = m;
        } else if (statut === 200) {
          acceptees.push(m);
          versions.set(m.id, (versions.get(m.id) ?? 0) + 1);
        } else {
          violations.push(`cycle ${cycle} : mutation ${m.op_uuid} refusée (${statut})`);
        }
        if (coupe && !enAttente) await new Promise((ok) => setTimeout(ok, 20));
      }
      await coupure;
      const fichier = await lireFichierEtat();
      if (!fichier.valide) violations.push(`cycle ${cycle} : wifi_state.json à moitié écrit : ${fichier.brut?.slice(0, 80)}`);

      // Relance : nouvel hôte sur le même dossier, la page du propriétaire relance le partage.
      hote = await lancerHote({ dossier, port });
      await proprietaire.goto(hote.url);
      await proprietaire.getByTestId('accueil').waitFor();
      annoncee = await demarrerPartage(proprietaire);
      base = adresseLan(annoncee);
      // La mutation qui a vu la coupure repart avec son op_uuid, comme depuis la file hors ligne.
      const m: Mutation = enAttente;
      enAttente = null;
      const statut = await envoyer(base, jeton, m, m.modification ? versions.get(m.id)! : 0);
      if (statut === 401) violations.push(`cycle ${cycle} : session perdue à la relance`);
      if (statut === 200) {
        acceptees.push(m);
        versions.set(m.id, (versions.get(m.id) ?? 0) + 1);
      } else if (statut !== 401) {
        violations.push(`cycle ${cycle} : renvoi de ${m.op_uuid} refusé (${statut})`);
      }
    }

    // Le propriétaire tire tout (cycle de 2 s) : chaque mutation acceptée une fois, pas deux.
    const compter = async () => {
      const fiches = await lireTable<Record<string, unknown>>(proprietaire, TABLE);
      const journal = await lireTable<{ action: string; cible: string }>(proprietaire, 'journal');
      const ecarts: string[] = [];
      for (const [id, n] of versions) {
        const fiche = fiches.find((f) => f.id === id);
        const entrees = journal.filter((e) => (e.action === 'CREATION' || e.action === 'MODIFICATION') && e.cible === `${TABLE}:${id}`).length;
        if (!fiche) ecarts.push(`${id} absente (${n} mutation(s) acceptée(s))`);
        else if (fiche.version_enregistrement !== n || entrees !== n) ecarts.push(`${id} : ${n} acceptée(s), version ${String(fiche.version_enregistrement)}, ${entrees} entrée(s) au journal`);
      }
      return ecarts;
    };
    let ecarts = await compter();
    for (let essai = 0; essai < 20 && ecarts.length > 0; essai++) {
      await new Promise((ok) => setTimeout(ok, 1000));
      ecarts = await compter();
    }
    violations.push(...ecarts);
    console.log(
      `coupures du partage : graine ${GRAINE}, ${coupures} coupures de l'hôte, ${instants.size} instants distincts, ` +
        `${acceptees.length} mutations acceptées sur ${versions.size} fiches, ${violations.length} violation(s)`,
    );
    expect(violations).toEqual([]);
  }, (nombreEnv('KALDRA_COUPURES_PARTAGE', 12) * 60 + 600) * 1000);

  it('page du téléphone fermée en plein rejeu de sa file : rouverte, chaque mutation arrive une fois, dans l’ordre', async () => {
    const h = hasard(GRAINE + 1);
    const fermetures = nombreEnv('KALDRA_COUPURES_FILE', 4);
    const base = adresseLan(annoncee);
    const adresse = adresseCollaborateur(annoncee);
    const contexte = await navigateur.newContext({ viewport: { width: 390, height: 844 } });
    const jeton = await connecter(base);
    // Chaque onglet neuf reprend la session (le téléphone se reconnecterait) ; la file reste dans le stockage local.
    await contexte.addInitScript((j) => {
      if (!sessionStorage.getItem('kaldra-wifi-secondary-token')) sessionStorage.setItem('kaldra-wifi-secondary-token', j);
    }, jeton);
    const violations: string[] = [];
    const positions = new Set<number>();
    for (let tour = 0; tour < fermetures; tour++) {
      const n = 12;
      const file = Array.from({ length: n }, (_, i) => ({
        type: 'upsert',
        table: TABLE,
        op_uuid: `op-file-${GRAINE}-${tour}-${i}`,
        record: { id: `f-${tour}-${i}`, client_nom: `File ${tour}-${i}`, version_enregistrement: 1, est_formation: false, est_exemple: false },
        cree_le: new Date().toISOString(),
        // Faite par le gérant : seul son compte la rejoue.
        auteur_id: GERANT.id,
        auteur: GERANT.identifiant,
      }));
      // La file hors ligne, posée avant que la page ne démarre ; fermeture après la j-ième requête.
      const page = await contexte.newPage();
      await page.goto(adresse + '/rejoindre-equipe');
      await page.evaluate((f) => localStorage.setItem('kaldra-wifi-offline-queue', JSON.stringify(f)), file);
      const j = 1 + Math.floor(h() * (n - 1));
      positions.add(j);
      let envoyees = 0;
      const fermee = new Promise<void>((ok) => {
        page.on('request', (r) => {
          if (r.url().endsWith('/api/wifi/mutate') && ++envoyees === j) void page.close().then(ok, ok);
        });
      });
      await page.reload();
      await fermee;
      // Rouverte : la suite de la file part au rejeu suivant.
      const reprise = await contexte.newPage();
      await reprise.goto(adresse + '/');
      await expect
        .poll(() => reprise.evaluate(() => localStorage.getItem('kaldra-wifi-offline-queue')), { timeout: 30_000 })
        .toBe('[]');
      await reprise.close();
      // Chez le propriétaire : une fiche et une entrée chacune, dans l'ordre de la file.
      let ecart = '';
      for (let essai = 0; essai < 30; essai++) {
        const journal = (await lireTable<{ action: string; cible: string; horodatage: string; sequence?: number }>(proprietaire, 'journal'))
          .filter((e) => e.cible.startsWith(`${TABLE}:f-${tour}-`))
          .sort((a, b) => a.horodatage.localeCompare(b.horodatage) || (a.sequence ?? 0) - (b.sequence ?? 0));
        const fiches = (await lireTable<{ id: string; version_enregistrement: number }>(proprietaire, TABLE)).filter((f) => f.id.startsWith(`f-${tour}-`));
        const attendu = file.map((m) => `CREATION|${TABLE}:${m.record.id}`);
        const lu = journal.map((e) => `${e.action}|${e.cible}`);
        ecart =
          JSON.stringify(lu) === JSON.stringify(attendu) && fiches.length === n && fiches.every((f) => f.version_enregistrement === 1)
            ? ''
            : `tour ${tour}, fermeture après ${j} envois : journal ${lu.length}/${n} (${lu.slice(0, 3).join(' ')}…), ${fiches.length} fiches`;
        if (!ecart) break;
        await new Promise((ok) => setTimeout(ok, 1000));
      }
      if (ecart) violations.push(ecart);
    }
    await contexte.close();
    console.log(`coupures de la file du téléphone : graine ${GRAINE + 1}, ${fermetures} fermetures, ${positions.size} positions distinctes, ${violations.length} violation(s)`);
    expect(violations).toEqual([]);
  }, (nombreEnv('KALDRA_COUPURES_FILE', 4) * 90 + 300) * 1000);
});
