import { describe, expect, it, vi } from 'vitest';
import { CATALOGUE } from '../../src/donnees/catalogue';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { ecrire_fiche, lire_par_cle, lire_table, lire_tombstones, mettre_tels_quels, supprimer_fiches } from '../../src/donnees/base';
import { verifier_journal } from '../../src/donnees/journal';
import { fiches_en_memoire, lire_fiches } from '../../src/donnees/noyau';
import { preparer_sauvegarde, restaurer_sauvegarde, restaurer_tables } from '../../src/echanges/restauration';
import { MESSAGE_PHRASE_SAUVEGARDE_COURTE } from '../../src/echanges/sauvegarde';
import { EchecEcritureSauvegarde, exporter_sauvegarde, restaurer_sauvegarde_fichier } from '../../src/echanges/arriere-plan';
import { base_neuve_a_chaque_essai, entrees_brutes } from '../donnees/base-essais';

base_neuve_a_chaque_essai();

const PHRASE = 'phrase-du-salon';

async function photo(): Promise<Record<string, unknown>> {
  const r: Record<string, unknown> = {};
  for (const m of CATALOGUE) r[m.table] = await lire_table(m.table);
  r.structure = ((await lire_par_cle('parametres', 'structure')) as { valeur?: unknown } | undefined)?.valeur;
  r.tombstones = await lire_tombstones();
  r.journal = (await entrees_brutes()).length;
  return r;
}

async function semer(): Promise<void> {
  await mettre_tels_quels('parametres', { cle: 'structure', valeur: { nomOrganisme: 'Salon A', logoDataUrl: 'data:image/png;base64,AAAA' } });
  await ecrire_fiche('clientes_rendez_vous', { client_nom: 'Awa', observations: 'l1\nl2' }, 'awa');
  await ecrire_fiche('caisse_charges_salon', { id: 'c1', montant_mvt: 1000 }, 'awa');
  await ecrire_fiche('caisse_charges_salon', { id: 'c1', montant_mvt: 2000 }, 'awa');
  await ecrire_fiche('stock_perruques_produits', { designation: 'formation' }, 'awa', true);
  await mettre_tels_quels('coiffeuses_fauteuils', { id: 'ex-module3-1', op_uuid: 'op-ex-module3-1', est_exemple: true, est_formation: false });
}

describe('sauvegarde puis restauration', () => {
  it('aller-retour : chaque fiche identique (métadonnées, formation, exemples), identité remplacée, journal chaîné', async () => {
    await semer();
    const avant = await photo();
    const fichier = await preparer_sauvegarde(PHRASE, { nomOrganisme: 'Salon A' });
    expect(fichier.nom).toMatch(/^lms-sauvegarde-\d{13}\.kaldra\.json$/);

    // On change tout : fiches supprimées (pierres tombales), ajoutées, modifiées, identité.
    await supprimer_fiches('clientes_rendez_vous', (avant.clientes_rendez_vous as Fiche[]).map((f) => String(f.id)), 'awa');
    await ecrire_fiche('caisse_charges_salon', { id: 'c1', montant_mvt: 9 }, 'awa');
    await ecrire_fiche('prestations_encaissements', { id: 'nouvelle' }, 'awa');
    await mettre_tels_quels('parametres', { cle: 'structure', valeur: { nomOrganisme: 'Autre' } });
    const tombales = await lire_tombstones();
    for (const m of CATALOGUE) await lire_fiches(m.table, false); // tables en mémoire

    const r = await restaurer_sauvegarde(new TextDecoder().decode(fichier.octets), PHRASE, { identifiant: 'bea', role: 'proprietaire' });
    expect(r).toEqual({ tablesRestaurees: 5, lignesRestaurees: 4, structure: { nomOrganisme: 'Salon A' } });
    const apres = await photo();
    for (const m of CATALOGUE) expect(apres[m.table], m.table).toEqual(avant[m.table]);
    // La mémoire du noyau a suivi, sans relecture : même contenu que la base (hors formation ici).
    const hors = (l: unknown) => (l as Fiche[]).filter((f) => f.est_formation !== true).map((f) => f.id).sort();
    for (const m of CATALOGUE) expect(fiches_en_memoire(m.table, false)?.map((f) => f.id).sort(), m.table).toEqual(hors(avant[m.table]));
    expect(apres.structure).toEqual({ nomOrganisme: 'Salon A' });
    // Aucune pierre tombale pour les fiches retirées par la restauration, la liste reste telle quelle.
    expect(apres.tombstones).toEqual(tombales);
    const derniere = (await entrees_brutes()).at(-1);
    expect([derniere?.utilisateur, derniere?.action, derniere?.cible, derniere?.details]).toEqual(['bea', 'RESTAURATION_SAUVEGARDE', 'base_locale', 'tables=5;lignes=4']);
    expect((await verifier_journal()).intact).toBe(true);
  }, 30_000);

  it('mauvaise phrase, octet retourné, fichier qui n’est pas une sauvegarde : rien ne change', async () => {
    await semer();
    const fichier = await preparer_sauvegarde(PHRASE, { nomOrganisme: 'Salon A' });
    await ecrire_fiche('caisse_charges_salon', { id: 'c2' }, 'awa');
    const avant = await photo();
    const texte = new TextDecoder().decode(fichier.octets);
    const objet = JSON.parse(texte) as { donnees: number[]; iv: number[]; sel: number[] };
    const retourne = (membre: 'donnees' | 'iv' | 'sel') => {
      const copie = structuredClone(objet);
      copie[membre][3] ^= 0x80;
      return JSON.stringify(copie);
    };
    for (const [t, p] of [
      [texte, 'mauvaise-phrase'],
      [retourne('donnees'), PHRASE],
      [retourne('iv'), PHRASE],
      [retourne('sel'), PHRASE],
      ['{"version":1}', PHRASE],
      ['pas du JSON', PHRASE],
    ]) {
      await expect(restaurer_sauvegarde(t, p, { identifiant: 'bea', role: 'proprietaire' })).rejects.toThrow();
    }
    expect(await photo()).toEqual(avant);
  }, 60_000);

  it('échec en cours de remplacement (fiche sans id dans la 3e table) : aucune table remplacée', async () => {
    await semer();
    const avant = await photo();
    const contenu = {
      clientes_rendez_vous: [{ id: 'r1' }],
      prestations_encaissements: [{ id: 'r2' }],
      coiffeuses_fauteuils: [{ id: 'r3' }, { sans: 'id' }],
      structure: { nomOrganisme: 'Jamais' },
    };
    await expect(restaurer_tables(contenu, { identifiant: 'bea', role: 'proprietaire' })).rejects.toThrow(/^Écriture dans la base locale impossible : /);
    expect(await photo()).toEqual(avant);
  });

  it('un module absent ou qui n’est pas une liste garde sa table et ne compte pas', async () => {
    await semer();
    const avant = await photo();
    const progression = vi.fn();
    const r = await restaurer_tables({ clientes_rendez_vous: [{ id: 'r1', x: 1 }], caisse_charges_salon: 'non', structure: [1] }, { identifiant: '', role: 'proprietaire' }, progression);
    expect(r).toEqual({ tablesRestaurees: 1, lignesRestaurees: 1 });
    const apres = await photo();
    expect(apres.clientes_rendez_vous).toEqual([{ id: 'r1', x: 1 }]);
    for (const t of ['prestations_encaissements', 'coiffeuses_fauteuils', 'stock_perruques_produits', 'caisse_charges_salon']) expect(apres[t]).toEqual(avant[t]);
    expect(apres.structure).toEqual(avant.structure);
    expect(progression).toHaveBeenLastCalledWith('Restauration des fiches…', 1, 1);
    expect((await entrees_brutes()).at(-1)).toMatchObject({ utilisateur: 'proprietaire', details: 'tables=1;lignes=1' });
  });

  it('phrase trop courte : refusée avant toute lecture', async () => {
    const lire = vi.fn(async () => []);
    await expect(preparer_sauvegarde('12345', {}, undefined, lire)).rejects.toThrow(MESSAGE_PHRASE_SAUVEGARDE_COURTE);
    expect(lire).not.toHaveBeenCalled();
  });

  it('par morceaux (fil de la page quand il n’y a pas de travailleur) : aller-retour, fichier tronqué et écriture refusée sans effet', async () => {
    await semer();
    const avant = await photo();
    const morceaux: Uint8Array[] = [];
    let nom = '';
    const r = await exporter_sauvegarde(PHRASE, { nomOrganisme: 'Salon A' }, async (n) => {
      nom = n;
      return async (octets) => void morceaux.push(octets.slice());
    });
    expect(r.nom).toBe(nom);
    expect(nom).toMatch(/^lms-sauvegarde-\d{13}\.kaldra\.json$/);
    const fichier = new Blob(morceaux as BlobPart[]);
    // Le même fichier que l'export d'un seul tenant : il se restaure aussi par l'ancien chemin.
    expect(JSON.parse(await fichier.text())).toMatchObject({ version: 1, algorithme: 'AES-256-GCM', iterations: 600000 });

    await ecrire_fiche('caisse_charges_salon', { id: 'c2' }, 'awa');
    const modifiee = await photo();
    const octets = new Uint8Array(await fichier.arrayBuffer());
    for (const coupe of [octets.length - 1, Math.floor(octets.length / 2), 40]) {
      await expect(restaurer_sauvegarde_fichier(new Blob([octets.subarray(0, coupe) as BlobPart]), PHRASE, { identifiant: 'bea', role: 'proprietaire' })).rejects.toThrow();
    }
    expect(await photo()).toEqual(modifiee);

    const restauree = await restaurer_sauvegarde_fichier(fichier, PHRASE, { identifiant: 'bea', role: 'proprietaire' });
    expect(restauree).toMatchObject({ tablesRestaurees: 5, lignesRestaurees: 4 });
    const apres = await photo();
    for (const m of CATALOGUE) expect(apres[m.table], m.table).toEqual(avant[m.table]);

    // L'écrivain refuse (disque plein) : l'échec est celui de l'écriture, avec son message.
    const refus = exporter_sauvegarde(PHRASE, {}, async () => async () => {
      throw new Error("Échec d'enregistrement Windows : Écriture fichier impossible : espace disque insuffisant");
    });
    await expect(refus).rejects.toBeInstanceOf(EchecEcritureSauvegarde);
    await expect(refus).rejects.toThrow('Écriture fichier impossible : espace disque insuffisant');
  }, 60_000);
});
