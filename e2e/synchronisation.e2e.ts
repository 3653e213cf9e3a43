// Deux appareils maîtres (deux hôtes, deux profils de Chromium) échangent des paquets de
// synchronisation par le vrai enregistrement de fichier de l'hôte et le vrai sélecteur de fichier ;
// les conflits se règlent dans le dialogue, dans chaque sens, et le paquet suivant passe sans conflit.
// Chaque essai part de deux hôtes neufs, A ayant déjà envoyé ses fiches à B : il se lance seul.
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { NOM_BASE, capturer, hotesNeufsParEssai, lireTable, type HoteLance } from './outils';
import { semerSession } from './semis';

const T1 = 'clientes_rendez_vous';

interface Appareil {
  hote: HoteLance;
  page: Page;
}
interface FicheLue {
  id: string;
  client_nom?: string;
  version_enregistrement: number;
  op_uuid: string;
  est_formation?: boolean;
}

function fiche(id: string, client_nom: string, version: number, autre: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    op_uuid: `${id}-v${version}`,
    version_enregistrement: version,
    cree_le: '2026-02-01T09:00:00.000Z',
    modifie_le: `2026-02-0${version}T10:00:00.000Z`,
    est_exemple: false,
    est_formation: false,
    numero_rdv: `RDV-${id}`,
    client_nom,
    telephone_client: '+242 06 000 00 00',
    ...autre,
  };
}

/** Range des fiches telles quelles (une modification faite sur cet appareil), puis recharge la page. */
async function modifier(a: Appareil, fiches: Record<string, unknown>[]): Promise<void> {
  await a.page.evaluate(
    async ({ nomBase, table, fiches }) => {
      const ouverture = indexedDB.open(nomBase);
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const tx = db.transaction(table, 'readwrite');
      for (const f of fiches) tx.objectStore(table).put(f);
      await new Promise<void>((ok, ko) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      db.close();
    },
    { nomBase: NOM_BASE, table: T1, fiches },
  );
  await ouvrirEquipe(a);
}

async function ouvrirEquipe(a: Appareil): Promise<void> {
  await a.page.reload();
  await a.page.getByTestId('accueil').waitFor();
  await a.page.getByTestId('nav-equipe').click();
  await a.page.getByTestId('ecran-equipe').waitFor();
}

async function messageEquipe(a: Appareil, attendu: string | RegExp): Promise<string> {
  const ligne = a.page.getByTestId('message-equipe').locator('span').filter({ hasText: attendu });
  await ligne.waitFor();
  return (await ligne.textContent()) ?? '';
}

/** Exporte par le bouton : l'hôte écrit le fichier, le message en donne le chemin. */
async function exporter(a: Appareil, suppressions = 0): Promise<string> {
  await a.page.getByTestId('btn-exporter-paquet-sync').click();
  const texte = await messageEquipe(a, `Paquet de synchronisation exporté (incluant ${suppressions} suppression(s)). Fichier enregistré dans : `);
  const chemin = texte.split('Fichier enregistré dans : ')[1];
  expect(chemin).toMatch(/\/sync-lms-\d+\.json$/);
  expect(chemin.startsWith(a.hote.dossier)).toBe(true);
  return chemin;
}

async function importer(a: Appareil, chemin: string, bilan: string | RegExp): Promise<void> {
  await a.page.getByTestId('input-importer-paquet-sync').setInputFiles(chemin);
  await messageEquipe(a, bilan);
  // Le sélecteur est remis à zéro après chaque choix.
  await expect(a.page.getByTestId('input-importer-paquet-sync').inputValue()).resolves.toBe('');
}

async function fiches(a: Appareil): Promise<Map<string, FicheLue>> {
  return new Map((await lireTable<FicheLue>(a.page, T1)).map((f) => [f.id, f]));
}

async function derniereEntree(a: Appareil): Promise<Record<string, unknown>> {
  const e = await lireTable<{ horodatage: string; sequence: number }>(a.page, 'journal');
  return e.sort((x, y) => x.horodatage.localeCompare(y.horodatage) || x.sequence - y.sequence).at(-1) as Record<string, unknown>;
}

const essai = hotesNeufsParEssai({ hotes: 2 });

/** Les deux appareils de l'essai, chacun sur son hôte : A (« awa ») et B (« moussa »), sur l'écran de l'équipe. */
async function deuxAppareils(): Promise<{ A: Appareil; B: Appareil }> {
  const [A, B] = await Promise.all(
    essai.hotes().map(async (hote): Promise<Appareil> => {
      const page = await essai.nouvellePage();
      await page.goto(hote.url);
      await page.getByTestId('logo-app-hdr').first().waitFor();
      return { hote, page };
    }),
  );
  await semerSession(A.page, {
    lignes: { [T1]: [fiche('r1', 'Awa', 1), fiche('r2', 'Bintou', 1), fiche('f1', 'Formation', 1, { est_formation: true })] },
  });
  await semerSession(B.page, { compte: { identifiant: 'moussa', nom_complet: 'Moussa' } });
  await Promise.all([ouvrirEquipe(A), ouvrirEquipe(B)]);
  return { A, B };
}

/** Deux appareils dont B a reçu le paquet de A : r1 et r2 en version 1 des deux côtés. */
async function appareilsSynchronises(): Promise<{ A: Appareil; B: Appareil }> {
  const appareils = await deuxAppareils();
  await importer(appareils.B, await exporter(appareils.A), 'Synchronisation : 2 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
  return appareils;
}

describe('paquets de synchronisation entre deux appareils maîtres', () => {
  it('A exporte, B importe : fiches ajoutées, formation jamais exportée ; B réimporte : rien', async () => {
    const { A, B } = await deuxAppareils();
    const chemin = await exporter(A);
    await importer(B, chemin, 'Synchronisation : 2 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
    expect([...(await fiches(B)).keys()].sort()).toEqual(['r1', 'r2']);
    await importer(B, chemin, 'Synchronisation : 0 ajouté(s), 0 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
  });

  it('conflit réglé sur B en gardant sa version : le paquet de B passe ensuite sur A sans conflit', async () => {
    const { A, B } = await appareilsSynchronises();
    await modifier(A, [fiche('r1', 'Awa (A)', 2), fiche('r2', 'Bintou (A)', 2)]);
    await modifier(B, [fiche('r1', 'Awa (B)', 2)]);
    await importer(B, await exporter(A), 'Synchronisation : 0 ajouté(s), 1 mis à jour, 0 supprimé(s), 1 conflit(s) à arbitrer.');

    const dialogue = B.page.getByTestId('modal-conflits-sync');
    await dialogue.waitFor();
    await expect(dialogue.locator('h2').textContent()).resolves.toBe('Conflit de synchronisation (1 restant)');
    await expect(dialogue.getByText('Conflit paquet local (.json)').count()).resolves.toBe(1);
    await expect(dialogue.locator('strong').first().textContent()).resolves.toBe('Clientes et rendez-vous salon');
    const differentes = dialogue.locator('tr.kaldra-conflit-differe td');
    await expect(differentes.allTextContents()).resolves.toEqual(['Nom complet de la cliente', 'Awa (B)', 'Awa (A)']);
    await expect(dialogue.locator('th').allTextContents()).resolves.toEqual(['Champ', 'Ma version locale (v2)', 'Version distante / Maître (v2)']);
    await capturer(B.page, 'conflit-1280');
    await B.page.setViewportSize({ width: 390, height: 844 });
    await capturer(B.page, 'conflit-390');
    await B.page.setViewportSize({ width: 1280, height: 800 });

    await B.page.getByTestId('conflit-garder-local').click();
    await dialogue.waitFor({ state: 'detached' });
    await messageEquipe(B, 'Conflit résolu sur r1 (version locale conservée).');
    const surB = await fiches(B);
    expect(surB.get('r1')).toMatchObject({ client_nom: 'Awa (B)', version_enregistrement: 3 });
    expect(surB.get('r1')?.op_uuid).not.toBe('r1-v2');
    expect(surB.get('r2')).toMatchObject({ client_nom: 'Bintou (A)', version_enregistrement: 2 });
    expect(await derniereEntree(B)).toMatchObject({ utilisateur: 'moussa', action: 'CONFLIT_RESOLU_LOCAL', cible: `${T1}:r1`, details: 'version=3' });

    await importer(A, await exporter(B), 'Synchronisation : 0 ajouté(s), 1 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
    expect((await fiches(A)).get('r1')).toMatchObject({ client_nom: 'Awa (B)', version_enregistrement: 3 });
    await expect(A.page.getByTestId('modal-conflits-sync').count()).resolves.toBe(0);
  });

  it('conflit réglé sur A en prenant la version distante : le paquet de A passe ensuite sur B sans conflit', async () => {
    const { A, B } = await appareilsSynchronises();
    await modifier(A, [fiche('r2', 'Bintou (A2)', 3)]);
    await modifier(B, [fiche('r2', 'Bintou (B2)', 3, { heure_rdv: '10:30' })]);
    await importer(A, await exporter(B), 'Synchronisation : 0 ajouté(s), 0 mis à jour, 0 supprimé(s), 1 conflit(s) à arbitrer.');
    const dialogue = A.page.getByTestId('modal-conflits-sync');
    // Champ présent seulement dans la version distante : « — » de ce côté, surligné.
    await expect(dialogue.locator('tr.kaldra-conflit-differe').filter({ hasText: '10:30' }).locator('td').allTextContents()).resolves.toEqual([
      'Heure du rendez-vous',
      '—',
      '10:30',
    ]);
    await A.page.getByTestId('conflit-prendre-distant').click();
    await dialogue.waitFor({ state: 'detached' });
    await messageEquipe(A, 'Conflit résolu sur r2 (version distante appliquée).');
    expect((await fiches(A)).get('r2')).toMatchObject({ client_nom: 'Bintou (B2)', version_enregistrement: 4 });
    expect(await derniereEntree(A)).toMatchObject({ utilisateur: 'awa', action: 'CONFLIT_RESOLU_DISTANT', details: 'version=4' });

    await importer(B, await exporter(A), 'Synchronisation : 0 ajouté(s), 1 mis à jour, 0 supprimé(s), 0 conflit(s) à arbitrer.');
    expect((await fiches(B)).get('r2')).toMatchObject({ client_nom: 'Bintou (B2)', version_enregistrement: 4 });
  });

  it('deux conflits : le compte suit, « Reporter » les abandonne tous, les versions locales restent', async () => {
    const { A, B } = await appareilsSynchronises();
    await modifier(A, [fiche('r1', 'A3', 4), fiche('r2', 'A3', 5)]);
    await modifier(B, [fiche('r1', 'B3', 4), fiche('r2', 'B3', 5)]);
    await importer(B, await exporter(A), /2 conflit\(s\) à arbitrer\.$/);
    const dialogue = B.page.getByTestId('modal-conflits-sync');
    await expect(dialogue.locator('h2').textContent()).resolves.toBe('Conflit de synchronisation (2 restants)');
    await B.page.getByTestId('conflit-garder-local').click();
    await dialogue.locator('h2').filter({ hasText: '(1 restant)' }).waitFor();
    await B.page.getByTestId('conflit-reporter').click();
    await dialogue.waitFor({ state: 'detached' });
    const surB = await fiches(B);
    expect([surB.get('r1')?.client_nom, surB.get('r2')?.client_nom]).toEqual(['B3', 'B3']);
  });

  it('fichier abîmé au milieu : refusé en entier, rien n’a changé', async () => {
    const { B } = await appareilsSynchronises();
    const avant = await lireTable(B.page, T1);
    const chemin = join(B.hote.dossier, 'abime.json');
    await writeFile(
      chemin,
      JSON.stringify({
        tables: { [T1]: [fiche('r9', 'Nouvelle', 1)], prestations_encaissements: [{ montant: 3 }] },
        tombstones: [{ table: T1, id: 'r1', deleted_at: '2026-03-01T00:00:00.000Z', deleted_by: 'x' }],
      }),
    );
    await importer(B, chemin, 'Fichier de synchronisation invalide.');
    expect(await lireTable(B.page, T1)).toEqual(avant);
  });
});
