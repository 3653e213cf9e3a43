// Chargement en arrière-plan par le travailleur de lecture : le vrai code du travailleur tourne ici
// dans le même fil (portée `self` simulée, messages clonés et remis en tâche), sur la base factice.
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as base from '../../src/donnees/base';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { LOT_TRAVAILLEUR } from '../../src/donnees/lecture-arriere-plan';
import { charger_tables_en_arriere_plan, ecrire, fiches_en_memoire } from '../../src/donnees/noyau';
import { base_neuve_a_chaque_essai } from './base-essais';

base_neuve_a_chaque_essai();

const T = 'clientes_rendez_vous';
const N = 2 * LOT_TRAVAILLEUR + 500; // trois lots du travailleur, bien plus de la page (250)

type Panne = 'aucune' | 'constructeur' | 'erreur-au-2e-lot' | 'exception-au-demarrage';

interface Portee {
  onmessage: ((e: { data: unknown }) => void) | null;
  postMessage(m: unknown): void;
}

/**
 * Installe un `Worker` dont chaque instance exécute une instance neuve du module du travailleur ;
 * rend le nombre de lots non vides que la page en a reçus.
 */
const instances: Array<{ arrete: boolean }> = [];

// Le travailleur de lecture sert plusieurs tables puis s'arrête seul au repos : l'essai suivant
// attend qu'il le soit (attente bornée), pour ne pas retrouver celui d'avant.
afterEach(async () => {
  for (let i = 0; i < 500 && instances.some((t) => !t.arrete); i++) await new Promise((ok) => setTimeout(ok, 10));
  expect(instances.every((t) => t.arrete)).toBe(true);
  instances.length = 0;
});

function installer_travailleur(panne: Panne): { lots: () => number } {
  let envoyes = 0;
  let recus = 0;
  class TravailleurSimule {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: ((e: { preventDefault(): void }) => void) | null = null;
    onmessageerror: (() => void) | null = null;
    arrete = false;
    private readonly portee: Portee;
    private readonly charge: Promise<unknown>;
    constructor() {
      if (panne === 'constructeur') throw new Error('travailleur refusé');
      instances.push(this);
      const moi = this;
      this.portee = {
        onmessage: null,
        postMessage(m) {
          let message = structuredClone(m) as { type: string; fiches?: unknown[]; message?: string };
          if (message.type === 'lot' && (message.fiches?.length ?? 0) > 0 && ++envoyes === 2 && panne === 'erreur-au-2e-lot') {
            message = { type: 'erreur', message: 'lecture impossible' };
          }
          setTimeout(() => {
            if (moi.arrete) return;
            if (message.type === 'lot' && (message.fiches?.length ?? 0) > 0) recus++;
            moi.onmessage?.({ data: message });
          }, 0);
        },
      };
      vi.stubGlobal('self', this.portee);
      vi.resetModules();
      this.charge = import('../../src/donnees/lecture-travailleur');
    }
    postMessage(m: unknown) {
      if (panne === 'exception-au-demarrage') {
        setTimeout(() => this.onerror?.({ preventDefault() {} }), 0);
        return;
      }
      const copie = structuredClone(m);
      void this.charge.then(() => setTimeout(() => this.portee.onmessage?.({ data: copie }), 0));
    }
    terminate() {
      this.arrete = true;
    }
  }
  vi.stubGlobal('Worker', TravailleurSimule);
  return { lots: () => recus };
}

async function semer(): Promise<Fiche[]> {
  const lignes = Array.from({ length: N }, (_, i) => ({
    id: `f${String(i).padStart(5, '0')}`,
    version_enregistrement: 1,
    modifie_le: new Date(Date.UTC(2026, 0, 1) + i * 60_000).toISOString(),
  }));
  await base.mettre_tels_quels(T, lignes);
  return lignes;
}

describe('chargement des tables en arrière-plan par le travailleur', () => {
  it.each<[Panne, number]>([
    ['aucune', 3],
    ['erreur-au-2e-lot', 1], // le premier lot reçu est gardé, la suite est lue par la page
    ['constructeur', 0],
    ['exception-au-demarrage', 0],
  ])('panne « %s » : chaque fiche une fois, la table entière (lots du travailleur : %i)', async (panne, lotsAttendus) => {
    const lignes = await semer();
    const t = installer_travailleur(panne);
    await charger_tables_en_arriere_plan();
    const liste = fiches_en_memoire(T, false) ?? [];
    expect(liste).toHaveLength(N);
    expect(new Set(liste.map((f) => f.id)).size).toBe(N);
    // Dernière modifiée d'abord.
    expect(liste[0].id).toBe(lignes[N - 1].id);
    expect(liste[N - 1].id).toBe(lignes[0].id);
    expect(t.lots()).toBe(lotsAttendus);
  }, 60_000);

  it('une écriture faite pendant la lecture par le travailleur l’emporte sur un lot lu avant elle', async () => {
    await semer();
    installer_travailleur('aucune');
    const chargement = charger_tables_en_arriere_plan();
    // Écriture lancée aussitôt, sur une fiche du dernier lot.
    const derniere = `f${String(N - 1).padStart(5, '0')}`;
    const r = await ecrire(T, { id: derniere, client_nom: 'Nouvelle' }, 1, { identifiant: 'proprio', formation: false, role: 'proprietaire' });
    expect(r.succes).toBe(true);
    await chargement;
    const liste = fiches_en_memoire(T, false) ?? [];
    expect(liste).toHaveLength(N);
    expect(liste.find((f) => f.id === derniere)).toBe(r.fiche);
  }, 60_000);
});
