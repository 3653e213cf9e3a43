import { describe, expect, it } from 'vitest';
import { libelle_role, permissions_role } from '../../src/donnees/roles';

describe('rôles et droits', () => {
  it.each([
    ['proprietaire', 'Propriétaire', [true, true, true, true, true]],
    ['gestionnaire', 'Gestionnaire', [true, true, false, false, true]],
    ['operateur', 'Opérateur', [true, false, false, false, false]],
    ['lecteur', 'Lecteur', [false, false, false, false, false]],
    ['', 'Lecteur', [false, false, false, false, false]],
    ['Proprietaire', 'Lecteur', [false, false, false, false, false]],
    ['admin', 'Lecteur', [false, false, false, false, false]],
    [undefined, 'Lecteur', [false, false, false, false, false]],
    ['toString', 'Lecteur', [false, false, false, false, false]],
    ['__proto__', 'Lecteur', [false, false, false, false, false]],
  ])('rôle %j → %s', (role, libelle, drapeaux) => {
    const p = permissions_role(role);
    expect(libelle_role(role)).toBe(libelle);
    expect([p.peutEcrire, p.peutSupprimer, p.peutGererEquipe, p.peutGererParametres, p.peutVoirAudit]).toEqual(drapeaux);
  });

  it('rend une copie : la modifier ne change pas les droits suivants', () => {
    const p = permissions_role('lecteur');
    p.peutEcrire = true;
    expect(permissions_role('lecteur').peutEcrire).toBe(false);
  });
});
