// La session d'un collaborateur sur son téléphone : accueil ouvert en haut, identité du salon et rôle
// repris à chaque rafraîchissement (rôle changé depuis l'écran de l'équipe), file hors ligne gardée
// avec son auteur (avertissement à la déconnexion et avant de quitter la page, jamais rejouée sous
// un autre compte), retour sur l'onglet de connexion après l'inactivité, outils d'un module hors
// ligne. Vrai hôte, vrai Chromium, téléphones par le nom de la machine (page non sûre).
import { createHmac } from 'node:crypto';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page, Route } from 'playwright-core';
import { capturer, lancerHote, lireTable, type HoteLance } from './outils';
import {
  adresseCollaborateur,
  compteCollaborateur,
  connexionDirecte,
  demarrerPartage,
  lancerChromiumPartage,
  NOM_MACHINE,
  semerEquipe,
  type Collaborateur,
} from './partage-outils';

const TABLE = 'clientes_rendez_vous';
const DELAI = { timeout: 25_000 };
const AWA: Collaborateur = { id: 'c-awa', identifiant: 'awa', nom_complet: 'Awa Koumba', role: 'operateur', motDePasse: 'awa00001', pin: '111111' };
const AMINA: Collaborateur = { id: 'c-amina', identifiant: 'amina', nom_complet: 'Amina Diallo', role: 'gestionnaire', motDePasse: 'amina001', pin: '222222' };

let hote: HoteLance;
let navigateur: Browser;
let proprietaire: Page;
let base = '';
const contextes: BrowserContext[] = [];

async function telephone(): Promise<{ contexte: BrowserContext; page: Page }> {
  const contexte = await navigateur.newContext({ viewport: { width: 390, height: 844 }, hasTouch: true });
  contextes.push(contexte);
  return { contexte, page: await contexte.newPage() };
}

function rdv(id: string, nom: string): Record<string, unknown> {
  return {
    id,
    op_uuid: 'op-' + id,
    numero_rdv: 'RDV-2026-' + id.slice(-4),
    client_nom: nom,
    date_rdv: '14/12/2026',
    designation: 'Tresses',
    montant_attendu: 10000,
    montant_verse: 0,
    reste_a_payer: 10000,
    statut: 'Confirmé',
    version_enregistrement: 1,
    cree_le: '2026-12-14T08:00:00.000Z',
    modifie_le: '2026-12-14T08:00:00.000Z',
    est_formation: false,
    est_exemple: false,
  };
}

async function ouvrirModule(page: Page): Promise<void> {
  await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module1'));
  await page.locator('[data-testid="espace-module1"][data-chargement="0"]').waitFor();
}

async function creerRdv(page: Page, nom: string): Promise<void> {
  await page.getByTestId('ajouter-module1').click();
  for (const [champ, valeur] of [
    ['client_nom', nom],
    ['telephone_client', '+242 06 612 34 56'],
    ['designation', 'Knotless'],
    ['coiffeuse_assignee', 'Mireille'],
    ['montant_attendu', '25000'],
    ['montant_verse', '10000'],
  ]) {
    await page.fill('#f-' + champ, valeur);
  }
  await page.getByTestId('bouton-enregistrer').click();
}

/** Le menu d'actions de la première ligne (téléphone) offre-t-il « Supprimer » ? */
async function peutSupprimer(page: Page): Promise<boolean> {
  await page.getByTestId('btn-actions-ligne-module1').first().click();
  const menu = page.getByTestId('menu-actions-ligne-module1');
  await menu.waitFor();
  const oui = (await menu.getByRole('button', { name: 'Supprimer' }).count()) > 0;
  await page.getByTestId('btn-fermer-actions-ligne').click();
  return oui;
}

const fichesProprietaire = () => lireTable<Record<string, unknown>>(proprietaire, TABLE);

beforeAll(async () => {
  [hote, navigateur] = await Promise.all([lancerHote(), lancerChromiumPartage()]);
  const contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  contextes.push(contexte);
  proprietaire = await contexte.newPage();
  await semerEquipe(proprietaire, hote.url, [AWA, AMINA].map(compteCollaborateur), [], { [TABLE]: [rdv('r-0001', 'Cliente du maître')] });
  base = adresseCollaborateur(await demarrerPartage(proprietaire));
});

afterAll(async () => {
  for (const c of contextes) await c.close().catch(() => undefined);
  await navigateur?.close();
  await hote?.arreter();
});

describe('session d’un collaborateur', () => {
  it('connexion : accueil en haut, bandeau visible ; nom du salon et rôle changés par le propriétaire repris sans se reconnecter', async () => {
    const { page } = await telephone();
    await page.goto(base + '/rejoindre-equipe');
    await page.getByTestId('onglet-connexion-directe').click();
    await page.getByTestId('wifi-login-identifiant').fill(AWA.identifiant);
    await page.getByTestId('wifi-login-mdp').fill(AWA.motDePasse);
    await page.getByTestId('wifi-login-pin').fill(AWA.pin);
    // Sur un petit écran on a fait défiler la page pour atteindre le bouton.
    await page.evaluate(() => {
      document.body.style.minHeight = '2400px';
      window.scrollTo(0, 1200);
    });
    await page.getByTestId('btn-connexion-collaborateur-wifi').click();
    await page.getByTestId('accueil').waitFor({ timeout: 240_000 });
    await page.evaluate(() => (document.body.style.minHeight = ''));
    await expect.poll(() => page.evaluate(() => window.scrollY)).toBe(0);
    const bandeau = await page.getByTestId('banniere-wifi-secondaire').boundingBox();
    expect(bandeau?.y).toBe(0);
    await capturer(page, 'telephone-accueil-connexion-390');

    await ouvrirModule(page);
    expect(await peutSupprimer(page)).toBe(false);
    await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));

    // Le propriétaire renomme le salon…
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('parametres'));
    await proprietaire.getByTestId('param-nom-org').fill('Salon Élégance');
    await proprietaire.getByTestId('btn-sauver-structure').click();
    await page.getByText('Tableau de bord — Salon Élégance').waitFor(DELAI);

    // … puis change le rôle d'Awa depuis l'écran de l'équipe.
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('equipe'));
    await proprietaire.getByTestId('btn-role-awa').click();
    await proprietaire.getByTestId('select-role-awa').selectOption('gestionnaire');
    await capturer(proprietaire, 'equipe-changer-role-1280');
    await proprietaire.setViewportSize({ width: 390, height: 844 });
    await proprietaire.locator('tr[data-identifiant="awa"]').scrollIntoViewIfNeeded();
    await capturer(proprietaire, 'equipe-changer-role-390');
    await proprietaire.setViewportSize({ width: 1280, height: 800 });
    await proprietaire.getByTestId('btn-enregistrer-role-awa').click();
    await proprietaire.getByTestId('message-equipe').getByText("Rôle de awa : Gestionnaire. Ses appareils connectés l'appliquent aussitôt.").waitFor();
    await proprietaire.locator('tr[data-identifiant="awa"]').getByText('Gestionnaire').first().waitFor();
    const journal = await lireTable<{ utilisateur: string; action: string; cible: string; details: string }>(proprietaire, 'journal');
    expect(journal.filter((e) => e.action === 'CHANGEMENT_ROLE_COLLAB').map((e) => [e.utilisateur, e.cible, e.details])).toEqual([
      ['patron', 'awa', 'operateur → gestionnaire'],
    ]);
    // La liste des appareils connectés dit le nouveau rôle de la session.
    await proprietaire.getByTestId('table-appareils-wifi').getByRole('cell', { name: 'Gestionnaire' }).waitFor(DELAI);

    // Le téléphone prend le nouveau rôle au rafraîchissement suivant : résumé et bouton de suppression.
    await page.locator('.kaldra-puce').getByText('Awa Koumba (Gestionnaire)').waitFor(DELAI);
    await page.getByTestId('banniere-wifi-secondaire').getByText('Awa Koumba (Gestionnaire)', { exact: false }).waitFor();
    await ouvrirModule(page);
    expect(await peutSupprimer(page)).toBe(true);
    await page.context().close();
  });

  it('hors ligne : la file porte son auteur ; quitter la page demande confirmation ; la déconnexion prévient et garde la file ; un autre compte ne la rejoue jamais', async () => {
    const { contexte, page } = await telephone();
    // Wi-Fi capricieux juste après la connexion : le premier chargement du moteur des PDF échoue…
    const MOTEUR_PDF = /\/assets\/pdfmake-[^/]*\.js$/;
    let refus = 0;
    const refuser = (route: Route) => {
      refus += 1;
      return route.abort();
    };
    await page.route(MOTEUR_PDF, refuser);
    await connexionDirecte(page, base, AWA);
    await ouvrirModule(page);
    await expect.poll(() => refus, DELAI).toBeGreaterThan(0);
    // … puis il est repris pendant que le Wi-Fi répond, avant la coupure.
    const repris = page.waitForResponse((r) => MOTEUR_PDF.test(r.url()) && r.ok(), DELAI);
    await page.unroute(MOTEUR_PDF, refuser);
    await repris;
    await contexte.setOffline(true);
    await creerRdv(page, 'Cliente hors ligne');
    await page.getByTestId('compteur-brouillons-wifi').getByText('1 opération(s) en attente', { exact: false }).waitFor(DELAI);
    await page.getByTestId('alerte-rechargement-wifi').waitFor(DELAI);
    const file = await page.evaluate(() => JSON.parse(localStorage.getItem('kaldra-wifi-offline-queue') ?? '[]') as Array<Record<string, unknown>>);
    expect(file).toHaveLength(1);
    expect(file[0]).toMatchObject({ auteur_id: AWA.id, auteur: 'awa', type: 'upsert' });
    await capturer(page, 'telephone-hors-ligne-file-390');

    // Outils du module hors ligne : le menu s'ouvre et l'aperçu de la liste se construit.
    await page.getByTestId('btn-outils-mobile').click();
    await page.getByTestId('apercu-module1').click();
    await page.getByTestId('visualiseur-a4-interne').waitFor(DELAI);
    await page.getByTestId('doc-btn-retour').click();
    // La fiche vierge aussi : tout ce qu'il lui faut est déjà sur le téléphone.
    await page.getByTestId('btn-outils-mobile').click();
    const telecharge = page.waitForEvent('download', DELAI);
    await page.getByTestId('fiche-vierge-module1').click();
    await expect.poll(() => page.getByTestId('message-info-module').textContent(), DELAI).toMatch(/fiche-vierge|Échec/);
    expect(await page.getByTestId('message-info-module').textContent()).toMatch(/^Fichier « fiche-vierge-module1-(landscape|portrait)\.pdf » téléchargé\. \((Paysage|Portrait) /);
    expect((await telecharge).suggestedFilename()).toMatch(/^fiche-vierge-module1-(landscape|portrait)\.pdf$/);
    await capturer(page, 'telephone-fiche-vierge-hors-ligne-390');
    await page.getByRole('button', { name: 'Fermer le message' }).click();

    // Recharger sans réseau perdrait la page : le navigateur demande confirmation.
    const dialogues: string[] = [];
    page.on('dialog', (d) => {
      dialogues.push(d.type());
      void d.dismiss();
    });
    await page.getByTestId('banniere-wifi-secondaire').click();
    await page.reload({ timeout: 3_000 }).catch(() => undefined);
    expect(dialogues).toContain('beforeunload');
    await page.getByTestId('banniere-wifi-secondaire').waitFor();

    // Déconnexion : le dialogue prévient ; « Rester connecté » ne change rien.
    await page.getByTestId('btn-deconnexion-wifi').click();
    await page.getByTestId('modal-deconnexion-wifi').waitFor();
    await capturer(page, 'telephone-deconnexion-en-attente-390');
    await page.getByTestId('btn-rester-connecte').click();
    await page.getByTestId('banniere-wifi-secondaire').waitFor();
    await page.getByTestId('btn-deconnexion-wifi').click();
    await page.getByTestId('btn-confirmer-deconnexion').click();
    // Retour sur l'onglet de connexion, identifiant rempli.
    await page.getByTestId('form-connexion-collaborateur').waitFor();
    expect(await page.getByTestId('wifi-login-identifiant').inputValue()).toBe('awa');
    await contexte.setOffline(false);

    // Amina se connecte sur le même téléphone : l'opération d'Awa reste de côté.
    await connexionDirecte(page, base, AMINA);
    await page.getByTestId('compteur-de-cote-wifi').waitFor(DELAI);
    expect(await page.getByTestId('compteur-brouillons-wifi').count()).toBe(0);
    await page.waitForTimeout(9_000);
    expect((await fichesProprietaire()).some((f) => f.client_nom === 'Cliente hors ligne')).toBe(false);
    await page.getByTestId('btn-deconnexion-wifi').click();
    await page.getByTestId('form-connexion-collaborateur').waitFor();

    // Awa revient : son opération repart, à son nom.
    await connexionDirecte(page, base, AWA);
    await expect.poll(async () => (await fichesProprietaire()).some((f) => f.client_nom === 'Cliente hors ligne'), DELAI).toBe(true);
    const journal = await lireTable<{ utilisateur: string; action: string; cible: string }>(proprietaire, 'journal');
    const creee = (await fichesProprietaire()).find((f) => f.client_nom === 'Cliente hors ligne');
    expect(journal.filter((e) => String(e.cible).includes(String(creee?.id))).map((e) => e.utilisateur)).toEqual(['awa']);
    await page.context().close();
  });

  it('connexion captée sur le Wi-Fi : ni la demande rejouée ni l’empreinte du PIN n’ouvrent de session', async () => {
    const { page } = await telephone();
    // Ce que voit un voisin du Wi-Fi (HTTP en clair) : la demande de connexion entière.
    const demandeCaptee = page.waitForRequest((r) => r.url().endsWith('/api/wifi/login') && r.method() === 'POST');
    await connexionDirecte(page, base, AWA);
    const captee = await demandeCaptee;
    const corps = JSON.parse(captee.postData() ?? '{}') as Record<string, string>;
    // La page (sans crypto.subtle sur cette adresse) envoie un défi et des preuves, jamais les empreintes.
    expect(await page.evaluate(() => window.isSecureContext)).toBe(false);
    expect(Object.keys(corps).sort()).toEqual(['code_invite', 'defi_hex', 'device_label', 'identifiant', 'mot_de_passe_preuve_hex', 'nouveau_mdp_hash_hex', 'nouveau_pin_hash_hex', 'nouveau_sel_hex', 'pin_preuve_hex'].sort());
    expect(corps.defi_hex).toMatch(/^[0-9a-f]{64}$/);
    expect(corps.pin_preuve_hex).toMatch(/^[0-9a-f]{64}$/);
    const [compte] = await lireTable<{ identifiant: string; sel_hex: string; pin_hash_hex: string }>(proprietaire, 'comptes').then((l) => l.filter((c) => c.identifiant === 'awa'));
    expect(JSON.stringify(corps)).not.toContain(compte.pin_hash_hex);
    expect(corps.pin_preuve_hex).toBe(createHmac('sha256', compte.pin_hash_hex).update(corps.defi_hex).digest('hex'));

    // Rejouée telle quelle : le défi a déjà servi.
    const rejouer = (texte: string) =>
      fetch(base.replace(NOM_MACHINE, '127.0.0.1') + '/api/wifi/login', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: texte });
    const rejouee = await rejouer(captee.postData() ?? '');
    expect(rejouee.status).toBe(401);
    expect(((await rejouee.json()) as { erreur: string }).erreur).toBe('Demande de connexion périmée ou déjà utilisée : recommencez la connexion.');
    // L'empreinte du PIN, obtenue autrement (copie de la base du propriétaire, ancienne page), non plus.
    const clair = await rejouer(JSON.stringify({ identifiant: 'awa', pin_hash_hex: compte.pin_hash_hex, mot_de_passe_hash_hex: 'x', device_label: 'Intrus' }));
    expect(clair.status).toBe(400);
    // Le téléphone honnête, lui, reste connecté.
    await page.getByTestId('banniere-wifi-secondaire').waitFor();
  });

  it('inactivité : retour sur l’onglet de connexion, identifiant rempli', async () => {
    const { page } = await telephone();
    await connexionDirecte(page, base, AMINA);
    // L'horloge de la page avance de six minutes sans geste ; la vérification des 15 s conclut.
    await page.clock.install();
    await page.clock.fastForward('06:00');
    await page.getByTestId('form-connexion-collaborateur').waitFor({ timeout: 30_000 });
    expect(await page.getByTestId('erreur-rejoindre').textContent()).toBe("Session Wi-Fi expirée après 5 minutes d'inactivité.");
    expect(await page.getByTestId('wifi-login-identifiant').inputValue()).toBe('amina');
    expect(await page.getByTestId('onglet-connexion-directe').getAttribute('aria-selected')).toBe('true');
    await capturer(page, 'telephone-inactivite-390');
    await page.context().close();
  });
});
