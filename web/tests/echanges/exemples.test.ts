import { describe, expect, it } from 'vitest';
import { CATALOGUE, module_par_id } from '../../src/donnees/catalogue';
import { evaluer_indicateurs } from '../../src/donnees/catalogue-regles';
import type { DefinitionModule, Fiche } from '../../src/donnees/types-catalogue';
import { ecrire_fiche, lire_table, lire_tombstones, mettre_tels_quels, supprimer_fiches } from '../../src/donnees/base';
import { effacer_exemples, fiches_exemples, generer_exemples } from '../../src/echanges/exemples';
import { fiches_en_memoire, lire_fiches } from '../../src/donnees/noyau';
import { base_neuve_a_chaque_essai, entrees_brutes, regler_horloge } from '../donnees/base-essais';

base_neuve_a_chaque_essai();

const journal_exemples = async () =>
  (await entrees_brutes()).filter((e) => e.cible === 'tous_modules').map((e) => [e.utilisateur, e.action, e.details]);

async function toutes(): Promise<Record<string, Fiche[]>> {
  const r: Record<string, Fiche[]> = {};
  for (const m of CATALOGUE) r[m.table] = await lire_table(m.table);
  return r;
}

describe('exemples', () => {
  it('quinze fiches aux identifiants fixes, métadonnées d’un même instant, calculés faits', () => {
    const f = fiches_exemples(new Date('2026-11-20T08:00:00.000Z'));
    expect(f.map((e) => e.fiche.id)).toEqual(CATALOGUE.flatMap((m) => [1, 2, 3].map((i) => `ex-${m.id}-${i}`)));
    expect(f[0].fiche).toMatchObject({
      id: 'ex-module1-1',
      op_uuid: 'op-ex-module1-1',
      version_enregistrement: 1,
      cree_le: '2026-11-20T08:00:00.000Z',
      modifie_le: '2026-11-20T08:00:00.000Z',
      est_exemple: true,
      est_formation: false,
      reste_a_payer: 15000,
    });
    expect(f.find((e) => e.fiche.id === 'ex-module4-1')?.fiche.valeur_stock).toBe(575000);
  });

  it('chargement idempotent, un journal par passage ; effacement des seuls exemples, sans pierre tombale', async () => {
    regler_horloge('2026-11-20T08:00:00.000Z');
    await ecrire_fiche('caisse_charges_salon', { reference_mvt: 'REELLE', montant_mvt: 5 }, 'awa');
    await lire_fiches('caisse_charges_salon', false); // table en mémoire : elle doit suivre sans relecture
    expect(await generer_exemples({ identifiant: 'awa', role: 'proprietaire' })).toBe(15);
    expect(fiches_en_memoire('caisse_charges_salon', false)).toHaveLength(4);
    expect(await generer_exemples({ identifiant: 'awa', role: 'proprietaire' })).toBe(0);
    const m5 = module_par_id('module5') as DefinitionModule;
    const exemples5 = (await lire_table('caisse_charges_salon')).filter((f) => f.est_exemple === true);
    expect(evaluer_indicateurs(m5, exemples5)).toEqual([187000, 48000, 139000, 3]);

    // Un exemple supprimé par l'espace revient seul ; un exemple enregistré par le formulaire devient réel.
    await supprimer_fiches('clientes_rendez_vous', ['ex-module1-2'], 'awa');
    await ecrire_fiche('clientes_rendez_vous', { id: 'ex-module1-3', est_exemple: false, client_nom: 'Modifiée' }, 'awa');
    expect(await generer_exemples({ identifiant: 'awa', role: 'proprietaire' })).toBe(1);
    const tombales = await lire_tombstones();
    expect(tombales.map((t) => t.id)).toEqual(['ex-module1-2']);

    expect(await effacer_exemples({ identifiant: 'bea', role: 'proprietaire' })).toBe(14);
    expect(fiches_en_memoire('caisse_charges_salon', false)?.map((f) => f.reference_mvt)).toEqual(['REELLE']);
    expect(await effacer_exemples({ identifiant: 'bea', role: 'proprietaire' })).toBe(0);
    const restantes = Object.values(await toutes()).flat().map((f) => f.id);
    expect(restantes).toHaveLength(2);
    expect(restantes).toContain('ex-module1-3');
    expect(await lire_tombstones()).toEqual(tombales);
    expect(await journal_exemples()).toEqual([
      ['awa', 'GENERATION_EXEMPLES', 'nb=15'],
      ['awa', 'GENERATION_EXEMPLES', 'nb=0'],
      ['awa', 'GENERATION_EXEMPLES', 'nb=1'],
      ['bea', 'EFFACEMENT_EXEMPLES', 'nb=14'],
      ['bea', 'EFFACEMENT_EXEMPLES', 'nb=0'],
    ]);
  });

  it('un identifiant d’exemple déjà pris est sauté, quel que soit son contenu', async () => {
    await mettre_tels_quels('stock_perruques_produits', { id: 'ex-module4-2', designation: 'à moi', est_exemple: false });
    expect(await generer_exemples({ identifiant: 'awa', role: 'proprietaire' })).toBe(14);
    expect((await lire_table('stock_perruques_produits')).find((f) => f.id === 'ex-module4-2')?.designation).toBe('à moi');
  });
});
