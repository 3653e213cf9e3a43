// Documents dans le vrai Chromium, sur la page servie par le vrai binaire : moteur PDF chargé
// à la demande, export par la commande de l'hôte (fichier relu par pdftotext et pdftoppm),
// fiche vierge, impression, visualiseur A4 et QR code relu par zbarimg.
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { mkdir, readFile, writeFile } from 'node:fs/promises';
import { extname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { construirePaquetDocuments } from '../bench/documents-paquet.mjs';
import type { PaquetDocuments } from '../bench/documents-entree';
import { RACINE_DEPOT, partagerHoteEtNavigateur, type HoteLance } from './outils';
import { ouvrirModuleSeme } from './semis';

declare global {
  interface Window {
    KaldraDocuments: PaquetDocuments;
    journalApercu: string[];
  }
}

const SORTIE = join(RACINE_DEPOT, 'e2e', '.sortie', 'documents');
const NB = '\u00A0';
const TYPES: Record<string, string> = { '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml', '.png': 'image/png' };

let hote: HoteLance;
let navigateur: Browser;
let contexte: BrowserContext;
let page: Page;
let paquet: Awaited<ReturnType<typeof construirePaquetDocuments>>;
const demandes: string[] = [];

async function pageNeuve(largeur = 1280, hauteur = 800): Promise<void> {
  await contexte?.close();
  demandes.length = 0;
  // La page de l'application interdit les scripts étrangers ; le paquet d'essai passe outre.
  contexte = await navigateur.newContext({ bypassCSP: true, viewport: { width: largeur, height: hauteur } });
  await contexte.route('**/__essai_documents/**', async (route) => {
    const nom = new URL(route.request().url()).pathname.replace(/^.*__essai_documents\//, '');
    demandes.push(nom);
    await route.fulfill({ body: await readFile(join(paquet.dossier, nom)), contentType: TYPES[extname(nom)] ?? 'application/octet-stream' });
  });
  page = await contexte.newPage();
  await page.goto(hote.url);
  const origine = new URL(hote.url).origin;
  await page.addStyleTag({ url: `${origine}/__essai_documents/documents.css` });
  await page.addScriptTag({ url: `${origine}/__essai_documents/documents.js`, type: 'module' });
  await page.waitForFunction(() => typeof window.KaldraDocuments?.action_exporter_pdf === 'function');
}

function texteDuPdf(chemin: string): string {
  return execFileSync('pdftotext', ['-layout', chemin, '-'], { encoding: 'utf8' });
}

async function images(chemin: string, nom: string): Promise<void> {
  await mkdir(SORTIE, { recursive: true });
  await writeFile(join(SORTIE, `${nom}.pdf`), await readFile(chemin));
  execFileSync('pdftoppm', ['-png', '-r', '70', chemin, join(SORTIE, nom)]);
}

partagerHoteEtNavigateur(
  (h, n, p) => ([hote, navigateur, paquet] = [h, n, p]),
  { preparer: construirePaquetDocuments, avantArret: () => contexte?.close() },
);

describe('documents dans la vraie page', () => {
  it('le moteur PDF n’est chargé qu’au premier document, puis gardé', async () => {
    await pageNeuve();
    expect(await page.evaluate(() => window.KaldraDocuments.moteur_deja_charge())).toBe(false);
    expect(demandes.some((d) => /pdfmake|vfs_fonts/.test(d))).toBe(false);
    const taille = await page.evaluate(async () => {
      const K = window.KaldraDocuments;
      const r = K.requete_fiche_vierge(K.moduleParId('module1')!, { nomOrganisme: 'Salon' }, 'portrait');
      return (await K.rendre_requete(r)).base64.length;
    });
    expect(taille).toBeGreaterThan(1000);
    const chargements = demandes.filter((d) => /pdfmake|vfs_fonts/.test(d));
    expect(chargements).toHaveLength(2);
    await page.evaluate(async () => {
      const K = window.KaldraDocuments;
      await K.rendre_requete(K.requete_fiche_vierge(K.moduleParId('module1')!, {}, 'landscape'));
    });
    expect(demandes.filter((d) => /pdfmake|vfs_fonts/.test(d))).toHaveLength(2);
  });

  it('export d’un état de module2 par l’hôte : titre, en-têtes, montants, totaux, pied', async () => {
    await pageNeuve();
    const { message, totaux } = await page.evaluate(async () => {
      const K = window.KaldraDocuments;
      const m = K.moduleParId('module2')!;
      const fiches = [
        { id: 'a1', numero_recu: 'REC-0001', date_prestation: '12/12/2026', client_nom: 'Awa Mbemba', coiffeuse_nom: 'Grâce', montant_total: 15000, statut: 'Payée' },
        { id: 'a2', numero_recu: 'REC-0002', date_prestation: '13/12/2026', client_nom: 'Nadia <i>Okemba</i>', coiffeuse_nom: 'Prisca', montant_total: 1250000, statut: 'En attente' },
        { id: 'a3', numero_recu: 'REC-0003', date_prestation: '14/12/2026', client_nom: 'Chantal', coiffeuse_nom: 'Grâce', montant_total: 7500, statut: 'Payée' },
      ];
      const r = K.requete_depuis_fiches({
        module: m, fiches, titre: `État — ${m.nom}`, orientation: 'portrait', type: 'liste',
        structure: { nomOrganisme: 'Salon Éclat', devise: 'FCFA', mentionsDroite: 'République du Congo\nDevise : FCFA (XAF)', villeSignature: 'Brazzaville', signataireNom: 'Awa K.' },
      });
      return { message: await K.action_exporter_pdf(r, m.id), totaux: r.lignesTotaux };
    });
    expect(totaux).toEqual([['TOTAL (3)', '', '', '', `1${NB}272${NB}500 FCFA`, '']]);
    const trouve = /^Fichier enregistré dans : (.+\.pdf) \(Portrait \(A4 vertical\)\)$/.exec(message);
    expect(trouve, message).not.toBeNull();
    const chemin = trouve![1];
    await images(chemin, 'etat-module2');
    expect(chemin.startsWith(join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro', 'module2-portrait-'))).toBe(true);
    const texte = texteDuPdf(chemin);
    for (const t of ['ÉTAT — PRESTATIONS, REÇUS ET VENTES BEAUTÉ', 'N° reçu salon', 'Coiffeuse exécutante', 'Montant total (FCFA)', 'Nadia <i>Okemba</i>', 'TOTAL (3)', 'Fait à Brazzaville', 'Awa K.', 'A4 Portrait · Page 1 sur 1'])
      expect(texte).toContain(t);
    // Groupes de chiffres séparés : Roboto dessine l'espace insécable avec le glyphe de l'espace,
    // que pdftotext rend en espace ordinaire ; l'insécable est vérifiée dans la requête plus haut.
    for (const montant of [/1[\u00A0 ]272[\u00A0 ]500 FCFA/, /1[\u00A0 ]250[\u00A0 ]000 FCFA/, /15[\u00A0 ]000 FCFA/, /7[\u00A0 ]500 FCFA/])
      expect(texte).toMatch(montant);
  });

  it('fiche vierge paysage de module1, enregistrée sous son nom fixe', async () => {
    await pageNeuve();
    const message = await page.evaluate(async () => {
      const K = window.KaldraDocuments;
      return K.action_fiche_vierge(K.moduleParId('module1')!, { nomOrganisme: 'Salon Éclat' }, 'landscape');
    });
    const chemin = join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro', 'fiche-vierge-module1-landscape.pdf');
    expect(message).toBe(`Fichier enregistré dans : ${chemin} (Paysage (A4 horizontal))`);
    const texte = texteDuPdf(chemin);
    for (const t of ['FICHE DE SAISIE VIERGE — CLIENTES ET RENDEZ-VOUS SALON', 'Repère', 'Reporté', 'Réf. app', 'A4 Paysage · Page 1 sur 1'])
      expect(texte).toContain(t);
    expect(texte).not.toContain('Fait à');
    await images(chemin, 'vierge-module1');
  });

  it('sans hôte (navigateur d’un collaborateur) : la fiche vierge est téléchargée sous son nom fixe', async () => {
    await pageNeuve();
    // Page de la même origine que l'hôte ne sert pas : aucun pont n'y est injecté.
    const origine = new URL(hote.url).origin;
    await contexte.route('**/__essai_documents/sans-hote.html', (route) =>
      route.fulfill({ body: '<!DOCTYPE html><html lang="fr"><body></body></html>', contentType: 'text/html' }),
    );
    await page.goto(`${origine}/__essai_documents/sans-hote.html`);
    await page.addScriptTag({ url: `${origine}/__essai_documents/documents.js`, type: 'module' });
    await page.waitForFunction(() => typeof window.KaldraDocuments?.action_fiche_vierge === 'function');
    expect(await page.evaluate(() => '__KALDRA_HOTE__' in window)).toBe(false);
    const telechargement = page.waitForEvent('download');
    const message = await page.evaluate(async () => {
      const K = window.KaldraDocuments;
      return K.action_fiche_vierge(K.moduleParId('module1')!, { nomOrganisme: 'Salon Éclat' }, 'portrait');
    });
    expect(message).toBe('Fichier « fiche-vierge-module1-portrait.pdf » téléchargé. (Portrait (A4 vertical))');
    const fichier = await telechargement;
    expect(fichier.suggestedFilename()).toBe('fiche-vierge-module1-portrait.pdf');
    const chemin = join(SORTIE, 'telecharge-vierge.pdf');
    await mkdir(SORTIE, { recursive: true });
    await fichier.saveAs(chemin);
    const texte = texteDuPdf(chemin);
    for (const t of ['FICHE DE SAISIE VIERGE — CLIENTES ET RENDEZ-VOUS SALON', 'Repère', '12', 'A4 Portrait · Page 1 sur 1']) expect(texte).toContain(t);
    // Le lien temporaire ne reste pas dans la page.
    expect(await page.locator('a[download]').count()).toBe(0);
  });

  it('logo WebP importé : converti en PNG pour le moteur, présent dans le PDF', async () => {
    await pageNeuve();
    const base64 = await page.evaluate(async () => {
      const K = window.KaldraDocuments;
      const c = document.createElement('canvas');
      c.width = 120;
      c.height = 60;
      const g = c.getContext('2d')!;
      g.fillStyle = '#E8A808';
      g.fillRect(0, 0, 120, 60);
      const webp = c.toDataURL('image/webp');
      if (!webp.startsWith('data:image/webp;base64,')) throw new Error('WebP indisponible');
      const r = K.requete_fiche_vierge(K.moduleParId('module3')!, { nomOrganisme: 'Salon', afficherLogo: true, logoDataUrl: webp }, 'portrait');
      return (await K.rendre_requete(r)).base64;
    });
    await mkdir(SORTIE, { recursive: true });
    const chemin = join(SORTIE, 'logo-webp.pdf');
    await writeFile(chemin, Buffer.from(base64, 'base64'));
    const liste = execFileSync('pdfimages', ['-list', chemin], { encoding: 'utf8' });
    const images = liste.split('\n').filter((l) => /^\s*1\s+\d+\s+image\s/.test(l));
    expect(images).toHaveLength(1);
    expect(images[0]).toMatch(/image\s+120\s+60\s/);
  });

  it('impression : cadre invisible avec la page échappée, retiré après l’envoi', async () => {
    await pageNeuve();
    const message = await page.evaluate(() => {
      const K = window.KaldraDocuments;
      return K.action_imprimer({ titre: 'Reçu <b>gras</b>', dateDocument: '14/12/2026', structure: {}, entetes: ['A'], lignes: [['x']], signable: false, orientation: 'landscape' });
    });
    expect(message).toBe("Aperçu d'impression A4 envoyé vers l'imprimante. (Paysage (A4 horizontal))");
    const titre = await page.frameLocator('[data-testid="cadre-impression"]').locator('h1').innerHTML();
    expect(titre).toBe('Reçu &lt;b&gt;gras&lt;/b&gt;');
    await page.waitForFunction(() => !document.querySelector('[data-testid="cadre-impression"]'), null, { timeout: 8000 });
  });

  it.each([
    // Largeur imprimable d'une feuille A4 à 96 px par pouce, marges de la page déduites.
    ['portrait', 703],
    ['landscape', 1047],
  ] as const)('page imprimable %s : les colonnes gardent leurs mots entiers (dates, montants)', async (orientation, largeur) => {
    await pageNeuve(largeur, 800);
    const html = await page.evaluate((o) => {
      const K = window.KaldraDocuments;
      const m = K.moduleParId('module2')!;
      const fiches = Array.from({ length: 3 }, (_, i) => ({
        id: `f${i}`, numero_recu: `REC-${String(i + 1).padStart(4, '0')}`, date_prestation: '14/12/2026',
        client_nom: `Cliente ${i + 1}`, coiffeuse_nom: 'Grâce', montant_total: 125000 * (i + 1), statut: 'Payée',
      }));
      return K.construire_page_impression(K.requete_depuis_fiches({ module: m, fiches, titre: 'État', orientation: o, type: 'liste', structure: { nomOrganisme: 'Salon Éclat' }, dateDocument: '14/12/2026' }));
    }, orientation);
    await page.setContent(html);
    // Nombre de lignes visuelles de chaque texte de cellule qui n'a pas d'espace où couper.
    const coupes = await page.evaluate(() =>
      [...document.querySelectorAll('tbody td')]
        .filter((td) => /^\S+$/.test(td.textContent ?? '') && td.firstChild)
        .map((td) => {
          const plage = document.createRange();
          plage.selectNodeContents(td);
          const hauts = new Set([...plage.getClientRects()].map((r) => Math.round(r.top)));
          return [td.textContent, hauts.size] as const;
        })
        .filter(([, lignes]) => lignes > 1),
    );
    expect(coupes).toEqual([]);
    expect(await page.locator('tbody td', { hasText: '14/12/2026' }).count()).toBe(3);
  });

  it('visualiseur A4 : 33 lignes en 3 pages, totaux et signature en dernière page, zoom borné', async () => {
    for (const [largeur, hauteur] of [[1280, 800], [390, 844]] as const) {
      await pageNeuve(largeur, hauteur);
      await page.evaluate(() => {
        const K = window.KaldraDocuments;
        const m = K.moduleParId('module2')!;
        const fiches = Array.from({ length: 33 }, (_, i) => ({
          id: `f${i}`, numero_recu: `REC-${String(i + 1).padStart(4, '0')}`, date_prestation: '14/12/2026',
          client_nom: `Cliente ${i + 1}`, coiffeuse_nom: 'Grâce', montant_total: 1000 * (i + 1), statut: 'Payée',
        }));
        K.monterApercu(K.requete_depuis_fiches({ module: m, fiches, titre: `État — ${m.nom}`, orientation: 'portrait', type: 'liste', structure: { nomOrganisme: 'Salon Éclat' } }), { message: 'Message de l’espace' });
      });
      const dialogue = page.getByTestId('visualiseur-a4-interne');
      await expect.poll(() => dialogue.getAttribute('aria-label')).toBe('Visualiseur PDF A4 : État — Prestations, reçus et ventes beauté');
      expect(await page.getByTestId('doc-page-ind').textContent()).toBe('Page 1 / 3');
      expect(await page.getByTestId('doc-page-prec').isDisabled()).toBe(true);
      expect(await page.locator('.doc-totaux').count()).toBe(0);
      expect(await page.locator('.doc-signature').count()).toBe(0);
      await page.screenshot({ path: join(SORTIE, `apercu-${largeur}.png`) });
      await page.getByTestId('doc-page-suiv').click();
      await page.getByTestId('doc-page-suiv').click();
      expect(await page.getByTestId('doc-page-ind').textContent()).toBe('Page 3 / 3');
      expect(await page.getByTestId('doc-page-suiv').isDisabled()).toBe(true);
      expect(await page.locator('.doc-feuille tbody tr').count()).toBe(2); // 1 ligne + totaux
      expect(await page.locator('.doc-totaux td').first().textContent()).toBe('TOTAL (33)');
      expect(await page.locator('.doc-signature').count()).toBe(1);
      await page.screenshot({ path: join(SORTIE, `apercu-${largeur}-page3.png`) });
      // Ajusté à la largeur : jamais au-dessus de 100 %
      const pct = Number((await page.getByTestId('doc-zoom-pct').textContent())!.replace(/\D/g, ''));
      expect(pct).toBeLessThanOrEqual(100);
      for (let i = 0; i < 20; i++) await page.getByTestId('doc-zoom-moins').click();
      expect(await page.getByTestId('doc-zoom-pct').textContent()).toBe('20 %');
      for (let i = 0; i < 20; i++) await page.getByTestId('doc-zoom-plus').click();
      expect(await page.getByTestId('doc-zoom-pct').textContent()).toBe('200 %');
      expect(await page.getByRole('status').textContent()).toBe('Message de l’espace');
    }
    // Orientation : paysage → 10 lignes par page, retour en page 1
    await page.getByTestId('orientation-apercu-landscape').click();
    expect(await page.getByTestId('apercu-feuille-a4').getAttribute('data-orientation')).toBe('landscape');
    expect(await page.getByTestId('doc-page-ind').textContent()).toBe('Page 1 / 4');
    await page.keyboard.press('Escape');
    expect(await page.getByTestId('visualiseur-a4-interne').count()).toBe(0);
    expect(await page.evaluate(() => window.journalApercu)).toEqual(['orientation:landscape', 'fermer']);
  });

  it('« Enregistrer PDF » du visualiseur enregistre par l’hôte et montre le message', async () => {
    await pageNeuve();
    await page.evaluate(() => {
      const K = window.KaldraDocuments;
      K.monterApercu({ titre: 'Fiche', dateDocument: '14/12/2026', structure: { nomOrganisme: 'Salon' }, entetes: ['Rubrique', 'Information enregistrée'], lignes: [['Nom', 'Awa']], signable: true, orientation: 'portrait', typeDocument: 'fiche' });
    });
    await page.getByTestId('apercu-telecharger-pdf').click();
    await page.waitForFunction(() => window.journalApercu.length >= 2, null, { timeout: 30_000 });
    const [action, message] = await page.evaluate(() => window.journalApercu);
    expect(action).toBe('enregistrer');
    const chemin = /^Fichier enregistré dans : (.+) \(Portrait \(A4 vertical\)\)$/.exec(message)![1];
    expect(existsSync(chemin)).toBe(true);
    expect(texteDuPdf(chemin)).toContain('Information enregistrée');

    // « Partager » sans récapitulatif WhatsApp : le PDF est enregistré sous le nom donné, jamais ouvert
    await page.getByTestId('apercu-partager').click();
    const statut = page.getByTestId('barre-doc-inferieure').getByRole('status');
    const partage = join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro', 'essai.pdf');
    await expect.poll(() => statut.textContent(), { timeout: 30_000 }).toBe(`Fichier prêt à partager : ${partage}`);
    expect(texteDuPdf(partage)).toContain('A4 Portrait · Page 1 sur 1');
  });

  it('sélecteur d’orientation : groupe radio, indice de recommandation hors forme compacte', async () => {
    await pageNeuve();
    await page.evaluate(() => window.KaldraDocuments.monterSelecteurs());
    const plein = page.getByTestId('param-orientation-liste-selecteur');
    expect(await plein.getAttribute('role')).toBe('radiogroup');
    expect(await plein.getAttribute('aria-label')).toBe('Orientation du document A4 (impression et PDF)');
    expect(await plein.textContent()).toBe('Orientation :PortraitPaysage(Recommandé : Paysage)');
    expect(await page.getByTestId('param-orientation-liste-portrait').getAttribute('aria-checked')).toBe('true');
    const compact = page.getByTestId('orientation-fiche-selecteur');
    expect(await compact.textContent()).toBe('Orientation :PortraitPaysage');
    expect((await page.getByTestId('orientation-fiche-landscape').boundingBox())!.height).toBe(30);
    expect((await page.getByTestId('param-orientation-liste-landscape').boundingBox())!.height).toBe(34);
    await page.getByTestId('param-orientation-liste-landscape').click();
    await page.getByTestId('orientation-fiche-portrait').click();
    expect(await page.evaluate(() => (window as unknown as { clicsSelecteur: string[] }).clicsSelecteur)).toEqual(['plein:landscape', 'compact:portrait']);
    // le propriétaire n'a rien enregistré : la valeur affichée ne change pas
    expect(await page.getByTestId('param-orientation-liste-portrait').getAttribute('aria-checked')).toBe('true');
    await mkdir(SORTIE, { recursive: true });
    await page.locator('#essai-selecteurs').screenshot({ path: join(SORTIE, 'selecteurs.png') });
  });

  it('QR code affiché par le navigateur et relu par zbarimg', async () => {
    await pageNeuve();
    const texte = 'http://192.168.1.20:47820/rejoindre-equipe?code=482913&nom=Salon%20Éclat';
    await page.evaluate((t) => {
      const img = document.createElement('img');
      img.id = 'qr-essai';
      img.src = window.KaldraDocuments.generer_qr_svg_data_url(t, 200);
      img.style.cssText = 'position:fixed;top:10px;left:10px;width:176px;height:176px;z-index:9999;background:#fff';
      document.body.appendChild(img);
      return img.decode();
    }, texte);
    await mkdir(SORTIE, { recursive: true });
    const png = join(SORTIE, 'qr.png');
    await writeFile(png, await page.locator('#qr-essai').screenshot());
    const lu = execFileSync('zbarimg', ['--quiet', '--raw', '-Sbinary', png], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
    expect(lu.trimEnd()).toBe(texte);
  });
});

describe('documents depuis l’espace de travail de l’application', () => {
  /** Compte propriétaire et trois reçus semés dans la vraie base, session ouverte, module 2 affiché. */
  async function ouvrirModule2(): Promise<void> {
    await contexte?.close();
    contexte = await navigateur.newContext({ viewport: { width: 1280, height: 800 } });
    page = await contexte.newPage();
    const recus = [
      ['REC-0001', 'Awa Mbemba', 15000],
      ['REC-0002', 'Nadia Okemba', 1250000],
      ['REC-0003', 'Chantal', 7500],
    ] as const;
    const lignes = recus.map(([numero, cliente, total], i) => ({
      id: `r-${i}`, numero_recu: numero, date_prestation: `1${i}/12/2026`, client_nom: cliente, categorie_service: 'Tresses & Tissage',
      designation: 'Tresses', coiffeuse_nom: 'Grâce', quantite: 1, prix_unitaire: total, montant_total: total, montant_verse: total,
      reste_a_payer: 0, mode_reglement: 'Espèces', statut: 'Payée', version_enregistrement: 1,
      cree_le: '2026-12-14T08:00:00.000Z', modifie_le: '2026-12-14T08:00:00.000Z',
    }));
    await ouvrirModuleSeme(page, hote.url, 'module2', { lignes: { prestations_encaissements: lignes } });
  }

  it('aperçu de la liste, « Enregistrer PDF » par l’hôte, puis fiche vierge', async () => {
    await ouvrirModule2();
    await page.getByTestId('apercu-module2').click();
    const dialogue = page.getByTestId('visualiseur-a4-interne');
    await dialogue.waitFor();
    expect(await dialogue.getAttribute('aria-label')).toBe('Visualiseur PDF A4 : État — Prestations, reçus et ventes beauté');
    expect(await page.getByTestId('apercu-feuille-a4').getAttribute('data-orientation')).toBe('landscape');
    expect(await page.locator('.doc-totaux td').first().textContent()).toBe('TOTAL (3)');
    await mkdir(SORTIE, { recursive: true });
    await page.screenshot({ path: join(SORTIE, 'application-apercu-1280.png') });

    await page.getByTestId('apercu-telecharger-pdf').click();
    const statut = page.getByTestId('barre-doc-inferieure').getByRole('status');
    await expect.poll(() => statut.textContent(), { timeout: 60_000 }).toMatch(/^Fichier enregistré dans : /);
    const message = (await statut.textContent())!;
    const chemin = /^Fichier enregistré dans : (.+\.pdf) \(Paysage \(A4 horizontal\)\)$/.exec(message)![1];
    expect(chemin).toMatch(/module2-landscape-\d+\.pdf$/);
    const texte = texteDuPdf(chemin);
    for (const t of ['ÉTAT — PRESTATIONS, REÇUS ET VENTES BEAUTÉ', 'Nadia Okemba', 'TOTAL (3)', 'A4 Paysage · Page 1 sur 1']) expect(texte).toContain(t);
    expect(texte).toMatch(/1[\u00A0 ]272[\u00A0 ]500 FCFA/);
    await images(chemin, 'application-etat-module2');

    await page.keyboard.press('Escape');
    await expect.poll(() => dialogue.count()).toBe(0);
    await page.getByTestId('fiche-vierge-module2').click();
    const info = page.getByTestId('message-info-module');
    const vierge = join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro', 'fiche-vierge-module2-landscape.pdf');
    await expect.poll(() => info.textContent(), { timeout: 60_000 }).toContain(`Fichier enregistré dans : ${vierge} (Paysage (A4 horizontal))`);
    expect(texteDuPdf(vierge)).toContain('FICHE DE SAISIE VIERGE — PRESTATIONS, REÇUS ET VENTES BEAUTÉ');
  });

  it('orientation choisie dans l’aperçu : enregistrée, appliquée aussitôt, suivie par la fiche vierge du module', async () => {
    await ouvrirModule2();
    await page.evaluate(() => localStorage.removeItem('kaldra-doc-orientation-v1'));
    await page.getByTestId('apercu-module2').click();
    const feuille = page.getByTestId('apercu-feuille-a4');
    expect(await feuille.getAttribute('data-orientation')).toBe('landscape');
    await page.getByTestId('orientation-apercu-portrait').click();
    await expect.poll(() => feuille.getAttribute('data-orientation')).toBe('portrait');
    expect(await page.getByTestId('orientation-apercu-portrait').getAttribute('aria-checked')).toBe('true');
    const stockees = JSON.parse((await page.evaluate(() => localStorage.getItem('kaldra-doc-orientation-v1')))!);
    expect(stockees).toEqual({ fiche: 'portrait', liste: 'portrait', vierge: 'landscape', contrat: 'portrait', derniere: 'portrait' });
    await page.keyboard.press('Escape');
    await expect.poll(() => page.getByTestId('visualiseur-a4-interne').count()).toBe(0);
    // La liste a changé d'orientation dans cette visite : la fiche vierge la suit, la préférence « vierge » reste.
    await page.getByTestId('fiche-vierge-module2').click();
    const vierge = join(hote.dossier, 'Documents', 'KALDRA Lumessa Pro', 'fiche-vierge-module2-portrait.pdf');
    await expect.poll(() => page.getByTestId('message-info-module').textContent(), { timeout: 60_000 }).toContain(
      `Fichier enregistré dans : ${vierge} (Portrait (A4 vertical))`,
    );
    expect(texteDuPdf(vierge)).toContain('A4 Portrait · Page 1 sur 1');
  });
});

