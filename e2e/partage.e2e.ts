// Partage Wi-Fi local de bout en bout : le vrai hôte démarre son serveur depuis la page du
// propriétaire, des collaborateurs s'y joignent dans d'autres contextes du vrai Chromium, par le
// nom de la machine (page non sûre : ni crypto.subtle ni randomUUID, comme sur un vrai réseau).
// Chaque essai part d'un hôte neuf et d'un salon semé : il se lance seul.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hotesNeufsParEssai, lireTable } from './outils';
import {
  ARGS_CHROMIUM_PARTAGE,
  collaborateurConnecte,
  compteCollaborateur,
  invitation,
  salonEnPartage,
  type Collaborateur,
  type SalonEnPartage,
} from './partage-outils';

const TABLE = 'clientes_rendez_vous';
/** Au-delà d'un cycle du maître (2 s) et d'un rafraîchissement du collaborateur (4 s), sur une machine chargée. */
const DELAI = { timeout: 20_000 };

const AWA: Collaborateur = { id: 'c-awa', identifiant: 'awa', nom_complet: 'Awa Koumba', role: 'operateur', motDePasse: 'initial1', pin: '111111', premier_acces: true };
const GERANT: Collaborateur = { id: 'c-ger', identifiant: 'gerant', nom_complet: 'Gérant Salon', role: 'gestionnaire', motDePasse: 'gerant01', pin: '222222' };
const LEA: Collaborateur = { id: 'c-lea', identifiant: 'lea', nom_complet: 'Léa Lectrice', role: 'lecteur', motDePasse: 'lecteur1', pin: '333333' };
/** Awa une fois son premier accès fait : elle se connecte directement. */
const AWA_PERSO: Collaborateur = { ...AWA, premier_acces: false };
const CODE = '246810';

const essai = hotesNeufsParEssai({ argsChromium: ARGS_CHROMIUM_PARTAGE });
let proprietaire: Page;
let base = '';

function rdv(id: string, nom: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    op_uuid: 'op-' + id,
    numero_rdv: 'RDV-2026-' + id.slice(-4),
    client_nom: nom,
    telephone_client: '+242 06 000 00 00',
    date_rdv: '14/12/2026',
    categorie_prestation: 'Tresses, Nattes & Locks',
    designation: 'Tresses',
    coiffeuse_assignee: 'Mireille',
    montant_attendu: 10000,
    montant_verse: 0,
    reste_a_payer: 10000,
    statut: 'Confirmé',
    version_enregistrement: 1,
    cree_le: '2026-12-14T08:00:00.000Z',
    modifie_le: '2026-12-14T08:00:00.000Z',
    est_formation: false,
    est_exemple: false,
    ...extra,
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

/**
 * Le salon de chaque essai : l'équipe (Awa au premier accès ou déjà personnalisée), l'invitation d'Awa,
 * une fiche du maître et une fiche de formation ; le partage démarré.
 */
async function salon(awa: Collaborateur = AWA_PERSO): Promise<SalonEnPartage> {
  const s = await salonEnPartage(
    essai,
    [awa, GERANT, LEA].map(compteCollaborateur),
    [invitation(CODE, AWA)],
    { [TABLE]: [rdv('r-0001', 'Cliente du maître'), rdv('r-form', 'Élève formation', { est_formation: true })] },
  );
  ({ proprietaire, base } = s);
  return s;
}

const fichesProprietaire = () => lireTable<Record<string, unknown>>(proprietaire, TABLE);
const journalProprietaire = () => lireTable<{ utilisateur: string; action: string; cible: string; details: string }>(proprietaire, 'journal');

/** Envoie une mutation avec le jeton de l'onglet, comme le client, et rend statut et réponse. */
function muter(page: Page, mutation: Record<string, unknown>): Promise<{ status: number; corps: Record<string, unknown> }> {
  return page.evaluate(async (m) => {
    const jeton = sessionStorage.getItem('kaldra-wifi-secondary-token') ?? '';
    const r = await fetch('/api/wifi/mutate', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + jeton },
      body: JSON.stringify(m),
    });
    return { status: r.status, corps: (await r.json()) as Record<string, unknown> };
  }, mutation);
}

describe('partage Wi-Fi local', () => {
  it('le propriétaire démarre le partage : badge, message, journal, instantané sans fiches de formation', async () => {
    await salon();
    expect(await proprietaire.getByTestId('message-equipe').locator('span').textContent()).toBe(
      `Partage Wi-Fi local actif sur ${await proprietaire.getByTestId('badge-serveur-wifi').textContent().then((t) => t?.replace('Actif · ', ''))}. Vos collaborateurs peuvent scanner le QR Code ou ouvrir le lien d'invitation.`,
    );
    expect(await proprietaire.getByTestId('btn-toggle-wifi').textContent()).toBe('Arrêter le partage Wi-Fi');
    await expect.poll(async () => (await journalProprietaire()).filter((e) => e.action === 'DEMARRAGE_WIFI_LOCAL').map((e) => e.details), DELAI).toEqual(['actif']);
  });

  it('jonction par le lien d’invitation, premier accès, création et modification relayées au propriétaire', async () => {
    await salon(AWA);
    const awa = await essai.nouvellePage({ viewport: { width: 390, height: 844 } });
    await awa.goto(`${base}/rejoindre-equipe?invite=${CODE}`);
    await awa.getByTestId('ecran-rejoindre-equipe').waitFor();
    // Page non sûre : le hachage passe par la bibliothèque JavaScript.
    expect(await awa.evaluate(() => [isSecureContext, typeof crypto.subtle, typeof crypto.randomUUID])).toEqual([false, 'undefined', 'undefined']);
    expect(await awa.getByTestId('wifi-input-code').inputValue()).toBe(CODE);
    await capturer(awa, 'partage-rejoindre-390');
    await awa.getByTestId('btn-verifier-invitation-wifi').click();
    await expect.poll(() => awa.getByTestId('info-rejoindre').textContent(), DELAI).toBe(
      'Invitation validée pour Awa Koumba. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.',
    );
    expect(await awa.getByTestId('wifi-login-identifiant').inputValue()).toBe('awa');
    expect(await awa.getByTestId('wifi-login-identifiant').getAttribute('readonly')).not.toBeNull();
    await awa.getByTestId('wifi-login-mdp').fill('initial1');
    await awa.getByTestId('wifi-login-pin').fill('111111');
    await awa.getByTestId('wifi-new-mdp').fill('awaperso1');
    await awa.getByTestId('wifi-new-mdp-confirm').fill('awaperso1');
    await awa.getByTestId('wifi-new-pin').fill('111111');
    await awa.getByTestId('wifi-new-pin-confirm').fill('111111');
    await awa.getByTestId('btn-connexion-collaborateur-wifi').click();
    // Refusé avant tout envoi : le nouveau PIN doit différer de l'initial.
    expect(await awa.getByTestId('erreur-rejoindre').textContent()).toBe('Choisissez un PIN personnel différent du PIN initial.');
    await capturer(awa, 'partage-premier-acces-390');
    await awa.getByTestId('wifi-new-pin').fill('654321');
    await awa.getByTestId('wifi-new-pin-confirm').fill('654321');
    await awa.getByTestId('btn-connexion-collaborateur-wifi').click();
    expect(await awa.getByTestId('btn-connexion-collaborateur-wifi').textContent()).toBe('Authentification sécurisée...');
    // PBKDF2 à 600 000 tours en JavaScript, quatre secrets : long sur une machine chargée.
    await awa.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 240_000 });
    expect(await awa.getByTestId('statut-wifi-secondaire').textContent()).toBe('Connecté au Wi-Fi équipe');
    expect(await awa.getByTestId('banniere-wifi-secondaire').textContent()).toContain(' · Awa Koumba (Opérateur)');
    // L'instantané : la fiche du maître, jamais sa fiche de formation.
    await expect.poll(() => awa.getByTestId('kpi-total-fiches').textContent(), DELAI).toBe('1');

    // Le premier accès revient au maître par le tirage : nouvelles empreintes, invitation consommée.
    await expect
      .poll(async () => {
        const comptes = await lireTable<Record<string, unknown>>(proprietaire, 'comptes');
        return comptes.find((c) => c.id === AWA.id)?.premier_acces;
      }, DELAI)
      .toBe(false);

    await ouvrirModule(awa);
    await creerRdv(awa, 'Cliente Wi-Fi');
    await expect.poll(async () => (await fichesProprietaire()).find((f) => f.client_nom === 'Cliente Wi-Fi')?.version_enregistrement, DELAI).toBe(1);
    const creee = (await fichesProprietaire()).find((f) => f.client_nom === 'Cliente Wi-Fi')!;
    expect(creee.est_formation).toBe(false);
    const journal = await journalProprietaire();
    expect(journal.find((e) => e.cible === `${TABLE}:${String(creee.id)}`)).toMatchObject({ utilisateur: 'awa', action: 'CREATION' });
    // La liste du propriétaire la montre.
    await ouvrirModule(proprietaire);
    await proprietaire.getByText('Cliente Wi-Fi').first().waitFor();
    await capturer(awa, 'partage-espace-collaborateur-390');

    // Modification par le collaborateur.
    const modif = await muter(awa, {
      type: 'upsert',
      table: TABLE,
      op_uuid: 'op-modif-awa',
      record: { ...creee, montant_verse: 25000, reste_a_payer: 0 },
      base_version: 1,
    });
    expect(modif.status).toBe(200);
    await expect.poll(async () => (await fichesProprietaire()).find((f) => f.id === creee.id)?.version_enregistrement, DELAI).toBe(2);
    // La liste restée ouverte chez le propriétaire suit la fiche tirée, sans être rouverte.
    const totalProprietaire = async () => ((await proprietaire.getByTestId('indicateur-module1-0').textContent()) ?? '').replace(/\s/g, '');
    await expect.poll(totalProprietaire, DELAI).toContain('25000FCFA');

    // Une modification du propriétaire atteint le collaborateur à son rafraîchissement suivant, sans navigation.
    await ouvrirModule(awa);
    const totalEncaisse = async () => ((await awa.getByTestId('indicateur-module1-0').textContent()) ?? '').replace(/\s/g, '');
    await expect.poll(totalEncaisse, DELAI).toContain('25000FCFA');
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    await ouvrirModule(proprietaire);
    await proprietaire.locator('[data-testid="liste-module1"] tbody tr[data-ligne]').filter({ hasText: 'Cliente du maître' }).getByTestId('modifier-ligne-module1').click();
    await proprietaire.locator('#f-montant_verse').focus();
    await proprietaire.fill('#f-montant_verse', '7000');
    await proprietaire.getByRole('button', { name: 'Mettre à jour' }).click();
    await expect.poll(async () => (await fichesProprietaire()).find((f) => f.id === 'r-0001')?.montant_verse, DELAI).toBe(7000);
    await expect.poll(totalEncaisse, DELAI).toContain('32000FCFA');
  }, 400_000);

  it('rôles : un opérateur ne supprime pas, un lecteur n’écrit pas (403 avec le message du serveur)', async () => {
    await salon();
    const { page: awa } = await collaborateurConnecte(essai, base, AWA_PERSO, { viewport: { width: 390, height: 844 } });
    await ouvrirModule(awa);
    const refus = await muter(awa, { type: 'delete', table: TABLE, op_uuid: 'op-del-awa', id: 'r-0001' });
    expect(refus).toEqual({ status: 403, corps: { ok: false, erreur: 'Rôle Opérateur : suppression réservée au Gestionnaire ou au Propriétaire.' } });
    expect(await awa.getByTestId('supprimer-fiche-module1').count()).toBe(0);

    const { page: lea } = await collaborateurConnecte(essai, base, LEA);
    await ouvrirModule(lea);
    expect(await lea.getByTestId('ajouter-module1').count()).toBe(0);
    const ecriture = await muter(lea, { type: 'upsert', table: TABLE, op_uuid: 'op-lea', record: { id: 'x-lea' } });
    expect(ecriture).toEqual({ status: 403, corps: { ok: false, erreur: 'Rôle Lecteur : accès strictement en lecture seule.' } });
  }, 300_000);

  it('hors ligne : deux fiches en file, bandeau orange, puis envoyées dans l’ordre au retour du réseau', async () => {
    await salon();
    const { contexte: awaContexte, page: awa } = await collaborateurConnecte(essai, base, AWA_PERSO, { viewport: { width: 390, height: 844 } });
    await ouvrirModule(awa);
    await awaContexte.route('**/api/wifi/**', (route) => route.abort('internetdisconnected'));
    await awa.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    await ouvrirModule(awa);
    const avant = Number.parseInt((await awa.getByTestId('compte-module1').textContent()) ?? '0', 10);
    await creerRdv(awa, 'Hors ligne A');
    await awa.getByTestId('message-info-module').getByText('Hors ligne').waitFor();
    await creerRdv(awa, 'Hors ligne B');
    await expect.poll(() => awa.getByTestId('compteur-brouillons-wifi').textContent(), DELAI).toBe(' · 2 opération(s) en attente');
    expect(await awa.getByTestId('statut-wifi-secondaire').textContent()).toBe('Hors ligne (brouillons locaux actifs)');
    expect(await awa.getByTestId('banniere-wifi-secondaire').evaluate((e) => getComputedStyle(e).backgroundColor)).toBe('rgb(180, 83, 9)');
    // Les deux fiches en file se montrent tout de suite dans la liste.
    expect(await awa.getByTestId('compte-module1').textContent()).toBe(avant + 2 + ' éléments');
    await capturer(awa, 'partage-hors-ligne-390');

    await awaContexte.unroute('**/api/wifi/**');
    await expect.poll(() => awa.getByTestId('compteur-brouillons-wifi').count(), DELAI).toBe(0);
    await expect
      .poll(async () => {
        const noms = (await journalProprietaire()).filter((e) => e.utilisateur === 'awa' && e.action === 'CREATION').length;
        const fiches = (await fichesProprietaire()).filter((f) => String(f.client_nom).startsWith('Hors ligne')).map((f) => String(f.client_nom));
        return [noms, fiches.sort()];
      }, DELAI)
      .toEqual([2, ['Hors ligne A', 'Hors ligne B']]);
    const ordre = (await fichesProprietaire())
      .filter((f) => String(f.client_nom).startsWith('Hors ligne'))
      .sort((a, b) => String(a.modifie_le).localeCompare(String(b.modifie_le)))
      .map((f) => f.client_nom);
    expect(ordre).toEqual(['Hors ligne A', 'Hors ligne B']);
    expect(await awa.getByTestId('statut-wifi-secondaire').textContent()).toBe('Connecté au Wi-Fi équipe');
  }, 300_000);

  it('deux collaborateurs modifient la même fiche : le second choisit sa version dans le dialogue, le propriétaire la garde', async () => {
    await salon();
    const { page: awa } = await collaborateurConnecte(essai, base, AWA_PERSO, { viewport: { width: 390, height: 844 } });
    const { page: gerant } = await collaborateurConnecte(essai, base, GERANT);
    const ouvrirFiche = async (page: Page) => {
      await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
      await ouvrirModule(page);
      await page.locator('[data-testid="liste-module1"] tbody tr[data-ligne]').filter({ hasText: 'Cliente du maître' }).getByTestId('modifier-ligne-module1').click();
      await page.locator('#f-client_nom').waitFor();
    };
    const avant = (await fichesProprietaire()).find((f) => f.id === 'r-0001')!;
    // Les deux formulaires partent de la même version (liste en tableau : fenêtre large).
    await awa.setViewportSize({ width: 1280, height: 800 });
    await ouvrirFiche(awa);
    await ouvrirFiche(gerant);
    await awa.fill('#f-client_nom', 'Cliente du maître (Awa)');
    await awa.getByRole('button', { name: 'Mettre à jour' }).click();
    await expect.poll(async () => (await fichesProprietaire()).find((f) => f.id === 'r-0001')?.client_nom, DELAI).toBe('Cliente du maître (Awa)');

    await gerant.fill('#f-client_nom', 'Cliente du maître (Gérant)');
    await gerant.getByRole('button', { name: 'Mettre à jour' }).click();
    const dialogue = gerant.getByTestId('modal-conflits-sync');
    await dialogue.waitFor(DELAI);
    const ligne = dialogue.locator('tr.kaldra-conflit-differe').filter({ hasText: 'Cliente du maître (Gérant)' });
    expect(await ligne.locator('td').allTextContents()).toEqual([expect.any(String), 'Cliente du maître (Gérant)', 'Cliente du maître (Awa)']);
    // Le bouton principal a le focus, mais la feuille ne défile pas jusqu'à lui : le titre et
    // « Reporter » restent en vue au-dessus de la longue table des champs.
    expect(await dialogue.evaluate((feuille) => [feuille.scrollTop, document.activeElement?.getAttribute('data-testid')])).toEqual([
      0,
      'conflit-garder-local',
    ]);
    await capturer(gerant, 'partage-conflit-1280');
    await gerant.getByTestId('conflit-garder-local').click();
    await dialogue.waitFor({ state: 'detached', ...DELAI });

    // Le propriétaire finit avec la version du second, au-dessus de celle du premier.
    await expect
      .poll(async () => {
        const f = (await fichesProprietaire()).find((x) => x.id === 'r-0001');
        return [f?.client_nom, f?.version_enregistrement];
      }, DELAI)
      .toEqual(['Cliente du maître (Gérant)', Number(avant.version_enregistrement) + 2]);
    expect(await gerant.getByTestId('modal-conflits-sync').count()).toBe(0);
    // Et le premier la voit à son rafraîchissement suivant.
    await awa.evaluate(() => window.__kaldraCoquille?.allerA('accueil'));
    await ouvrirModule(awa);
    await expect.poll(() => awa.locator('[data-testid="liste-module1"] tbody tr[data-ligne]').filter({ hasText: 'Cliente du maître (Gérant)' }).count(), DELAI).toBe(1);
    await awa.setViewportSize({ width: 390, height: 844 });
  }, 400_000);

  it('le propriétaire révoque l’appareil : la requête suivante du collaborateur le renvoie à la jonction', async () => {
    await salon();
    const { page: awa } = await collaborateurConnecte(essai, base, AWA_PERSO, { viewport: { width: 390, height: 844 } });
    await ouvrirModule(awa);
    await proprietaire.evaluate(() => window.__kaldraCoquille?.allerA('equipe'));
    const ligne = proprietaire.locator('[data-testid="table-appareils-wifi"] tbody tr').filter({ hasText: 'Awa Koumba (awa)' });
    await ligne.waitFor();
    await capturer(proprietaire, 'partage-carte-equipe-1280');
    await ligne.getByRole('button', { name: 'Révoquer cet appareil' }).click();
    await expect.poll(() => proprietaire.getByTestId('message-equipe').locator('span').textContent(), DELAI).toBe(
      'Appareil « awa (Navigateur collaborateur) » déconnecté et révoqué immédiatement.',
    );
    const entree = (await journalProprietaire()).find((e) => e.action === 'REVOCATION_APPAREIL_WIFI');
    expect(entree).toMatchObject({ utilisateur: 'patron', cible: 'awa (Navigateur collaborateur)' });
    expect(entree?.details).toHaveLength(10);
    await awa.getByTestId('ecran-rejoindre-equipe').waitFor({ timeout: 10_000 });
    expect(await awa.getByTestId('erreur-rejoindre').textContent()).toBe('Session révoquée par le Propriétaire.');
    expect(await awa.evaluate(() => sessionStorage.getItem('kaldra-wifi-secondary-token'))).toBeNull();
  }, 300_000);

  it('l’arrêt du partage : badge gris, journal', async () => {
    await salon();
    await proprietaire.getByTestId('btn-toggle-wifi').click();
    await expect.poll(() => proprietaire.getByTestId('badge-serveur-wifi').textContent(), DELAI).toBe('Serveur Wi-Fi arrêté');
    await expect.poll(() => proprietaire.getByTestId('message-equipe').locator('span').textContent(), DELAI).toBe(
      'Partage Wi-Fi local arrêté. Aucun appareil secondaire ne peut plus se connecter.',
    );
    expect((await journalProprietaire()).some((e) => e.action === 'ARRET_WIFI_LOCAL' && e.cible === 'serveur_lan')).toBe(true);
  });
});
