import { describe, expect, it } from 'vitest';
import { FileConflits, badge_source, champs_compares, fiche_retenue, lignes_conflit, titre_conflits, type ItemConflit } from '../../src/echanges/conflits';

const T1 = 'clientes_rendez_vous';
function item(id: string, local: Record<string, unknown> = {}, distant: Record<string, unknown> = {}, source = 'paquet'): ItemConflit {
  return { table: T1, id, source, local: { id, version_enregistrement: 2, ...local }, distant: { id, version_enregistrement: 2, ...distant } };
}

describe('file des conflits', () => {
  it('ajout à la fin, premier traité, report qui vide tout, abonnés prévenus', () => {
    const file = new FileConflits();
    const vus: number[] = [];
    file.abonner((l) => vus.push(l.length));
    const [a, b, c] = [item('a'), item('b'), item('c')];
    file.ajouter([a, b]);
    file.ajouter([c]);
    expect(file.liste.map((i) => i.id)).toEqual(['a', 'b', 'c']);
    file.retirer(b); // pas en tête : rien
    file.retirer(a);
    expect(file.premier).toBe(b);
    file.vider();
    expect(file.liste).toEqual([]);
    file.retirer(b); // déjà parti avec le report : rien
    expect(vus).toEqual([2, 3, 2, 0]);
  });
});

describe('dialogue', () => {
  it.each<[number, string]>([
    [1, 'Conflit de synchronisation (1 restant)'],
    [2, 'Conflit de synchronisation (2 restants)'],
  ])('titre avec %i', (n, titre) => expect(titre_conflits(n)).toBe(titre));

  it('badge selon la source', () => {
    expect(badge_source('wifi')).toBe('Conflit Wi-Fi (HTTP 409)');
    expect(badge_source('paquet')).toBe('Conflit paquet local (.json)');
    expect(badge_source('autre')).toBe('Conflit paquet local (.json)');
  });

  it('champs : ceux d’ici dans leur ordre, puis ceux vus seulement là-bas, sans métadonnées', () => {
    const i = item(
      'x',
      { statut: 'Confirmé', cliente: 'Awa', op_uuid: 'o', cree_le: 'a', modifie_le: 'm', est_exemple: false, est_formation: false },
      { cliente: 'Awa', note_libre: 'rappel', statut: 'Annulé', cree_le: 'b' },
    );
    expect(champs_compares(i.local, i.distant)).toEqual(['statut', 'cliente', 'note_libre']);
    const lignes = lignes_conflit(i);
    expect(lignes.map((l) => [l.local, l.distant, l.differe])).toEqual([
      ['Confirmé', 'Annulé', true],
      ['Awa', 'Awa', false],
      ['—', 'rappel', true],
    ]);
    // Libellé du champ dans son module, la clé sinon.
    expect(lignes[2].libelle).toBe('note_libre');
    expect(lignes[0].libelle).not.toBe('statut');
  });

  it('seul cree_le diffère : aucune ligne surlignée', () => {
    expect(lignes_conflit(item('x', { cree_le: 'a', cliente: 'A' }, { cree_le: 'b', cliente: 'A' })).some((l) => l.differe)).toBe(false);
  });

  it('versions absentes comptées 1 : version retenue 2', () => {
    const i: ItemConflit = { table: T1, id: 'z', source: 'paquet', local: { id: 'z', cliente: 'L' }, distant: { id: 'z', cliente: 'D' } };
    expect(fiche_retenue(i, 'local', new Date(0), 'op')).toEqual({ id: 'z', cliente: 'L', version_enregistrement: 2, op_uuid: 'op', modifie_le: '1970-01-01T00:00:00.000Z' });
  });
});
