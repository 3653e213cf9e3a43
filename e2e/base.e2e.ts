// Base locale et journal dans le vrai Chromium, sur la page servie par le vrai binaire :
// vraie IndexedDB, vraie WebCrypto. Les modules sont injectés en un script IIFE construit par Vite.
import { createHash } from 'node:crypto';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { construirePaquetBase } from '../bench/base-paquet.mjs';
import { lancerChromium, lancerHote } from './outils';

type Paquet = typeof import('../bench/base-entree');
declare global {
  interface Window {
    KaldraBase: Paquet;
  }
}

const T = 'clientes_rendez_vous';
let hote: Awaited<ReturnType<typeof lancerHote>>;
let navigateur: Browser;
let contexte: BrowserContext;
let page: Page;
let paquet: string;

async function pageNeuve(): Promise<void> {
  await contexte?.close();
  // La page de l'application interdit les scripts en ligne ; le paquet d'essai passe outre.
  contexte = await navigateur.newContext({ bypassCSP: true });
  page = await contexte.newPage();
  await page.goto(hote.url);
  await page.addScriptTag({ content: paquet });
}

beforeAll(async () => {
  [paquet, hote, navigateur] = await Promise.all([construirePaquetBase(), lancerHote(), lancerChromium()]);
});

afterAll(async () => {
  await contexte?.close();
  await navigateur?.close();
  await hote?.arreter();
});

beforeEach(pageNeuve);

describe('base locale dans Chromium', () => {
  it('la page est un contexte sûr : WebCrypto sert au journal', async () => {
    expect(await page.evaluate(() => [isSecureContext, typeof crypto.subtle?.digest, typeof crypto.randomUUID])).toEqual([
      true,
      'function',
      'function',
    ]);
  });

  it('crée la base version 1 avec les tables, clés et index attendus', async () => {
    const structure = await page.evaluate(async () => {
      const db = await window.KaldraBase.base.ouvrir_base();
      const tx = db.transaction([...db.objectStoreNames], 'readonly');
      const tables: Record<string, [unknown, string[]]> = {};
      for (const nom of db.objectStoreNames) {
        const magasin = tx.objectStore(nom);
        tables[nom] = [magasin.keyPath, [...magasin.indexNames].sort()];
      }
      return { nom: db.name, version: db.version, tables };
    });
    expect([structure.nom, structure.version]).toEqual(['kaldra_com_kaldra_lumessa', 1]);
    expect(Object.keys(structure.tables).sort()).toEqual(
      [
        'caisse_charges_salon',
        'clientes_rendez_vous',
        'coiffeuses_fauteuils',
        'comptes',
        'formation',
        'journal',
        'meta',
        'parametres',
        'prestations_encaissements',
        'stock_perruques_produits',
      ],
    );
    expect(structure.tables.journal).toEqual(['id', ['action', 'cible', 'horodatage']]);
    expect(structure.tables.stock_perruques_produits).toEqual([
      'id',
      ['categorie_beaute', 'cree_le', 'designation', 'est_exemple', 'est_formation', 'id', 'quantite_stock', 'reference_article'],
    ]);
  });

  it('cycle de vie d’une fiche : création, modification, rejeu, suppression, réécriture', async () => {
    const r = await page.evaluate(async (table) => {
      const { base, journal } = window.KaldraBase;
      const v1 = await base.ecrire_fiche(table, { client_nom: 'Awa', montant_attendu: 25000 }, 'proprietaire');
      const v2 = await base.ecrire_fiche(table, { id: v1.id, op_uuid: 'op-2', client_nom: 'Awa M.' }, 'awa');
      const rejeu = await base.ecrire_fiche(table, { id: v1.id, op_uuid: 'op-2', client_nom: 'Ignorée' }, 'awa');
      const nb = await base.supprimer_fiches(table, [v1.id, 'inconnue'], 'awa');
      const apresSuppression = await base.lire_table(table);
      const tombstonesApres = await base.lire_tombstones();
      const v3 = await base.ecrire_fiche(table, { id: v1.id, client_nom: 'De retour' }, 'awa');
      return {
        v1,
        v2,
        rejeu,
        nb,
        apresSuppression,
        tombstonesApres,
        v3,
        tombstonesFin: await base.lire_tombstones(),
        recentes: await journal.lire_journal_recent(),
        verification: await journal.verifier_journal(),
      };
    }, T);
    expect(r.v1).toMatchObject({ version_enregistrement: 1, est_exemple: false, est_formation: false, montant_attendu: 25000 });
    expect(r.v1.cree_le).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    expect(r.v2).toMatchObject({ version_enregistrement: 2, client_nom: 'Awa M.', montant_attendu: 25000, cree_le: r.v1.cree_le });
    expect(r.rejeu).toEqual(r.v2);
    expect(r.nb).toBe(2);
    expect(r.apresSuppression).toEqual([]);
    expect(r.tombstonesApres.map((t) => [t.table, t.id, t.deleted_by])).toEqual([
      [T, r.v1.id, 'awa'],
      [T, 'inconnue', 'awa'],
    ]);
    expect(r.v3).toMatchObject({ version_enregistrement: 1, client_nom: 'De retour' });
    expect(r.v3).not.toHaveProperty('montant_attendu');
    expect(r.tombstonesFin.map((t) => t.id)).toEqual(['inconnue']);
    expect(r.recentes.map((e) => [e.utilisateur, e.action, e.cible, e.details])).toEqual([
      ['awa', 'CREATION', `${T}:${r.v1.id}`, 'version=1'],
      ['awa', 'SUPPRESSION_GROUPEE', T, 'nb=2'],
      ['awa', 'MODIFICATION', `${T}:${r.v1.id}`, 'version=2'],
      ['proprietaire', 'CREATION', `${T}:${r.v1.id}`, 'version=1'],
    ]);
    expect(r.verification).toEqual({ intact: true, total: 4 });
    // L'empreinte calculée par WebCrypto est celle du texte joint par "|".
    const premiere = r.recentes[3];
    const texte = [premiere.hash_precedent, premiere.horodatage, premiere.utilisateur, premiere.action, premiere.cible, premiere.details].join('|');
    expect(premiere.hash_precedent).toBe('0'.repeat(64));
    expect(premiere.hash_courant).toBe(createHash('sha256').update(texte, 'utf8').digest('hex'));
  });

  it('une écriture dont l’ajout au journal échoue ne laisse aucune fiche derrière elle', async () => {
    const r = await page.evaluate(async (table) => {
      const { base, journal } = window.KaldraBase;
      await base.supprimer_fiches(table, ['f'], 'proprietaire');
      const [existante] = await journal.lire_journal_recent();
      // Identifiant d'entrée déjà pris : la vraie base refuse l'ajout et annule toute la transaction.
      const reel = crypto.randomUUID;
      crypto.randomUUID = () => existante.id as ReturnType<Crypto['randomUUID']>;
      let erreur: { name: string; code: string; message: string } | null = null;
      try {
        await base.ecrire_fiche(table, { id: 'f', op_uuid: 'op-f', client_nom: 'Perdue' }, 'proprietaire');
      } catch (e) {
        const err = e as { name: string; code: string; message: string };
        erreur = { name: err.name, code: err.code, message: err.message };
      } finally {
        crypto.randomUUID = reel;
      }
      return {
        erreur,
        fiche: (await base.lire_par_cle(table, 'f')) ?? null,
        tombstones: (await base.lire_tombstones()).map((t) => t.id),
        verification: await journal.verifier_journal(),
        apres: await base.ecrire_fiche(table, { id: 'f', op_uuid: 'op-f', client_nom: 'Enfin' }, 'proprietaire'),
      };
    }, T);
    expect(r.erreur).toMatchObject({ name: 'ErreurBase', code: 'ecriture' });
    expect(r.erreur?.message).toMatch(/^Écriture dans la base locale impossible : /);
    expect(r.fiche).toBeNull();
    expect(r.tombstones).toEqual(['f']);
    expect(r.verification).toEqual({ intact: true, total: 1 });
    // Le même op_uuid n'a rien laissé : la nouvelle tentative crée bien la fiche.
    expect(r.apres).toMatchObject({ id: 'f', version_enregistrement: 1, client_nom: 'Enfin' });
  });

  it('des ajouts simultanés et de la même milliseconde restent une chaîne intacte, dans l’ordre d’ajout', async () => {
    const r = await page.evaluate(async () => {
      const { journal } = window.KaldraBase;
      // Toutes les entrées reçoivent le même instant : new Date() sans argument rend un instant figé.
      const DateReelle = Date;
      const fige = DateReelle.now();
      (globalThis as { Date: DateConstructor }).Date = class extends DateReelle {
        constructor(valeur?: number | string) {
          super(valeur ?? fige);
        }
      } as DateConstructor;
      try {
        await Promise.all(Array.from({ length: 30 }, (_, i) => journal.journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', `n=${i}`)));
      } finally {
        (globalThis as { Date: DateConstructor }).Date = DateReelle;
      }
      const recentes = await journal.lire_journal_recent();
      return {
        instants: new Set(recentes.map((e) => e.horodatage)).size,
        chaine: recentes.every((e, i) => i === recentes.length - 1 || e.hash_precedent === recentes[i + 1].hash_courant),
        verification: await journal.verifier_journal(),
      };
    });
    expect(r).toEqual({ instants: 1, chaine: true, verification: { intact: true, total: 30 } });
  });

  it('une entrée modifiée dans IndexedDB est signalée à sa position', async () => {
    const r = await page.evaluate(async () => {
      const { base, journal } = window.KaldraBase;
      for (let i = 0; i < 5; i++) await journal.journaliser('proprietaire', 'MAJ_PARAMETRES', 'structure', `n=${i}`);
      const recentes = await journal.lire_journal_recent();
      const cible = recentes[2]; // position 2 dans l'ordre croissant
      const db = await base.ouvrir_base();
      await db.put('journal', { ...cible, utilisateur: 'intrus' });
      return journal.verifier_journal();
    });
    expect(r).toEqual({ intact: false, total: 5, anomalieIndex: 2 });
  });

  it('les données survivent au rechargement de la page', async () => {
    await page.evaluate(async (table) => {
      await window.KaldraBase.base.ecrire_fiche(table, { id: 'durable', client_nom: 'Awa' }, 'proprietaire');
    }, T);
    await page.reload();
    await page.addScriptTag({ content: paquet });
    const r = await page.evaluate(async (table) => {
      const { base, journal } = window.KaldraBase;
      return { fiche: await base.lire_par_cle(table, 'durable'), verification: await journal.verifier_journal() };
    }, T);
    expect(r.fiche).toMatchObject({ id: 'durable', client_nom: 'Awa', version_enregistrement: 1 });
    expect(r.verification).toEqual({ intact: true, total: 1 });
  });
});

describe('base locale sur une page non sécurisée (navigateur d’un collaborateur)', () => {
  let autre: Browser;
  beforeAll(async () => {
    autre = await lancerChromium(['--host-resolver-rules=MAP salon.lan 127.0.0.1']);
  });
  afterAll(async () => {
    await autre?.close();
  });

  it('sans crypto.subtle ni randomUUID, écritures, suppressions et chaîne fonctionnent quand même', async () => {
    const ctx = await autre.newContext({ bypassCSP: true });
    try {
      const p = await ctx.newPage();
      await p.goto(`http://salon.lan:${hote.port}/`);
      await p.addScriptTag({ content: paquet });
      const r = await p.evaluate(async (table) => {
        const { base, journal, hex } = window.KaldraBase;
        const securite = [isSecureContext, typeof crypto.subtle, typeof crypto.randomUUID];
        const fiche = await base.ecrire_fiche(table, { client_nom: 'Essai' }, 'collab', true);
        await base.supprimer_fiches(table, [fiche.id], 'collab');
        await journal.journaliser('collab', 'MAJ_PARAMETRES', 'structure', 'é');
        return {
          securite,
          id: fiche.id,
          sel: hex.hex_aleatoire(),
          entrees: (await journal.lire_journal_recent()).reverse(),
          verification: await journal.verifier_journal(),
          empreinte: await journal.empreinte_sha256('é'),
        };
      }, T);
      expect(r.securite).toEqual([false, 'undefined', 'undefined']);
      expect(r.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
      expect(r.sel).toMatch(/^[0-9a-f]{32}$/);
      expect(r.entrees.map((e) => e.action)).toEqual(['SUPPRESSION_GROUPEE', 'MAJ_PARAMETRES']);
      expect(r.verification).toEqual({ intact: true, total: 2 });
      expect(r.empreinte).toBe(createHash('sha256').update('é', 'utf8').digest('hex'));
      for (const e of r.entrees) {
        const texte = [e.hash_precedent, e.horodatage, e.utilisateur, e.action, e.cible, e.details].join('|');
        expect(e.hash_courant).toBe(createHash('sha256').update(texte, 'utf8').digest('hex'));
      }
    } finally {
      await ctx.close();
    }
  });
});
