import { describe, expect, it } from 'vitest';
import { numero_reference } from '../../src/donnees/catalogue-regles';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { avec_numeros_suivis, champs_numerotes, est_numero_provisoire, numeroter } from '../../src/donnees/numerotation';

const RECUS = 'prestations_encaissements';
const avec = (id: string, numero_recu: string): Fiche => ({ id, numero_recu });

describe('numéros suivis par module et par année', () => {
  it('chaque module a son champ numéroté et son préfixe', () => {
    expect(champs_numerotes(RECUS)).toEqual([{ cle: 'numero_recu', prefixe: 'REC' }]);
    expect(champs_numerotes('caisse_charges_salon')).toEqual([{ cle: 'reference_mvt', prefixe: 'CAI' }]);
    expect(champs_numerotes('inconnue')).toEqual([]);
  });

  it('le provisoire devient le suivant du module et de son année ; anciens numéros, autres années et saisies gardés', () => {
    const rangees = [avec('a', 'REC-2026-0041'), avec('b', 'REC-2026-5512'), avec('c', 'REC-2025-9000'), avec('d', 'REC-2026-P0001')];
    const provisoire = numero_reference('REC', new Date(2026, 2, 1));
    expect(est_numero_provisoire(provisoire)).toBe(true);
    // L'ancien numéro d'horloge (5512) compte : aucun numéro suivi ne le répète.
    expect(numeroter(RECUS, avec('n1', provisoire), undefined, rangees).numero_recu).toBe('REC-2026-5513');
    // Déjà donné dans cette page : deux fiches qui arrivent ensemble n'ont pas le même.
    expect(numeroter(RECUS, avec('n2', provisoire), undefined, rangees).numero_recu).toBe('REC-2026-5514');
    expect(numeroter(RECUS, avec('n3', 'REC-2025-P1234'), undefined, rangees).numero_recu).toBe('REC-2025-9001');
    expect(numeroter(RECUS, avec('n4', 'Carnet 12'), undefined, rangees).numero_recu).toBe('Carnet 12');
  });

  it('une fiche rangée garde son numéro, même modifiée depuis un téléphone qui ne l’avait pas encore', async () => {
    const stockee = avec('a', 'REC-2026-0007');
    const lue = async () => stockee;
    const toutes = async () => [stockee];
    expect((await avec_numeros_suivis(RECUS, { ...stockee, numero_recu: 'REC-2026-P4444', montant: 2 }, lue, toutes)).numero_recu).toBe(
      'REC-2026-0007',
    );
    // Sans numéro provisoire, rien n'est lu.
    let lectures = 0;
    const comptee = async () => (lectures++, [stockee]);
    expect(await avec_numeros_suivis(RECUS, stockee, lue, comptee)).toBe(stockee);
    expect(lectures).toBe(0);
  });
});
