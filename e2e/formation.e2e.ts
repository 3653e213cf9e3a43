// Formation, titres officiels, aide et à-propos, dans Chromium contre le vrai binaire de l'hôte :
// entraînement en mode formation (fiches invisibles hors de ce mode), évaluation réussie,
// certificat et son PDF relu par pdftotext et rendu par pdftoppm, aide et à-propos.
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { capturer, lireTable, partagerHoteEtNavigateur, type HoteLance } from './outils';
import { ficheRdv, semerSession } from './semis';

const TABLE_RDV = 'clientes_rendez_vous';

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext | undefined;
let page: Page;

partagerHoteEtNavigateur((h, n) => ([hote, navigateur] = [h, n]), { avantArret: () => contexte?.close() });

afterEach(async () => {
  await contexte?.close();
  contexte = undefined;
});

const sel = (testid: string) => page.locator(`[data-testid="${testid}"]`);

/** Bonnes options des cinq questions de module1, dans l'ordre. */
const BONNES_MODULE1 = [
  'Cliente / Rendez-vous',
  'N° dossier / RDV',
  'Fiche cliente et suivi capillaire A4',
  "Dans un espace d'entraînement isolé qui ne modifie jamais les données réelles",
  "Imprimer une Fiche vierge depuis la liste puis reporter sans doublon dans l'application",
];

const reelle = ficheRdv('r-1', { numero_rdv: 'RDV-2026-0001', client_nom: 'Cliente réelle' });

/** Page connectée (propriétaire « Awa Mabiala ») avec une fiche réelle dans module1. */
async function ouvrir(largeur: number, hauteur: number): Promise<void> {
  contexte = await navigateur.newContext({ viewport: { width: largeur, height: hauteur } });
  page = await contexte.newPage();
  await page.goto(hote.url);
  await page.getByTestId('logo-app-hdr').first().waitFor();
  await semerSession(page, {
    lignes: { parametres: [{ cle: 'structure', valeur: { nomOrganisme: 'Salon Awa', paysCode: 'CG' } }], [TABLE_RDV]: [reelle] },
  });
  await page.reload();
  await sel('accueil').waitFor();
}

const nomsListe = () => page.locator('[data-testid="espace-module1"][data-chargement="0"] td').allTextContents();

/** Répond aux questions ouvertes : `bonnes` premières justes, les autres fausses. */
async function repondre(bonnes: number): Promise<void> {
  const groupes = sel('quiz-formation').locator('fieldset');
  await expect(groupes.count()).resolves.toBe(5);
  for (let i = 0; i < 5; i++) {
    const options = groupes.nth(i).locator('label');
    if (i < bonnes) await options.filter({ hasText: BONNES_MODULE1[i] }).click();
    else await options.filter({ hasNotText: BONNES_MODULE1[i] }).first().click();
  }
}

describe('formation sur l’appareil maître', () => {
  it('s’entraîner, réussir l’évaluation, ouvrir le certificat et produire son PDF', async () => {
    await ouvrir(1280, 800);
    await sel('nav-formation').click();
    await sel('ecran-formation').getByText('Formation officielle — KALDRA Lumessa Pro').waitFor();
    await sel('ecran-formation')
      .getByText('Apprenant : Awa Mabiala · Progression : 0 module(s) réussi(s) sur 5 (seuil de réussite : 14/20).')
      .waitFor();
    await expect(sel('carte-formation-module1').textContent()).resolves.toContain('À commencer');

    // Entraînement : le mode formation s'ouvre sur le module, la fiche réelle n'y est pas.
    await sel('carte-formation-module1').getByRole('button', { name: "S'entraîner en mode formation" }).click();
    await page.getByText('Mode formation — Données fictives isolées').waitFor();
    await page.getByText('Aucun élément enregistré dans Clientes et rendez-vous salon.').waitFor();
    await sel('ajouter-module1').click();
    for (const [champ, valeur] of [['client_nom', 'Élève Formation'], ['telephone_client', '+242 06 000 00 01'], ['designation', 'Essai'], ['coiffeuse_assignee', 'Mireille'], ['montant_attendu', '1000'], ['montant_verse', '0']]) {
      await page.fill('#f-' + champ, valeur);
    }
    await sel('bouton-enregistrer').click();
    await expect.poll(async () => (await nomsListe()).join(' ')).toContain('Élève Formation');
    expect((await nomsListe()).join(' ')).not.toContain('Cliente réelle');

    // Retour au mode opérationnel : seule la fiche réelle est listée et comptée.
    await page.getByRole('button', { name: 'Revenir au mode opérationnel' }).click();
    await expect.poll(async () => (await nomsListe()).join(' ')).toContain('Cliente réelle');
    expect((await nomsListe()).join(' ')).not.toContain('Élève Formation');
    await sel('nav-accueil').click();
    await expect(sel('acces-module1').locator('.kaldra-badge').textContent()).resolves.toBe('1');
    const stockees = await lireTable<{ client_nom: string; est_formation: boolean }>(page, TABLE_RDV);
    expect(stockees.map((f) => [f.client_nom, f.est_formation]).sort()).toEqual([['Cliente réelle', false], ['Élève Formation', true]]);

    // La carte compte la fiche d'entraînement.
    await sel('nav-formation').click();
    await expect.poll(() => sel('carte-formation-module1').textContent()).toContain("Fiches d'entraînement créées : 1 · Note : À évaluer");

    // Évaluation incomplète refusée, puis ratée (12/20), puis réussie (20/20).
    await sel('evaluer-module1').click();
    await sel('quiz-formation').getByText('Évaluation vérifiée — Clientes et rendez-vous salon (notée sur 20)').waitFor();
    await sel('soumettre-quiz-formation').click();
    await expect(sel('message-formation').textContent()).resolves.toContain('Répondez à l\'ensemble des 5 questions avant de valider votre évaluation.');
    await repondre(3);
    await sel('soumettre-quiz-formation').click();
    await sel('message-formation').getByText('Note obtenue : 12/20 (3/5).', { exact: false }).waitFor();
    await expect(sel('quiz-formation').count()).resolves.toBe(0);
    await expect(sel('carte-formation-module1').textContent()).resolves.toContain('À reprendre');
    await expect(sel('certificat-module1').count()).resolves.toBe(0);

    await sel('evaluer-module1').click();
    await repondre(5);
    await capturer(page, 'formation-evaluation-1280');
    await sel('soumettre-quiz-formation').click();
    await sel('message-formation')
      .getByText('Évaluation réussie pour « Clientes et rendez-vous salon » : 20/20 (5/5 bonnes réponses). Certificat officiel débloqué !')
      .waitFor();
    await expect(sel('carte-formation-module1').textContent()).resolves.toContain('Réussi');
    await sel('ecran-formation').getByText('Progression : 1 module(s) réussi(s) sur 5', { exact: false }).waitFor();
    const [progression] = await lireTable<Record<string, unknown>>(page, 'formation');
    expect(progression).toMatchObject({ id: 'Awa Mabiala::module1', apprenant_id: 'Awa Mabiala', module_id: 'module1', etat: 'reussi', note: 20 });
    const reference = String(progression.reference);
    expect(reference).toMatch(/^CERT-LMS-MODULE1-\d{4}$/);
    await capturer(page, 'formation-1280');

    // Certificat : à l'écran puis en PDF, enregistré par l'hôte sans être ouvert.
    await sel('certificat-module1').click();
    const dialogue = page.getByRole('dialog', { name: 'Titre officiel KALDRA' });
    await dialogue.getByText('Certificat de réussite KALDRA').waitFor();
    await expect(sel('titre-apprenant').textContent()).resolves.toBe('Awa Mabiala');
    await dialogue.getByText(`Réf. : ${reference}`).waitFor();
    await capturer(page, 'formation-certificat-1280');
    await sel('telecharger-titre-pdf').click();
    const attendu = join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro', `Certificat-KALDRA-${reference}.pdf`);
    await expect.poll(() => sel('message-titre').textContent(), { timeout: 60_000 }).toBe(`Fichier enregistré dans : ${attendu}`);
    const texte = execFileSync('pdftotext', [attendu, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
    for (const t of ['CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE', 'Awa Mabiala', 'Clientes et rendez-vous salon — Note 20/20', `Réf. ${reference} · Page 1 / 1`])
      expect(texte).toContain(t);
    if (process.env.KALDRA_CAPTURES) {
      await mkdir(process.env.KALDRA_CAPTURES, { recursive: true });
      execFileSync('pdftoppm', ['-png', '-r', '70', attendu, join(process.env.KALDRA_CAPTURES, 'certificat-pdf')]);
    }
    await dialogue.getByRole('button', { name: 'Fermer' }).click();
    await expect(dialogue.count()).resolves.toBe(0);
    // Le message de l'enregistrement reste sur l'écran qui l'a lancé.
    await expect(sel('message-formation').textContent()).resolves.toContain(`Fichier enregistré dans : ${attendu}`);
  });

  it('diplôme quand les cinq modules sont réussis ; aide et à-propos', async () => {
    await ouvrir(1280, 800);
    const reussite = (n: number) => ({
      id: `Awa Mabiala::module${n}`,
      apprenant_id: 'Awa Mabiala',
      module_id: `module${n}`,
      etat: 'reussi',
      note: 16,
      date_reussite: '02/03/2026',
      date_delivrance: '02/03/2026',
      reference: `CERT-LMS-MODULE${n}-0001`,
    });
    await semerSession(page, { lignes: { formation: [1, 2, 3, 4, 5].map(reussite) } });
    await sel('nav-formation').click();
    await sel('carte-diplome').getByText('Tous les 5 modules ont atteint le seuil de 14/20.').waitFor();
    await sel('ouvrir-diplome').click();
    const dialogue = page.getByRole('dialog', { name: 'Titre officiel KALDRA' });
    await dialogue.getByText('DIPLÔME OFFICIEL KALDRA DE FIN DE FORMATION').waitFor();
    await expect(dialogue.textContent()).resolves.toMatch(/Réf\. : DIPL-LMS-\d{4}/);
    await capturer(page, 'formation-diplome-1280');
    await page.keyboard.press('Escape');

    // Aide : prise en main, onglet d'un module, raccourcis.
    await sel('nav-aide').click();
    const aide = sel('ecran-aide');
    await aide.getByText('Aide interactive hors ligne — KALDRA Lumessa Pro').waitFor();
    await aide.getByText('1. Travail 100 % hors ligne et données locales').waitFor();
    await expect(aide.locator('strong').first().textContent()).resolves.toBe('Paramètres');
    await capturer(page, 'aide-1280');
    await sel('aide-onglet-module1').click();
    await expect(sel('aide-onglet-module1').getAttribute('aria-selected')).resolves.toBe('true');
    await sel('aide-module-module1')
      .getByText('Renseignez les champs obligatoires : N° dossier / RDV, Nom complet de la cliente, Téléphone WhatsApp,', { exact: false })
      .waitFor();
    await sel('aide-ouvrir-module1').click();
    await sel('espace-module1').waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back')));
    await sel('aide-ouvrir-formation').click();
    await sel('ecran-formation').waitFor();

    // À propos.
    await sel('nav-apropos').click();
    const apropos = sel('ecran-apropos');
    await apropos.getByText('À propos — KALDRA Lumessa Pro').waitFor();
    for (const t of ['Version publique 1.0.1', 'Éditeur officiel', 'POUR KALDRA'])
      await expect(apropos.textContent()).resolves.toContain(t);
    // Sans numéro d'assistance ni adresse configurés, l'émetteur n'en invente pas.
    for (const t of ['Assistance officielle KALDRA (WhatsApp) :', 'Portail officiel :'])
      await expect(apropos.textContent()).resolves.not.toContain(t);
    // Les images de l'éditeur sont servies par l'hôte.
    const images = await apropos.locator('img').evaluateAll((liste) => liste.map((i) => (i as HTMLImageElement).naturalWidth));
    expect(images.every((w) => w > 0)).toBe(true);
    await capturer(page, 'apropos-1280');
  });

  it('téléphone : formation par le menu « Plus », certificat, aide et à-propos par le menu principal', async () => {
    await ouvrir(390, 844);
    await semerSession(page, {
      lignes: {
        formation: [
          { id: 'Awa Mabiala::module2', apprenant_id: 'Awa Mabiala', module_id: 'module2', etat: 'reussi', note: 16, date_reussite: '02/03/2026', date_delivrance: '02/03/2026', reference: 'CERT-LMS-MODULE2-0042' },
          { id: 'Awa Mabiala::module3', apprenant_id: 'Awa Mabiala', module_id: 'module3', etat: 'en_cours', note: 8, reference: 'CERT-LMS-MODULE3-0043' },
        ],
      },
    });
    // Les écrans secondaires n'ont pas de barre du bas : le menu principal mène de l'un à l'autre.
    const parMenu = async (libelle: string, testid: string) => {
      await sel('bouton-menu-mobile').click();
      await sel('drawer-modules').getByRole('button', { name: libelle, exact: true }).click();
      await sel(testid).waitFor();
    };
    await sel('btn-nav-plus').click();
    await sel('drawer-plus').getByRole('button', { name: 'Formation', exact: true }).click();
    await sel('ecran-formation').waitFor();
    // La progression se lit après le premier rendu de l'écran : on attend l'état, pas le premier rendu.
    await sel('carte-formation-module3').filter({ hasText: 'À reprendre' }).waitFor();
    const largeur = await page.evaluate(() => document.documentElement.scrollWidth);
    expect(largeur).toBeLessThanOrEqual(390);
    await capturer(page, 'formation-390');
    await sel('evaluer-module2').click();
    await capturer(page, 'formation-evaluation-390');
    await sel('certificat-module2').click();
    await sel('titre-apprenant').waitFor();
    await capturer(page, 'formation-certificat-390');
    await page.getByRole('dialog', { name: 'Titre officiel KALDRA' }).getByRole('button', { name: 'Fermer' }).click();
    await parMenu('Aide interactive', 'ecran-aide');
    await sel('aide-onglet-module4').click();
    await capturer(page, 'aide-390');
    await parMenu('À propos', 'ecran-apropos');
    expect(await page.evaluate(() => document.documentElement.scrollWidth)).toBeLessThanOrEqual(390);
    await capturer(page, 'apropos-390');
  });

  it('un second clic sur « Passer l’évaluation » garde les réponses cochées et ramène l’évaluation sous les yeux', async () => {
    await ouvrir(390, 844);
    await sel('btn-nav-plus').click();
    await sel('drawer-plus').getByRole('button', { name: 'Formation', exact: true }).click();
    await sel('ecran-formation').waitFor();
    await sel('evaluer-module1').click();
    await repondre(3);
    const cochees = () => sel('quiz-formation').locator('input[type="radio"]:checked').evaluateAll((l) => l.map((i) => (i as HTMLInputElement).name + '=' + (i as HTMLInputElement).value));
    const avant = await cochees();
    expect(avant).toHaveLength(5);
    // Le bouton de la carte est plus bas que l'évaluation : l'atteindre la fait sortir de l'écran.
    await sel('evaluer-module1').scrollIntoViewIfNeeded();
    expect(await sel('quiz-formation').count()).toBe(1);
    const hautQuiz = () => sel('quiz-formation').evaluate((f) => Math.round(f.getBoundingClientRect().top));
    expect(await hautQuiz()).toBeLessThan(0);
    // … le second clic la ramène en haut de l'écran.
    await sel('evaluer-module1').click();
    expect(await cochees()).toEqual(avant);
    await expect.poll(async () => Math.abs(await hautQuiz()), { timeout: 5_000 }).toBeLessThan(120);
    await capturer(page, 'formation-second-clic-390');
  });
});
