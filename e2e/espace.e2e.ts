// Espace de travail d'un module, dans Chromium, contre le vrai binaire de l'hôte :
// création et modification par le formulaire, recherche, tri, rôle lecteur, suppression,
// protection d'un formulaire modifié, tableau téléphone et feuille d'actions.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { NOM_BASE, partagerHoteEtNavigateur, type HoteLance } from './outils';
import { ficheRdv as rdv, ouvrirModuleSeme } from './semis';

const TABLE_RDV = 'clientes_rendez_vous';

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext;
let page: Page;

partagerHoteEtNavigateur((h, n) => ([hote, navigateur] = [h, n]));

afterEach(async () => {
  await contexte?.close();
});

const sel = (testid: string) => page.locator(`[data-testid="${testid}"]`);

async function nouvellePage(largeur: number, hauteur: number): Promise<void> {
  contexte = await navigateur.newContext({ viewport: { width: largeur, height: hauteur } });
  page = await contexte.newPage();
}


/** Ouvre la page, sème le compte connecté et des fiches dans la vraie base, recharge. */
async function ouvrir(role: string, fiches: Record<string, unknown>[] = []): Promise<void> {
  await ouvrirModuleSeme(page, hote.url, 'module1', {
    compte: { nom_affiche: 'awa', role },
    lignes: { parametres: [{ cle: 'structure', valeur: { nomOrganisme: 'Salon Awa', paysCode: 'CG' } }], [TABLE_RDV]: fiches },
  });
  await page.locator('[data-testid="espace-module1"][data-chargement="0"]').waitFor();
}

/** Lecture directe d'une table ou d'une clé de la base, depuis la page. */
function lireBase(table: string, cle?: string): Promise<unknown> {
  return page.evaluate(
    async ({ nomBase, table, cle }) => {
      const ouverture = indexedDB.open(nomBase);
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const magasin = db.transaction(table).objectStore(table);
      const req = cle === undefined ? magasin.getAll() : magasin.get(cle);
      const r = await new Promise((ok, ko) => {
        req.onsuccess = () => ok(req.result);
        req.onerror = () => ko(req.error);
      });
      db.close();
      return r;
    },
    { nomBase: NOM_BASE, table, cle },
  );
}

const lignes = () => page.locator('[data-testid="liste-module1"] tbody tr[data-ligne]');
const premieresCellules = (cle: string) => page.locator(`[data-testid="liste-module1"] tbody td[data-cell-key$="::${cle}"]`).allTextContents();

function aujourdhui(): string {
  const d = new Date();
  return `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')}/${d.getFullYear()}`;
}

describe('bureau (1280×800)', () => {
  beforeEach(async () => {
    await nouvellePage(1280, 800);
  });

  it('crée un rendez-vous par le formulaire, puis le modifie (version 2, journal MODIFICATION)', async () => {
    await ouvrir('proprietaire');
    await page.getByText('Aucun élément enregistré dans Clientes et rendez-vous salon.').waitFor();
    await sel('ajouter-module1').click();
    await sel('formulaire-module1').waitFor();
    // Numéro provisoire dans le formulaire ; le suivant du module lui est donné à l'enregistrement.
    expect(await page.locator('#f-numero_rdv').inputValue()).toMatch(/^RDV-\d{4}-P\d{4}$/);
    expect(await page.locator('#date_rdv').inputValue()).toBe(aujourdhui());
    await page.fill('#f-client_nom', 'Grâce Okemba');
    await page.fill('#f-telephone_client', '+242 06 612 34 56');
    await page.fill('#f-designation', 'Défrisage complet');
    await page.fill('#f-coiffeuse_assignee', 'Mireille');
    await page.fill('#f-montant_attendu', '25000');
    await page.fill('#f-montant_verse', '10000');
    await sel('bouton-enregistrer').click();
    await expect.poll(() => sel('message-info-module').textContent()).toContain('Enregistrement créé avec succès.');
    await expect(lignes().count()).resolves.toBe(1);
    expect(await sel('compte-module1').textContent()).toBe('1 élément');

    const [creee] = (await lireBase(TABLE_RDV)) as Record<string, unknown>[];
    expect(creee).toMatchObject({ client_nom: 'Grâce Okemba', reste_a_payer: 15000, version_enregistrement: 1, date_rdv: aujourdhui() });
    expect(String(creee.numero_rdv)).toMatch(/^RDV-\d{4}-\d{4}$/);

    await sel('modifier-ligne-module1').click();
    // Le champ montant se réécrit au focus (sans séparateurs) : on le focalise avant de remplacer sa valeur.
    await page.locator('#f-montant_verse').focus();
    await page.fill('#f-montant_verse', '25000');
    await page.getByRole('button', { name: 'Mettre à jour' }).click();
    await expect.poll(() => sel('message-info-module').textContent()).toContain('Modifications enregistrées.');
    const modifiee = (await lireBase(TABLE_RDV, String(creee.id))) as Record<string, unknown>;
    expect(modifiee).toMatchObject({ version_enregistrement: 2, reste_a_payer: 0, montant_verse: 25000 });
    // Les entrées du journal sont rangées par identifiant : on les remet dans l'ordre du temps.
    const journal = (await lireBase('journal')) as { action: string; cible: string; horodatage: string }[];
    const entrees = journal.filter((e) => e.cible === `${TABLE_RDV}:${creee.id}`).sort((a, b) => a.horodatage.localeCompare(b.horodatage));
    expect(entrees.map((e) => e.action)).toEqual(['CREATION', 'MODIFICATION']);
  });

  it('recherche sans accents ni casse, filtre, effacement des filtres', async () => {
    await ouvrir('proprietaire', [
      rdv('0001', { designation: 'Défrisage & Soin', statut: 'Confirmé' }),
      rdv('0002', { designation: 'Tresses', statut: 'Annulée' }),
      rdv('0003', { designation: 'Perruque', statut: 'Confirmé' }),
    ]);
    await expect(lignes().count()).resolves.toBe(3);
    await sel('recherche-module1').fill('DEFRISAGE');
    await expect.poll(() => lignes().count()).toBe(1);
    expect(await premieresCellules('numero_rdv')).toEqual(['RDV-2026-0001']);
    expect(await sel('compte-module1').textContent()).toBe('1 élément');
    await sel('recherche-module1').fill('zzz');
    await page.getByText('Aucun résultat ne correspond à votre recherche ou à vos filtres.').waitFor();
    await page.getByRole('button', { name: 'Effacer les filtres' }).click();
    await expect.poll(() => lignes().count()).toBe(3);
    await sel('filtre-module1').selectOption('Annulée');
    await expect.poll(() => premieresCellules('numero_rdv')).toEqual(['RDV-2026-0002']);
  });

  it('tri des dates : en ascendant, 05/12/2026 vient après 29/11/2026', async () => {
    await ouvrir('proprietaire', [
      rdv('0001', { date_rdv: '05/12/2026' }),
      rdv('0002', { date_rdv: '29/11/2026' }),
      rdv('0003', { date_rdv: '01/01/2027' }),
    ]);
    // Tri par défaut : date décroissante.
    expect(await premieresCellules('date_rdv')).toEqual(['01/01/2027', '05/12/2026', '29/11/2026']);
    const entete = page.locator('[data-testid="liste-module1"] th[data-col="date_rdv"]');
    await expect(entete.textContent()).resolves.toBe('Date du rendez-vous [Z-A]');
    await entete.click();
    await expect(entete.textContent()).resolves.toBe('Date du rendez-vous [A-Z]');
    expect(await premieresCellules('date_rdv')).toEqual(['29/11/2026', '05/12/2026', '01/01/2027']);
  });

  it('un lecteur ne voit ni « + », ni crayon, ni import, ni suppression ; l’en-tête dit « Lecture seule »', async () => {
    await ouvrir('lecteur', [rdv('0001', {}), rdv('0002', {})]);
    await expect(lignes().count()).resolves.toBe(2);
    expect(await sel('compte-module1').textContent()).toBe('2 éléments · Lecture seule');
    await lignes().first().locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Exporter PDF sélection' }).waitFor();
    for (const testid of ['ajouter-module1', 'modifier-ligne-module1', 'csv-import-module1']) expect(await sel(testid).count()).toBe(0);
    expect(await page.getByRole('button', { name: /^Supprimer/ }).count()).toBe(0);
    // La fiche non plus n'offre ni « Modifier » ni « Supprimer ».
    await page.getByRole('button', { name: 'Ouvrir' }).first().click();
    await sel('fiche-module1').waitFor();
    expect(await sel('modifier-fiche-module1').count()).toBe(0);
    expect(await sel('supprimer-fiche-module1').count()).toBe(0);
  });

  it('suppression de la sélection après confirmation : fiche retirée, pierre tombale posée', async () => {
    await ouvrir('proprietaire', [rdv('0001', {}), rdv('0002', {})]);
    await lignes().first().locator('input[type=checkbox]').check();
    const idSupprime = (await lignes().first().locator('td[data-cell-key]').first().getAttribute('data-cell-key'))?.split('::')[0];
    await page.getByRole('button', { name: 'Supprimer (1)' }).click();
    const dialogue = page.getByRole('dialog', { name: 'Confirmer la suppression' });
    await dialogue.getByText('1 élément(s) sélectionné(s)').waitFor();
    // « Annuler » ne supprime rien.
    await dialogue.getByRole('button', { name: 'Annuler' }).click();
    expect(((await lireBase(TABLE_RDV)) as unknown[]).length).toBe(2);
    await page.getByRole('button', { name: 'Supprimer (1)' }).click();
    await sel('confirmer-suppression').click();
    await expect.poll(() => sel('message-info-module').textContent()).toContain('1 élément(s) supprimé(s) définitivement.');
    await expect.poll(() => lignes().count()).toBe(1);
    const restantes = (await lireBase(TABLE_RDV)) as { id: string }[];
    expect(restantes.map((f) => f.id)).not.toContain(idSupprime);
    const tombes = (await lireBase('meta', 'tombstones_sync')) as { valeur: { table: string; id: string; deleted_by: string }[] };
    expect(tombes.valeur).toContainEqual(expect.objectContaining({ table: TABLE_RDV, id: idSupprime, deleted_by: 'awa' }));
  });

  it('suppression depuis la fiche : le retour abandonne la demande sans quitter la fiche', async () => {
    await ouvrir('proprietaire', [rdv('0001', {}), rdv('0002', {})]);
    await lignes().first().locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Ouvrir' }).first().click();
    await sel('fiche-module1').waitFor();
    // Titre « Fiche … — RDV-2026-<id> » : l'id semé termine le numéro de dossier.
    const idOuvert = ((await sel('fiche-module1').locator('h2').textContent()) ?? '').slice(-4);
    await sel('supprimer-fiche-module1').click();
    const dialogue = page.getByRole('dialog', { name: 'Confirmer la suppression' });
    await dialogue.getByText('cette fiche (Cliente / Rendez-vous)').waitFor();
    await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back')));
    await expect.poll(() => dialogue.count()).toBe(0);
    expect(await sel('fiche-module1').count()).toBe(1);
    expect(((await lireBase(TABLE_RDV)) as unknown[]).length).toBe(2);
    // Confirmée : retour à la liste, fiche retirée de la sélection.
    await sel('supprimer-fiche-module1').click();
    await sel('confirmer-suppression').click();
    await expect.poll(() => sel('message-info-module').textContent()).toContain('1 élément(s) supprimé(s) définitivement.');
    await expect.poll(() => lignes().count()).toBe(1);
    expect(await sel('fiche-module1').count()).toBe(0);
    expect(((await lireBase(TABLE_RDV)) as { id: string }[]).map((f) => f.id)).not.toContain(idOuvert);
    expect(await page.getByRole('button', { name: /^Supprimer \(/ }).count()).toBe(0);
  });

  it('un formulaire modifié protège la navigation et le retour', async () => {
    await ouvrir('proprietaire');
    await sel('ajouter-module1').click();
    await page.fill('#f-client_nom', 'Nadège');
    // Autre module : le dialogue de la coquille retient la navigation.
    await sel('nav-module2').click();
    await sel('modal-protection-nav').waitFor();
    await sel('modal-protection-nav').getByRole('button', { name: 'Continuer la saisie' }).click();
    expect(await page.locator('#f-client_nom').inputValue()).toBe('Nadège');
    // Retour : le dialogue de sortie du formulaire.
    await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back')));
    await sel('modal-protection-saisie').waitFor();
    await sel('btn-continuer-saisie').click();
    expect(await page.locator('#f-client_nom').inputValue()).toBe('Nadège');
    await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back')));
    await sel('btn-abandonner-saisie').click();
    await page.getByText('Aucun élément enregistré dans Clientes et rendez-vous salon.').waitFor();
    // Le brouillon revient au prochain « + ».
    await sel('ajouter-module1').click();
    expect(await page.locator('#f-client_nom').inputValue()).toBe('Nadège');
  });

  it('mode formation : la liste ne montre que les fiches de formation, et inversement', async () => {
    await ouvrir('proprietaire', [rdv('0001', { designation: 'Réelle' })]);
    await expect(lignes().count()).resolves.toBe(1);
    await sel('ajouter-module1').click();
    await page.getByRole('button', { name: "S'entraîner sur ce formulaire" }).click();
    await page.getByText('Mode formation — Données fictives isolées').waitFor();
    await page.getByText('Aucun élément enregistré dans Clientes et rendez-vous salon.').waitFor();
    await sel('ajouter-module1').click();
    for (const [champ, valeur] of [['client_nom', 'Élève'], ['telephone_client', '+242 06 000 00 01'], ['designation', 'Essai'], ['coiffeuse_assignee', 'Mireille'], ['montant_attendu', '1000'], ['montant_verse', '0']]) {
      await page.fill('#f-' + champ, valeur);
    }
    await sel('bouton-enregistrer').click();
    await expect.poll(() => premieresCellules('client_nom')).toEqual(['Élève']);
    const toutes = (await lireBase(TABLE_RDV)) as { client_nom: string; est_formation: boolean }[];
    expect(toutes.map((f) => [f.client_nom, f.est_formation]).sort()).toEqual([['Cliente 0001', false], ['Élève', true]]);
    await page.getByRole('button', { name: 'Revenir au mode opérationnel' }).click();
    await expect.poll(() => premieresCellules('client_nom')).toEqual(['Cliente 0001']);
  });

  it('outils documentaires : aperçu de l’état, fiche vierge, PDF de la sélection', async () => {
    await ouvrir('proprietaire', [rdv('0001', {}), rdv('0002', {}), rdv('0003', {})]);
    await sel('apercu-module1').click();
    await page.getByText('État — Clientes et rendez-vous salon').first().waitFor();
    await page.getByRole('button', { name: 'Fermer' }).first().click();
    await sel('fiche-vierge-module1').click();
    await expect.poll(() => sel('message-info-module').textContent(), { timeout: 30_000 }).toContain('fiche-vierge-module1-landscape.pdf');
    // Portrait choisi pour la liste pendant la visite : la fiche vierge suit la liste.
    await sel('orientation-liste-portrait').click();
    await sel('fiche-vierge-module1').click();
    await expect.poll(() => sel('message-info-module').textContent(), { timeout: 30_000 }).toContain('fiche-vierge-module1-portrait.pdf');
    await lignes().nth(1).locator('input[type=checkbox]').check();
    await page.getByRole('button', { name: 'Exporter PDF sélection' }).click();
    await expect.poll(() => sel('message-info-module').textContent(), { timeout: 30_000 }).toMatch(/module1-portrait-\d+\.pdf/);
    await page.getByRole('button', { name: 'Fermer le message' }).click();
    expect(await sel('message-info-module').count()).toBe(0);
  });

  it('longue liste : seules les lignes visibles sont rendues, la position revient après la fiche', async () => {
    const nombreux = Array.from({ length: 400 }, (_, i) =>
      rdv(String(i).padStart(4, '0'), { date_rdv: `${String(1 + (i % 28)).padStart(2, '0')}/11/2026`, modifie_le: `2026-11-01T08:00:${String(i % 60).padStart(2, '0')}.000Z` }),
    );
    await ouvrir('proprietaire', nombreux);
    expect(await sel('compte-module1').textContent()).toBe('400 éléments');
    // Avant de défiler : toutes les tables en mémoire (plus aucun lot en route), polices chargées et
    // hauteur des lignes mesurée (les espaceurs tiennent la place de leurs lignes à la hauteur
    // réelle) ; sinon le bas de la page bouge encore après le défilement.
    await expect.poll(() => page.evaluate(() => window.__kaldraCoquille?.tablesPretes() ?? false), { timeout: 60_000 }).toBe(true);
    await page.evaluate(async () => {
      await document.fonts.ready;
    });
    await expect
      .poll(
        () =>
          page.evaluate(() => {
            const corps = document.querySelector('[data-testid="liste-module1"] tbody');
            const rendues = [...(corps?.querySelectorAll<HTMLElement>('tr[data-ligne]') ?? [])];
            const espaceur = corps?.querySelector<HTMLElement>('tr.espace-espaceur:last-child td');
            if (!espaceur || rendues.length === 0) return false;
            const moyenne = rendues.reduce((s, l) => s + l.offsetHeight, 0) / rendues.length;
            const restantes = 400 - Number(rendues[rendues.length - 1].getAttribute('data-ligne'));
            return Math.abs(espaceur.offsetHeight - restantes * moyenne) <= Math.max(2, restantes / 2);
          }),
        { timeout: 30_000 },
      )
      .toBe(true);
    const rendues = await lignes().count();
    expect(rendues).toBeGreaterThan(10);
    expect(rendues).toBeLessThan(100);
    // Tout en bas : la dernière ligne de la liste affichée est rendue.
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await expect.poll(() => lignes().last().getAttribute('data-ligne'), { timeout: 30_000 }).toBe('400');
    // Au milieu, ouvrir une fiche puis revenir : même position, mêmes lignes.
    await page.evaluate(() => window.scrollTo(0, 6000));
    const avant = await page.evaluate(() => window.scrollY);
    // Une ligne rendue et visible, désignée par son rang (les lignes rendues suivent le défilement).
    const ligneVisible = () =>
      page.evaluate(() => {
        const tr = [...document.querySelectorAll('tbody tr[data-ligne]')].find((l) => {
          const haut = l.getBoundingClientRect().top;
          return haut > 200 && haut < window.innerHeight - 100;
        });
        return tr?.getAttribute('data-ligne') ?? null;
      });
    await expect.poll(ligneVisible).not.toBeNull();
    const rang = await ligneVisible();
    expect(Number(rang)).toBeGreaterThan(50);
    // Le remplacement des lignes ne relance pas le défilement (ancrage du navigateur).
    expect(await page.evaluate(() => window.scrollY)).toBe(avant);
    const ligne = page.locator(`[data-testid="liste-module1"] tbody tr[data-ligne="${rang}"]`);
    const numero = (await ligne.locator('td[data-cell-key$="::numero_rdv"]').textContent()) ?? '';
    await ligne.getByRole('button', { name: 'Ouvrir' }).click();
    await page.getByText('Fiche Cliente / Rendez-vous — ' + numero).waitFor();
    await page.getByRole('button', { name: 'Retour à la liste' }).click();
    await expect.poll(() => page.evaluate(() => window.scrollY)).toBe(avant);
    await expect.poll(() => ligne.locator('td[data-cell-key$="::numero_rdv"]').textContent()).toBe(numero);
    expect(await ligne.isVisible()).toBe(true);
  });

  it('le contexte de liste est retrouvé au retour dans le module', async () => {
    await ouvrir('proprietaire', [rdv('0001', { designation: 'Défrisage', statut: 'Confirmé' }), rdv('0002', { statut: 'Annulée' })]);
    await sel('recherche-module1').fill('rdv');
    await sel('filtre-module1').selectOption('Confirmé');
    await page.locator('[data-testid="liste-module1"] th[data-col="client_nom"]').click();
    await sel('nav-module2').click();
    await sel('espace-module2').waitFor();
    await sel('nav-module1').click();
    await sel('espace-module1').waitFor();
    expect(await sel('recherche-module1').inputValue()).toBe('rdv');
    expect(await sel('filtre-module1').inputValue()).toBe('Confirmé');
    await expect(page.locator('[data-testid="liste-module1"] th[data-col="client_nom"]').textContent()).resolves.toContain('[A-Z]');
  });

  it('mode alignement : barre, cible, choix enregistré et appliqué à la cellule', async () => {
    await ouvrir('proprietaire', [rdv('0001', {})]);
    await sel('alignement-cellules-module1').click();
    await sel('barre-alignement-cellules').waitFor();
    expect(await sel('align-cible-label').textContent()).toBe('Ligne 1 · N° dossier / RDV');
    await sel('align-h-right').click();
    const cellule = page.locator('td[data-cell-key$="::numero_rdv"]').first();
    await expect(cellule.getAttribute('data-align-h')).resolves.toBe('right');
    await expect(sel('alignement-cellules-module1').textContent()).resolves.toBe('Alignement (1)');
    await sel('align-reset').click();
    await expect(cellule.getAttribute('data-align-h')).resolves.toBe('center');
    await expect(sel('alignement-cellules-module1').textContent()).resolves.toBe('Alignement');
  });
});

describe('téléphone (390×844)', () => {
  beforeEach(async () => {
    await nouvellePage(390, 844);
  });

  it('tableau téléphone : trois colonnes, totaux, feuille d’actions vers la fiche', async () => {
    await ouvrir('proprietaire', [rdv('0001', { montant_attendu: 12000 }), rdv('0002', { montant_attendu: 8000, statut: 'Annulée' })]);
    const table = sel('liste-module1');
    await expect(table.getAttribute('data-mobile-table')).resolves.toBe('1');
    expect(await table.locator('thead th[data-col]').allTextContents()).toEqual(['Réf.', 'Tarif convenu', 'Statut']);
    // Le rendez-vous « Annulée » reste hors du total, comme dans les indicateurs.
    await expect(sel('ligne-totaux-module1').textContent()).resolves.toMatch(/Total \(1\)12\s000 FCFA/);
    // Le bouton « ⋮ » tient dans le tableau, sans défilement de côté à 390 px.
    const debord = await page.evaluate(() => {
      const cadre = document.querySelector('[data-testid="liste-module1"]')!.parentElement!;
      const bouton = document.querySelector('[data-testid="btn-actions-ligne-module1"]')!.getBoundingClientRect();
      return { bouton: bouton.right - cadre.getBoundingClientRect().right, defilement: cadre.scrollWidth - cadre.clientWidth };
    });
    expect(debord.bouton).toBeLessThanOrEqual(0);
    expect(debord.defilement).toBeLessThanOrEqual(0);
    // Outils dans le tiroir.
    await expect(sel('btn-outils-mobile').textContent()).resolves.toBe('Outils ▾');
    expect(await sel('fiche-vierge-module1').isVisible()).toBe(false);
    await sel('btn-outils-mobile').click();
    expect(await sel('fiche-vierge-module1').isVisible()).toBe(true);
    await page.evaluate(() => window.dispatchEvent(new Event('kaldra-back')));
    await expect(sel('btn-outils-mobile').textContent()).resolves.toBe('Outils ▾');

    await sel('btn-actions-ligne-module1').first().click();
    const feuille = sel('menu-actions-ligne-module1');
    await feuille.waitFor();
    await feuille.getByText("Modifier l'enregistrement").waitFor();
    await sel('btn-fermer-actions-ligne').click();
    expect(await feuille.count()).toBe(0);
    await sel('btn-actions-ligne-module1').first().click();
    await sel('action-ouvrir-module1').click();
    await sel('fiche-module1').waitFor();
    expect(await sel('menu-actions-ligne-module1').count()).toBe(0);
    // Sous la fiche, la barre du bas laisse la place à la barre contextuelle du module.
    await expect(sel('barre-navigation-bas').isVisible()).resolves.toBe(false);
    // Fiche défilée : la barre contextuelle reste sous l'en-tête de l'application, pas dessous.
    await page.evaluate(() => window.scrollTo(0, 400));
    await expect
      .poll(() =>
        page.evaluate(() => {
          const barre = document.querySelector('[data-testid="barre-contextuelle-module"]')!.getBoundingClientRect();
          const entete = document.querySelector('.kaldra-header')!.getBoundingClientRect();
          return window.scrollY > 0 && barre.top >= entete.bottom - 1;
        }),
      )
      .toBe(true);
    await sel('btn-fermer-vue-module').click();
    await sel('fiche-module1').waitFor({ state: 'detached' });
  });
});
