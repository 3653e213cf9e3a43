import { describe, expect, it } from 'vitest';
import { FileConflits, badge_source, champs_compares, contenu_resolu, fiche_a_renvoyer, fiche_retenue, lignes_conflit, nom_fiche_conflit, titre_conflits } from '../../src/echanges/conflits';
import type { ItemConflit } from '../../src/echanges/paquets';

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

describe('fusion champ par champ (version de départ connue)', () => {
  // La propriétaire a posé l'acompte et le statut ; la coiffeuse a changé l'heure et la note.
  const base = { id: 'r', version_enregistrement: 3, client_nom: 'Awa Mbemba', numero_rdv: 'RDV-2026-0001', heure_rdv: '10:00', observations: '', montant_verse: 10000, statut: 'Confirmé' };
  const proprietaire = { ...base, version_enregistrement: 4, montant_verse: 25000, statut: 'Terminé' };
  const coiffeuse = { ...base, version_enregistrement: 4, heure_rdv: '11:30', observations: 'Allergie henné' };
  const wifi: ItemConflit = { table: T1, id: 'r', source: 'wifi', local: coiffeuse, distant: proprietaire, base };

  it('aucun champ changé des deux côtés : rien à montrer ; « garder ma version » ne défait pas l’acompte', () => {
    expect(lignes_conflit(wifi)).toEqual([]);
    for (const choix of ['local', 'distant'] as const) {
      expect(contenu_resolu(wifi, choix)).toMatchObject({ heure_rdv: '11:30', observations: 'Allergie henné', montant_verse: 25000, statut: 'Terminé' });
    }
    // Le collaborateur renvoie la fusion, posée sur la version du maître.
    expect(fiche_a_renvoyer(wifi, 'local')).toMatchObject({ id: 'r', version_enregistrement: 4, heure_rdv: '11:30', montant_verse: 25000, statut: 'Terminé' });
    // Sans changement de son seul côté, rien ne repart.
    expect(fiche_a_renvoyer({ ...wifi, local: { ...base } }, 'local')).toBeNull();
  });

  it('un champ changé des deux côtés : seul lui est montré (montant groupé avec la devise), le choix ne porte que sur lui', () => {
    const item: ItemConflit = { ...wifi, local: { ...coiffeuse, montant_verse: 15000 } };
    const lignes = lignes_conflit(item, 'FCFA');
    expect(lignes).toEqual([{ cle: 'montant_verse', libelle: 'Acompte versé (FCFA)', local: '15\u00A0000 FCFA', distant: '25\u00A0000 FCFA', differe: true }]);
    expect(contenu_resolu(item, 'local')).toMatchObject({ montant_verse: 15000, statut: 'Terminé', heure_rdv: '11:30' });
    expect(contenu_resolu(item, 'distant')).toMatchObject({ montant_verse: 25000, statut: 'Terminé', heure_rdv: '11:30' });
  });

  it('résolution posée sur la fiche stockée au moment du choix : une modification tirée pendant le dialogue reste', () => {
    const item: ItemConflit = { ...wifi, local: { ...coiffeuse, montant_verse: 15000 } };
    const tireeEntreTemps = { ...proprietaire, version_enregistrement: 5, designation: 'Tresses longues' };
    const maintenant = new Date('2026-12-15T09:00:00.000Z');
    // Sur l'appareil maître (la version stockée est la distante pour un conflit de saisie).
    const retenue = fiche_retenue({ ...item, source: 'saisie' }, 'local', maintenant, 'op-n', tireeEntreTemps);
    expect(retenue).toMatchObject({ designation: 'Tresses longues', montant_verse: 15000, heure_rdv: '11:30', statut: 'Terminé', version_enregistrement: 6, op_uuid: 'op-n' });
    // Sur le navigateur du collaborateur, la dernière version reçue du maître.
    expect(fiche_a_renvoyer(item, 'distant', tireeEntreTemps)).toMatchObject({ designation: 'Tresses longues', montant_verse: 25000, heure_rdv: '11:30', version_enregistrement: 5 });
  });

  it('collaborateur : le dernier instantané reçu, plus ancien que la version du refus, ne défait pas le choix', () => {
    // Le même champ changé des deux côtés ; le téléphone n'a lu que la version de départ.
    const item: ItemConflit = { ...wifi, local: { ...coiffeuse, montant_verse: 15000 } };
    expect(fiche_a_renvoyer(item, 'local', base)).toMatchObject({ montant_verse: 15000, statut: 'Terminé', heure_rdv: '11:30', version_enregistrement: 4 });
    expect(fiche_a_renvoyer(item, 'distant', base)).toMatchObject({ montant_verse: 25000, heure_rdv: '11:30', version_enregistrement: 4 });
  });

  it('sans version de départ (paquet, rejeu hors ligne) : tous les champs comparés, version choisie entière', () => {
    const item: ItemConflit = { table: T1, id: 'r', source: 'paquet', local: coiffeuse, distant: proprietaire };
    expect(lignes_conflit(item).filter((l) => l.differe).map((l) => l.cle)).toEqual(['heure_rdv', 'observations', 'montant_verse', 'statut']);
    expect(contenu_resolu(item, 'local')).toMatchObject({ montant_verse: 10000, heure_rdv: '11:30' });
    expect(fiche_a_renvoyer(item, 'distant')).toBeNull();
  });

  it('le dialogue nomme la fiche par sa cliente et son numéro', () => {
    expect(nom_fiche_conflit(wifi)).toBe('Awa Mbemba · RDV-2026-0001');
    expect(nom_fiche_conflit({ table: 'stock_perruques_produits', id: 'x', source: 'paquet', local: { reference_article: 'ART-1', designation: 'Lace wig 18"' }, distant: {} })).toBe('Lace wig 18" · ART-1');
  });
});
