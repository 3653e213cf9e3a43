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
    // L'acompte négatif sera refusé : le reste à payer qu'il fausserait n'est pas montré (ni 15 ni 5).
    await expect.poll(() => page.getByTestId('champ-reste_a_payer').inputValue()).toBe('—');
    await page.getByTestId('bouton-enregistrer').click();
    await page.getByText('Le champ « Acompte versé (FCFA) » ne peut pas être négatif.').waitFor();
    await expect(acompte.inputValue()).resolves.toBe('-5');
    expect(await lireTable(page, 'clientes_rendez_vous')).toEqual([]);
  });
});

describe('décimales et grands nombres dans les champs de nombres entiers', () => {
  it('« 12,5 » et « 12.5 » restent tels quels et sont refusés ; au-delà de 999 999 999 999 aussi', async () => {
    const page = await nouveauRendezVous();
    const cas = [
      { cle: 'montant_verse', tape: '12,5', message: 'Le champ « Acompte versé (FCFA) » attend un nombre entier : retirez la virgule ou le point décimal.' },
      { cle: 'montant_attendu', tape: '12.5', message: 'Le champ « Tarif convenu (FCFA) » attend un nombre entier : retirez la virgule ou le point décimal.' },
    ];
    for (const c of cas) await page.getByTestId('champ-' + c.cle).pressSequentially(c.tape);
    await page.getByTestId('bouton-enregistrer').click();
    for (const c of cas) {
      await page.getByText(c.message).waitFor();
      // Hors focus, le texte refusé reste visible tel quel (pas 125).
      await expect(page.getByTestId('champ-' + c.cle).inputValue()).resolves.toBe(c.tape);
    }
    // Espaces de groupe acceptés ; un montant géant refusé.
    const tarif = page.getByTestId('champ-montant_attendu');
    await tarif.click();
    await tarif.press('Control+a');
    await tarif.pressSequentially('99999999999999999');
    await page.getByTestId('champ-montant_verse').click();
    await page.getByTestId('champ-montant_verse').press('Control+a');
    await page.getByTestId('champ-montant_verse').pressSequentially('1 500');
    await page.getByTestId('bouton-enregistrer').click();
    await page.getByText('Le champ « Tarif convenu (FCFA) » dépasse le maximum accepté (999 999 999 999).').waitFor();
    expect(await lireTable(page, 'clientes_rendez_vous')).toEqual([]);
    await tarif.click();
    await tarif.press('Control+a');
    await tarif.pressSequentially('999 999 999 999');
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(async () => (await lireTable<{ montant_attendu: number; montant_verse: number }>(page, 'clientes_rendez_vous'))[0]).toMatchObject({
      montant_attendu: 999_999_999_999,
      montant_verse: 1500,
    });
  });
});

describe('numéro de téléphone collé', () => {
  it('les blancs et le retour à la ligne copiés autour du numéro sont rognés, au curseur, et la fiche range le numéro net', async () => {
    const page = await nouveauRendezVous();
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const tel = page.getByTestId('champ-telephone_client');
    await tel.fill('');
    // Copié d'un message WhatsApp : espaces, tabulation et retour à la ligne autour.
    await page.evaluate(() => navigator.clipboard.writeText('  \t+242 06 611 20 30 \r\n'));
    await tel.focus();
    await page.keyboard.press('Control+V');
    await expect.poll(() => tel.inputValue()).toBe('+242 06 611 20 30');
    // Collé au milieu d'une saisie : seul le texte collé est rogné, le reste garde sa place.
    await page.evaluate(() => navigator.clipboard.writeText(' 611 20 30\n'));
    await tel.fill('06  ');
    await tel.press('End');
    await page.keyboard.press('Control+V');
    await expect.poll(() => tel.inputValue()).toBe('06  611 20 30');
    await tel.fill('');
    await page.evaluate(() => navigator.clipboard.writeText('\n+242 06 611 20 30\n'));
    await tel.focus();
    await page.keyboard.press('Control+V');
    await page.getByTestId('champ-montant_attendu').fill('10000');
    await page.getByTestId('champ-montant_verse').fill('0');
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(async () => (await lireTable<{ telephone_client: string }>(page, 'clientes_rendez_vous')).map((f) => f.telephone_client)).toEqual(['+242 06 611 20 30']);
  });
});
