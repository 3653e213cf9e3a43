// Comptes sur la page du propriétaire : assistant, connexion, verrouillages ; vrai binaire, vrai Chromium,
// vraie cryptographie de la page. Captures d'écran dans $KALDRA_CAPTURES quand il est défini.
// Chaque essai part d'un profil neuf du navigateur (assistant à mi-chemin, ou propriétaire « Awa »
// au PIN 123456 déjà connecté) : il se lance seul.
import { pbkdf2Sync } from 'node:crypto';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { NOM_BASE, capturer, hoteEtPagesParEssai, lireTable } from './outils';
import { semerSession } from './semis';

const RAISON_DEMARRAGE = 'Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.';

const essai = hoteEtPagesParEssai();

const sel = (page: Page, testid: string) => page.locator(`[data-testid="${testid}"]`);

interface CompteLu {
  id: string;
  identifiant: string;
  nom_complet: string;
  role: string;
  sel_hex: string;
  pin_hash_hex: string;
  actif: boolean;
}

/** Rend la page cachée ou visible comme le ferait un changement d'onglet. */
async function visibilite(page: Page, etat: 'hidden' | 'visible'): Promise<void> {
  await page.evaluate((e) => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => e });
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => e === 'hidden' });
    document.dispatchEvent(new Event('visibilitychange'));
  }, etat);
}

async function deverrouiller(page: Page, identifiant: string, pin: string): Promise<void> {
  await sel(page, 'login-identifiant').fill(identifiant);
  await sel(page, 'login-pin').fill(pin);
  await sel(page, 'bouton-deverrouiller').click();
}

/** Profil neuf, horloge de la page pilotée par l'essai. */
async function pageNeuve(): Promise<Page> {
  const page = await essai.nouvellePage();
  await page.context().clock.install();
  return page;
}

/** L'assistant à l'étape 1 avec l'étape 2 remplie (RDC, « Salon Awa Beauté », Awa Kouassi), PIN vide. */
async function assistantARemplir(page: Page): Promise<void> {
  await page.goto(essai.hote().url);
  await sel(page, 'assistant-proprietaire').waitFor();
  await sel(page, 'champ-identifiant').fill('  Awa  ');
  await sel(page, 'champ-pays').selectOption('CD');
  await page.getByRole('button', { name: 'Configurer ma structure' }).click();
  await page.locator('#init-org').fill('Salon Awa Beauté');
  await page.locator('#init-sign').fill('Awa Kouassi');
  await page.locator('#init-fonc').fill('');
  await page.getByRole('button', { name: 'Précédent' }).click();
  await sel(page, 'champ-pin').waitFor();
}

/** Le propriétaire « Awa » (PIN 123456, empreinte faite par Node) rangé et connecté, sur l'accueil. */
async function proprietaireConnecte(page: Page): Promise<void> {
  await page.goto(essai.hote().url);
  await sel(page, 'assistant-proprietaire').waitFor();
  const selHex = '00112233445566778899aabbccddeeff';
  await semerSession(page, {
    compte: {
      identifiant: 'Awa',
      nom_complet: 'Awa Kouassi',
      sel_hex: selHex,
      pin_hash_hex: pbkdf2Sync('123456', Buffer.from(selHex, 'hex'), 600_000, 32, 'sha256').toString('hex'),
    },
  });
  await page.reload();
  await sel(page, 'accueil').waitFor();
}

describe('premier démarrage, assistant, connexion et verrouillages', () => {
  it('l’assistant garde son brouillon au rechargement, jamais le PIN', async () => {
    const page = await pageNeuve();
    await page.goto(essai.hote().url);
    await sel(page, 'assistant-proprietaire').waitFor();
    await expect(sel(page, 'champ-identifiant').inputValue()).resolves.toBe('proprietaire');
    await expect(sel(page, 'champ-pays').inputValue()).resolves.toBe('CG');
    await capturer(page, 'assistant-etape1');

    await sel(page, 'champ-identifiant').fill('  Awa  ');
    // Les lettres sont refusées, un septième chiffre aussi.
    await sel(page, 'champ-pin').pressSequentially('12a3456789');
    await expect(sel(page, 'champ-pin').inputValue()).resolves.toBe('123456');
    await sel(page, 'champ-pays').selectOption('CD');
    await page.getByRole('button', { name: 'Configurer ma structure' }).click();
    await expect(page.locator('#init-ville').inputValue()).resolves.toBe('Brazzaville');
    await expect(page.locator('#init-fonc').inputValue()).resolves.toBe('Le Directeur');
    await page.locator('#init-org').fill('Salon Awa Beauté');
    await page.locator('#init-sign').fill('Awa Kouassi');
    await page.locator('#init-fonc').fill('');
    await capturer(page, 'assistant-etape2');

    const brouillon = await page.evaluate(() => localStorage.getItem('kaldra-assistant-draft-v1'));
    expect(brouillon).not.toContain('123456');
    expect(JSON.parse(brouillon ?? '{}')).toEqual({
      etape: 2,
      identifiant: '  Awa  ',
      nomOrganisme: 'Salon Awa Beauté',
      paysCode: 'CD',
      villeSignature: 'Brazzaville',
      signataireNom: 'Awa Kouassi',
      signataireFonction: '',
    });

    await page.reload();
    await expect(page.locator('#init-org').inputValue()).resolves.toBe('Salon Awa Beauté');
    await expect(page.locator('#init-sign').inputValue()).resolves.toBe('Awa Kouassi');
    // Le PIN a disparu : la validation le réclame alors que son champ est à l'étape 1.
    await sel(page, 'bouton-creer-proprietaire').click();
    await expect(sel(page, 'erreur-assistant').textContent()).resolves.toBe('Le code PIN doit comporter exactement 6 chiffres.');
    await page.getByRole('button', { name: 'Précédent' }).click();
    await expect(sel(page, 'champ-identifiant').inputValue()).resolves.toBe('  Awa  ');
    await expect(sel(page, 'champ-pays').inputValue()).resolves.toBe('CD');
    await expect(sel(page, 'champ-pin').inputValue()).resolves.toBe('');
  });

  it('« Awa » + 123456 + RDC : compte, tableau de bord en CDF, journal « INITIALISATION »', async () => {
    const page = await pageNeuve();
    await assistantARemplir(page);
    await sel(page, 'champ-identifiant').fill('   ');
    await sel(page, 'bouton-creer-proprietaire').click();
    await expect(sel(page, 'erreur-assistant').textContent()).resolves.toBe("L'identifiant Propriétaire est obligatoire.");
    await sel(page, 'champ-identifiant').fill('  Awa  ');
    await sel(page, 'champ-pin').fill('123456');
    await sel(page, 'bouton-creer-proprietaire').click();

    await sel(page, 'accueil').waitFor();
    await expect(page.locator('#titre-accueil').textContent()).resolves.toBe('Tableau de bord — Salon Awa Beauté');
    await page.getByText('République démocratique du Congo · CDF · Session :').waitFor();
    await expect(page.locator('.kaldra-accueil-resume strong').textContent()).resolves.toBe('Awa Kouassi');
    await capturer(page, 'accueil-apres-assistant');

    expect(await page.evaluate(() => localStorage.getItem('kaldra-assistant-draft-v1'))).toBeNull();
    const comptes = await lireTable<CompteLu>(page, 'comptes');
    expect(comptes).toHaveLength(1);
    const [c] = comptes;
    expect(c).toMatchObject({ identifiant: 'Awa', nom_complet: 'Awa Kouassi', role: 'proprietaire', actif: true });
    // Empreinte recalculée ici, par Node, indépendamment de la page.
    expect(c.pin_hash_hex).toBe(pbkdf2Sync('123456', Buffer.from(c.sel_hex, 'hex'), 600_000, 32, 'sha256').toString('hex'));
    expect(await page.evaluate(() => sessionStorage.getItem('kaldra-session-uid'))).toBe(c.id);

    const [parametre] = await lireTable<{ cle: string; valeur: Record<string, unknown> }>(page, 'parametres');
    expect(parametre.valeur).toMatchObject({
      nomOrganisme: 'Salon Awa Beauté',
      paysCode: 'CD',
      devise: 'CDF',
      mentionsDroite: 'République démocratique du Congo\nDevise : CDF (CDF)',
      villeSignature: 'Brazzaville',
      signataireNom: 'Awa Kouassi',
      signataireFonction: 'Le Responsable',
    });

    await sel(page, 'nav-journal').click();
    await sel(page, 'ecran-journal').waitFor();
    await page.locator('td', { hasText: 'INITIALISATION' }).waitFor();
    const journal = await lireTable<{ action: string; utilisateur: string; cible: string }>(page, 'journal');
    expect(journal.map((e) => [e.utilisateur, e.action, e.cible])).toEqual([['Awa', 'INITIALISATION', 'appareil_maitre']]);
    // Le PIN n'est rangé en clair nulle part.
    const tout = JSON.stringify([comptes, parametre, journal, await lireTable(page, 'meta')]);
    expect(tout).not.toContain('123456');
  });

  it('un rechargement dans la même session reste déverrouillé', async () => {
    const page = await pageNeuve();
    await proprietaireConnecte(page);
    await page.reload();
    await sel(page, 'accueil').waitFor();
    expect(await sel(page, 'ecran-connexion').count()).toBe(0);
  });

  it('un nouveau contexte (nouvelle session du navigateur) demande le PIN ; mauvais puis bon PIN', async () => {
    const page = await pageNeuve();
    await proprietaireConnecte(page);
    const etat = await page.context().storageState({ indexedDB: true });
    const p = await essai.nouvellePage({ storageState: etat });
    await p.goto(essai.hote().url);
    await sel(p, 'ecran-connexion').waitFor();
    await expect(sel(p, 'raison-verrouillage').textContent()).resolves.toBe(RAISON_DEMARRAGE);
    // Un seul compte actif : saisie libre, préremplie.
    await expect(sel(p, 'login-identifiant').evaluate((e) => e.tagName)).resolves.toBe('INPUT');
    await expect(sel(p, 'login-identifiant').inputValue()).resolves.toBe('Awa');
    await expect(sel(p, 'statut-pin').textContent()).resolves.toBe('Saisissez vos 6 chiffres');
    await sel(p, 'login-pin').pressSequentially('65');
    await expect(sel(p, 'statut-pin').textContent()).resolves.toBe('2 / 6 chiffres saisis');
    await expect(p.locator('.kaldra-pin-point.rempli').count()).resolves.toBe(2);
    await capturer(p, 'connexion-demarrage');

    await deverrouiller(p, 'AWA', '654321');
    await sel(p, 'erreur-connexion').waitFor();
    await expect(sel(p, 'erreur-connexion').textContent()).resolves.toBe('Code PIN incorrect. Veuillez réessayer.');
    await expect(sel(p, 'login-pin').inputValue()).resolves.toBe('');
    await capturer(p, 'connexion-pin-incorrect');
    // La frappe suivante efface le message.
    await sel(p, 'login-pin').pressSequentially('1');
    await sel(p, 'erreur-connexion').waitFor({ state: 'detached' });

    await deverrouiller(p, 'zoe', '123456');
    await expect(sel(p, 'erreur-connexion').textContent()).resolves.toBe('Identifiant introuvable sur cet appareil.');

    await deverrouiller(p, 'AWA', '123456');
    await sel(p, 'accueil').waitFor();
    const id = (await lireTable<CompteLu>(p, 'comptes'))[0].id;
    expect(await p.evaluate(() => sessionStorage.getItem('kaldra-session-uid'))).toBe(id);
  });

  it('verrouillage manuel, puis déverrouillage avec « awa »', async () => {
    const page = await pageNeuve();
    await proprietaireConnecte(page);
    await sel(page, 'nav-accueil').click();
    await sel(page, 'bouton-verrouiller').click();
    await sel(page, 'ecran-connexion').waitFor();
    await expect(sel(page, 'raison-verrouillage').textContent()).resolves.toBe('Session verrouillée manuellement.');
    expect(await page.evaluate(() => sessionStorage.getItem('kaldra-session-uid'))).toBeNull();
    await capturer(page, 'connexion-manuelle');
    await deverrouiller(page, 'awa', '123456');
    await sel(page, 'accueil').waitFor();
  });

  it('inactivité : rien à 14 minutes, verrouillage passé 15 minutes', async () => {
    const page = await pageNeuve();
    await proprietaireConnecte(page);
    await page.clock.fastForward('14:00');
    expect(await sel(page, 'accueil').count()).toBe(1);
    // Une frappe remet le compteur à zéro : 14 minutes de plus ne verrouillent toujours pas.
    await page.keyboard.press('Shift');
    await page.clock.fastForward('14:00');
    expect(await sel(page, 'accueil').count()).toBe(1);
    await page.clock.fastForward('01:15');
    await sel(page, 'ecran-connexion').waitFor();
    await expect(sel(page, 'raison-verrouillage').textContent()).resolves.toBe("Verrouillage automatique après 15 minutes d'inactivité.");
    expect(await page.evaluate(() => sessionStorage.getItem('kaldra-session-uid'))).toBeNull();
    await deverrouiller(page, 'Awa', '123456');
    await sel(page, 'accueil').waitFor();
  });

  it('arrière-plan : 14 minutes cachée ne verrouille pas, 15 minutes verrouillent au retour', async () => {
    const page = await pageNeuve();
    await proprietaireConnecte(page);
    // Horloge en pause pendant que la page est cachée : seule la règle du retour au premier plan
    // décide (la vérification d'inactivité ne tourne pas entre-temps).
    const cacherPendant = async (minutes: number) => {
      const depart = (await page.evaluate(() => Date.now())) + 1_000;
      await page.clock.pauseAt(depart);
      await visibilite(page, 'hidden');
      await page.clock.setSystemTime(depart + minutes * 60_000);
      await visibilite(page, 'visible');
      await page.clock.resume();
    };
    await cacherPendant(14);
    await page.clock.runFor(20_000);
    expect(await sel(page, 'accueil').count()).toBe(1);

    await page.keyboard.press('Shift');
    await cacherPendant(15);
    await sel(page, 'ecran-connexion').waitFor();
    await expect(sel(page, 'raison-verrouillage').textContent()).resolves.toBe('Verrouillage automatique après 15 minutes en arrière-plan.');
  });
});

describe('connexion parmi plusieurs comptes', () => {
  it('liste des comptes actifs ; un compte révoqué est refusé avant tout calcul', async () => {
    const page = await essai.nouvellePage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
    await page.goto(essai.hote().url);
    await sel(page, 'assistant-proprietaire').waitFor();
    const selHex = '00112233445566778899aabbccddeeff';
    const empreinte = (pin: string) => pbkdf2Sync(pin, Buffer.from(selHex, 'hex'), 600_000, 32, 'sha256').toString('hex');
    const compte = (id: string, identifiant: string, nom: string, role: string, actif: boolean, pin: string) => ({
      id,
      identifiant,
      nom_affiche: identifiant,
      nom_complet: nom,
      role,
      sel_hex: selHex,
      pin_hash_hex: empreinte(pin),
      actif,
      cree_le: '2026-01-05T08:00:00.000Z',
    });
    const comptes = [
      compte('u1', 'Awa', 'Awa Kouassi', 'proprietaire', true, '123456'),
      compte('u2', 'chantal', 'Chantal M.', 'operateur', true, '246810'),
      compte('u3', 'fatou', 'Fatou N.', 'operateur', false, '111111'),
    ];
    const semer = (liste: typeof comptes) =>
      page.evaluate(
        async ({ nomBase, liste }) => {
          const ouverture = indexedDB.open(nomBase);
          const db = await new Promise<IDBDatabase>((ok, ko) => {
            ouverture.onsuccess = () => ok(ouverture.result);
            ouverture.onerror = () => ko(ouverture.error);
          });
          const tx = db.transaction('comptes', 'readwrite');
          for (const c of liste) tx.objectStore('comptes').put(c);
          await new Promise<void>((ok, ko) => {
            tx.oncomplete = () => ok();
            tx.onerror = () => ko(tx.error);
          });
          db.close();
        },
        { nomBase: NOM_BASE, liste },
      );

    // Un actif et un révoqué : saisie libre, le révoqué est refusé même avec son bon PIN.
    await semer([comptes[0], comptes[2]]);
    await page.reload();
    await sel(page, 'ecran-connexion').waitFor();
    await expect(sel(page, 'login-identifiant').inputValue()).resolves.toBe('Awa');
    await sel(page, 'login-identifiant').fill('Fatou');
    await sel(page, 'login-pin').fill('111111');
    await sel(page, 'bouton-deverrouiller').click();
    await expect(sel(page, 'erreur-connexion').textContent()).resolves.toBe('Ce compte a été révoqué par le Propriétaire.');
    await expect(sel(page, 'login-pin').inputValue()).resolves.toBe('111111');

    // Deux comptes actifs : une liste.
    await semer(comptes);
    await page.reload();
    await sel(page, 'ecran-connexion').waitFor();
    const options = await sel(page, 'login-identifiant').locator('option').allTextContents();
    expect(options).toEqual(['Awa Kouassi (Awa)', 'Chantal M. (chantal)']);
    await capturer(page, 'connexion-liste-telephone');

    // Le collaborateur entre avec son PIN et arrive sur l'accueil avec son rôle et son thème à lui.
    await page.evaluate(() => {
      localStorage.setItem('kaldra-theme', 'clair');
      localStorage.setItem('kaldra-theme-u2', 'sombre');
    });
    await sel(page, 'login-identifiant').selectOption('chantal');
    await sel(page, 'login-pin').fill('246810');
    await sel(page, 'bouton-deverrouiller').click();
    await sel(page, 'accueil').waitFor();
    await page.getByText('Chantal M. (Opérateur)').waitFor();
    await page.waitForFunction(() => document.documentElement.getAttribute('data-theme') === 'sombre');
    await capturer(page, 'accueil-collaborateur-sombre');
  });
});
