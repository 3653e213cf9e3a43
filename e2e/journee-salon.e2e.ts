// Une journée au salon, de bout en bout : premier démarrage, identité et logo, exemples, équipe
// invitée, rendez-vous, reçus, loyer de fauteuil, stock, caisse, indicateurs comparés à des totaux
// faits à la main, documents relus par pdftotext, second appareil maître par paquet, conflit réglé,
// sauvegarde chiffrée restaurée sur un profil neuf, journal vérifié. Vrai binaire, vrai Chromium.
// Les étapes partagent une seule journée : elles s'enchaînent et l'échec d'une étape la nomme.
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { networkInterfaces, tmpdir } from 'node:os';
import { join } from 'node:path';
import { crc32, deflateSync } from 'node:zlib';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { capturer, lancerChromium, lancerHote, lireTable, type HoteLance } from './outils';

type Fiche = Record<string, unknown>;

const TABLES = ['clientes_rendez_vous', 'prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon'] as const;
const SALON = 'Salon Lumessa Poto-Poto';
const PIN_PROPRIETAIRE = '240613';
const PHRASE = 'fermeture du 14 décembre';
/** Cycle du maître (2 s) et rafraîchissement du collaborateur (4 s), sur une machine chargée. */
const DELAI = { timeout: 30_000 };

/** L'adresse IPv4 de la machine sur son réseau (jamais la boucle locale) : celle où viennent les collaborateurs. */
const ADRESSE_LAN = Object.values(networkInterfaces())
  .flat()
  .find((i) => i && i.family === 'IPv4' && !i.internal)?.address;

interface Collaborateur {
  nom: string;
  identifiant: string;
  motDePasse: string;
  pin: string;
  nouveauPin: string;
  lien: string;
  contexte?: BrowserContext;
  page?: Page;
}
const GRACE: Collaborateur = { nom: 'Grâce Nkounkou', identifiant: 'grace', motDePasse: 'tresses26', pin: '314159', nouveauPin: '271828', lien: '' };
const RUTH: Collaborateur = { nom: 'Ruth Makosso', identifiant: 'ruth', motDePasse: 'caisse26', pin: '161803', nouveauPin: '141421', lien: '' };

const RENDEZ_VOUS: Record<string, string>[] = [
  { client_nom: 'Chantal Mabiala', telephone_client: '+242 06 611 20 30', heure_rdv: '09:00', categorie_prestation: 'Tresses, Nattes & Locks', designation: 'Knotless mi-dos', coiffeuse_assignee: 'Grâce Nkounkou', montant_attendu: '25000', montant_verse: '10000', statut: 'Confirmé' },
  { client_nom: 'Nadia Okemba', telephone_client: '+242 05 522 41 07', heure_rdv: '11:30', categorie_prestation: 'Défrisage & Soin Capillaire', designation: 'Défrisage et soin', coiffeuse_assignee: 'Grâce Nkounkou', montant_attendu: '15000', montant_verse: '0', statut: 'Confirmé' },
  { client_nom: 'Prisca Loemba', telephone_client: '+242 06 944 18 52', heure_rdv: '15:00', categorie_prestation: 'Pose & Coiffage Perruque (Lace Wig)', designation: 'Pose lace wig', coiffeuse_assignee: 'Grâce Nkounkou', montant_attendu: '30000', montant_verse: '5000', statut: 'Annulée' },
];
const RECUS: Record<string, string>[] = [
  { client_nom: 'Chantal Mabiala', categorie_service: 'Tresses & Tissage', designation: 'Knotless mi-dos', coiffeuse_nom: 'Grâce Nkounkou', quantite: '1', prix_unitaire: '25000', montant_verse: '25000', mode_reglement: 'Espèces', statut: 'Payée' },
  { client_nom: 'Nadia Okemba', categorie_service: 'Défrisage & Soins Capillaires', designation: 'Défrisage et soin', coiffeuse_nom: 'Grâce Nkounkou', quantite: '1', prix_unitaire: '15000', montant_verse: '10000', mode_reglement: 'MTN Mobile Money', statut: 'Acompte / Solde dû' },
  { client_nom: 'Prisca Loemba', categorie_service: 'Vente Perruque / Mèches', designation: 'Huile de ricin 100 ml', coiffeuse_nom: 'Comptoir', quantite: '2', prix_unitaire: '3500', montant_verse: '7000', mode_reglement: 'Airtel Money', statut: 'Payée' },
];
const VENTES_HORS_LIGNE: Record<string, string>[] = [
  { client_nom: 'Carine Bouanga', categorie_service: 'Vente Perruque / Mèches', designation: 'Gel coiffant', coiffeuse_nom: 'Comptoir', quantite: '1', prix_unitaire: '2500', montant_verse: '2500', mode_reglement: 'Espèces', statut: 'Payée' },
  { client_nom: 'Josiane Mvoula', categorie_service: 'Vente Perruque / Mèches', designation: 'Shampooing karité', coiffeuse_nom: 'Comptoir', quantite: '2', prix_unitaire: '4000', montant_verse: '8000', mode_reglement: 'Espèces', statut: 'Payée' },
];
const ARTICLES: Record<string, string>[] = [
  { categorie_beaute: 'Perruques & Lace Wigs', designation: 'Lace wig lisse 20 pouces', quantite_stock: '5', seuil_alerte: '2', prix_unitaire: '45000', fournisseur: 'Hair Congo', statut: 'Disponible' },
  { categorie_beaute: 'Mèches & Extensions tresses', designation: 'Mèches X-pression 1B', quantite_stock: '10', seuil_alerte: '4', prix_unitaire: '1500', fournisseur: 'Marché Total', statut: 'Disponible' },
];
const MOUVEMENTS: Record<string, string>[] = [
  { type_mouvement: 'Entrée — Recettes prestations & ventes', libelle_operation: 'Clôture du jour', tiers_nom: 'Caisse salon', mode_paiement: 'Espèces', montant_mvt: '42000', statut: 'Validé', observations: 'Cumul des trois reçus du jour vérifié en caisse.' },
  { type_mouvement: 'Entrée — Loyers fauteuils coiffeuses', libelle_operation: 'Loyer fauteuil semaine 51', tiers_nom: 'Mireille Ngoma', mode_paiement: 'Espèces', montant_mvt: '20000', statut: 'Validé' },
  { type_mouvement: 'Sortie — Achat produits, mèches & perruques', libelle_operation: 'Mèches X-pression (10 paquets)', tiers_nom: 'Marché Total', mode_paiement: 'Espèces', montant_mvt: '15000', statut: 'Validé' },
  { type_mouvement: 'Sortie — Loyer salon, eau, courant & charges', libelle_operation: 'Facture électricité', tiers_nom: 'E2C', mode_paiement: 'Airtel Money', montant_mvt: '12500', statut: 'En attente' },
];

/** PNG carré d'une couleur unie (logo du salon), fait ici pour ne dépendre d'aucun fichier. */
function pngUni(cote: number, [r, v, b]: [number, number, number]): Buffer {
  const morceau = (type: string, donnees: Buffer) => {
    const tete = Buffer.alloc(4);
    tete.writeUInt32BE(donnees.length);
    const corps = Buffer.concat([Buffer.from(type, 'ascii'), donnees]);
    const somme = Buffer.alloc(4);
    somme.writeUInt32BE(crc32(corps) >>> 0);
    return Buffer.concat([tete, corps, somme]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(cote, 0);
  ihdr.writeUInt32BE(cote, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const ligne = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: cote }, () => [r, v, b]).flat())]);
  const image = Buffer.concat(Array.from({ length: cote }, () => ligne));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    morceau('IHDR', ihdr),
    morceau('IDAT', deflateSync(image)),
    morceau('IEND', Buffer.alloc(0)),
  ]);
}

const attendreTexte = (page: Page, testid: string, texte: string | RegExp) => page.getByTestId(testid).getByText(texte).first().waitFor();

/** Crée le propriétaire par l'assistant (profil neuf). */
async function assistant(page: Page, url: string, identifiant: string, nomOrganisme: string): Promise<void> {
  await page.goto(url);
  await page.getByTestId('assistant-proprietaire').waitFor();
  await page.getByTestId('champ-identifiant').fill(identifiant);
  await page.getByTestId('champ-pin').fill(PIN_PROPRIETAIRE);
  await page.getByRole('button', { name: 'Configurer ma structure' }).click();
  await page.locator('#init-org').fill(nomOrganisme);
  await page.locator('#init-sign').fill('Awa Mabiala');
  await page.getByTestId('bouton-creer-proprietaire').click();
  await page.getByTestId('accueil').waitFor();
}

async function allerA(page: Page, ecran: string, testid: string): Promise<void> {
  await page.evaluate((e) => window.__kaldraCoquille?.allerA(e as never), ecran);
  await page.getByTestId(testid).waitFor();
}

async function ouvrirModule(page: Page, module: string): Promise<void> {
  await page.evaluate((id) => window.__kaldraCoquille?.ouvrirModule(id), module);
  await page.locator(`[data-testid="espace-${module}"][data-chargement="0"]`).waitFor();
}

/** Remplit les champs d'un formulaire ouvert (liste déroulante ou saisie, selon le champ). */
async function remplir(page: Page, valeurs: Record<string, string>): Promise<void> {
  for (const [cle, valeur] of Object.entries(valeurs)) {
    const champ = page.locator('#f-' + cle);
    if ((await champ.evaluate((e) => e.tagName)) === 'SELECT') await champ.selectOption(valeur);
    else {
      // Un montant se réécrit au focus (sans séparateurs) : le focus d'abord, la valeur ensuite.
      await champ.focus();
      await champ.fill(valeur);
    }
  }
}

/** « + » du module, champs remplis, enregistrement confirmé par la ligne d'information. */
async function saisir(page: Page, module: string, valeurs: Record<string, string>, attendu = 'Enregistrement créé avec succès.'): Promise<void> {
  await page.getByTestId('ajouter-' + module).click();
  await page.getByTestId('formulaire-' + module).waitFor();
  await remplir(page, valeurs);
  await page.getByTestId('bouton-enregistrer').click();
  await attendreTexte(page, 'message-info-module', attendu);
}

/**
 * Ouvre une fiche dans le formulaire de modification, change des champs, enregistre. La ligne est
 * trouvée par l'id de la fiche (tableau complet) ou par sa référence (tableau du téléphone).
 */
async function modifier(
  page: Page,
  module: string,
  fiche: { id: string; reference: string },
  valeurs: Record<string, string>,
  attendu = 'Modifications enregistrées.',
): Promise<void> {
  const liste = `[data-testid="liste-${module}"] tbody tr[data-ligne]`;
  const crayon = page.locator(`${liste}:has(td[data-cell-key^="${fiche.id}::"])`).getByTestId('modifier-ligne-' + module);
  if (await crayon.count()) await crayon.click();
  else {
    // Tableau du téléphone : la modification passe par la feuille d'actions de la ligne.
    await page.locator(liste, { hasText: fiche.reference }).getByTestId('btn-actions-ligne-' + module).click();
    await page.getByTestId('menu-actions-ligne-' + module).getByText("Modifier l'enregistrement").click();
  }
  await page.getByTestId('formulaire-' + module).waitFor();
  await remplir(page, valeurs);
  await page.getByRole('button', { name: 'Mettre à jour' }).click();
  await attendreTexte(page, 'message-info-module', attendu);
}

/** Les quatre indicateurs du module, espaces retirés (« 62 000 FCFA » → « 62000FCFA »). */
async function indicateurs(page: Page, module: string): Promise<string[]> {
  return Promise.all([0, 1, 2, 3].map(async (i) => (await page.getByTestId(`indicateur-${module}-${i}`).locator('strong').innerText()).replace(/\s/g, '')));
}

async function tables(page: Page): Promise<Record<string, Fiche[]>> {
  const r: Record<string, Fiche[]> = {};
  for (const t of TABLES) r[t] = (await lireTable<Fiche>(page, t)).sort((a, b) => String(a.id).localeCompare(String(b.id)));
  return r;
}

async function journal(page: Page): Promise<{ utilisateur: string; action: string; cible: string; details: string; sequence: number }[]> {
  return (await lireTable<{ utilisateur: string; action: string; cible: string; details: string; sequence: number }>(page, 'journal')).sort(
    (a, b) => a.sequence - b.sequence,
  );
}

/** Ce que montre l'écran du téléphone (sans la page entière : les barres fixes restent à leur place). */
async function ecranTelephone(page: Page, nom: string): Promise<void> {
  const captures = process.env.KALDRA_CAPTURES;
  if (captures) await page.screenshot({ path: join(captures, nom + '-ecran.png') });
}

/** Texte du PDF ; sa première page en image dans $KALDRA_CAPTURES quand ce dossier est donné. */
function texteDuPdf(chemin: string, nom: string): string {
  const captures = process.env.KALDRA_CAPTURES;
  if (captures) execFileSync('pdftoppm', ['-png', '-r', '60', '-f', '1', '-l', '1', chemin, join(captures, nom)]);
  return execFileSync('pdftotext', ['-layout', chemin, '-'], { encoding: 'utf8' });
}

/** Chemin donné par un message « … Fichier enregistré dans : <chemin>[ (orientation)] ». */
function cheminEnregistre(message: string): string {
  const trouve = /Fichier enregistré dans : (.+?\.(?:pdf|json))(?: \(|$)/m.exec(message);
  expect(trouve, message).not.toBeNull();
  return trouve![1];
}

/** Un montant tel que pdftotext le rend (groupes séparés par une espace, insécable ou non). */
const montant = (n: number) => new RegExp(n.toLocaleString('fr-FR').replace(/\s/g, '[\\u00A0\\u202F ]') + ' FCFA');

describe('une journée au salon', () => {
  let hote: HoteLance;
  let navigateur: Browser;
  let contexte: BrowserContext;
  let page: Page;
  let dossier: string;
  let baseLan = '';
  const autres: { arreter(): Promise<void> }[] = [];

  beforeAll(async () => {
    dossier = await mkdtemp(join(tmpdir(), 'kaldra-journee-'));
    [hote, navigateur] = await Promise.all([lancerHote(), lancerChromium()]);
    contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    page = await contexte.newPage();
  });

  /** Un autre poste de la propriétaire : hôte et profil neufs, compte créé par l'assistant. */
  async function appareilNeuf(nomOrganisme: string): Promise<Page> {
    const autreHote = await lancerHote();
    autres.push(autreHote);
    const autreContexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    autres.push({ arreter: () => autreContexte.close() });
    const p = await autreContexte.newPage();
    await assistant(p, autreHote.url, 'Awa', nomOrganisme);
    return p;
  }

  afterAll(async () => {
    for (const c of [GRACE, RUTH]) await c.contexte?.close().catch(() => undefined);
    for (const a of autres.splice(0)) await a.arreter().catch(() => undefined);
    await navigateur?.close();
    await hote?.arreter();
    await rm(dossier, { recursive: true, force: true });
  });

  it('premier démarrage : assistant, tableau de bord du salon, journal « INITIALISATION »', async () => {
    await assistant(page, hote.url, 'Awa', SALON);
    await expect(page.locator('#titre-accueil').textContent()).resolves.toBe(`Tableau de bord — ${SALON}`);
    await expect(page.getByTestId('kpi-total-fiches').innerText()).resolves.toBe('0');
    expect((await journal(page)).map((e) => e.action)).toEqual(['INITIALISATION']);
  });

  it('paramètres : ville, signataire et logo du salon', async () => {
    await page.getByTestId('bouton-parametres').click();
    await page.getByTestId('ecran-parametres').waitFor();
    await expect(page.getByTestId('param-nom-org').inputValue()).resolves.toBe(SALON);
    await page.locator('#st-ville').fill('Brazzaville');
    await page.locator('#st-fct').fill('Gérante');
    await page.getByTestId('btn-sauver-structure').click();
    await attendreTexte(page, 'message-parametres', 'Identité et préférences documentaires enregistrées.');
    await page.getByTestId('import-logo').setInputFiles({ name: 'logo-salon.png', mimeType: 'image/png', buffer: pngUni(96, [0xe8, 0xa8, 0x08]) });
    await attendreTexte(page, 'message-parametres', 'Visuel importé et activé pour vos documents A4.');
    await page.getByAltText('Aperçu logo').waitFor();
    const [structure] = (await lireTable<{ cle: string; valeur: Fiche }>(page, 'parametres')).filter((p) => p.cle === 'structure');
    expect(structure.valeur).toMatchObject({ nomOrganisme: SALON, villeSignature: 'Brazzaville', signataireFonction: 'Gérante', afficherLogo: true });
    expect(String(structure.valeur.logoDataUrl)).toMatch(/^data:image\/png;base64,/);
    await capturer(page, 'journee-parametres-1280');
  });

  it('exemples chargés depuis le tableau de bord, puis effacés depuis les paramètres', async () => {
    await allerA(page, 'accueil', 'accueil');
    await page.getByTestId('charger-exemples-accueil').click();
    await page.getByTestId('kpi-total-fiches').getByText('15', { exact: true }).waitFor();
    await allerA(page, 'parametres', 'ecran-parametres');
    await page.getByTestId('btn-effacer-exemples').click();
    await attendreTexte(page, 'message-parametres', '15 exemples supprimés (vos fiches réelles sont préservées).');
    for (const [t, fiches] of Object.entries(await tables(page))) expect(fiches, t).toEqual([]);
    await allerA(page, 'accueil', 'accueil');
    await expect(page.getByTestId('kpi-total-fiches').innerText()).resolves.toBe('0');
  });

  it('équipe : partage démarré, coiffeuse et caissière créées et invitées, QR codes relus par zbarimg', async () => {
    await allerA(page, 'equipe', 'ecran-equipe');
    await page.getByTestId('btn-toggle-wifi').click();
    const badge = page.getByTestId('badge-serveur-wifi');
    await badge.getByText(/^Actif · http:\/\//).waitFor(DELAI);
    baseLan = ((await badge.textContent()) ?? '').replace('Actif · ', '');
    // Les collaborateurs viennent par l'adresse du réseau local, jamais par la boucle locale.
    expect(new URL(baseLan).hostname).toBe(ADRESSE_LAN);

    let precedent = '';
    for (const c of [GRACE, RUTH]) {
      await page.getByTestId('collab-nom').fill(c.nom);
      await page.getByTestId('collab-id').fill(c.identifiant);
      await page.getByTestId('collab-mdp').fill(c.motDePasse);
      await page.getByTestId('collab-pin').fill(c.pin);
      await page.getByTestId('collab-role').selectOption('operateur');
      await page.getByTestId('btn-creer-collab').click();
      // Le message de la première création est déjà là : on attend le nouveau code.
      await expect.poll(() => page.getByTestId('code-invitation-genere').textContent(), DELAI).not.toBe(precedent);
      const code = (await page.getByTestId('code-invitation-genere').textContent()) ?? '';
      precedent = code;
      await attendreTexte(page, 'message-equipe', `Collaborateur créé (premier accès protégé). Invitation ${code} valable 15 minutes prête.`);
      const image = join(dossier, `qr-${c.identifiant}.png`);
      await writeFile(image, await page.getByTestId('qr-invitation-wifi').screenshot());
      c.lien = execFileSync('zbarimg', ['--quiet', '--raw', image], { encoding: 'utf8' }).trim();
      expect(c.lien).toBe(`${baseLan}/rejoindre-equipe?invite=${code}`);
    }
    const comptes = await lireTable<Fiche>(page, 'comptes');
    expect(comptes.map((c) => [c.identifiant, c.role, c.premier_acces ?? false]).sort()).toEqual([
      ['Awa', 'proprietaire', false],
      ['grace', 'operateur', true],
      ['ruth', 'operateur', true],
    ]);
    await capturer(page, 'journee-equipe-1280');
  });

  it('la coiffeuse (tablette) et la caissière (téléphone) rejoignent par le réseau local et font leur premier accès', async () => {
    const rejoindre = async (c: Collaborateur, viewport: { width: number; height: number }, mobile: boolean) => {
      c.contexte = await navigateur.newContext({ viewport, isMobile: mobile, hasTouch: mobile });
      c.page = await c.contexte.newPage();
      const p = c.page;
      await p.goto(c.lien);
      await p.getByTestId('ecran-rejoindre-equipe').waitFor();
      // Un vrai poste du réseau local : la page n'est pas un contexte sûr.
      expect(await p.evaluate(() => [isSecureContext, typeof crypto.subtle])).toEqual([false, 'undefined']);
      await p.getByTestId('btn-verifier-invitation-wifi').click();
      await expect.poll(() => p.getByTestId('info-rejoindre').textContent(), DELAI).toBe(
        `Invitation validée pour ${c.nom}. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.`,
      );
      await p.getByTestId('wifi-login-mdp').fill(c.motDePasse);
      await p.getByTestId('wifi-login-pin').fill(c.pin);
      await p.getByTestId('wifi-new-mdp').fill(c.motDePasse + '-perso');
      await p.getByTestId('wifi-new-mdp-confirm').fill(c.motDePasse + '-perso');
      await p.getByTestId('wifi-new-pin').fill(c.nouveauPin);
      await p.getByTestId('wifi-new-pin-confirm').fill(c.nouveauPin);
      await p.getByTestId('btn-connexion-collaborateur-wifi').click();
      // PBKDF2 à 600 000 tours en JavaScript (page non sûre), quatre secrets : long sur une machine chargée.
      await p.getByTestId('banniere-wifi-secondaire').waitFor({ timeout: 400_000 });
      expect(await p.getByTestId('banniere-wifi-secondaire').textContent()).toContain(` · ${c.nom} (Opérateur)`);
    };
    await Promise.all([rejoindre(GRACE, { width: 1280, height: 800 }, false), rejoindre(RUTH, { width: 390, height: 844 }, true)]);
    await capturer(RUTH.page!, 'journee-caissiere-connectee-390');
    // Le premier accès revient au maître : nouvelles empreintes, invitations consommées.
    await expect
      .poll(async () => (await lireTable<Fiche>(page, 'comptes')).filter((c) => c.premier_acces === true).map((c) => c.identifiant), DELAI)
      .toEqual([]);
  }, 900_000);

  it('rendez-vous pris par la propriétaire ; la coiffeuse les voit sur son poste', async () => {
    await ouvrirModule(page, 'module1');
    for (const r of RENDEZ_VOUS) await saisir(page, 'module1', r);
    expect(await indicateurs(page, 'module1')).toEqual(['10000FCFA', '30000FCFA', '2', '3']);
    const g = GRACE.page!;
    await ouvrirModule(g, 'module1');
    await expect.poll(() => g.getByTestId('compte-module1').textContent(), DELAI).toBe('3 éléments');
    await g.getByText('Chantal Mabiala').first().waitFor();
  });

  it('reçus pris par la caissière sur son téléphone (390×844), reçus par l’appareil maître', async () => {
    const r = RUTH.page!;
    await ouvrirModule(r, 'module2');
    for (const recu of RECUS) await saisir(r, 'module2', recu);
    await capturer(r, 'journee-recus-caissiere-390');
    await ecranTelephone(r, 'journee-recus-caissiere-390');
    await expect
      .poll(async () => (await lireTable<Fiche>(page, 'prestations_encaissements')).map((f) => [f.client_nom, f.montant_total, f.reste_a_payer]).sort(), DELAI)
      .toEqual([
        ['Chantal Mabiala', 25000, 0],
        ['Nadia Okemba', 15000, 5000],
        ['Prisca Loemba', 7000, 0],
      ]);
    const creations = (await journal(page)).filter((e) => e.cible.startsWith('prestations_encaissements:'));
    expect(creations.map((e) => [e.utilisateur, e.action])).toEqual(RECUS.map(() => ['ruth', 'CREATION']));
  });

  it('loyer de fauteuil enregistré, stock ajusté', async () => {
    await ouvrirModule(page, 'module3');
    await saisir(page, 'module3', {
      nom_complet: 'Mireille Ngoma',
      telephone: '+242 06 512 44 10',
      statut_contrat: 'Location de fauteuil (Hebdomadaire)',
      numero_fauteuil: 'Fauteuil 3',
      specialite: 'Maquillage & cils',
      periode_suivi: 'Semaine 51',
      montant_attendu: '20000',
      montant_verse: '20000',
      statut: 'Soldé',
    });
    expect(await indicateurs(page, 'module3')).toEqual(['20000FCFA', '0FCFA', '1', '1']);

    await ouvrirModule(page, 'module4');
    for (const article of ARTICLES) await saisir(page, 'module4', article);
    // Sept paquets de mèches partis au fauteuil dans la journée : 10 → 3, sous le seuil de 4.
    const lue = (await lireTable<Fiche>(page, 'stock_perruques_produits')).find((f) => f.designation === 'Mèches X-pression 1B')!;
    await modifier(page, 'module4', { id: String(lue.id), reference: String(lue.reference_article) }, { quantite_stock: '3', statut: 'Stock bas' });
    const meches = (await lireTable<Fiche>(page, 'stock_perruques_produits')).find((f) => f.id === lue.id);
    expect(meches).toMatchObject({ quantite_stock: 3, valeur_stock: 4500, version_enregistrement: 2 });
    expect(await indicateurs(page, 'module4')).toEqual(['229500FCFA', '1', '1', '2']);
  });

  it('caisse arrêtée : recettes, loyer, achat et charge du jour', async () => {
    await ouvrirModule(page, 'module5');
    for (const mvt of MOUVEMENTS) await saisir(page, 'module5', mvt);
    // Entrées 42 000 + 20 000 ; sorties 15 000 + 12 500 (la facture en attente compte) ; 3 validés.
    expect(await indicateurs(page, 'module5')).toEqual(['62000FCFA', '27500FCFA', '34500FCFA', '3']);
  });

  it('indicateurs de chaque module égaux aux totaux faits à la main', async () => {
    const attendus: Record<string, string[]> = {
      // Encaissé 10 000 (le RDV annulé ne compte pas), reste 15 000 + 15 000, 2 confirmés, 3 fiches.
      module1: ['10000FCFA', '30000FCFA', '2', '3'],
      // 25 000 + 15 000 + 2 × 3 500 ; reste 5 000 ; 2 payées ; 3 reçus.
      module2: ['47000FCFA', '5000FCFA', '2', '3'],
      module3: ['20000FCFA', '0FCFA', '1', '1'],
      // 5 × 45 000 + 3 × 1 500 ; les mèches en alerte ; la perruque disponible ; 2 articles.
      module4: ['229500FCFA', '1', '1', '2'],
      module5: ['62000FCFA', '27500FCFA', '34500FCFA', '3'],
    };
    for (const [module, valeurs] of Object.entries(attendus)) {
      await ouvrirModule(page, module);
      expect(await indicateurs(page, module), module).toEqual(valeurs);
    }
    await allerA(page, 'accueil', 'accueil');
    await expect(page.getByTestId('kpi-total-fiches').innerText()).resolves.toBe('13');
    // La caissière voit les mêmes indicateurs de reçus sur son téléphone.
    await expect.poll(() => indicateurs(RUTH.page!, 'module2'), DELAI).toEqual(attendus.module2);
  });

  it('reçu en PDF et liste de caisse du jour, relus par pdftotext', async () => {
    await ouvrirModule(page, 'module2');
    await page.locator('[data-testid="liste-module2"] tbody tr[data-ligne]', { hasText: 'Chantal Mabiala' }).getByRole('button', { name: 'Ouvrir' }).click();
    await page.getByTestId('fiche-module2').waitFor();
    await page.getByTestId('pdf-module2').click();
    await page.getByTestId('message-info-module').getByText('Fichier enregistré dans : ').waitFor(DELAI);
    const recu = cheminEnregistre(await page.getByTestId('message-info-module').innerText());
    const texteRecu = texteDuPdf(recu, 'journee-recu-pdf');
    const numero = (await lireTable<Fiche>(page, 'prestations_encaissements')).find((f) => f.client_nom === 'Chantal Mabiala')!.numero_recu as string;
    for (const t of [SALON, numero, 'Chantal Mabiala', 'Knotless mi-dos', 'Grâce Nkounkou', 'Espèces', 'Brazzaville']) expect(texteRecu, t).toContain(t);
    expect(texteRecu).toMatch(montant(25000));

    await page.getByRole('button', { name: 'Retour à la liste' }).click();
    await ouvrirModule(page, 'module5');
    await page.getByTestId('apercu-module5').click();
    await page.getByTestId('apercu-telecharger-pdf').click();
    await page.getByText(/Fichier enregistré dans : .*module5-/).first().waitFor(DELAI);
    const liste = cheminEnregistre((await page.getByText(/Fichier enregistré dans : .*module5-/).first().innerText()) ?? '');
    const texteListe = texteDuPdf(liste, 'journee-caisse-pdf');
    // Document de clôture : entrées, sorties et solde net à part, jamais une dépense ajoutée aux recettes.
    for (const t of ['ÉTAT — CAISSE DU SALON, CHARGES ET BÉNÉFICES', 'Clôture du jour', 'Mireille Ngoma', 'Facture électricité', 'ENTRÉES (2)', 'SORTIES (2)', 'SOLDE NET'])
      expect(texteListe, t).toContain(t);
    expect(texteListe).not.toContain('TOTAL (4)');
    for (const n of [42000, 20000, 15000, 12500, 62000, 27500, 34500]) expect(texteListe).toMatch(montant(n));
    await page.getByTestId('fermer-apercu').click();
  });

  it('la caissière perd le réseau : deux ventes et un solde en brouillon, envoyés à son retour', async () => {
    const r = RUTH.page!;
    const lue = (await lireTable<Fiche>(page, 'prestations_encaissements')).find((f) => f.client_nom === 'Nadia Okemba')!;
    const nadia = { id: String(lue.id), reference: String(lue.numero_recu) };
    await ouvrirModule(r, 'module2');
    // Le numéro suivi donné par l'appareil maître arrive au téléphone à son rafraîchissement suivant
    // (toutes les 4 s) : la caissière ne coupe le réseau qu'une fois le reçu de Nadia à son numéro.
    await expect
      .poll(() => r.locator('[data-testid="liste-module2"] tbody tr[data-ligne]', { hasText: nadia.reference }).count(), DELAI)
      .toBe(1);
    await RUTH.contexte!.setOffline(true);
    for (const vente of VENTES_HORS_LIGNE) await saisir(r, 'module2', vente, 'Hors ligne');
    // Nadia revient solder son défrisage, pendant que la propriétaire annote le même reçu sur son poste.
    await modifier(r, 'module2', nadia, { montant_verse: '15000', statut: 'Payée' }, 'Hors ligne');
    await expect.poll(() => r.getByTestId('compteur-brouillons-wifi').textContent(), DELAI).toBe(' · 3 opération(s) en attente');
    expect(await r.getByTestId('statut-wifi-secondaire').textContent()).toBe('Hors ligne (brouillons locaux actifs)');
    await capturer(r, 'journee-caissiere-hors-ligne-390');
    await ecranTelephone(r, 'journee-caissiere-hors-ligne-390');
    await ouvrirModule(page, 'module2');
    await modifier(page, 'module2', nadia, { observations: 'Solde promis pour samedi' });

    await RUTH.contexte!.setOffline(false);
    await expect
      .poll(async () => (await lireTable<Fiche>(page, 'prestations_encaissements')).filter((f) => f.coiffeuse_nom === 'Comptoir').map((f) => f.client_nom).sort(), DELAI)
      .toEqual(['Carine Bouanga', 'Josiane Mvoula', 'Prisca Loemba']);
    await expect.poll(() => r.getByTestId('statut-wifi-secondaire').textContent(), DELAI).toBe('Connecté au Wi-Fi équipe');
  });

  it('conflit sur le reçu de Nadia : la caissière garde sa version, l’appareil maître la reçoit', async () => {
    const r = RUTH.page!;
    const dialogue = r.getByTestId('modal-conflits-sync');
    await dialogue.waitFor(DELAI);
    await expect(dialogue.locator('tr.kaldra-conflit-differe td').allTextContents()).resolves.toEqual(
      expect.arrayContaining(['Montant encaissé (FCFA)', 'Statut']),
    );
    await ecranTelephone(r, 'journee-conflit-390');
    await r.getByTestId('conflit-garder-local').click();
    await dialogue.waitFor({ state: 'detached' });
    await expect
      .poll(async () => {
        const f = (await lireTable<Fiche>(page, 'prestations_encaissements')).find((x) => x.client_nom === 'Nadia Okemba');
        return [f?.montant_verse, f?.reste_a_payer, f?.statut, f?.version_enregistrement];
      }, DELAI)
      .toEqual([15000, 0, 'Payée', 3]);
    await expect(r.getByTestId('compteur-brouillons-wifi').count()).resolves.toBe(0);
    // Sur l'appareil maître, les fiches tirées des collaborateurs paraissent au chargement suivant de la liste.
    await allerA(page, 'accueil', 'accueil');
    await ouvrirModule(page, 'module2');
    // 47 000 + 2 500 + 2 × 4 000 ; plus rien à recouvrer ; 5 reçus payés sur 5.
    await expect.poll(() => indicateurs(page, 'module2'), DELAI).toEqual(['57500FCFA', '0FCFA', '5', '5']);
  });

  it('paquet de synchronisation exporté vers un second appareil maître et importé là-bas', async () => {
    await allerA(page, 'equipe', 'ecran-equipe');
    await page.getByTestId('btn-exporter-paquet-sync').click();
    await attendreTexte(page, 'message-equipe', /^Paquet de synchronisation exporté \(incluant 0 suppression\(s\)\)\. Fichier enregistré dans : /);
    const paquet = cheminEnregistre(await page.getByTestId('message-equipe').innerText());

    const b = await appareilNeuf(SALON);
    await allerA(b, 'equipe', 'ecran-equipe');
    await b.getByTestId('input-importer-paquet-sync').setInputFiles(paquet);
    await attendreTexte(b, 'message-equipe', 'Synchronisation : 15 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
    expect(await tables(b)).toEqual(await tables(page));
    await ouvrirModule(b, 'module5');
    expect(await indicateurs(b, 'module5')).toEqual(['62000FCFA', '27500FCFA', '34500FCFA', '3']);
  });

  it('sauvegarde chiffrée, restaurée sur un profil neuf : chaque fiche identique', async () => {
    await allerA(page, 'parametres', 'ecran-parametres');
    await page.getByTestId('btn-exporter-sauvegarde').click();
    await page.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
    await page.getByTestId('input-phrase-sauvegarde-confirmation').fill(PHRASE);
    await page.getByTestId('confirmer-sauvegarde').click();
    await attendreTexte(page, 'message-parametres', /^Sauvegarde chiffrée AES-256-GCM créée\. /);
    const sauvegarde = cheminEnregistre(await page.getByTestId('message-parametres').innerText());

    const c = await appareilNeuf('Poste de secours');
    await allerA(c, 'parametres', 'ecran-parametres');
    await c.getByTestId('input-restaurer-sauvegarde').setInputFiles(sauvegarde);
    await c.getByTestId('input-phrase-sauvegarde').fill(PHRASE);
    await c.getByTestId('confirmer-sauvegarde').click();
    await attendreTexte(c, 'message-parametres', 'Sauvegarde restaurée : 5 module(s), 15 fiche(s).');
    expect(await tables(c)).toEqual(await tables(page));
    await expect(c.getByTestId('param-nom-org').inputValue()).resolves.toBe(SALON);
  });

  it('journal vérifié intact, les actions de la journée dans l’ordre', async () => {
    await allerA(page, 'journal', 'ecran-journal');
    await page.getByTestId('btn-verifier-journal').click();
    const entrees = await journal(page);
    await attendreTexte(page, 'resultat-journal', `Chaîne SHA-256 intacte (${entrees.length} entrées).`);
    // Une fiche est nommée par sa table : ses identifiants sont tirés au hasard.
    const lues = entrees.map((e) => `${e.utilisateur} ${e.action} ${/^(CREATION|MODIFICATION)$/.test(e.action) ? e.cible.split(':')[0] : e.cible}`);
    const fois = (n: number, texte: string) => Array.from({ length: n }, () => texte);
    expect(lues).toEqual([
      'Awa INITIALISATION appareil_maitre',
      // Identité enregistrée, puis logo importé.
      ...fois(2, 'Awa MAJ_PARAMETRES structure'),
      'Awa GENERATION_EXEMPLES tous_modules',
      'Awa EFFACEMENT_EXEMPLES tous_modules',
      `Awa DEMARRAGE_WIFI_LOCAL ${baseLan}`,
      'Awa AJOUT_COLLABORATEUR grace',
      'Awa AJOUT_COLLABORATEUR ruth',
      ...fois(3, 'Awa CREATION clientes_rendez_vous'),
      // Les reçus de la caissière, écrits par l'appareil maître au nom de son auteur.
      ...fois(3, 'ruth CREATION prestations_encaissements'),
      'Awa CREATION coiffeuses_fauteuils',
      ...fois(2, 'Awa CREATION stock_perruques_produits'),
      'Awa MODIFICATION stock_perruques_produits',
      ...fois(4, 'Awa CREATION caisse_charges_salon'),
      // Annotation de la propriétaire pendant que la caissière était hors ligne, puis la file rejouée,
      // puis la version gardée par la caissière après le conflit.
      'Awa MODIFICATION prestations_encaissements',
      ...fois(2, 'ruth CREATION prestations_encaissements'),
      'ruth MODIFICATION prestations_encaissements',
    ]);
  });
});
