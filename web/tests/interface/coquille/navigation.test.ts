import { describe, expect, it } from 'vitest';
import { permissions_role } from '../../../src/donnees/roles';
import {
  TABLE_ECRANS,
  depiler,
  ecran_autorise,
  empiler,
  entrees_egales,
  etape_retour,
  profondeur_navigation,
  type EtatRetour,
} from '../../../src/interface/coquille/navigation';
import type { Ecran, EntreeHistorique } from '../../../src/interface/coquille/types';

describe('historique', () => {
  it.each<[EntreeHistorique, EntreeHistorique, boolean]>([
    [{ ecran: 'accueil' }, { ecran: 'accueil', moduleId: '' }, true],
    [{ ecran: 'module', moduleId: 'module1' }, { ecran: 'module', moduleId: 'module1' }, true],
    [{ ecran: 'module', moduleId: 'module1' }, { ecran: 'module', moduleId: 'module2' }, false],
    [{ ecran: 'module' }, { ecran: 'module', moduleId: 'module1' }, false],
    [{ ecran: 'aide' }, { ecran: 'apropos' }, false],
  ])('égalité %j / %j → %s', (a, b, attendu) => {
    expect(entrees_egales(a, b)).toBe(attendu);
  });

  it('deux ouvertures du même module n’empilent rien la seconde fois', () => {
    let h = empiler([], { ecran: 'accueil' }, { ecran: 'module', moduleId: 'module2' });
    h = empiler(h, { ecran: 'module', moduleId: 'module2' }, { ecran: 'module', moduleId: 'module2' });
    expect(h).toEqual([{ ecran: 'accueil' }]);
  });

  it('41 navigations distinctes ne gardent que les 40 dernières entrées', () => {
    let h: EntreeHistorique[] = [];
    let courant: EntreeHistorique = { ecran: 'accueil' };
    for (let i = 1; i <= 41; i++) {
      const suivant: EntreeHistorique = { ecran: 'module', moduleId: 'm' + i };
      h = empiler(h, courant, suivant);
      courant = suivant;
    }
    expect(h).toHaveLength(40);
    expect(h[0]).toEqual({ ecran: 'module', moduleId: 'm1' });
    expect(h[39]).toEqual({ ecran: 'module', moduleId: 'm40' });
  });

  it('empiler ne modifie pas la liste reçue', () => {
    const h: EntreeHistorique[] = [{ ecran: 'aide' }];
    empiler(h, { ecran: 'accueil' }, { ecran: 'apropos' });
    expect(h).toEqual([{ ecran: 'aide' }]);
  });

  it.each<[EntreeHistorique[], Ecran, ReturnType<typeof depiler>]>([
    [[], 'accueil', null],
    [[], 'parametres', { precedent: { ecran: 'accueil' }, historique: [] }],
    [[{ ecran: 'accueil' }], 'parametres', { precedent: { ecran: 'accueil' }, historique: [] }],
    [
      [{ ecran: 'accueil' }, { ecran: 'module', moduleId: 'module3' }],
      'aide',
      { precedent: { ecran: 'module', moduleId: 'module3' }, historique: [{ ecran: 'accueil' }] },
    ],
  ])('dépiler %j depuis %s', (h, ecran, attendu) => {
    expect(depiler(h, ecran)).toEqual(attendu);
  });

  it('accueil → paramètres → retour : revient à l’accueil, historique vide', () => {
    const h = empiler([], { ecran: 'accueil' }, { ecran: 'parametres' });
    const r = depiler(h, 'parametres');
    expect(r).toEqual({ precedent: { ecran: 'accueil' }, historique: [] });
  });
});

describe('profondeur de l’historique du navigateur', () => {
  // Une entrée du navigateur par « Retour » possible : sinon Précédent quitte la page trop tôt, ou
  // reste sans effet.
  function retours_jusqu_a_l_accueil(h: EntreeHistorique[], ecran: Ecran): number {
    let n = 0;
    for (let r = depiler(h, ecran); r; r = depiler(r.historique, r.precedent.ecran)) n++;
    return n;
  }

  it.each<[EntreeHistorique[], Ecran]>([
    [[], 'accueil'],
    [[], 'module'],
    [[{ ecran: 'accueil' }], 'module'],
    [[{ ecran: 'accueil' }, { ecran: 'module', moduleId: 'module2' }], 'aide'],
    [[{ ecran: 'parametres' }, { ecran: 'accueil' }], 'journal'],
    [[{ ecran: 'module', moduleId: 'module1' }], 'module'],
  ])('%j sur %s : autant d’entrées que de retours', (h, ecran) => {
    expect(profondeur_navigation(h, ecran, false)).toBe(retours_jusqu_a_l_accueil(h, ecran));
  });

  it('une sous-vue du module compte pour un niveau, ailleurs non', () => {
    expect(profondeur_navigation([{ ecran: 'accueil' }], 'module', true)).toBe(2);
    expect(profondeur_navigation([{ ecran: 'accueil' }], 'aide', true)).toBe(1);
  });
});

describe('chaîne du retour', () => {
  const rien: EtatRetour = {
    calendrierOuvert: false,
    protectionOuverte: false,
    sauvegardeOuverte: false,
    conflitsEnAttente: false,
    tiroirOuvert: false,
  };
  it.each<[Partial<EtatRetour>, ReturnType<typeof etape_retour>]>([
    [{}, 'module-puis-depiler'],
    [{ tiroirOuvert: true }, 'fermer-tiroirs'],
    [{ conflitsEnAttente: true, tiroirOuvert: true }, 'vider-conflits'],
    [{ sauvegardeOuverte: true, conflitsEnAttente: true }, 'fermer-sauvegarde'],
    [{ protectionOuverte: true, sauvegardeOuverte: true, tiroirOuvert: true }, 'fermer-protection'],
    [{ calendrierOuvert: true, protectionOuverte: true, tiroirOuvert: true }, 'calendrier'],
  ])('%j → %s', (etat, attendu) => {
    expect(etape_retour({ ...rien, ...etat })).toBe(attendu);
  });
});

describe('écrans réservés', () => {
  const reserves: Ecran[] = ['parametres', 'equipe', 'journal'];
  it.each([
    ['proprietaire', false, [true, true, true]],
    ['gestionnaire', false, [false, false, true]],
    ['operateur', false, [false, false, false]],
    ['lecteur', false, [false, false, false]],
    ['proprietaire', true, [false, false, false]],
  ] as const)('%s (collaborateur : %s)', (role, collaborateur, attendu) => {
    const p = permissions_role(role);
    expect(reserves.map((e) => ecran_autorise(e, p, collaborateur))).toEqual(attendu);
    for (const libre of ['accueil', 'module', 'formation', 'aide', 'apropos'] as Ecran[]) {
      expect(ecran_autorise(libre, p, collaborateur)).toBe(true);
    }
  });

  it('barres : accueil et module ont la barre du bas, les autres la barre contextuelle', () => {
    for (const d of Object.values(TABLE_ECRANS)) {
      const principal = d.ecran === 'accueil' || d.ecran === 'module';
      expect([d.afficherBarreInferieure, d.afficherBarreContextuelle]).toEqual([principal, !principal]);
      expect(d.afficherBoutonAccueil).toBe(d.ecran !== 'accueil');
    }
  });
});
