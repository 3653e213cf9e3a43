// Outils des essais du partage Wi-Fi : Chromium qui résout le nom de la machine vers 127.0.0.1
// (la page du collaborateur n'est alors pas un contexte sûr, comme sur un vrai réseau local),
// comptes d'équipe semés avec de vraies empreintes PBKDF2.
import { createHmac, pbkdf2Sync, randomBytes } from 'node:crypto';
import { hostname } from 'node:os';
import type { Browser, BrowserContext, BrowserContextOptions, Page } from 'playwright-core';
import { lancerChromium, type HotesParEssai } from './outils';
import { semerSession } from './semis';

export const NOM_MACHINE = hostname();

/** Drapeau de Chromium : le résolveur envoie le nom de la machine sur la boucle locale. */
export const ARGS_CHROMIUM_PARTAGE = [`--host-resolver-rules=MAP ${NOM_MACHINE} 127.0.0.1`];

/** Chromium dont le résolveur envoie le nom de la machine sur la boucle locale. */
export function lancerChromiumPartage(): Promise<Browser> {
  return lancerChromium(ARGS_CHROMIUM_PARTAGE);
}

/** L'adresse de base du serveur, sur le nom de la machine (jamais 127.0.0.1 : contexte sûr). */
export function adresseCollaborateur(urlBase: string): string {
  const u = new URL(urlBase);
  u.hostname = NOM_MACHINE;
  return u.origin;
}

export function hacher(secret: string, selHex: string): string {
  return pbkdf2Sync(secret, Buffer.from(selHex, 'hex'), 600_000, 32, 'sha256').toString('hex');
}

/**
 * Connexion d'un collaborateur hors de la page, comme elle la fait : sel et défi lus, puis les
 * empreintes prouvées par HMAC-SHA-256 sur le défi (jamais envoyées elles-mêmes). Rend la réponse.
 */
export async function connexionParLeReseau(base: string, c: { identifiant: string; pin: string; motDePasse: string }, appareil: string): Promise<Response> {
  const lu = (await (await fetch(`${base}/api/wifi/salt?identifiant=${encodeURIComponent(c.identifiant)}`)).json()) as { sel_hex: string; defi_hex: string };
  const preuve = (secret: string) => createHmac('sha256', hacher(secret, lu.sel_hex)).update(lu.defi_hex).digest('hex');
  return fetch(`${base}/api/wifi/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      identifiant: c.identifiant,
      defi_hex: lu.defi_hex,
      pin_preuve_hex: preuve(c.pin),
      mot_de_passe_preuve_hex: preuve(c.motDePasse),
      device_label: appareil,
    }),
  });
}

export interface Collaborateur {
  id: string;
  identifiant: string;
  nom_complet: string;
  role: string;
  motDePasse: string;
  pin: string;
  premier_acces?: boolean;
}

/** Compte de collaborateur tel que l'équipe le range (empreintes au sel du compte). */
export function compteCollaborateur(c: Collaborateur): Record<string, unknown> {
  const sel = randomBytes(16).toString('hex');
  return {
    id: c.id,
    identifiant: c.identifiant,
    nom_affiche: c.identifiant,
    nom_complet: c.nom_complet,
    role: c.role,
    sel_hex: sel,
    pin_hash_hex: hacher(c.pin, sel),
    mot_de_passe_hash_hex: hacher(c.motDePasse, sel),
    actif: true,
    premier_acces: c.premier_acces ?? false,
    cree_le: '2026-12-01T08:00:00.000Z',
  };
}

/** Invitation de 15 minutes liée à un collaborateur. */
export function invitation(code: string, c: Collaborateur, maintenant = Date.now()): Record<string, unknown> {
  return {
    code,
    collaborateur_id: c.id,
    identifiant: c.identifiant,
    nom_complet: c.nom_complet,
    telephone_whatsapp: '',
    lien_local: 'http://127.0.0.1/rejoindre-equipe?invite=' + code,
    cree_le: new Date(maintenant).toISOString(),
    expire_le: new Date(maintenant + 900_000).toISOString(),
    statut: 'active',
  };
}

/** Le propriétaire connecté, ses collaborateurs et ses invitations, semés dans la base de la page. */
export async function semerEquipe(
  page: Page,
  url: string,
  comptes: Record<string, unknown>[],
  invitations: Record<string, unknown>[],
  lignes: Record<string, Record<string, unknown>[]> = {},
): Promise<void> {
  await page.goto(url);
  await page.getByTestId('logo-app-hdr').first().waitFor();
  await semerSession(page, {
    compte: { identifiant: 'patron', nom_complet: 'Patron du salon' },
    lignes: { comptes, meta: [{ cle: 'invitations_equipe', valeur: invitations }], ...lignes },
  });
  await page.reload();
  await page.getByTestId('accueil').waitFor();
}

/** Démarre le partage depuis l'écran de l'équipe et rend l'adresse de base annoncée. */
export async function demarrerPartage(page: Page): Promise<string> {
  await page.evaluate(() => window.__kaldraCoquille?.allerA('equipe'));
  const badge = page.getByTestId('badge-serveur-wifi');
  const actif = badge.getByText(/^Actif · http:\/\//);
  // Un partage laissé en marche reprend seul au lancement de la page (hôte relancé) : on l'attend
  // au lieu de basculer le bouton, qui l'arrêterait.
  const reprise = await page.evaluate(() => localStorage.getItem('kaldra-partage-wifi-actif-v1') === '1');
  const repris = reprise && (await actif.waitFor({ timeout: 15_000 }).then(() => true, () => false));
  if (!repris) await page.getByTestId('btn-toggle-wifi').click();
  await actif.waitFor();
  return ((await badge.textContent()) ?? '').replace('Actif · ', '');
}

/** Connexion d'un collaborateur déjà personnalisé, par l'onglet « Connexion directe ». */
export async function connexionDirecte(page: Page, base: string, c: Collaborateur): Promise<void> {
  await page.goto(base + '/rejoindre-equipe');
  await page.getByTestId('onglet-connexion-directe').click();
  await page.getByTestId('wifi-login-identifiant').fill(c.identifiant);
  await page.getByTestId('wifi-login-mdp').fill(c.motDePasse);
  await page.getByTestId('wifi-login-pin').fill(c.pin);
  await page.getByTestId('btn-connexion-collaborateur-wifi').click();
  const banniere = page.getByTestId('banniere-wifi-secondaire');
  await banniere.or(page.getByTestId('erreur-rejoindre')).waitFor({ timeout: 240_000 });
  if (!(await banniere.isVisible())) throw new Error('connexion refusée : ' + (await page.getByTestId('erreur-rejoindre').textContent()));
}

/** Un salon dont le propriétaire a ouvert le partage : sa page, l'adresse des collaborateurs. */
export interface SalonEnPartage {
  proprietaire: Page;
  /** Adresse de base du serveur, sur le nom de la machine. */
  base: string;
}

/**
 * Sur un hôte neuf : le propriétaire connecté dans un contexte neuf, son équipe et ses lignes semées,
 * le partage démarré depuis l'écran de l'équipe.
 */
export async function salonEnPartage(
  essai: HotesParEssai,
  comptes: Record<string, unknown>[],
  invitations: Record<string, unknown>[] = [],
  lignes: Record<string, Record<string, unknown>[]> = {},
): Promise<SalonEnPartage> {
  const proprietaire = await essai.nouvellePage();
  await semerEquipe(proprietaire, essai.hote().url, comptes, invitations, lignes);
  return { proprietaire, base: adresseCollaborateur(await demarrerPartage(proprietaire)) };
}

/** Un collaborateur connecté (« Connexion directe ») dans un contexte neuf du Chromium de l'essai. */
export async function collaborateurConnecte(
  essai: HotesParEssai,
  base: string,
  c: Collaborateur,
  options: BrowserContextOptions = {},
): Promise<{ contexte: BrowserContext; page: Page }> {
  const fenetre = await essai.nouvelleFenetre(options);
  await connexionDirecte(fenetre.page, base, c);
  return fenetre;
}
