// Ce qu'une personne lit d'une fiche hors de son formulaire : qui et quand sous le numéro (liste du
// téléphone), les articles à signaler, la suggestion d'un champ « reference », la cible du journal.
import { describe, expect, it } from 'vitest';
import { fiches_en_alerte, module_par_id } from '../../src/donnees/catalogue';
import type { DefinitionModule, Fiche } from '../../src/donnees/types-catalogue';
import { lignes_secondaires, suggestion_reference, suggestions_reference, valeur_reference_saisie } from '../../src/donnees/fiches';
import { decouper_cible, horodatage_local, libelle_cible } from '../../src/donnees/journal-cibles';

function mod(id: string): DefinitionModule {
  const m = module_par_id(id);
  if (!m) throw new Error(`module ${id} absent`);
  return m;
}

const RDV: Fiche = {
  id: 'rdv-1',
  numero_rdv: 'RDV-2026-0042',
  client_nom: 'Awa Mbemba',
  date_rdv: '14/12/2026',
  heure_rdv: '09:00',
  designation: 'Tresses collées',
  statut: 'Confirmé',
};

describe('lignes sous le numéro (liste du téléphone)', () => {
  it.each([
    ['module1', RDV, ['numero_rdv', 'montant_attendu', 'statut'], ['Awa Mbemba', '14/12/2026 09:00']],
    ['module1 sans heure', { ...RDV, heure_rdv: '  ' }, ['numero_rdv'], ['Awa Mbemba', '14/12/2026']],
    ['module1 sans nom', { ...RDV, client_nom: '' }, ['numero_rdv'], ['Tresses collées', '14/12/2026 09:00']],
    ['module2', { numero_recu: 'REC-2026-0001', client_nom: 'Nadia', designation: 'Tresses', date_prestation: '15/12/2026' }, ['numero_recu'], ['Nadia']],
    ['module3', { code_coiffeuse: 'COI-2026-0001', nom_complet: 'Grâce Okemba' }, ['code_coiffeuse'], ['Grâce Okemba']],
    // La désignation du stock est déjà une colonne du téléphone : pas répétée dessous.
    ['module4', { reference_article: 'ART-1', designation: 'Lace wig 18 pouces' }, ['reference_article', 'designation', 'statut'], []],
    ['module5', { reference_mvt: 'CAI-1', tiers_nom: 'Fournisseur Kintélé', libelle_operation: 'Mèches' }, ['reference_mvt'], ['Fournisseur Kintélé']],
    ['module5 sans tiers', { reference_mvt: 'CAI-1', tiers_nom: '' }, ['reference_mvt'], []],
  ] as const)('%s', (nom, fiche, montrees, attendu) => {
    expect(lignes_secondaires(mod(nom.split(' ')[0]), fiche as Fiche, montrees)).toEqual(attendu);
  });
});

describe('articles en alerte (liste et accueil)', () => {
  const article = (id: string, quantite: unknown, seuil: unknown, statut = 'Disponible', exemple = false): Fiche => ({
    id,
    reference_article: 'ART-' + id,
    designation: 'Article ' + id,
    quantite_stock: quantite,
    seuil_alerte: seuil,
    statut,
    est_exemple: exemple,
  });
  const stock = mod('module4');

  it('au plus au seuil, ou en « Stock bas », absents à 0 ; au-dessus du seuil non', () => {
    const fiches = [
      article('a', 3, 5),
      article('b', 5, 5),
      article('c', 6, 5),
      article('d', 20, 5, 'Stock bas'),
      article('e', '', ''),
      article('f', 0, 2, 'Archivé'),
      article('g', 12, 10, 'Rupture'),
    ];
    expect(fiches_en_alerte(stock, fiches).map((f) => f.id)).toEqual(['a', 'b', 'd', 'e', 'f']);
    // Le même compte que l'indicateur « Articles en alerte stock ».
    expect(stock.indicateurs[1].formule(fiches)).toBe(5);
  });

  it('les exemples ne comptent pas tant qu’il reste des fiches réelles ; un module sans règle n’a pas d’alerte', () => {
    expect(fiches_en_alerte(stock, [article('a', 1, 5, 'Disponible', true), article('b', 9, 5)])).toEqual([]);
    expect(fiches_en_alerte(stock, [article('a', 1, 5, 'Disponible', true)]).map((f) => f.id)).toEqual(['a']);
    expect(fiches_en_alerte(mod('module1'), [RDV])).toEqual([]);
  });
});

describe('suggestions du champ « RDV associé »', () => {
  const rdv = mod('module1');

  it('numéro — cliente — date ; le choix range le numéro seul', () => {
    const s = suggestion_reference(rdv, RDV);
    expect(s).toEqual({ texte: 'RDV-2026-0042 — Awa Mbemba — 14/12/2026', valeur: 'RDV-2026-0042' });
    expect(s.texte).not.toContain('Tresses');
    expect(valeur_reference_saisie('RDV-2026-0042 — Awa Mbemba — 14/12/2026', [s])).toBe('RDV-2026-0042');
    // Une saisie libre reste telle quelle (le champ accepte tout texte).
    expect(valeur_reference_saisie('RDV-2026-00', [s])).toBe('RDV-2026-00');
    expect(valeur_reference_saisie('RDV-2026-0042 — Awa', [s])).toBe('RDV-2026-0042 — Awa');
  });

  it('morceaux absents omis, fiche sans numéro sur son libellé, pas deux fois le même texte', () => {
    expect(suggestion_reference(rdv, { ...RDV, client_nom: '', designation: '' }).texte).toBe('RDV-2026-0042 — 14/12/2026');
    expect(suggestion_reference(rdv, { id: 'x', numero_rdv: '', designation: 'Tresses' })).toEqual({ texte: 'Tresses', valeur: 'Tresses' });
    const liste = suggestions_reference(rdv, [RDV, { ...RDV, id: 'rdv-2' }, { ...RDV, id: 'rdv-3', numero_rdv: 'RDV-2026-0043' }]);
    expect(liste.map((s) => s.valeur)).toEqual(['RDV-2026-0042', 'RDV-2026-0043']);
  });
});

describe('cibles et instants du journal', () => {
  it('la fiche nommée à côté de son identifiant ; une table seule par son module ; le reste vide', () => {
    expect(decouper_cible('clientes_rendez_vous:rdv-1')).toEqual({ table: 'clientes_rendez_vous', id: 'rdv-1' });
    expect(decouper_cible('comptes:u-1')).toBeNull();
    expect(libelle_cible('clientes_rendez_vous:rdv-1', RDV)).toBe('Clientes & RDV · RDV-2026-0042 — Awa Mbemba');
    // Fiche disparue (supprimée depuis) : le module seul.
    expect(libelle_cible('clientes_rendez_vous:rdv-9')).toBe('Clientes & RDV');
    expect(libelle_cible('stock_perruques_produits')).toBe('Stocks Beauté');
    expect(libelle_cible('awa')).toBe('');
    expect(libelle_cible('serveur_lan')).toBe('');
  });

  it('heure locale de l’appareil (Brazzaville, UTC+1), texte illisible tel quel', () => {
    const avant = process.env.TZ;
    process.env.TZ = 'Africa/Brazzaville';
    try {
      expect(horodatage_local('2027-01-04T23:05:09.123Z')).toBe('05/01/2027 00:05:09');
      expect(horodatage_local('pas une date')).toBe('pas une date');
      expect(horodatage_local(undefined)).toBe('');
    } finally {
      if (avant === undefined) delete process.env.TZ;
      else process.env.TZ = avant;
    }
  });
});
