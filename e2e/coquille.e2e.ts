// Coquille de la page du propriétaire, dans Chromium, contre le vrai binaire de l'hôte.
import { createHash, pbkdf2Sync } from 'node:crypto';
import { beforeEach, afterEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { NOM_BASE, partagerHoteEtNavigateur, type HoteLance } from './outils';
import { texte_empreinte } from '../web/src/donnees/journal';

const RAISON_DEMARRAGE = 'Saisissez votre code PIN à 6 chiffres pour accéder à vos données locales.';

interface CompteSeme {
  id: string;
  identifiant: string;
  nom_complet: string;
  role: string;
  actif: boolean;
}

interface Semis {
  comptes?: CompteSeme[];
  structure?: Record<string, unknown>;
  journal?: Record<string, unknown>[];
  session?: string;
}

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext;
let page: Page;

partagerHoteEtNavigateur((h, n) => ([hote, navigateur] = [h, n]));

// Un contexte neuf par test : stockage de session, stockage local et IndexedDB vides.
beforeEach(async () => {
  contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
  page = await contexte.newPage();
});

afterEach(async () => {
  await contexte?.close();
});

const sel = (testid: string) => page.locator(`[data-testid="${testid}"]`);

/** Ouvre la page une première fois (la page crée la base), sème les données puis recharge. */
async function ouvrirAvec(semis: Semis): Promise<void> {
  await page.goto(hote.url);
  await sel('logo-app-hdr').first().waitFor();
  await page.evaluate(
    async ({ nomBase, s }) => {
      const ouverture = indexedDB.open(nomBase);
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const tx = db.transaction(['comptes', 'parametres', 'journal'], 'readwrite');
      for (const c of s.comptes ?? []) {
        tx.objectStore('comptes').put({
          ...c,
          nom_affiche: c.identifiant,
          sel_hex: '00'.repeat(16),
          pin_hash_hex: '0'.repeat(64),
          cree_le: '2026-01-05T08:00:00.000Z',
        });
      }
      if (s.structure) tx.objectStore('parametres').put({ cle: 'structure', valeur: s.structure });
      for (const e of s.journal ?? []) tx.objectStore('journal').put(e);
      await new Promise<void>((ok, ko) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      db.close();
      if (s.session) sessionStorage.setItem('kaldra-session-uid', s.session);
    },
    { nomBase: NOM_BASE, s: semis },
  );
  await page.reload();
}

const proprietaire: CompteSeme = { id: 'u-proprio', identifiant: 'Awa', nom_complet: 'Awa Mabiala', role: 'proprietaire', actif: true };

async function ouvrirConnecte(role = 'proprietaire'): Promise<void> {
  await ouvrirAvec({
    comptes: [{ ...proprietaire, role }],
    structure: { nomOrganisme: 'Salon Beauté Awa', paysCode: 'CG' },
    session: proprietaire.id,
  });
  await sel('accueil').waitFor();
}

/** Sème le propriétaire avec un vrai PIN (haché comme la page le hache), puis recharge ; `connecte` pose aussi le marqueur de session. */
async function semerProprietaireAvecPin(pin: string, connecte: boolean): Promise<void> {
  const sel_hex = '0f'.repeat(16);
  const pin_hash_hex = pbkdf2Sync(pin, Buffer.from(sel_hex, 'hex'), 600_000, 32, 'sha256').toString('hex');
  await page.goto(hote.url);
  await sel('logo-app-hdr').first().waitFor();
  await page.evaluate(
    async ({ nomBase, compte, connecte }) => {
      const o = indexedDB.open(nomBase);
      const db = await new Promise<IDBDatabase>((ok) => (o.onsuccess = () => ok(o.result)));
      const tx = db.transaction('comptes', 'readwrite');
      tx.objectStore('comptes').put(compte);
      await new Promise<void>((ok) => (tx.oncomplete = () => ok()));
      db.close();
      if (connecte) sessionStorage.setItem('kaldra-session-uid', compte.id);
    },
    {
      nomBase: NOM_BASE,
      compte: { ...proprietaire, nom_affiche: 'Awa', sel_hex, pin_hash_hex, cree_le: '2026-01-05T08:00:00.000Z' },
      connecte,
    },
  );
  await page.reload();
}

const ecranCourant = () => page.evaluate(() => window.__kaldraCoquille?.ecran());
const historique = () => page.evaluate(() => window.__kaldraCoquille?.historique());
const retourFenetre = () => page.evaluate(() => window.dispatchEvent(new Event('kaldra-back')));

describe('démarrage', () => {
  it('sans compte : cadre à en-tête seul avec l’assistant, sans navigation', async () => {
    await page.goto(hote.url);
    await sel('logo-app-hdr').waitFor();
    await expect(page.locator('h1').textContent()).resolves.toBe('KALDRA Lumessa Pro');
    await page.getByText("Initialisation de l'appareil maître").first().waitFor();
    expect(await sel('bouton-verrouiller').count()).toBe(0);
    expect(await page.locator('nav').count()).toBe(0);
    expect(await sel('ecran-connexion').count()).toBe(0);
  });

  it.each([
    ['sans marqueur de session', undefined],
    ['marqueur nommant un compte révoqué', 'u-revoque'],
    ['marqueur nommant un compte inconnu', 'u-absent'],
  ])('comptes présents, %s : écran de connexion avec la raison du démarrage', async (_cas, session) => {
    await ouvrirAvec({
      comptes: [proprietaire, { id: 'u-revoque', identifiant: 'fatou', nom_complet: 'Fatou N.', role: 'operateur', actif: false }],
      session,
    });
    await sel('ecran-connexion').waitFor();
    await page.getByText(RAISON_DEMARRAGE).waitFor();
    expect(await sel('accueil').count()).toBe(0);
    expect(await sel('bouton-verrouiller').count()).toBe(0);
  });

  it('marqueur de session valide : tableau de bord du compte, identité fusionnée aux défauts', async () => {
    await ouvrirConnecte();
    await expect(page.locator('#titre-accueil').textContent()).resolves.toBe('Tableau de bord — Salon Beauté Awa');
    await page.getByText('République du Congo · FCFA · Session :').waitFor();
    await expect(sel('kpi-total-fiches').textContent()).resolves.toBe('0');
    const id = await sel('id-court-appareil').textContent();
    expect(id).toMatch(/^LMS-[0-9A-F]{8}$/);
    await page.reload();
    await sel('accueil').waitFor();
    await expect(sel('id-court-appareil').textContent()).resolves.toBe(id);
  });

  it('le verrouillage manuel retire le marqueur et montre la connexion', async () => {
    await ouvrirConnecte();
    await sel('bouton-verrouiller').click();
    await page.getByText('Session verrouillée manuellement.').waitFor();
    expect(await page.evaluate(() => sessionStorage.getItem('kaldra-session-uid'))).toBeNull();
  });
});

describe('navigation et retour', () => {
  it('tablette : écrans, bouton Retour de l’en-tête et historique', async () => {
    await page.setViewportSize({ width: 800, height: 1000 });
    await ouvrirConnecte();
    expect(await sel('btn-retour-header').count()).toBe(0);

    await sel('nav-journal').click();
    await sel('ecran-journal').waitFor();
    await sel('nav-module2').click();
    await sel('nav-module2').and(page.locator('[aria-current="page"]')).waitFor();
    await sel('nav-module2').click(); // même module : rien n'est empilé
    expect(await historique()).toEqual([{ ecran: 'accueil' }, { ecran: 'journal' }]);

    await sel('btn-retour-header').click();
    await sel('ecran-journal').waitFor();
    await sel('btn-retour-header').click();
    await sel('accueil').waitFor();
    expect(await historique()).toEqual([]);
    expect(await sel('btn-retour-header').count()).toBe(0);

    await retourFenetre(); // à la racine, historique vide : rien
    expect(await ecranCourant()).toBe('accueil');
  });

  it('accueil → paramètres → retour : accueil et historique vide', async () => {
    await ouvrirConnecte();
    await sel('bouton-parametres').click();
    await sel('ecran-parametres').waitFor();
    expect(await historique()).toEqual([{ ecran: 'accueil' }]);
    await retourFenetre();
    await sel('accueil').waitFor();
    expect(await historique()).toEqual([]);
  });

  it('un tiroir ouvert est fermé par le retour, sans changer d’écran', async () => {
    await page.setViewportSize({ width: 800, height: 1000 });
    await ouvrirConnecte();
    await sel('nav-aide').click();
    await sel('bouton-menu-mobile').click();
    await sel('drawer-modules').waitFor();
    await expect(sel('bouton-menu-mobile').getAttribute('aria-expanded')).resolves.toBe('true');
    await retourFenetre();
    await sel('drawer-modules').waitFor({ state: 'detached' });
    expect(await ecranCourant()).toBe('aide');
  });

  it('l’espace de travail peut retenir le retour (événement annulable)', async () => {
    await ouvrirConnecte();
    await sel('nav-module1').click();
    await page.evaluate(() => {
      window.addEventListener('kaldra-back-module', (e) => e.preventDefault(), { once: true });
    });
    await retourFenetre();
    expect(await ecranCourant()).toBe('module');
    await retourFenetre();
    await sel('accueil').waitFor();
  });

  it('téléphone : barre du bas, tiroir Plus, barre contextuelle', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await ouvrirConnecte();
    await sel('barre-navigation-bas').waitFor();
    expect(await page.locator('nav[aria-label="Navigation principale"]').count()).toBe(0);
    expect(await sel('barre-contextuelle-ecran').count()).toBe(0);
    expect(await sel('bouton-theme').count()).toBe(0);

    await sel('btn-nav-plus').click();
    await sel('drawer-plus').waitFor();
    await sel('drawer-plus').getByRole('button', { name: 'Aide', exact: true }).click();
    await sel('drawer-plus').waitFor({ state: 'detached' });
    await expect(sel('barre-contextuelle-ecran').textContent()).resolves.toContain('Aide interactive');
    await expect(sel('barre-navigation-bas').isVisible()).resolves.toBe(false);

    await sel('btn-accueil-contextuel').click();
    await sel('accueil').waitFor();
    expect(await historique()).toEqual([]);
  });
});

describe('droits', () => {
  it.each([
    ['lecteur', false, false],
    ['operateur', false, false],
    ['gestionnaire', false, true],
    ['Proprietaire', false, false], // mot mal écrit : lecteur
    ['proprietaire', true, true],
  ])('%s : paramètres/équipe %s, journal %s', async (role, gestion, audit) => {
    await ouvrirConnecte(role);
    const compter = async (t: string) => sel(t).count();
    expect(await compter('bouton-parametres')).toBe(gestion ? 1 : 0);
    expect(await compter('nav-equipe')).toBe(gestion ? 1 : 0);
    expect(await compter('nav-journal')).toBe(audit ? 1 : 0);

    await page.setViewportSize({ width: 800, height: 1000 });
    await sel('bouton-menu-mobile').click();
    const tiroir = sel('drawer-modules');
    expect(await tiroir.locator('[data-testid="drawer-parametres"]').count()).toBe(gestion ? 1 : 0);
    expect(await tiroir.getByText('Équipe & Wi-Fi').count()).toBe(gestion ? 1 : 0);
    expect(await tiroir.getByText('Journal SHA-256').count()).toBe(audit ? 1 : 0);
    await retourFenetre();

    for (const ecran of ['parametres', 'equipe', 'journal'] as const) {
      await page.evaluate((e) => window.__kaldraCoquille?.allerA(e), ecran);
      const permis = ecran === 'journal' ? audit : gestion;
      expect(await ecranCourant()).toBe(permis ? ecran : 'accueil');
      await page.evaluate(() => window.__kaldraCoquille?.allerA('accueil', true));
    }
  });
});

describe('journal d’audit', () => {
  /** Chaîne valide de quatre entrées, calculée ici comme la page la calcule. */
  function chaine(): Record<string, unknown>[] {
    const entrees: Record<string, unknown>[] = [];
    let precedent = '0'.repeat(64);
    const lignes = [
      ['2026-03-01T09:00:00.000Z', 'Awa', 'INITIALISATION', 'appareil_maitre', 'Salon Beauté Awa'],
      ['2026-03-01T09:05:00.000Z', 'Awa', 'CREATION', 'clientes_rendez_vous:r1', 'version=1'],
      ['2026-03-01T09:10:00.000Z', 'Awa', 'MODIFICATION', 'clientes_rendez_vous:r1', 'version=2'],
      ['2026-03-01T09:15:00.000Z', 'fatou', 'CREATION', 'clientes_rendez_vous:r2', 'version=1'],
    ];
    lignes.forEach(([horodatage, utilisateur, action, cible, details], i) => {
      const e = { id: 'j' + i, horodatage, utilisateur, action, cible, details, hash_precedent: precedent, sequence: i + 1 };
      const hash_courant = createHash('sha256').update(texte_empreinte(e), 'utf8').digest('hex');
      entrees.push({ ...e, hash_courant });
      precedent = hash_courant;
    });
    return entrees;
  }

  it('chaîne intacte, puis index de l’entrée modifiée dans IndexedDB', async () => {
    const entrees = chaine();
    await ouvrirAvec({ comptes: [proprietaire], session: proprietaire.id, journal: entrees.slice(0, 3) });
    await sel('accueil').waitFor();
    await sel('nav-journal').click();
    await sel('ecran-journal').waitFor();

    const lignes = sel('ecran-journal').locator('tbody tr');
    await expect.poll(() => lignes.count()).toBe(3);
    // Heure locale de l'appareil (Node et Chromium ont le même fuseau) ; la fiche absente de la
    // base est nommée par son module, au-dessus de son identifiant.
    const local = new Date('2026-03-01T09:10:00.000Z');
    const deux = (n: number) => String(n).padStart(2, '0');
    const attendue = `${deux(local.getDate())}/${deux(local.getMonth() + 1)}/${local.getFullYear()} ${deux(local.getHours())}:${deux(local.getMinutes())}:${deux(local.getSeconds())}`;
    await expect(lignes.first().locator('td').allTextContents()).resolves.toEqual([
      attendue,
      'Awa',
      'MODIFICATION',
      'Clientes & RDVclientes_rendez_vous:r1',
      String(entrees[2].hash_courant).slice(0, 12),
    ]);

    await sel('btn-verifier-journal').click();
    await expect(sel('resultat-journal').textContent()).resolves.toContain('Chaîne SHA-256 intacte (3 entrées).');

    // Le résultat reste affiché quand on revient sur l'écran, jusqu'à ce qu'on le ferme.
    await sel('nav-accueil').click();
    await sel('accueil').waitFor();
    await sel('nav-journal').click();
    await expect(sel('resultat-journal').textContent()).resolves.toContain('Chaîne SHA-256 intacte (3 entrées).');
    await sel('resultat-journal').getByRole('button').click();
    await sel('resultat-journal').waitFor({ state: 'detached' });

    // Une entrée arrive (modification d'un collaborateur) : revenir au journal depuis le journal la montre.
    await page.evaluate(
      async ({ nomBase, entree }) => {
        const ouverture = indexedDB.open(nomBase);
        const db = await new Promise<IDBDatabase>((ok) => (ouverture.onsuccess = () => ok(ouverture.result)));
        const tx = db.transaction('journal', 'readwrite');
        tx.objectStore('journal').put(entree);
        await new Promise<void>((ok) => (tx.oncomplete = () => ok()));
        db.close();
      },
      { nomBase: NOM_BASE, entree: entrees[3] },
    );
    await sel('nav-journal').click();
    await expect.poll(() => lignes.count()).toBe(4);
    await expect(lignes.first().locator('td').nth(1).textContent()).resolves.toBe('fatou');

    await page.evaluate(async (nomBase) => {
      const ouverture = indexedDB.open(nomBase);
      const db = await new Promise<IDBDatabase>((ok) => (ouverture.onsuccess = () => ok(ouverture.result)));
      const tx = db.transaction('journal', 'readwrite');
      const store = tx.objectStore('journal');
      const lu = await new Promise<Record<string, unknown>>((ok) => {
        const r = store.get('j1');
        r.onsuccess = () => ok(r.result as Record<string, unknown>);
      });
      store.put({ ...lu, details: 'version=9' });
      await new Promise<void>((ok) => (tx.oncomplete = () => ok()));
      db.close();
    }, NOM_BASE);

    await sel('btn-verifier-journal').click();
    await expect.poll(() => sel('resultat-journal').textContent()).toContain("Anomalie détectée à l'index 1.");
  });
});

describe('sortie des cadres de démarrage', () => {
  it('assistant terminé : tableau de bord du nouveau propriétaire, marqueur de session posé', async () => {
    await page.goto(hote.url);
    await sel('champ-identifiant').fill('  Awa  ');
    await sel('champ-pin').fill('123456');
    await sel('bouton-creer-proprietaire').click();
    await sel('accueil').waitFor({ timeout: 30_000 });
    await expect(page.locator('.kaldra-accueil-resume').textContent()).resolves.toBe(
      'République du Congo · FCFA · Session : Awa (Propriétaire)',
    );
    await expect(page.locator('#titre-accueil').textContent()).resolves.toBe('Tableau de bord — Mon Entreprise');
    const uid = await page.evaluate(() => sessionStorage.getItem('kaldra-session-uid'));
    expect(uid).toMatch(/^[0-9a-f-]{36}$/);
    await page.reload();
    await sel('accueil').waitFor();
  });

  it('connexion par PIN : tableau de bord ; verrouiller puis déverrouiller garde l’historique', async () => {
    await page.setViewportSize({ width: 800, height: 1000 });
    await semerProprietaireAvecPin('246810', false);
    const deverrouiller = async () => {
      await sel('login-pin').fill('246810');
      await sel('bouton-deverrouiller').click();
      await sel('accueil').waitFor({ timeout: 30_000 });
    };
    await deverrouiller();
    expect(await page.evaluate(() => sessionStorage.getItem('kaldra-session-uid'))).toBe(proprietaire.id);

    await sel('nav-aide').click();
    await sel('nav-formation').click();
    await sel('bouton-verrouiller').click();
    await sel('ecran-connexion').waitFor();
    await deverrouiller();
    // Le déverrouillage ramène à l'accueil ; l'historique d'avant le verrou est toujours là.
    expect(await historique()).toEqual([{ ecran: 'accueil' }, { ecran: 'aide' }]);
  });
});

describe('protection des formulaires modifiés', () => {
  it('changer de module avec un formulaire modifié : « Continuer » garde la saisie, « Quitter » ouvre le module choisi', async () => {
    await ouvrirConnecte();
    await sel('nav-module1').click();
    await sel('ajouter-module1').click();
    await sel('champ-client_nom').fill('Mireille K.');

    await sel('nav-module3').click();
    const dialogue = sel('modal-protection-nav');
    await dialogue.waitFor();
    await expect(dialogue.getAttribute('aria-label')).resolves.toBe('Quitter le formulaire en cours');
    await dialogue.getByRole('button', { name: 'Continuer la saisie' }).click();
    await dialogue.waitFor({ state: 'detached' });
    await expect(sel('champ-client_nom').inputValue()).resolves.toBe('Mireille K.');
    expect(await ecranCourant()).toBe('module');

    // Le retour ferme d'abord le dialogue, sans rien d'autre.
    await sel('nav-module3').click();
    await dialogue.waitFor();
    await retourFenetre();
    await dialogue.waitFor({ state: 'detached' });
    await expect(sel('champ-client_nom').inputValue()).resolves.toBe('Mireille K.');

    // Calendrier ouvert : le retour ne ferme que lui.
    await sel('calendrier-date_rdv').click();
    await sel('calendrier-popover-date_rdv').waitFor();
    await retourFenetre();
    await sel('calendrier-popover-date_rdv').waitFor({ state: 'detached' });
    await expect(sel('champ-client_nom').inputValue()).resolves.toBe('Mireille K.');
    expect(await ecranCourant()).toBe('module');

    await sel('nav-module3').click();
    await dialogue.getByRole('button', { name: 'Quitter sans enregistrer' }).click();
    await sel('espace-module3').waitFor();
    expect(await historique()).toEqual([{ ecran: 'accueil' }, { ecran: 'module', moduleId: 'module1' }]);
  });
});

describe('verrou pendant le dialogue de sortie', () => {
  it('déverrouiller ramène à un accueil sans dialogue, et la navigation suivante n’est plus retenue', async () => {
    await contexte.clock.install();
    await semerProprietaireAvecPin('135790', true);
    await sel('accueil').waitFor();

    await sel('nav-module1').click();
    await sel('ajouter-module1').click();
    await sel('champ-client_nom').fill('Mireille K.');
    await sel('nav-module3').click();
    await sel('modal-protection-nav').waitFor();

    // La caissière s'absente, dialogue ouvert : verrouillage automatique.
    await page.clock.fastForward('15:30');
    await sel('ecran-connexion').waitFor();
    await sel('login-pin').fill('135790');
    await sel('bouton-deverrouiller').click();
    await sel('accueil').waitFor({ timeout: 30_000 });
    expect(await sel('modal-protection-nav').count()).toBe(0);

    await sel('nav-module2').click();
    await sel('espace-module2').waitFor();
    expect(await sel('modal-protection-nav').count()).toBe(0);
  });
});

describe('disposition et clavier virtuel', () => {
  const racine = () =>
    page.evaluate(() => ({
      telephone: document.documentElement.classList.contains('kaldra-apk-phone'),
      clavier: document.documentElement.classList.contains('kaldra-kb-open'),
      hauteur: document.documentElement.style.getPropertyValue('--kaldra-field-height'),
      ecart: document.documentElement.style.getPropertyValue('--kaldra-label-gap'),
    }));

  it('bureau rétréci à 600 px : disposition téléphone, clés et défauts du téléphone', async () => {
    await ouvrirConnecte();
    await expect(racine()).resolves.toEqual({ telephone: false, clavier: false, hauteur: '44px', ecart: '8px' });
    expect(await page.locator('nav[aria-label="Navigation principale"]').count()).toBe(1);

    await page.setViewportSize({ width: 600, height: 800 });
    await sel('barre-navigation-bas').waitFor();
    await expect.poll(racine).toEqual({ telephone: true, clavier: false, hauteur: '40px', ecart: '2px' });
    expect(await page.locator('nav[aria-label="Navigation principale"]').count()).toBe(0);
    const stocke = await page.evaluate((id) => localStorage.getItem('kaldra-form-affichage-android-' + id), proprietaire.id);
    expect(JSON.parse(stocke ?? 'null')).toMatchObject({ hauteurChampPx: 40, espacementLibellePx: 2, versionSchema: 2 });
  });

  it('téléphone : un champ texte ouvre le clavier et masque la barre du bas, une case à cocher non', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    await ouvrirConnecte();
    await sel('barre-navigation-bas').getByRole('button').first().click();
    await sel('recherche-module1').focus();
    await expect.poll(async () => (await racine()).clavier).toBe(true);
    await expect(sel('barre-navigation-bas').isVisible()).resolves.toBe(false);
    await expect(sel('barre-navigation-bas').getAttribute('class')).resolves.toContain('kaldra-bnav-hidden');

    await page.evaluate(() => {
      const c = document.createElement('input');
      c.type = 'checkbox';
      c.id = 'case-essai';
      document.querySelector('main')?.prepend(c);
    });
    await page.locator('#case-essai').focus();
    await expect.poll(async () => (await racine()).clavier).toBe(false);
    await expect(sel('barre-navigation-bas').isVisible()).resolves.toBe(true);
    await expect(sel('barre-navigation-bas').getAttribute('class')).resolves.not.toContain('kaldra-bnav-hidden');
  });
});

describe('thème', () => {
  it('le bouton bascule le thème, l’écrit pour l’appareil et pour le compte, et le garde au rechargement', async () => {
    await ouvrirConnecte();
    const lire = () =>
      page.evaluate((id) => [
        document.documentElement.getAttribute('data-theme'),
        localStorage.getItem('kaldra-theme'),
        localStorage.getItem('kaldra-theme-' + id),
        document.querySelector('[data-testid="bouton-theme"] img')?.getAttribute('src'),
      ], proprietaire.id);
    await expect(lire()).resolves.toEqual(['clair', 'clair', 'clair', './icones/mode-sombre.svg']);
    await sel('bouton-theme').click();
    // Le thème s'applique après le rendu (effet) : on attend qu'il soit posé.
    await expect.poll(lire).toEqual(['sombre', 'sombre', 'sombre', './icones/mode-clair.svg']);
    await page.reload();
    await sel('accueil').waitFor();
    await expect(lire()).resolves.toEqual(['sombre', 'sombre', 'sombre', './icones/mode-clair.svg']);
  });
});
