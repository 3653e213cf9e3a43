// Deux pages de l'application sur la même base (deux fenêtres du propriétaire) : une modification
// partie d'une version dépassée, ou d'une fiche supprimée entre-temps, est refusée avec un message
// clair au lieu d'écraser la nouvelle version ou de recréer la fiche.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { capturer, hoteEtPagesParEssai, lireTable } from './outils';
import { ouvrirModuleSeme, rendezVousSeme } from './semis';

const essais = hoteEtPagesParEssai();

const RDV = rendezVousSeme({ montant_attendu: 30000, montant_verse: 10000 });

type Rdv = Record<string, unknown>;

/** Les deux fenêtres ouvertes sur le module 1, la fiche semée une fois. */
async function deuxFenetres(): Promise<[Page, Page]> {
  const a = await essais.nouvellePage();
  await ouvrirModuleSeme(a, essais.hote().url, 'module1', { lignes: { clientes_rendez_vous: [RDV] } });
  const b = await a.context().newPage();
  await ouvrirModuleSeme(b, essais.hote().url, 'module1');
  return [a, b];
}

async function ouvrirModification(page: Page): Promise<void> {
  await page.getByTestId('modifier-ligne-module1').first().click();
  await page.getByTestId('formulaire-module1').waitFor();
}

/** Remplace le contenu d'un champ comme au clavier (tout sélectionner, taper). */
async function taper(page: Page, cle: string, texte: string): Promise<void> {
  const champ = page.getByTestId('champ-' + cle);
  await champ.click();
  await champ.press('Control+a');
  await champ.pressSequentially(texte);
}

const message = (page: Page) => page.getByTestId('message-info-module').locator('span').first().textContent();

async function actionsJournal(page: Page): Promise<string[]> {
  const entrees = await lireTable<{ action: string; horodatage: string }>(page, 'journal');
  return entrees.sort((x, y) => x.horodatage.localeCompare(y.horodatage)).map((e) => e.action);
}

describe('deux fenêtres sur la même fiche', () => {
  it('la seconde modification, partie de la version 1, est refusée : l’acompte de la première reste', async () => {
    const [a, b] = await deuxFenetres();
    await ouvrirModification(a);
    await ouvrirModification(b);

    await taper(a, 'montant_verse', '25000');
    await a.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => message(a)).toBe('Modifications enregistrées.');

    await b.getByTestId('champ-telephone_client').fill('+242 05 111 11 11');
    await b.getByTestId('bouton-enregistrer').click();
    // Rien n'est écrit par-dessus la première : les champs touchés des deux côtés (l'acompte et ce qui
    // en découle) vont au dialogue des conflits.
    await expect.poll(() => message(b)).toBe(
      'Fiche modifiée ailleurs pendant votre saisie, sur les mêmes champs : choisissez la valeur à garder dans la fenêtre de résolution.',
    );
    await capturer(b, 'concurrence-version-refusee-1280');

    const [stockee] = await lireTable<Rdv>(a, 'clientes_rendez_vous');
    expect(stockee).toMatchObject({ version_enregistrement: 2, montant_verse: 25000, telephone_client: '+242 06 000 00 00' });
    expect(await actionsJournal(a)).toEqual(['MODIFICATION']);
  });

  it('une fiche supprimée dans une fenêtre n’est pas recréée par l’enregistrement de l’autre', async () => {
    const [a, b] = await deuxFenetres();
    await ouvrirModification(b);

    await a.getByRole('button', { name: 'Ouvrir' }).first().click();
    await a.getByTestId('supprimer-fiche-module1').click();
    await a.getByTestId('confirmer-suppression').click();
    await expect.poll(() => message(a)).toBe('1 élément(s) supprimé(s) définitivement.');

    await taper(b, 'montant_verse', '12000');
    await b.getByTestId('bouton-enregistrer').click();
    await expect.poll(() => message(b)).toBe(
      "Enregistrement refusé : cette fiche a été supprimée depuis l'ouverture du formulaire. Vos changements ne sont pas enregistrés.",
    );
    expect(await lireTable(a, 'clientes_rendez_vous')).toEqual([]);
    expect(await actionsJournal(a)).toEqual(['SUPPRESSION_GROUPEE']);
  });
});
