// Éditeurs de champs, éditeur de date, formulaire et fiche dans le vrai Chromium, sur la page
// servie par le vrai binaire (vraie IndexedDB, vrai journal) : le banc d'essai est injecté en
// script IIFE construit par Vite et monté à la place de la page.
import { mkdir, mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { chargerDepuisWeb, dossierWeb } from '../bench/base-paquet.mjs';
import { partagerHoteEtNavigateur, RACINE_DEPOT, type HoteLance } from './outils';
import { ouvrirModuleSeme } from './semis';

type Banc = typeof import('./banc_essai');
declare global {
  interface Window {
    KaldraBanc: Banc;
  }
}

interface Vite {
  build(options: unknown): Promise<unknown>;
}

/** Script et feuille de style du banc d'essai. */
async function construireBanc(): Promise<{ js: string; css: string }> {
  const { build } = (await chargerDepuisWeb('vite')) as Vite;
  const sortie = await mkdtemp(join(tmpdir(), 'kaldra-banc-formulaire-'));
  try {
    await build({
      configFile: false,
      root: dossierWeb,
      logLevel: 'warn',
      oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
      build: {
        outDir: sortie,
        emptyOutDir: true,
        minify: false,
        target: 'es2022',
        cssCodeSplit: false,
        lib: {
          entry: join(RACINE_DEPOT, 'e2e/banc_essai.tsx'),
          formats: ['iife'],
          name: 'KaldraBanc',
          fileName: () => 'banc.js',
        },
      },
    });
    const fichiers = await readdir(sortie);
    const css = await Promise.all(fichiers.filter((f) => f.endsWith('.css')).map((f) => readFile(join(sortie, f), 'utf8')));
    return { js: await readFile(join(sortie, 'banc.js'), 'utf8'), css: css.join('\n') };
  } finally {
    await rm(sortie, { recursive: true, force: true });
  }
}

const ECRANS = join(RACINE_DEPOT, 'build-champs', 'captures');
const FINE = '\u202F';

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext;
let page: Page;
let banc: { js: string; css: string };

/** Page neuve (base vide) de la taille voulue, avec le banc monté. */
async function monter(
  quoi: { champs: true } | { moduleId: string; role?: 'proprietaire' | 'lecteur'; telephone?: boolean },
  taille = { width: 1280, height: 800 },
  memeContexte = false,
): Promise<void> {
  if (!memeContexte) {
    await contexte?.close();
    // La page de l'application interdit les scripts en ligne ; le banc d'essai passe outre.
    contexte = await navigateur.newContext({ bypassCSP: true, viewport: taille });
    page = await contexte.newPage();
  }
  await page.goto(hote.url);
  await page.addStyleTag({ content: banc.css });
  await page.addScriptTag({ content: banc.js });
  await page.evaluate((q) => {
    const cible = document.createElement('div');
    cible.id = 'banc';
    document.body.replaceChildren(cible);
    if ('champs' in q) window.KaldraBanc.monterChamps(cible);
    else window.KaldraBanc.monterFormulaire(cible, q);
  }, quoi);
}

/** Ce que fait la coquille au bouton « Retour » quand aucun calendrier n'est ouvert. */
async function retourCoquille(): Promise<void> {
  await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back-module', { cancelable: true })));
}

async function valeursBanc(): Promise<Record<string, unknown>> {
  return JSON.parse((await page.getByTestId('valeurs-banc').textContent()) ?? '{}') as Record<string, unknown>;
}

async function capture(nom: string): Promise<void> {
  await mkdir(ECRANS, { recursive: true });
  await page.screenshot({ path: join(ECRANS, nom + '.png'), fullPage: true });
}

async function fichesStockees(table: string) {
  return page.evaluate((t) => window.KaldraBanc.base.lire_table(t), table);
}

async function actionsJournal(): Promise<string[]> {
  return page.evaluate(async () => {
    const db = await window.KaldraBanc.base.ouvrir_base();
    const entrees = (await db.getAll('journal')) as Array<{ action: string; horodatage: string }>;
    return window.KaldraBanc.journal.ordonner_entrees(entrees).map((e) => e.action);
  });
}

partagerHoteEtNavigateur(
  (h, n, b) => ([hote, navigateur, banc] = [h, n, b]),
  { preparer: construireBanc, avantArret: () => contexte?.close() },
);

describe('éditeurs de champs', () => {
  beforeEach(() => monter({ champs: true }));

  it('date : la saisie au clavier est masquée et vérifiée pendant la frappe', async () => {
    const date = page.getByTestId('champ-date_rdv');
    await date.pressSequentially('2411202');
    await expect.poll(() => date.inputValue()).toBe('24/11/202');
    expect(await page.getByTestId('erreur-date-date_rdv').count()).toBe(0);
    await date.press('6');
    expect(await date.inputValue()).toBe('24/11/2026');
    expect((await valeursBanc()).date_rdv).toBe('24/11/2026');

    await date.fill('');
    await date.pressSequentially('20112026');
    expect(await date.inputValue()).toBe('20/11/2026');

    await date.fill('');
    await date.pressSequentially('32');
    await expect.poll(() => page.getByTestId('erreur-date-date_rdv').textContent()).toBe('Le jour doit être compris entre 01 et 31.');

    await date.fill('');
    await date.pressSequentially('31/04/2026');
    expect(await date.inputValue()).toBe('31/04/2026');
    await expect.poll(() => page.getByTestId('erreur-date-date_rdv').textContent()).toBe(
      "La date 31/04/2026 n'existe pas dans le calendrier.",
    );
    expect(await date.getAttribute('aria-invalid')).toBe('true');

    // Date ISO collée
    await date.fill('2026-11-24');
    expect(await date.inputValue()).toBe('24/11/2026');
    expect(await page.getByTestId('erreur-date-date_rdv').count()).toBe(0);
  });

  it('date : sortie d’un champ obligatoire vide, double clic sur le mois', async () => {
    const date = page.getByTestId('champ-date_rdv');
    await date.focus();
    await date.blur();
    expect(await page.getByTestId('erreur-date-date_rdv').textContent()).toBe('La date est obligatoire (format JJ/MM/AAAA).');
    await date.fill('20/11/2026');
    const selection = await date.evaluate((el: HTMLInputElement) => {
      el.setSelectionRange(4, 4);
      el.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
      return [el.selectionStart, el.selectionEnd];
    });
    expect(selection).toEqual([3, 5]);
  });

  it('calendrier : ouvre sur le mois du champ, choisit un jour, se ferme au retour de la coquille seulement', async () => {
    const date = page.getByTestId('champ-date_rdv');
    await date.fill('20/11/2026');
    await page.getByTestId('calendrier-date_rdv').click();
    const popup = page.getByTestId('calendrier-popover-date_rdv');
    await popup.waitFor();
    expect(await page.getByTestId('calendrier-date_rdv').getAttribute('aria-expanded')).toBe('true');
    expect(await page.getByTestId('cal-mois-date_rdv').inputValue()).toBe('10');
    expect(await page.getByTestId('cal-annee-date_rdv').inputValue()).toBe('2026');
    // novembre 2026 commence un dimanche : six cases vides, le 20 est mis en avant
    expect(await popup.locator('.kaldra-cal-vide').count()).toBe(6);
    expect(await popup.locator('.kaldra-cal-jour.choisi').textContent()).toBe('20');
    await capture('calendrier-1280');

    // navigation au clavier dans la grille : flèche droite depuis le 20 → 21
    await page.keyboard.press('ArrowRight');
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe('21');

    await page.getByTestId('cal-decennie-plus-date_rdv').click();
    expect(await page.getByTestId('cal-annee-date_rdv').inputValue()).toBe('2036');
    await page.getByTestId('cal-annee-date_rdv').selectOption('2045');
    await page.getByTestId('cal-decennie-plus-date_rdv').click();
    expect(await page.getByTestId('cal-annee-date_rdv').inputValue()).toBe('2050');
    await page.getByTestId('cal-annee-date_rdv').selectOption('2026');
    await page.getByTestId('cal-mois-date_rdv').selectOption('11');
    await popup.getByRole('button', { name: '5', exact: true }).click();
    expect(await popup.count()).toBe(0);
    expect(await date.inputValue()).toBe('05/12/2026');
    expect((await valeursBanc()).date_rdv).toBe('05/12/2026');
    expect(await page.getByTestId('datepicker-date_rdv').inputValue()).toBe('2026-12-05');

    // Le retour de la coquille ferme le calendrier et rien d'autre.
    await page.getByTestId('calendrier-date_rdv').click();
    await popup.waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back-cal')));
    expect(await popup.count()).toBe(0);
    expect(await page.getByTestId('champ-date_rdv').count()).toBe(1);

    // Échap ferme aussi ; un clic ailleurs aussi.
    await page.getByTestId('calendrier-date_rdv').click();
    await popup.waitFor();
    await page.keyboard.press('Escape');
    expect(await popup.count()).toBe(0);
    await page.getByTestId('calendrier-date_rdv').click();
    await popup.waitFor();
    await page.mouse.click(1200, 700);
    expect(await popup.count()).toBe(0);
  });

  it('montant : « 25 000 » donne 25000, brut pendant la saisie, groupé à la sortie', async () => {
    const montant = page.getByTestId('champ-montant_attendu');
    await montant.pressSequentially('25 000');
    expect((await valeursBanc()).montant_attendu).toBe(25000);
    expect(await montant.inputValue()).toBe('25000');
    await montant.blur();
    expect(await montant.inputValue()).toBe('25' + FINE + '000');
    // Entrée au clavier (tout le texte sélectionné) : la frappe remplace la valeur groupée.
    await page.getByTestId('calendrier-date_rdv').focus();
    await page.keyboard.press('Tab');
    expect(await montant.inputValue()).toBe('25000');
    await page.keyboard.type('7');
    expect((await valeursBanc()).montant_attendu).toBe(7);

    const quantite = page.getByTestId('champ-quantite');
    // Nombre entier : la virgule décimale reste visible (refusée à l'enregistrement), jamais 125.
    await quantite.pressSequentially('12,5a');
    expect((await valeursBanc()).quantite).not.toBe(125);
    expect(await quantite.inputValue()).toBe('12,5');

    const taux = page.getByTestId('champ-taux');
    await taux.pressSequentially('1234,5');
    expect((await valeursBanc()).taux).toBe(1234.5);
    await taux.blur();
    expect(await taux.inputValue()).toBe('1' + FINE + '234,5');
    await capture('champs-1280');
  });

  it('disposition : pourcentages, lignes et colonnes téléphone sur les cadres', async () => {
    const attributs = await page.evaluate(() =>
      [...document.querySelectorAll<HTMLElement>('.kaldra-form-grid > .kaldra-champ')].map((e) => [
        e.dataset.ratioPct,
        e.dataset.ligneForm,
        e.dataset.mobCol,
        e.style.getPropertyValue('--kaldra-ratio'),
      ]),
    );
    expect(attributs.length).toBe(6);
    for (const [pct, , , ratio] of attributs) expect(ratio).toBe(pct);
    expect(await page.locator('[data-agencement-adaptatif="1"]').count()).toBe(1);
  });
});

describe('formulaire et fiche', () => {
  it('crée un rendez-vous, le modifie (version 2), le supprime après confirmation (pierre tombale)', async () => {
    await monter({ moduleId: 'module1' });
    await page.getByTestId('ajouter-module1').click();
    expect(await page.getByTestId('champ-numero_rdv').inputValue()).toMatch(/^RDV-\d{4}-P\d{4}$/);
    const aujourdhui = await page.evaluate(() => {
      const d = new Date();
      return `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/${d.getFullYear()}`;
    });
    expect(await page.getByTestId('champ-date_rdv').inputValue()).toBe(aujourdhui);

    // enregistrement refusé tant qu'un champ obligatoire manque
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => page.getByText('Le champ « Nom complet de la cliente » est obligatoire.').count()).toBe(1);

    await page.getByTestId('champ-client_nom').fill('Awa Mabiala');
    await page.getByTestId('champ-telephone_client').fill('+242 06 612 34 56');
    await page.getByTestId('champ-designation').fill('Knotless Braids');
    await page.getByTestId('champ-coiffeuse_assignee').fill('Mireille');
    await page.getByTestId('champ-montant_attendu').pressSequentially('25000');
    await page.getByTestId('champ-montant_verse').pressSequentially('10000');
    expect(await page.getByTestId('champ-reste_a_payer').inputValue()).toBe('15\u00A0000 FCFA');
    await capture('formulaire-1280');
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => page.getByTestId('message-info-module').textContent()).toBe('Enregistrement créé avec succès.');

    const [creee] = (await fichesStockees('clientes_rendez_vous')) as Array<Record<string, unknown>>;
    expect(creee).toMatchObject({
      client_nom: 'Awa Mabiala',
      date_rdv: aujourdhui,
      montant_attendu: 25000,
      montant_verse: 10000,
      reste_a_payer: 15000,
      statut: 'Confirmé',
      version_enregistrement: 1,
      est_exemple: false,
      est_formation: false,
    });

    // fiche, puis modification
    await page.getByTestId('ouvrir-' + String(creee!.id)).click();
    await page.getByTestId('fiche-module1').waitFor();
    expect(await page.getByText('Version 1').count()).toBe(1);
    await capture('fiche-1280');
    await page.getByTestId('modifier-fiche-module1').click();
    const verse = page.getByTestId('champ-montant_verse');
    await verse.click();
    await verse.press('Control+A');
    await verse.pressSequentially('25000');
    expect(await page.getByTestId('champ-reste_a_payer').inputValue()).toBe('0 FCFA');
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => page.getByTestId('message-info-module').textContent()).toBe('Modifications enregistrées.');
    const [modifiee] = (await fichesStockees('clientes_rendez_vous')) as Array<Record<string, unknown>>;
    expect(modifiee).toMatchObject({ id: creee!.id, version_enregistrement: 2, reste_a_payer: 0, montant_verse: 25000 });
    expect(await actionsJournal()).toEqual(expect.arrayContaining(['CREATION', 'MODIFICATION']));

    // suppression confirmée
    await page.getByTestId('ouvrir-' + String(creee!.id)).click();
    await page.getByTestId('supprimer-fiche-module1').click();
    expect(await page.getByRole('dialog', { name: 'Confirmer la suppression' }).textContent()).toContain(
      'Voulez-vous supprimer définitivement cette fiche (Cliente / Rendez-vous) ?',
    );
    await page.getByTestId('confirmer-suppression').click();
    await expect.poll(() => page.getByTestId('message-info-module').textContent()).toBe('1 élément(s) supprimé(s) définitivement.');
    expect(await fichesStockees('clientes_rendez_vous')).toEqual([]);
    const tombstones = await page.evaluate(() => window.KaldraBanc.base.lire_tombstones());
    expect(tombstones.map((t) => [t.table, t.id])).toEqual([['clientes_rendez_vous', creee!.id]]);
  });

  it('un formulaire modifié est protégé ; le brouillon abandonné revient', async () => {
    await monter({ moduleId: 'module1' });
    await page.getByTestId('ajouter-module1').click();
    await page.getByTestId('champ-client_nom').fill('Brouillon Nadège');
    await page.getByRole('button', { name: 'Annuler', exact: true }).click();
    const dialogue = page.getByTestId('modal-protection-saisie');
    await dialogue.waitFor();
    await capture('sortie-1280');
    await page.getByTestId('btn-continuer-saisie').click();
    expect(await dialogue.count()).toBe(0);
    // le retour de la coquille demande aussi confirmation, puis referme le dialogue
    await retourCoquille();
    await dialogue.waitFor();
    await retourCoquille();
    expect(await dialogue.count()).toBe(0);
    await retourCoquille();
    await page.getByTestId('btn-abandonner-saisie').click();
    expect(await page.getByTestId('formulaire-module1').count()).toBe(0);
    await page.getByTestId('ajouter-module1').click();
    expect(await page.getByTestId('champ-client_nom').inputValue()).toBe('Brouillon Nadège');
    expect(await page.evaluate(() => localStorage.getItem('kaldra-draft-module1-op'))).toContain('Brouillon Nadège');
  });

  it('création rapide d’un rendez-vous depuis un reçu : la référence reçoit son numéro', async () => {
    await monter({ moduleId: 'module2' });
    await page.getByTestId('ajouter-module2').click();
    await page.getByRole('button', { name: 'Créer rapidement : Cliente / Rendez-vous' }).click();
    const dialogue = page.getByRole('dialog', { name: 'Création rapide : Cliente / Rendez-vous' });
    await dialogue.waitFor();
    const numero = await page.locator('#qa-numero_rdv').inputValue();
    expect(numero).toMatch(/^RDV-\d{4}-P\d{4}$/);
    await page.locator('#qa-client_nom').fill('Grace');
    await page.locator('#qa-telephone_client').fill('+242 05 000 00 00');
    await page.locator('#qa-designation').fill('Tresses');
    await page.locator('#qa-coiffeuse_assignee').fill('Mireille');
    await page.locator('#qa-montant_attendu').pressSequentially('15000');
    await page.locator('#qa-montant_verse').pressSequentially('0');
    await capture('creation-rapide-1280');
    await page.getByRole('button', { name: 'Créer et sélectionner' }).click();
    await expect.poll(() => dialogue.count()).toBe(0);
    const [rdv] = (await fichesStockees('clientes_rendez_vous')) as Array<Record<string, unknown>>;
    // Le numéro provisoire de la création rapide devient le suivant du module une fois rangé.
    expect(rdv).toMatchObject({ client_nom: 'Grace', reste_a_payer: 15000, statut: 'Confirmé' });
    expect(String(rdv.numero_rdv)).toMatch(/^RDV-\d{4}-\d{4}$/);
    expect(rdv.numero_rdv).not.toBe(numero);
    // Le champ reçoit le numéro rangé (pas la prestation), le message la suggestion entière.
    expect(await page.getByTestId('champ-numero_rdv').inputValue()).toBe(rdv.numero_rdv);
    expect(await page.getByTestId('message-info-module').textContent()).toBe(`Cliente / Rendez-vous « ${rdv.numero_rdv} — Grace — ${rdv.date_rdv} » créé et sélectionné.`);
  });

  it('un lecteur ne voit ni « Modifier » ni « Supprimer » et ne peut pas créer', async () => {
    await monter({ moduleId: 'module5' });
    await page.evaluate(() =>
      window.KaldraBanc.base.ecrire_fiche('caisse_charges_salon', { reference_mvt: 'CAI-1', montant_mvt: 1500, statut: 'Validé' }, 'p'),
    );
    // même navigateur, même base : la page est rechargée avec un compte lecteur
    await monter({ moduleId: 'module5', role: 'lecteur' }, undefined, true);
    await page.getByTestId('ajouter-module5').click();
    expect(await page.getByTestId('message-info-module').textContent()).toBe(
      "Rôle Lecteur : la création d'enregistrements n'est pas autorisée.",
    );
    await page.locator('[data-testid^="ouvrir-"]').click();
    await page.getByTestId('fiche-module5').waitFor();
    expect(await page.getByTestId('modifier-fiche-module5').count()).toBe(0);
    expect(await page.getByTestId('supprimer-fiche-module5').count()).toBe(0);
    expect(await page.getByText('1\u00A0500 FCFA').count()).toBe(1);
  });

  it('téléphone 390 × 844 : deux colonnes, barre contextuelle', async () => {
    await monter({ moduleId: 'module5', telephone: true }, { width: 390, height: 844 });
    await page.getByTestId('ajouter-module5').click();
    await page.getByTestId('barre-contextuelle-module').waitFor();
    const largeurs = await page.evaluate(() =>
      Object.fromEntries(
        [...document.querySelectorAll<HTMLElement>('.kaldra-form-grid > .kaldra-champ')].map((e) => [
          e.querySelector('[id]')?.id,
          Math.round(e.getBoundingClientRect().width),
        ]),
      ),
    );
    // référence et date partagent une ligne ; le type de mouvement est seul
    expect(largeurs['f-reference_mvt']).toBe(largeurs['date_mvt']);
    expect(largeurs['f-type_mouvement']).toBeGreaterThan((largeurs['f-reference_mvt'] ?? 0) * 1.8);
    await capture('formulaire-390');
    await page.getByTestId('champ-montant_mvt').pressSequentially('1000');
    await page.getByTestId('btn-retour-vue-module').click();
    await page.getByTestId('modal-protection-saisie').waitFor();
    await capture('sortie-390');
  });
});

describe('dans l’application', () => {
  /** Compte propriétaire semé dans la vraie base, session ouverte, module 1 affiché. */
  async function ouvrirModule1(): Promise<void> {
    await contexte?.close();
    contexte = await navigateur.newContext({ viewport: { width: 800, height: 900 } });
    page = await contexte.newPage();
    await ouvrirModuleSeme(page, hote.url, 'module1');
  }

  it('le bouton « Retour » ferme seulement le calendrier, puis protège le formulaire modifié', async () => {
    await ouvrirModule1();
    await page.getByTestId('ajouter-module1').click();
    const date = page.getByTestId('champ-date_rdv');
    await date.fill('');
    await date.pressSequentially('20112026');
    expect(await date.inputValue()).toBe('20/11/2026');
    await page.getByTestId('calendrier-date_rdv').click();
    const popup = page.getByTestId('calendrier-popover-date_rdv');
    await popup.waitFor();
    expect(await page.getByTestId('cal-mois-date_rdv').inputValue()).toBe('10');
    // champ près du bord droit : le calendrier reste dans la fenêtre
    const boite = await popup.boundingBox();
    expect((boite?.x ?? 0) + (boite?.width ?? 0)).toBeLessThanOrEqual(800);
    await capture('application-calendrier-800');

    await page.getByTestId('btn-retour-header').click();
    await expect.poll(() => popup.count()).toBe(0);
    expect(await page.getByTestId('formulaire-module1').count()).toBe(1);
    expect(await page.getByTestId('modal-protection-saisie').count()).toBe(0);
    expect(await date.inputValue()).toBe('20/11/2026');

    await page.getByTestId('btn-retour-header').click();
    await page.getByTestId('modal-protection-saisie').waitFor();
    await page.getByTestId('btn-abandonner-saisie').click();
    await expect.poll(() => page.getByTestId('formulaire-module1').count()).toBe(0);
  });
});
