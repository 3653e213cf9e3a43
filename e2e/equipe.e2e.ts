// Écran de l'équipe sur l'appareil maître : création d'un collaborateur, invitation (lien, message,
// QR code relu par zbarimg), refus d'un doublon, révocation et réactivation journalisées, code vérifié,
// écran fermé à un gestionnaire. Vrai binaire, vrai Chromium, vraie cryptographie de la page.
// Chaque essai part d'un profil neuf du navigateur (et crée lui-même « Fatou.K » s'il en a besoin) :
// il se lance seul.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Locator, Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai, lireTable } from './outils';
import { semerSession } from './semis';

const essai = hoteEtPagesParEssai();

interface CompteLu {
  identifiant: string;
  nom_complet: string;
  role: string;
  actif: boolean;
  premier_acces?: boolean;
  sel_hex: string;
  pin_hash_hex: string;
  mot_de_passe_hash_hex?: string;
}
interface EntreeLue {
  utilisateur: string;
  action: string;
  cible: string;
  details: string;
  horodatage: string;
  sequence: number;
}

async function ouvrirEquipe(page: Page, compte: Record<string, unknown> = {}): Promise<void> {
  await page.goto(essai.hote().url);
  await page.getByTestId('logo-app-hdr').first().waitFor();
  await semerSession(page, { compte });
  await page.reload();
  await page.getByTestId('accueil').waitFor();
}

async function message(page: Page): Promise<string> {
  return (await page.getByTestId('message-equipe').locator('span').textContent()) ?? '';
}

async function attendreMessage(page: Page, attendu: string | RegExp): Promise<void> {
  await page.getByTestId('message-equipe').locator('span').filter({ hasText: attendu }).waitFor();
}

async function journal(page: Page): Promise<EntreeLue[]> {
  const e = await lireTable<EntreeLue>(page, 'journal');
  return e.sort((a, b) => a.horodatage.localeCompare(b.horodatage) || a.sequence - b.sequence);
}

/** Le propriétaire « awa » connecté dans un profil neuf, sur l'écran de l'équipe. */
async function ecranEquipe(): Promise<Page> {
  const page = await essai.nouvellePage();
  await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(essai.hote().url).origin });
  await ouvrirEquipe(page);
  await page.getByTestId('nav-equipe').click();
  await page.getByTestId('ecran-equipe').waitFor();
  return page;
}

/**
 * Crée « Fatou.K » (gestionnaire, PIN 123456) par le formulaire ; rend le code de son invitation.
 * `taperPin` : la frappe du PIN dans son champ.
 */
async function creerFatou(page: Page, taperPin = (champ: Locator) => champ.fill('123456')): Promise<string> {
  await taperPin(page.getByTestId('collab-pin'));
  await page.getByTestId('collab-nom').fill('Fatou Kaba');
  await page.getByTestId('collab-id').fill('  Fatou.K ');
  await page.getByTestId('collab-mdp').fill('initial1');
  await page.getByTestId('collab-role').selectOption('gestionnaire');
  await page.getByTestId('btn-creer-collab').click();
  await attendreMessage(page, /^Collaborateur créé \(premier accès protégé\)\. Invitation \d{6} valable 15 minutes prête\.$/);
  return (await page.getByTestId('code-invitation-genere').textContent()) ?? '';
}

describe('écran de l’équipe (propriétaire)', () => {
  let dossier: string;

  beforeAll(async () => {
    dossier = await mkdtemp(join(tmpdir(), 'kaldra-qr-'));
  });

  afterAll(async () => {
    await rm(dossier, { recursive: true, force: true });
  });

  it('aucun reste de l’écran provisoire ; la table montre le propriétaire « Maître »', async () => {
    const page = await ecranEquipe();
    await expect(page.getByText('Cet écran arrive bientôt.').count()).resolves.toBe(0);
    const ligne = page.locator('tr[data-identifiant="awa"]');
    await expect(ligne.locator('td').allTextContents()).resolves.toEqual(['awa', 'Awa Mabiala', 'Propriétaire', '—', 'Actif', 'Maître']);
  });

  it('formulaire incomplet refusé ; PIN limité à six chiffres', async () => {
    const page = await ecranEquipe();
    await page.getByTestId('btn-creer-collab').click();
    await attendreMessage(page, "Saisissez le nom complet, l'identifiant, un mot de passe initial (6 caractères min.) et un PIN initial à 6 chiffres.");
    await page.getByTestId('collab-pin').pressSequentially('12ab3456789');
    await expect(page.getByTestId('collab-pin').inputValue()).resolves.toBe('123456');
    expect(await lireTable(page, 'comptes')).toHaveLength(1);
  });

  it('création de « Fatou.K » : compte en minuscules, invitation affichée, QR code relu vers le lien exact', async () => {
    const page = await ecranEquipe();
    // Le PIN initial passe par le champ limité à six chiffres.
    const code = await creerFatou(page, (champ) => champ.pressSequentially('12ab3456789'));

    const comptes = await lireTable<CompteLu>(page, 'comptes');
    const fatou = comptes.find((c) => c.identifiant === 'fatou.k');
    expect(fatou).toMatchObject({ nom_complet: 'Fatou Kaba', role: 'gestionnaire', actif: true, premier_acces: true });
    expect(fatou?.sel_hex).toMatch(/^[0-9a-f]{32}$/);
    expect(fatou?.pin_hash_hex).toMatch(/^[0-9a-f]{64}$/);
    expect(fatou?.mot_de_passe_hash_hex).toMatch(/^[0-9a-f]{64}$/);
    // Nom, identifiant, mot de passe et PIN vidés ; le rôle reste.
    for (const id of ['collab-nom', 'collab-id', 'collab-mdp', 'collab-pin']) await expect(page.getByTestId(id).inputValue()).resolves.toBe('');
    await expect(page.getByTestId('collab-role').inputValue()).resolves.toBe('gestionnaire');

    expect(code).toMatch(/^\d{6}$/);
    expect(await message(page)).toContain(code);
    // Partage arrêté : l'invitation le dit et n'offre aucun lien ; le partage démarré, le lien mène au serveur.
    await page.getByTestId('invitation-sans-partage').waitFor();
    expect(await page.getByTestId('lien-invitation-genere').count()).toBe(0);
    await page.getByTestId('btn-toggle-wifi').click();
    const badge = page.getByTestId('badge-serveur-wifi');
    await badge.getByText(/^Actif · http:\/\//).waitFor();
    const lien = `${((await badge.textContent()) ?? '').replace('Actif · ', '')}/rejoindre-equipe?invite=${code}`;
    await expect(page.getByTestId('lien-invitation-genere').textContent()).resolves.toBe(lien);
    const texte = (await page.locator('.kaldra-equipe-message').textContent()) ?? '';
    const lignes = texte.split('\n');
    expect(lignes).toHaveLength(18);
    expect(lignes[2]).toBe('Bonjour *Fatou Kaba*,');
    expect(lignes[10]).toBe(lien);
    expect(lignes[11]).toBe(`Code d'invitation : *${code}*`);
    expect(lignes[17]).toBe('Si votre invitation a expiré, demandez-en une nouvelle à Awa Mabiala.');

    const qr = page.getByTestId('qr-invitation-wifi');
    await expect(qr.getAttribute('alt')).resolves.toBe(`QR Code invitation ${code}`);
    await expect(qr.evaluate((img: HTMLImageElement) => [img.getBoundingClientRect().width, img.getBoundingClientRect().height])).resolves.toEqual([176, 176]);
    await expect(page.getByText('Scanner pour rejoindre').count()).resolves.toBe(1);
    const image = join(dossier, 'qr.png');
    await writeFile(image, await qr.screenshot());
    const lu = execFileSync('zbarimg', ['--quiet', '--raw', image], { encoding: 'utf8' }).trim();
    expect(lu).toBe(lien);

    const invitations = (await lireTable<{ cle: string; valeur: { code: string; identifiant: string; statut: string }[] }>(page, 'meta')).find(
      (e) => e.cle === 'invitations_equipe',
    );
    expect(invitations?.valeur.map((i) => [i.code, i.identifiant, i.statut])).toEqual([[code, 'fatou.k', 'active']]);

    await page.getByRole('button', { name: 'Copier le lien' }).click();
    await attendreMessage(page, "Lien d'invitation exact copié dans le presse-papiers.");
    await expect(page.evaluate(() => navigator.clipboard.readText())).resolves.toBe(lien);

    await capturer(page, 'equipe-invitation-1280');
    await page.setViewportSize({ width: 390, height: 844 });
    await capturer(page, 'equipe-invitation-390');
    await page.setViewportSize({ width: 1280, height: 800 });
  });

  it('« FATOU.K » une seconde fois : refusé, rien de plus n’est rangé', async () => {
    const page = await ecranEquipe();
    await creerFatou(page);
    await page.getByTestId('collab-nom').fill('Autre Fatou');
    await page.getByTestId('collab-id').fill('FATOU.K');
    await page.getByTestId('collab-mdp').fill('autre12');
    await page.getByTestId('collab-pin').fill('654321');
    await page.getByTestId('btn-creer-collab').click();
    await attendreMessage(page, 'Cet identifiant existe déjà sur cet appareil.');
    expect(await lireTable(page, 'comptes')).toHaveLength(2);
  });

  it('révoquer puis réactiver : statut, messages et journal', async () => {
    const page = await ecranEquipe();
    await creerFatou(page);
    const ligne = page.locator('tr[data-identifiant="fatou.k"]');
    await page.getByTestId('btn-basculer-fatou.k').click();
    await attendreMessage(page, 'Accès de fatou.k révoqué immédiatement.');
    await ligne.getByText('Révoqué').waitFor();
    await expect(page.getByTestId('btn-inviter-fatou.k').count()).resolves.toBe(0);
    await page.getByTestId('btn-basculer-fatou.k').click();
    await attendreMessage(page, 'Compte fatou.k réactivé.');
    await ligne.getByText('Actif').waitFor();
    const actions = (await journal(page)).map((e) => [e.utilisateur, e.action, e.cible, e.details]);
    expect(actions).toEqual([
      ['awa', 'AJOUT_COLLABORATEUR', 'fatou.k', 'gestionnaire'],
      ['awa', 'REVOCATION_COLLAB', 'fatou.k', 'gestionnaire'],
      ['awa', 'REACTIVATION_COLLAB', 'fatou.k', 'gestionnaire'],
    ]);
  });

  it('nouvelle invitation, puis vérification du code à la main, une seule fois', async () => {
    const page = await ecranEquipe();
    const premier = await creerFatou(page);
    await page.getByTestId('btn-inviter-fatou.k').click();
    await attendreMessage(page, /^Nouvelle invitation 15 minutes générée pour Fatou Kaba : code \d{6}\.$/);
    const code = (await page.getByTestId('code-invitation-genere').textContent()) ?? '';
    expect(await message(page)).toContain(code);

    await page.getByTestId('input-rejoindre-code').fill(premier);
    await page.getByTestId('btn-valider-code').click();
    await attendreMessage(page, `Invitation ${premier} vérifiée et validée pour Fatou Kaba (fatou.k). Ce collaborateur peut se connecter.`);
    await expect(page.getByTestId('input-rejoindre-code').inputValue()).resolves.toBe('');
    await page.getByTestId('input-rejoindre-code').fill(premier);
    await page.getByTestId('btn-valider-code').click();
    await attendreMessage(page, 'Cette invitation a déjà été utilisée.');
    expect((await journal(page)).at(-1)).toMatchObject({ utilisateur: 'fatou.k', action: 'INVITATION_VALIDEE', cible: premier, details: '15min_ok' });

    // L'invitation affichée reste en mémoire en changeant d'écran.
    await page.getByTestId('nav-accueil').click();
    await page.getByTestId('nav-equipe').click();
    await expect(page.getByTestId('code-invitation-genere').textContent()).resolves.toBe(code);
  });
});

describe('écran de l’équipe fermé à un gestionnaire sur l’appareil maître', () => {
  it('ni entrée de navigation, ni navigation programmée', async () => {
    const page = await essai.nouvellePage();
    await ouvrirEquipe(page, { identifiant: 'moussa', role: 'gestionnaire' });
    await expect(page.getByTestId('nav-equipe').count()).resolves.toBe(0);
    await page.evaluate(() => window.__kaldraCoquille?.allerA('equipe'));
    await expect(page.evaluate(() => window.__kaldraCoquille?.ecran())).resolves.toBe('accueil');
    await expect(page.getByTestId('ecran-equipe').count()).resolves.toBe(0);
  });
});
