// Semis des essais de bout en bout : un compte connecté et des lignes écrits directement dans
// la vraie base IndexedDB de la page, sans passer par l'assistant ni le code PIN.
import type { Page } from 'playwright-core';
import { NOM_BASE } from './outils';

export interface SemisSession {
  /** Champs du compte connecté qui diffèrent du propriétaire « awa » (rôle, nom affiché…). */
  compte?: Record<string, unknown>;
  /** Lignes à écrire, par table, dans la même transaction que le compte. */
  lignes?: Record<string, readonly Record<string, unknown>[]>;
}

/** Écrit le compte « u-1 » et les lignes en une transaction, puis ouvre sa session dans l'onglet. */
export async function semerSession(page: Page, semis: SemisSession = {}): Promise<void> {
  await page.evaluate(
    async ({ nomBase, compte, lignes }) => {
      const ouverture = indexedDB.open(nomBase);
      const db = await new Promise<IDBDatabase>((ok, ko) => {
        ouverture.onsuccess = () => ok(ouverture.result);
        ouverture.onerror = () => ko(ouverture.error);
      });
      const tx = db.transaction(['comptes', ...Object.keys(lignes)], 'readwrite');
      tx.objectStore('comptes').put({
        id: 'u-1',
        identifiant: 'awa',
        nom_complet: 'Awa Mabiala',
        role: 'proprietaire',
        actif: true,
        sel_hex: '00'.repeat(16),
        pin_hash_hex: '0'.repeat(64),
        cree_le: '2026-01-05T08:00:00.000Z',
        ...compte,
      });
      for (const [table, liste] of Object.entries(lignes)) for (const l of liste) tx.objectStore(table).put(l);
      await new Promise<void>((ok, ko) => {
        tx.oncomplete = () => ok();
        tx.onerror = () => ko(tx.error);
      });
      db.close();
      sessionStorage.setItem('kaldra-session-uid', 'u-1');
    },
    { nomBase: NOM_BASE, compte: semis.compte ?? {}, lignes: semis.lignes ?? {} },
  );
}

/**
 * Charge la page de l'hôte, sème la session, recharge, puis ouvre le module par la coquille
 * et attend son espace de travail.
 */
export async function ouvrirModuleSeme(page: Page, url: string, moduleId: string, semis: SemisSession = {}): Promise<void> {
  await page.goto(url);
  await page.getByTestId('logo-app-hdr').first().waitFor();
  await semerSession(page, semis);
  await page.reload();
  await page.getByTestId('accueil').waitFor();
  await page.evaluate((id) => window.__kaldraCoquille?.ouvrirModule(id), moduleId);
  await page.getByTestId(`espace-${moduleId}`).waitFor();
}

/** Fiche réelle de module1 (version 1, hors formation) ; `valeurs` remplace les champs donnés. */
export function ficheRdv(id: string, valeurs: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    op_uuid: 'op-' + id,
    version_enregistrement: 1,
    cree_le: '2026-11-01T08:00:00.000Z',
    modifie_le: '2026-11-01T08:00:00.000Z',
    est_exemple: false,
    est_formation: false,
    numero_rdv: 'RDV-2026-' + id,
    client_nom: 'Cliente ' + id,
    telephone_client: '+242 06 000 00 00',
    date_rdv: '01/11/2026',
    heure_rdv: '10:00',
    categorie_prestation: 'Tresses, Nattes & Locks',
    designation: 'Tresses',
    coiffeuse_assignee: 'Mireille',
    montant_attendu: 10000,
    montant_verse: 0,
    reste_a_payer: 10000,
    statut: 'Confirmé',
    ...valeurs,
  };
}

/** Le rendez-vous « RDV-2026-0001 » d'Awa Mbemba (id rdv-1), champs ajustables. */
export function rendezVousSeme(champs: Record<string, unknown> = {}): Record<string, unknown> {
  return ficheRdv('0001', {
    id: 'rdv-1',
    op_uuid: 'op-1',
    client_nom: 'Awa Mbemba',
    date_rdv: '14/12/2026',
    coiffeuse_assignee: 'Grâce',
    montant_attendu: 15000,
    montant_verse: 5000,
    reste_a_payer: 10000,
    ...champs,
  });
}
