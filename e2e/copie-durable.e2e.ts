// Copie durable de l'hôte, de bout en bout (vrai binaire, vrai Chromium) : la propriétaire saisit
// des fiches, en modifie une, en supprime une, enregistre ses réglages et crée un collaborateur ;
// navigateur et hôte sont tués net, puis le dossier IndexedDB du site est retiré du profil (ce que
// fait Chromium quand il juge sa base abîmée après une coupure). À la relance, avant l'écran de
// connexion, la base revient de la copie : le même PIN ouvre la session, chaque fiche est là, la
// supprimée reste supprimée, le journal se vérifie, et la phrase dit combien de fiches sont revenues.
// Sans copie non plus (dossier de l'hôte retiré), l'ancienne alerte de base perdue reste.
// En cours de session, une base trouvée en retard sur la copie en est reprise : les écrans la voient.
import { existsSync, readdirSync, rmSync } from 'node:fs';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { construirePaquetBase } from '../bench/base-paquet.mjs';
import { capturer, lancerChromium, lancerHote, portLibre, type HoteLance } from './outils';
import { ficheRdv, ouvrirModuleSeme } from './semis';
import { ChromiumTuable, ouvrirPage, tuerProcessus } from './coupures-outils';

type PaquetCopie = typeof import('../bench/copie-entree');
declare global {
  interface Window {
    KaldraCopie: PaquetCopie;
  }
}

const PIN = '240613';
const T = 'clientes_rendez_vous';
let paquet: string;
const nettoyages: (() => Promise<unknown>)[] = [];

beforeAll(async () => {
  paquet = await construirePaquetBase('copie-entree.ts', 'KaldraCopie');
});
afterAll(async () => {
  for (const n of nettoyages.splice(0).reverse()) await n();
});

const dossierBase = (profil: string, port: number) => join(profil, 'Default', 'IndexedDB', `http_127.0.0.1_${port}.indexeddb.leveldb`);
const dossierCopies = (dossier: string) => join(dossier, '.local', 'share', 'KALDRA', 'com.kaldra.lumessa');

async function creerProprietaire(page: Page): Promise<void> {
  await page.getByTestId('champ-identifiant').fill('awa');
  await page.getByTestId('champ-pin').fill(PIN);
  await page.getByTestId('bouton-creer-proprietaire').click();
  await page.getByTestId('accueil').waitFor();
}

async function capturerDeuxFormats(page: Page, nom: string): Promise<void> {
  for (const [largeur, hauteur] of [
    [1280, 800],
    [390, 844],
  ]) {
    await page.setViewportSize({ width: largeur, height: hauteur });
    await capturer(page, `${nom}-${largeur}`);
  }
  await page.setViewportSize({ width: 1280, height: 800 });
}

async function seConnecter(page: Page): Promise<void> {
  await page.getByTestId('ecran-connexion').waitFor();
  const compte = page.getByTestId('login-identifiant');
  if ((await compte.evaluate((e) => e.tagName)) === 'SELECT') await compte.selectOption('awa');
  else await compte.fill('awa');
  await page.getByTestId('login-pin').fill(PIN);
  await page.getByTestId('bouton-deverrouiller').click();
  await page.getByTestId('accueil').waitFor();
}

/** Fiches, une modification, une suppression, les réglages, un collaborateur. */
async function saisir(page: Page): Promise<void> {
  await page.evaluate(async (T) => {
    const K = window.KaldraCopie;
    const ctx = { identifiant: 'awa', formation: false, role: 'proprietaire' };
    for (const [id, nom] of [
      ['c-1', 'Awa Mabiala'],
      ['c-2', 'Grâce Nkounkou'],
      ['c-3', 'Ruth Makosso'],
    ]) {
      const r = await K.noyau.ecrire(T, { id, client_nom: nom, date_rdv: '15/12/2026' }, undefined, ctx);
      if (!r.succes) throw new Error(r.message);
    }
    const modifiee = await K.noyau.ecrire(T, { id: 'c-2', client_nom: 'Grâce N. (modifiée)' }, 1, ctx);
    if (!modifiee.succes) throw new Error(modifiee.message);
    const supprimee = await K.noyau.supprimer(T, ['c-3'], ctx);
    if (!supprimee.succes) throw new Error(supprimee.message);
    await K.stocker_identite({ ...K.structure_par_defaut(), nomOrganisme: 'Salon Awa Beauté' }, { identifiant: 'awa', role: 'proprietaire' });
    await K.creer_collaborateur(
      { nomComplet: 'Grâce Nkounkou', identifiant: 'grace', motDePasse: 'tresses26', pin: '314159', role: 'operateur', telephoneWhatsapp: '' },
      location.origin,
      { identifiant: 'awa', role: 'proprietaire' },
    );
  }, T);
}

interface Contenu {
  fiches: [string, string, number][];
  tombes: string[];
  comptes: string[];
  nom: string;
  journal: { intact: boolean; total: number };
}

async function lireContenu(page: Page): Promise<Contenu> {
  return page.evaluate(async (T) => {
    const K = window.KaldraCopie;
    const fiches = (await K.noyau.lire_table<Record<string, unknown>>(T))
      .map((f) => [String(f.id), String(f.client_nom), Number(f.version_enregistrement)] as [string, string, number])
      .sort();
    const tombes = (await K.noyau.lire_tombstones()).map((t) => `${t.table}:${t.id}`);
    const comptes = (await K.noyau.lire_table<{ identifiant: string }>('comptes')).map((c) => c.identifiant).sort();
    const structure = (await K.noyau.lire_par_cle('parametres', 'structure')) as { valeur?: { nomOrganisme?: string } } | undefined;
    const journal = await K.journal.verifier_journal();
    return { fiches, tombes, comptes, nom: structure?.valeur?.nomOrganisme ?? '', journal: { intact: journal.intact, total: journal.total } };
  }, T);
}

describe('copie durable de l’hôte', () => {
  it('navigateur et hôte tués, base IndexedDB retirée : tout revient avant la connexion, le même PIN ouvre', async () => {
    const dossier = await mkdtemp(join(tmpdir(), 'kaldra-copie-'));
    nettoyages.push(() => rm(dossier, { recursive: true, force: true }));
    const port = await portLibre();
    let hote: HoteLance = await lancerHote({ dossier, port });
    nettoyages.push(() => hote.arreter());
    const chromium = new ChromiumTuable(join(dossier, 'profil-chromium'));
    nettoyages.push(() => chromium.fermer());

    let page = await ouvrirPage(await chromium.lancer(), hote.url, paquet);
    await creerProprietaire(page);
    // L'appareil est en service depuis un moment : le navigateur a rangé son stockage local (où la
    // page garde l'identité de sa base, qui survit à la base effacée). Chromium ne l'écrit sur le
    // disque qu'après un délai ; une fermeture normale le fait tout de suite.
    await chromium.fermerProprement();
    page = await ouvrirPage(await chromium.lancer(), hote.url, paquet);
    await seConnecter(page);
    await expect.poll(() => page.getByTestId('ligne-securite').textContent()).toContain("aussi gardées par l'application sur ce PC");
    await saisir(page);
    const avant = await lireContenu(page);
    expect(avant.fiches).toEqual([
      ['c-1', 'Awa Mabiala', 1],
      ['c-2', 'Grâce N. (modifiée)', 2],
    ]);
    expect(avant.comptes).toEqual(['awa', 'grace']);
    expect(avant.journal.intact).toBe(true);

    // Coupure : tout tombe d'un coup ; puis le navigateur perd sa base.
    await chromium.tuer();
    await tuerProcessus(hote.pid);
    rmSync(dossierBase(chromium.profil, port), { recursive: true, force: true });
    expect(readdirSync(dossierCopies(dossier)).filter((n) => n.endsWith('.sqlite3'))).toEqual([`copie-navigateur-${port}.sqlite3`]);

    hote = await lancerHote({ dossier, port });
    page = await ouvrirPage(await chromium.lancer(), hote.url, paquet);
    await page.getByTestId('ecran-connexion').waitFor();
    expect(await page.getByTestId('message-copie').textContent()).toMatch(
      /^Le navigateur avait effacé la base de cet appareil .* 2 fiches sont revenues, avec les comptes, les réglages et le journal\.$/,
    );
    expect(await page.getByTestId('alerte-base-perdue').count()).toBe(0);
    await capturerDeuxFormats(page, 'copie-reprise-connexion');
    await seConnecter(page);
    await capturerDeuxFormats(page, 'copie-accueil');
    const apres = await lireContenu(page);
    expect(apres).toEqual(avant);
    expect(apres.tombes).toEqual([`${T}:c-3`]);
    expect(await page.getByTestId('kpi-total-fiches').textContent()).toBe('2');

    // Une écriture après la reprise suit la copie ; rien n'a été mis de côté.
    await page.evaluate(async (T) => {
      const r = await window.KaldraCopie.noyau.ecrire(T, { id: 'c-4', client_nom: 'Après reprise' }, undefined, { identifiant: 'awa', formation: false, role: 'proprietaire' });
      if (!r.succes) throw new Error(r.message);
    }, T);
    expect(readdirSync(dossierCopies(dossier)).filter((n) => n.endsWith('.sqlite3'))).toHaveLength(1);

    // Ni base ni copie : l'alerte de base perdue reste le seul recours (sauvegarde chiffrée).
    await chromium.tuer();
    await hote.arreter();
    rmSync(dossierBase(chromium.profil, port), { recursive: true, force: true });
    rmSync(dossierCopies(dossier), { recursive: true, force: true });
    hote = await lancerHote({ dossier, port });
    page = await ouvrirPage(await chromium.lancer(), hote.url, paquet);
    await page.getByTestId('assistant-proprietaire').waitFor();
    expect(await page.getByTestId('alerte-base-perdue').textContent()).toContain('La base locale de cet appareil a disparu');
    expect(existsSync(join(dossierCopies(dossier), `copie-navigateur-${port}.sqlite3`))).toBe(false);
  }, 240_000);

  it('en pleine session, la base trouvée en retard sur la copie en est reprise : la liste ouverte et le tableau de bord la montrent, la phrase le dit', async () => {
    const dossier = await mkdtemp(join(tmpdir(), 'kaldra-copie-'));
    nettoyages.push(() => rm(dossier, { recursive: true, force: true }));
    const port = await portLibre();
    const hote = await lancerHote({ dossier, port });
    nettoyages.push(() => hote.arreter());
    const navigateur = await lancerChromium();
    nettoyages.push(() => navigateur.close());
    const page = await navigateur.newPage();
    await ouvrirModuleSeme(page, hote.url, 'module1', { lignes: { [T]: [ficheRdv('r1', { client_nom: 'Awa Mabiala' })] } });
    await page.getByText('Awa Mabiala').first().waitFor();

    // La copie a pris, d'un autre onglet, un lot que la base de la page n'a pas gardé (sa base
    // coupée entre les deux validations) : une fiche de plus, deux générations d'avance.
    const pont = async <R>(commande: string, args: Record<string, unknown> = {}): Promise<R> => {
      const r = await fetch(new URL(`/__hote/${commande}`, hote.url), {
        method: 'POST',
        headers: { 'X-Kaldra-Jeton': new URL(hote.url).searchParams.get('jeton') ?? '', 'Content-Type': 'application/json' },
        body: JSON.stringify(args),
      });
      const reponse = (await r.json()) as { ok: boolean; valeur: R; erreur?: string };
      if (!reponse.ok) throw new Error(reponse.erreur);
      return reponse.valeur;
    };
    await expect.poll(async () => (await pont<{ existe: boolean }>('copie_etat')).existe).toBe(true);
    const etat = await pont<{ generation: number; identite: string }>('copie_etat');
    const bintou = JSON.stringify(ficheRdv('r2', { client_nom: 'Bintou Samba' }));
    await pont('copie_appliquer', { lot: { de: etat.generation, a: etat.generation + 2, identite: etat.identite, operations: [['m', T, 'r2', bintou]] } });

    // Une fiche saisie au formulaire : son lot ne suit pas la copie, la base est reprise de la copie
    // et l'écriture refaite ; la liste restée ouverte montre la fiche reprise et la nouvelle.
    await page.getByTestId('ajouter-module1').click();
    await page.getByTestId('formulaire-module1').waitFor();
    for (const [cle, valeur] of [
      ['client_nom', 'Nadia Mbemba'],
      ['telephone_client', '+242 06 000 00 00'],
      ['designation', 'Tresses'],
      ['coiffeuse_assignee', 'Grâce'],
      ['montant_attendu', '15000'],
      ['montant_verse', '5000'],
    ])
      await page.getByTestId('champ-' + cle).fill(valeur);
    await page.getByTestId('champ-categorie_prestation').selectOption({ index: 1 });
    await page.getByTestId('bouton-enregistrer').click();
    await page.getByTestId('espace-module1').getByText('Bintou Samba').first().waitFor();
    await page.getByTestId('espace-module1').getByText('Nadia Mbemba').first().waitFor();
    await capturerDeuxFormats(page, 'copie-reprise-en-session-liste');

    await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    await page.getByTestId('accueil').waitFor();
    expect(await page.getByTestId('message-copie-accueil').textContent()).toMatch(
      /^Les dernières écritures interrompues par une coupure ont été reprises de la copie gardée par l'application sur ce PC \(2 fiches en tout\)\.$/,
    );
    await capturerDeuxFormats(page, 'copie-reprise-en-session-accueil');
    // La copie tient les trois fiches.
    const page_copie = await pont<{ valeurs: string }>('copie_lire', { table: T, apres: '', limite: 10 });
    const noms = (JSON.parse(page_copie.valeurs) as { client_nom: string }[]).map((f) => f.client_nom).sort();
    expect(noms).toEqual(['Awa Mabiala', 'Bintou Samba', 'Nadia Mbemba']);
  }, 120_000);
});
