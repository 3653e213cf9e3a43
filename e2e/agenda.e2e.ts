// Agenda de bout en bout (vrai hôte, vrai Chromium) : la propriétaire planifie une journée pour trois
// coiffeuses depuis la grille, une coiffeuse voit sa colonne sur son téléphone par le serveur Wi-Fi
// (nom de la machine : page non sûre), et les rappels de demain ouvrent WhatsApp avec le bon texte.
import { mkdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { lancerHote, lireTable, type HoteLance } from './outils';
import {
  adresseCollaborateur,
  compteCollaborateur,
  connexionDirecte,
  demarrerPartage,
  lancerChromiumPartage,
  semerEquipe,
  type Collaborateur,
} from './partage-outils';
import { ficheRdv } from './semis';

const TABLE = 'clientes_rendez_vous';
const DELAI = { timeout: 20_000 };
const HOSTILE = '<img src=x onerror="window.__pirate=1">{salon}';

const GRACE: Collaborateur = { id: 'c-grace', identifiant: 'grace', nom_complet: 'Grâce Mabiala', role: 'operateur', motDePasse: 'grace001', pin: '123456' };

let hote: HoteLance;
let navigateur: Browser;
let proprietaire: Page;
let base = '';
let aujourdhui = '';
let demain = '';
const contextes: BrowserContext[] = [];

/** Captures de l'écran (toujours faites : elles sont regardées avant de livrer l'écran). */
async function capture(page: Page, nom: string): Promise<void> {
  const dossier = process.env.KALDRA_CAPTURES ?? join('/tmp', 'kaldra-captures-agenda');
  await mkdir(dossier, { recursive: true });
  await page.screenshot({ path: join(dossier, nom + '.png'), fullPage: true });
}

function coiffeuse(id: string, nom: string, statut = 'Actif'): Record<string, unknown> {
  return {
    id,
    op_uuid: 'op-' + id,
    version_enregistrement: 1,
    cree_le: '2026-11-01T08:00:00.000Z',
    modifie_le: '2026-11-01T08:00:00.000Z',
    est_exemple: false,
    est_formation: false,
    code_coiffeuse: 'COI-' + id,
    nom_complet: nom,
    telephone: '+242 06 500 00 00',
    statut_contrat: 'Coiffeuse employée (Salaire + Commission)',
    specialite: 'Tresses',
    periode_suivi: 'Décembre 2026',
    montant_attendu: 0,
    montant_verse: 0,
    statut,
  };
}

const texteDe = (page: Page, testid: string) => page.getByTestId(testid).first().textContent();

/** Touche une case libre de la grille du jour et remplit le nouveau rendez-vous (sans l'enregistrer). */
async function caseLibre(page: Page, nom: string, creneau: string, champs: Record<string, string>): Promise<void> {
  await page.locator(`[data-testid="agenda-creneau-libre"][data-coiffeuse="${nom}"][data-creneau="${creneau}"]`).click();
  await page.getByTestId('formulaire-module1').waitFor();
  for (const [champ, valeur] of Object.entries(champs)) await page.fill('#f-' + champ, valeur);
}

const rdvSaisi = (cliente: string, extra: Record<string, string> = {}) => ({
  client_nom: cliente,
  telephone_client: '06 611 20 30',
  designation: 'Tresses collées',
  montant_attendu: '15000',
  montant_verse: '5000',
  ...extra,
});

async function ouvrirAgenda(page: Page): Promise<void> {
  await page.evaluate(() => window.__kaldraCoquille?.allerA('agenda'));
  await page.getByTestId('ecran-agenda').waitFor();
}

/** Blocs d'une colonne de la grille du jour : [heure, client, double] par créneau. */
function colonne(page: Page, nom: string) {
  return page.evaluate((nom) => {
    const entetes = [...document.querySelectorAll('[data-testid="agenda-colonne"]')];
    const i = entetes.findIndex((e) => e.getAttribute('data-nom') === nom);
    if (i < 0) return null;
    const grille = document.querySelector('.agenda-grille') as HTMLElement;
    const n = entetes.length;
    const cellules = [...grille.children].slice(1 + n); // coin + en-têtes
    const r: string[] = [];
    for (let k = 0; k < cellules.length; k += n + 1) {
      const heure = cellules[k].textContent ?? '';
      const cellule = cellules[k + 1 + i];
      for (const b of cellule.querySelectorAll('[data-testid="agenda-bloc"]')) {
        r.push(`${heure} ${b.querySelector('.agenda-bloc-client')?.textContent}${b.getAttribute('data-double') ? ' [double]' : ''}`);
      }
    }
    return r;
  }, nom);
}

beforeAll(async () => {
  [hote, navigateur] = await Promise.all([lancerHote(), lancerChromiumPartage()]);
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  contextes.push(contexte);
  proprietaire = await contexte.newPage();
  await proprietaire.goto(hote.url);
  await proprietaire.getByTestId('logo-app-hdr').first().waitFor();
  [aujourdhui, demain] = await proprietaire.evaluate(() => {
    const f = (d: Date) => `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/${d.getFullYear()}`;
    const d = new Date();
    const t = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1, 12);
    return [f(d), f(t)];
  });
  await semerEquipe(proprietaire, hote.url, [compteCollaborateur(GRACE)], [], {
    coiffeuses_fauteuils: [
      coiffeuse('h1', 'Awa Koumba'),
      coiffeuse('h2', 'Grâce Mabiala'),
      coiffeuse('h2b', 'grâce  mabiala'), // même coiffeuse, autre période
      coiffeuse('h3', 'Prisca Ngoma'),
      coiffeuse('h4', 'Ancienne Coiffeuse', 'Archivé'),
    ],
    [TABLE]: [
      ficheRdv('s1', { date_rdv: aujourdhui, heure_rdv: 'après le marché', client_nom: 'Sans Heure', coiffeuse_assignee: 'Prisca Ngoma' }),
      ficheRdv('s2', { date_rdv: aujourdhui, heure_rdv: '16 h', client_nom: HOSTILE, coiffeuse_assignee: 'Grâce Mabiala', statut: 'Terminé' }),
      ficheRdv('s3', { date_rdv: aujourdhui, heure_rdv: '11h', client_nom: 'Annulée Ici', coiffeuse_assignee: 'Awa Koumba', statut: 'Annulée' }),
      // demain : deux confirmés (un numéro inutilisable), un annulé
      ficheRdv('d1', { date_rdv: demain, heure_rdv: '9h30', client_nom: 'Nadège Okemba', telephone_client: '06 611 20 30', coiffeuse_assignee: 'Awa Koumba', designation: 'Tresses collées', montant_attendu: 15000, montant_verse: 5000 }),
      ficheRdv('d2', { date_rdv: demain, heure_rdv: '14h', client_nom: 'Fatou Sans Numéro', telephone_client: 'à demander', coiffeuse_assignee: 'Prisca Ngoma' }),
      ficheRdv('d3', { date_rdv: demain, heure_rdv: '10h', client_nom: 'Pas De Rappel', statut: 'Annulée' }),
    ],
  });
});

afterAll(async () => {
  for (const c of contextes) await c.close().catch(() => undefined);
  await navigateur?.close();
  await hote?.arreter();
});

describe('agenda', () => {
  it('la propriétaire planifie une journée pour trois coiffeuses depuis la grille', async () => {
    const page = proprietaire;
    await page.getByTestId('nav-agenda').click();
    await page.getByTestId('ecran-agenda').waitFor();
    await page.getByTestId('agenda-grille-jour').waitFor();
    // colonnes : l'équipe (libres comprises, doublon et archivée écartés)
    expect(await page.getByTestId('agenda-colonne').allTextContents()).toEqual(['Awa Koumba', 'Grâce Mabiala', 'Prisca Ngoma']);
    // texte hostile montré comme texte ; heure illisible dans « Sans heure » ; annulée montrée à part, créneau libre
    expect(await colonne(page, 'Grâce Mabiala')).toEqual([`16:00 ${HOSTILE}`]);
    expect(await page.evaluate(() => (window as unknown as { __pirate?: number }).__pirate)).toBeUndefined();
    expect((await page.getByTestId('agenda-sans-heure').allTextContents()).some((t) => t.includes('Sans Heure'))).toBe(true);
    expect(await page.locator('[data-testid="agenda-creneau-libre"][data-coiffeuse="Awa Koumba"][data-creneau="11:00"]').count()).toBe(1);

    // Trois rendez-vous, un par coiffeuse, depuis des cases libres : date, heure et coiffeuse préremplies
    const plan: Array<[string, string, string]> = [
      ['Awa Koumba', '09:00', 'Cliente Awa'],
      ['Grâce Mabiala', '10:30', 'Cliente Grâce'],
      ['Prisca Ngoma', '14:00', 'Cliente Prisca'],
    ];
    for (const [nom, creneau, cliente] of plan) {
      await caseLibre(page, nom, creneau, {});
      expect([
        await page.getByTestId('champ-date_rdv').inputValue(),
        await page.locator('#f-heure_rdv').inputValue(),
        await page.locator('#f-coiffeuse_assignee').inputValue(),
      ]).toEqual([aujourdhui, creneau, nom]);
      for (const [champ, valeur] of Object.entries(rdvSaisi(cliente))) await page.fill('#f-' + champ, valeur);
      await page.getByTestId('bouton-enregistrer').click();
      await page.getByTestId('ecran-agenda').waitFor();
      expect(await texteDe(page, 'message-agenda')).toContain('Enregistrement créé avec succès.');
    }
    expect(await colonne(page, 'Awa Koumba')).toEqual(['09:00 Cliente Awa', '11:00 Annulée Ici']);
    expect(await colonne(page, 'Prisca Ngoma')).toEqual(['Sans heure Sans Heure', '14:00 Cliente Prisca']);
    expect(await colonne(page, 'Grâce Mabiala')).toEqual(['10:30 Cliente Grâce', `16:00 ${HOSTILE}`]);

    // Une deuxième cliente chez Awa dans la même demi-heure : avertie, pas refusée, marquée des deux côtés
    await caseLibre(page, 'Awa Koumba', '09:30', rdvSaisi('Cliente En Double', { designation: 'Défrisage', montant_attendu: '8000', heure_rdv: '9h15' }));
    expect(await texteDe(page, 'avertissement-formulaire')).toBe(
      `Attention : Awa Koumba a déjà un rendez-vous dans ce créneau le ${aujourdhui} : Cliente Awa (09:00). Double réservation.`,
    );
    await capture(page, 'agenda-formulaire-double-1280');
    await page.getByTestId('bouton-enregistrer').click();
    await page.getByTestId('ecran-agenda').waitFor();
    expect(await texteDe(page, 'message-agenda')).toContain('Double réservation.');
    expect(await colonne(page, 'Awa Koumba')).toEqual(['09:00 Cliente Awa [double]', '09:00 Cliente En Double [double]', '11:00 Annulée Ici']);
    expect(await texteDe(page, 'agenda-doubles')).toBe('2 rendez-vous en double réservation ce jour');
    expect((await lireTable<Record<string, unknown>>(page, TABLE)).filter((f) => f.date_rdv === aujourdhui).length).toBe(7);

    // Un bloc ouvre la fiche ; son retour ramène à l'agenda
    await page.locator('[data-testid="agenda-bloc"]', { hasText: 'Cliente Prisca' }).click();
    await page.getByTestId('fiche-module1').waitFor();
    expect(await page.getByTestId('fiche-module1').textContent()).toContain('Cliente Prisca');
    await page.getByRole('button', { name: "Retour à l'agenda" }).click();
    await page.getByTestId('agenda-grille-jour').waitFor();

    // Navigation : jour suivant, aujourd'hui, date choisie ; semaine
    await page.getByTestId('agenda-suivant').click();
    await expect.poll(() => page.getByTestId('ecran-agenda').getAttribute('data-date')).toBe(demain);
    expect(await colonne(page, 'Awa Koumba')).toEqual(['09:30 Nadège Okemba']);
    await page.getByTestId('agenda-aujourdhui').click();
    await expect.poll(() => page.getByTestId('ecran-agenda').getAttribute('data-date')).toBe(aujourdhui);
    await page.getByTestId('champ-agenda-date').fill(demain.replace(/\//g, ''));
    await expect.poll(() => page.getByTestId('ecran-agenda').getAttribute('data-date')).toBe(demain);
    await page.getByTestId('agenda-aujourdhui').click();

    await capture(page, 'agenda-jour-1280-clair');
    await page.getByTestId('bouton-theme').click();
    await capture(page, 'agenda-jour-1280-sombre');
    await page.getByTestId('agenda-vue-semaine').click();
    await page.getByTestId('agenda-grille-semaine').waitFor();
    const totaux = await page.locator('.agenda-total-jour').allTextContents();
    expect(totaux.reduce((t, x) => t + Number.parseInt(x, 10), 0)).toBeGreaterThanOrEqual(5);
    await capture(page, 'agenda-semaine-1280-sombre');
    await page.getByTestId('bouton-theme').click();
    await capture(page, 'agenda-semaine-1280-clair');
    await page.getByTestId('agenda-vue-jour').click();
  });

  it('rappels de demain : modèle des paramètres, WhatsApp avec le bon texte, numéro inutilisable, marque gardée', async () => {
    const page = proprietaire;
    // Modèle du salon et téléphone, avec aperçu
    await page.evaluate(() => window.__kaldraCoquille?.allerA('parametres'));
    await page.getByTestId('carte-rappels').waitFor();
    await expect.poll(() => page.getByTestId('param-modele-rappel').isEnabled()).toBe(true);
    await page.getByTestId('param-modele-rappel').fill('Bonjour {cliente} !\nRDV {date} à {heure} chez {salon} ({prestation}).\nReste : {reste}\nInfos : {telephone_salon}\nRépondez OUI pour confirmer ou proposez une autre heure.');
    await page.getByTestId('param-telephone-salon').fill('+242 06 600 00 00');
    expect(await texteDe(page, 'apercu-rappel')).toContain('Bonjour Grâce Mabiala !');
    await page.getByTestId('btn-sauver-modele-rappel').click();
    expect(await texteDe(page, 'message-rappels-parametres')).toContain('Modèle des rappels WhatsApp enregistré.');
    const nomSalon = await page.getByTestId('param-nom-org').inputValue();

    // L'ouverture du lien externe passe par le pont de l'hôte : interceptée ici, rien ne s'ouvre
    const ouverts: string[] = [];
    await page.route('**/__hote/ouvrir_url_externe', async (route) => {
      ouverts.push((JSON.parse(route.request().postData() ?? '{}') as { url: string }).url);
      await route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: true, valeur: true }) });
    });
    await ouvrirAgenda(page);
    const rappels = page.getByTestId('rappel');
    await expect.poll(() => rappels.count(), DELAI).toBe(2);
    expect(await rappels.locator('.agenda-rappel-client').allTextContents()).toEqual(['Nadège Okemba', 'Fatou Sans Numéro']);
    // numéro inutilisable : bouton désactivé, raison dite
    expect(await rappels.nth(1).getByTestId('rappel-whatsapp').isDisabled()).toBe(true);
    expect(await rappels.nth(1).getByTestId('rappel-raison').textContent()).toBe('Numéro inutilisable pour WhatsApp : « à demander ».');

    await rappels.nth(0).getByTestId('rappel-whatsapp').click();
    await expect.poll(() => ouverts.length).toBe(1);
    const lettres = await page.evaluate((d) => {
      const [j, m, a] = d.split('/').map(Number);
      const x = new Date(a, m - 1, j, 12);
      const jours = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];
      const mois = ['janvier', 'février', 'mars', 'avril', 'mai', 'juin', 'juillet', 'août', 'septembre', 'octobre', 'novembre', 'décembre'];
      return `${jours[x.getDay()]} ${j} ${mois[m - 1]} ${a}`;
    }, demain);
    const attendu = [
      'Bonjour Nadège Okemba !',
      `RDV ${lettres} à 09h30 chez ${nomSalon} (Tresses collées).`,
      'Reste : 10\u00a0000 FCFA',
      'Infos : +242 06 600 00 00',
      'Répondez OUI pour confirmer ou proposez une autre heure.',
    ].join('\n');
    expect(ouverts[0]).toBe('https://wa.me/242066112030?text=' + encodeURIComponent(attendu));

    // « Marquer envoyé » : gardé hors de la fiche, toujours là après un rechargement
    await rappels.nth(0).getByTestId('rappel-marquer').click();
    await rappels.nth(0).getByTestId('rappel-envoye').waitFor();
    expect(await texteDe(page, 'rappels-resume')).toContain('2 confirmé(s) · 1 envoyé(s)');
    const meta = await lireTable<{ cle: string; valeur: Record<string, { par: string }> }>(page, 'meta');
    expect(meta.find((e) => e.cle === 'rappels_envoyes')?.valeur[`d1|${demain}`]?.par).toBe('patron');
    const fiche = (await lireTable<Record<string, unknown>>(page, TABLE)).find((f) => f.id === 'd1');
    expect(fiche?.version_enregistrement).toBe(1); // la fiche n'a pas bougé
    await capture(page, 'agenda-rappels-1280-clair');
    await page.reload();
    await page.getByTestId('accueil').waitFor();
    await ouvrirAgenda(page);
    await page.getByTestId('rappel').first().getByTestId('rappel-envoye').waitFor();
    await page.unroute('**/__hote/ouvrir_url_externe');
  });

  it('à 390 × 844 : une coiffeuse à la fois, sélecteur, thèmes clair et sombre', async () => {
    // La page de la propriétaire, à la largeur d'un téléphone : une seule base, une seule session.
    const page = proprietaire;
    await page.setViewportSize({ width: 390, height: 844 });
    await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil', true));
    await page.getByTestId('accueil').waitFor();
    await page.getByTestId('btn-nav-plus').click();
    await page.getByTestId('drawer-plus').getByTestId('menu-agenda').click();
    await page.getByTestId('agenda-grille-jour').waitFor();
    expect(await page.getByTestId('agenda-colonne').count()).toBe(1);
    const puces = page.getByTestId('agenda-choix-coiffeuse');
    expect(await puces.locator('.agenda-puce-nom').allTextContents()).toEqual(['Awa Koumba', 'Grâce Mabiala', 'Prisca Ngoma']);
    await puces.nth(2).click();
    expect(await page.getByTestId('agenda-colonne').textContent()).toBe('Prisca Ngoma');
    const largeur = await page.evaluate(() => document.documentElement.scrollWidth);
    expect(largeur).toBeLessThanOrEqual(390);
    await capture(page, 'agenda-jour-390-clair');
    await page.getByTestId('agenda-vue-semaine').click();
    await capture(page, 'agenda-semaine-390-clair');
    await page.getByTestId('agenda-vue-jour').click();
    await page.getByTestId('bouton-menu-mobile').click();
    await page.getByTestId('drawer-theme').click();
    await capture(page, 'agenda-jour-390-sombre');
    await page.getByTestId('agenda-vue-semaine').click();
    await capture(page, 'agenda-semaine-390-sombre');
    await page.getByTestId('agenda-vue-jour').click();
    await page.getByTestId('bouton-menu-mobile').click();
    await page.getByTestId('drawer-theme').click();
  });

  it('une coiffeuse voit sa colonne sur son téléphone (serveur Wi-Fi), et l’agenda suit les changements', async () => {
    await proprietaire.setViewportSize({ width: 1280, height: 800 });
    base = adresseCollaborateur(await demarrerPartage(proprietaire));
    const contexte = await navigateur.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
    contextes.push(contexte);
    const grace = await contexte.newPage();
    await connexionDirecte(grace, base, GRACE);
    expect(await grace.evaluate(() => isSecureContext)).toBe(false);
    await ouvrirAgenda(grace);
    await grace.getByTestId('agenda-grille-jour').waitFor();
    // sa propre colonne d'abord
    await expect.poll(() => grace.getByTestId('agenda-colonne').allTextContents(), DELAI).toEqual(['Grâce Mabiala']);
    expect(await colonne(grace, 'Grâce Mabiala')).toContain(`16:00 ${HOSTILE}`);
    expect(await grace.evaluate(() => (window as unknown as { __pirate?: number }).__pirate)).toBeUndefined();
    // pas de rappels sur le téléphone d'une collaboratrice : ils partent de l'appareil maître
    expect(await grace.getByTestId('rappels-demain').count()).toBe(0);
    await capture(grace, 'agenda-collaboratrice-390');

    // La propriétaire lui donne une cliente à 12:00 : le téléphone la montre sans être rouvert
    await ouvrirAgenda(proprietaire);
    await caseLibre(proprietaire, 'Grâce Mabiala', '12:00', rdvSaisi('Cliente De Midi'));
    await proprietaire.getByTestId('bouton-enregistrer').click();
    await proprietaire.getByTestId('ecran-agenda').waitFor();
    await expect.poll(async () => (await colonne(grace, 'Grâce Mabiala'))?.includes('12:00 Cliente De Midi'), DELAI).toBe(true);

    // Elle prend une cliente depuis son téléphone : l'agenda de la propriétaire la montre après le tirage
    await caseLibre(grace, 'Grâce Mabiala', '17:00', rdvSaisi('Cliente Du Téléphone'));
    await grace.getByTestId('bouton-enregistrer').click();
    await grace.getByTestId('ecran-agenda').waitFor();
    await expect.poll(async () => (await colonne(proprietaire, 'Grâce Mabiala'))?.includes('17:00 Cliente Du Téléphone'), DELAI).toBe(true);
  });
});
