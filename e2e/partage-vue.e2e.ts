// La vue partagée quand l'hôte fait les tables depuis la copie durable qu'il tient de la base de la
// page : les téléphones reçoivent, octet pour octet, les mêmes tables que celles que la page envoie
// elle-même (quand la copie ne peut pas servir) ; une page rouverte pendant le partage ne fait pas
// tout retélécharger aux téléphones. Vrai hôte, vrai Chromium ; les téléphones lisent par le réseau.
import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { hotesNeufsParEssai, lireTable } from './outils';
import { compteCollaborateur, connexionParLeReseau, demarrerPartage, semerEquipe, type Collaborateur } from './partage-outils';
import { ficheRdv } from './semis';

const LEA: Collaborateur = { id: 'c-lea', identifiant: 'lea', nom_complet: 'Léa Lectrice', role: 'lecteur', motDePasse: 'lecteur1', pin: '333333' };
const DELAI = { timeout: 30_000 };

const essai = hotesNeufsParEssai();

/**
 * Des fiches qui éprouvent le texte et l'ordre : clés dans le désordre de la page, nombres que
 * JavaScript et l'hôte écrivent autrement, imbrications, textes non latins, une fiche de formation
 * (jamais publiée), et des id dont l'ordre des octets (celui de la copie) n'est pas celui de la page
 * (U+1F600 avant U+E000 en UTF-16, après en UTF-8).
 */
const FICHES = {
  clientes_rendez_vous: [
    ficheRdv('0001', { client_nom: 'Grâce « Nadège » 日本 \u0627\u0644', montant_attendu: 0.1, reste_a_payer: 1e21, montant_verse: 1.5e-7 }),
    ficheRdv('0002', { id: 'rdv-\u{E000}', observations: 'ligne 1\nligne 2\t"guillemets" \\ \u0001', zz: null, aa: { b: [1, { c: true }], a: [] } }),
    ficheRdv('0003', { id: 'rdv-\u{1F600}', client_nom: 'Émoji 😀', montant_attendu: -0 }),
    ficheRdv('0004', { id: 'rdv-formation', client_nom: 'Élève', est_formation: true }),
    ficheRdv('0005', { id: 'Rdv-majuscule', client_nom: '' }),
  ],
  prestations_encaissements: [{ id: 'p-1', op_uuid: 'op-p-1', version_enregistrement: 2, libelle: 'Défrisage & Soin', montant: 15000, est_formation: false }],
};

/** Le texte des tables dans la vue servie à un téléphone (tel que le serveur l'assemble). */
function tablesDeLaVue(vue: string): string {
  const debut = vue.indexOf('"tables":{');
  const fin = vue.indexOf('},"tombstones":', debut);
  expect(debut).toBeGreaterThan(0);
  expect(fin).toBeGreaterThan(debut);
  return vue.slice(debut, fin + 1);
}

/** Commandes du pont envoyées par la page (mode navigateur : une requête par commande), corps et réponse. */
function suivrePont(page: Page) {
  const envois: { commande: string; corps: string; reponse: Promise<string> }[] = [];
  page.on('request', (r) => {
    const commande = /\/__hote\/([a-z_]+)$/.exec(new URL(r.url()).pathname)?.[1];
    if (!commande) return;
    const reponse = r.response().then((rep) => rep?.text() ?? '').catch(() => '');
    envois.push({ commande, corps: r.postData() ?? '', reponse });
  });
  return envois;
}

async function salon(): Promise<{ page: Page; lan: string; jeton: string }> {
  const page = await essai.nouvellePage();
  // Semées dans la base, la page recharge : sa copie est refaite depuis la base au démarrage.
  await semerEquipe(page, essai.hote().url, [compteCollaborateur(LEA)], [], FICHES);
  const lan = `http://127.0.0.1:${new URL(await demarrerPartage(page)).port}`;
  const r = await connexionParLeReseau(lan, LEA, 'Téléphone essai');
  const corps = (await r.json()) as { token?: string; erreur?: string };
  if (!corps.token) throw new Error('connexion refusée : ' + corps.erreur);
  return { page, lan, jeton: corps.token };
}

async function lireVue(lan: string, jeton: string, etag = ''): Promise<{ statut: number; texte: string; etag: string }> {
  const entetes: Record<string, string> = { Authorization: 'Bearer ' + jeton, Accept: 'application/json' };
  if (etag) entetes['If-None-Match'] = etag;
  const r = await fetch(`${lan}/api/wifi/snapshot`, { headers: entetes });
  return { statut: r.status, texte: await r.text(), etag: r.headers.get('etag') ?? '' };
}

const arrete = (page: Page) => expect.poll(() => page.getByTestId('badge-serveur-wifi').textContent(), DELAI).toBe('Serveur Wi-Fi arrêté');

describe('vue partagée faite depuis la copie de l’hôte', () => {
  it('mêmes octets que les tables envoyées par la page ; la fiche de formation reste sur l’appareil', async () => {
    const page = await essai.nouvellePage();
    const envois = suivrePont(page);
    await semerEquipe(page, essai.hote().url, [compteCollaborateur(LEA)], [], FICHES);
    const lan = `http://127.0.0.1:${new URL(await demarrerPartage(page)).port}`;
    // Au démarrage : les tables faites par l'hôte, aucune envoyée par la page.
    const copie = envois.filter((e) => e.commande === 'publier_tables_copie_wifi');
    expect(copie).toHaveLength(1);
    expect(JSON.parse(await copie[0].reponse)).toMatchObject({ ok: true });
    expect(envois.filter((e) => e.commande === 'maj_tables_wifi' && e.corps.includes('\\"tables\\"'))).toEqual([]);
    const r = await connexionParLeReseau(lan, LEA, 'Téléphone essai');
    const jeton = ((await r.json()) as { token: string }).token;
    const parLHote = tablesDeLaVue((await lireVue(lan, jeton)).texte);
    expect(parLHote).not.toContain('rdv-formation');
    expect(parLHote).toContain('Rdv-majuscule');

    // La copie mise de côté, la page fait et envoie ses tables elle-même au démarrage suivant.
    await page.getByTestId('btn-toggle-wifi').click();
    await arrete(page);
    await expect.poll(async () => (await lireTable<{ action: string }>(page, 'journal')).some((e) => e.action === 'ARRET_WIFI_LOCAL'), DELAI).toBe(true);
    await page.evaluate(() => (window as unknown as { __KALDRA_HOTE__: { invoke(c: string, a: unknown): Promise<unknown> } }).__KALDRA_HOTE__.invoke('copie_mettre_de_cote', { raison: 'divergente' }));
    envois.length = 0;
    await demarrerPartage(page);
    const refus = envois.find((e) => e.commande === 'publier_tables_copie_wifi');
    expect(JSON.parse((await refus?.reponse) ?? '{}')).toMatchObject({ ok: false });
    const tables = envois.filter((e) => e.commande === 'maj_tables_wifi' && e.corps.includes('\\"tables\\"'));
    expect(tables.length).toBe(5);
    // Chaque table envoyée par la page est celle que l'hôte avait faite : rien n'a changé.
    for (const t of tables) expect(JSON.parse(JSON.parse(await t.reponse).valeur)).toMatchObject({ ok: true, change: false });
    expect(tablesDeLaVue((await lireVue(lan, jeton)).texte)).toBe(parLHote);
  });

  it('page rouverte pendant le partage : tables refaites par l’hôte, le téléphone n’a rien à retélécharger', async () => {
    const { page, lan, jeton } = await salon();
    const avant = await lireVue(lan, jeton);
    expect(avant.statut).toBe(200);
    const envois = suivrePont(page);
    const publication = page.waitForResponse((r) => r.url().endsWith('/__hote/publier_tables_copie_wifi'), { timeout: 60_000 });
    await page.reload();
    await page.getByTestId('accueil').waitFor();
    expect(JSON.parse(await (await publication).text())).toMatchObject({ ok: true });
    // Jamais l'instantané complet ; la vue du téléphone n'a pas changé (même validateur).
    expect(envois.map((e) => e.commande)).not.toContain('maj_snapshot_wifi');
    expect(envois.filter((e) => e.commande === 'maj_tables_wifi' && e.corps.includes('\\"tables\\"'))).toEqual([]);
    expect((await lireVue(lan, jeton, avant.etag)).statut).toBe(304);
    // Et ce qui change ensuite part seul, comme avant la réouverture.
    await page.evaluate(() => window.__kaldraCoquille?.ouvrirModule('module1'));
    await page.locator('[data-testid="espace-module1"][data-chargement="0"]').waitFor();
    await page.locator('[data-testid="liste-module1"] tbody tr[data-ligne]').first().getByTestId('modifier-ligne-module1').click();
    await page.fill('#f-observations', 'Après la réouverture');
    await page.getByTestId('bouton-enregistrer').click();
    await expect.poll(async () => (await lireVue(lan, jeton)).texte.includes('Après la réouverture'), DELAI).toBe(true);
    // Les tables rechargées en mémoire après la réouverture ne sont pas non plus renvoyées par la page.
    expect(envois.map((e) => e.commande)).not.toContain('maj_snapshot_wifi');
    expect(envois.filter((e) => e.commande === 'maj_tables_wifi' && e.corps.includes('\\"tables\\"'))).toEqual([]);
  });
});
