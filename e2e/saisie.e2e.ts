// Saisie des nombres dans le formulaire de l'application, sur le vrai binaire : ce qui est tapé
// touche par touche, ce que montre le champ, ce que calcule le formulaire et ce que refuse
// l'enregistrement.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { lireTable, hoteEtPagesParEssai } from './outils';
import { ouvrirModuleSeme } from './semis';

const essais = hoteEtPagesParEssai();

async function nouveauRendezVous(): Promise<Page> {
  const page = await essais.nouvellePage();
  await ouvrirModuleSeme(page, essais.hote().url, 'module1');
  await page.getByTestId('ajouter-module1').click();
  await page.getByTestId('formulaire-module1').waitFor();
  for (const [cle, valeur] of [
    ['client_nom', 'Awa Mbemba'],
    ['telephone_client', '+242 06 000 00 00'],
    ['designation', 'Tresses'],
    ['coiffeuse_assignee', 'Grâce'],
  ])
    await page.getByTestId('champ-' + cle).fill(valeur);
  await page.getByTestId('champ-categorie_prestation').selectOption({ index: 1 });
  return page;
}

describe('signe moins tapé touche par touche', () => {
  it('« - » puis « 5 » garde le signe : −5 dans le champ et dans le calcul, refusé à l’enregistrement', async () => {
    const page = await nouveauRendezVous();
    const acompte = page.getByTestId('champ-montant_verse');
    await page.getByTestId('champ-montant_attendu').fill('10');
    await acompte.click();
    await acompte.press('-');
    // Le « - » seul ne se lit pas encore comme un nombre, mais il reste sous les doigts.
    await expect(acompte.inputValue()).resolves.toBe('-');
    await acompte.press('5');
    await expect(acompte.inputValue()).resolves.toBe('-5');
    // Reste à payer = tarif − acompte = 10 − (−5) ; le signe perdu donnerait 5.
    await expect.poll(() => page.getByTestId('champ-reste_a_payer').inputValue()).toBe('15 FCFA');
    await page.getByTestId('bouton-enregistrer').click();
    await page.getByText('Le champ « Acompte versé (FCFA) » ne peut pas être négatif.').waitFor();
    await expect(acompte.inputValue()).resolves.toBe('-5');
    expect(await lireTable(page, 'clientes_rendez_vous')).toEqual([]);
  });
});
