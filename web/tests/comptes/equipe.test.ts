import { describe, expect, it, vi } from 'vitest';

// Le vrai PBKDF2 (essayé à 600 000 tours dans hachage.test.ts), ici à 1 000 tours : ces essais portent
// sur les écritures et leurs transactions, pas sur le coût du hachage.
vi.mock('../../src/comptes/hachage', async (original) => {
  const vrai = await original<typeof import('../../src/comptes/hachage')>();
  return {
    ...vrai,
    hacher_secret: (secret: string, sel: string) => vrai.hacher_secret(secret, sel, 1000),
    verifier_secret: async (secret: string, sel: string, attendu: string) => (await vrai.hacher_secret(secret, sel, 1000)) === attendu,
  };
});
import {
  basculer_compte,
  changer_role,
  creer_collaborateur,
  ERREUR_ROLE_PROPRIETAIRE,
  inviter_collaborateur,
  RefusEquipe,
  valider_code_saisi,
} from '../../src/comptes/equipe-ecritures';
import { ERREUR_IDENTIFIANT_EXISTANT } from '../../src/comptes/equipe';
import { verifier_secret } from '../../src/comptes/hachage';
import { RAISON_CONSOMMEE, type Invitation } from '../../src/comptes/invitations';
import type { Compte } from '../../src/donnees/comptes';
import { lire_par_cle, lire_table, mettre_tels_quels } from '../../src/donnees/base';
import { verifier_journal } from '../../src/donnees/journal';
import { base_neuve_a_chaque_essai, entrees_brutes } from '../donnees/base-essais';

base_neuve_a_chaque_essai();

const SAISIE = { nomComplet: ' Fatou Kaba ', identifiant: '  Fatou.K ', motDePasse: 'initial1', pin: '246810', role: 'gestionnaire', telephoneWhatsapp: '+242 06 111' };
const ORIGINE = 'http://127.0.0.1:47819/';

async function invitations(): Promise<Invitation[]> {
  return ((await lire_par_cle('meta', 'invitations_equipe')) as { valeur: Invitation[] }).valeur;
}

describe('écritures de l’équipe', () => {
  it('création : compte haché avec un seul sel, invitation en tête, journal ; doublon en capitales refusé', async () => {
    await mettre_tels_quels('comptes', { id: 'p', identifiant: 'Awa', role: 'proprietaire', actif: true } as Compte);
    const r = await creer_collaborateur(SAISIE, ORIGINE, { identifiant: 'Awa', role: 'proprietaire' });
    expect(r.compte).toMatchObject({ identifiant: 'fatou.k', nom_complet: 'Fatou Kaba', role: 'gestionnaire', premier_acces: true, actif: true });
    const stocke = (await lire_table<Compte>('comptes')).find((c) => c.id === r.compte.id)!;
    expect(await verifier_secret('246810', stocke.sel_hex, stocke.pin_hash_hex)).toBe(true);
    expect(await verifier_secret('initial1', stocke.sel_hex, stocke.mot_de_passe_hash_hex!)).toBe(true);
    expect(r.invitation.lien_local).toBe(`http://127.0.0.1:47819/rejoindre-equipe?invite=${r.invitation.code}`);
    expect((await invitations()).map((i) => i.code)).toEqual([r.invitation.code]);
    expect((await entrees_brutes()).at(-1)).toMatchObject({ utilisateur: 'Awa', action: 'AJOUT_COLLABORATEUR', cible: 'fatou.k', details: 'gestionnaire' });

    const refus = creer_collaborateur({ ...SAISIE, identifiant: 'FATOU.K' }, ORIGINE, { identifiant: 'Awa', role: 'proprietaire' });
    await expect(refus).rejects.toBeInstanceOf(RefusEquipe);
    await expect(refus).rejects.toThrow(ERREUR_IDENTIFIANT_EXISTANT);
    expect(await lire_table('comptes')).toHaveLength(2);
  });

  it('deux créations du même identifiant en même temps : une seule passe', async () => {
    const resultats = await Promise.allSettled([creer_collaborateur(SAISIE, ORIGINE, { identifiant: 'p', role: 'proprietaire' }), creer_collaborateur(SAISIE, ORIGINE, { identifiant: 'p', role: 'proprietaire' })]);
    expect(resultats.map((r) => r.status).sort()).toEqual(['fulfilled', 'rejected']);
    expect(await lire_table('comptes')).toHaveLength(1);
    expect(await invitations()).toHaveLength(1);
  });

  it('révoquer puis réactiver, jamais le propriétaire ; nouvelle invitation ; code vérifié une seule fois', async () => {
    const { compte, invitation } = await creer_collaborateur(SAISIE, ORIGINE, { identifiant: 'proprietaire', role: 'proprietaire' });
    expect((await basculer_compte(compte.id, { identifiant: 'proprietaire', role: 'proprietaire' })).actif).toBe(false);
    expect((await basculer_compte(compte.id, { identifiant: 'proprietaire', role: 'proprietaire' })).actif).toBe(true);
    await mettre_tels_quels('comptes', { id: 'p', identifiant: 'Awa', role: 'proprietaire', actif: true } as Compte);
    const journalAvant = await entrees_brutes();
    await expect(basculer_compte('p', { identifiant: 'proprietaire', role: 'proprietaire' })).rejects.toMatchObject({ message: 'Écriture dans la base locale impossible : Le compte Propriétaire ne se révoque pas.' });
    // Rien d'écrit, rien de journalisé : le propriétaire reste actif.
    expect(await lire_par_cle('comptes', 'p')).toEqual({ id: 'p', identifiant: 'Awa', role: 'proprietaire', actif: true });
    expect(await entrees_brutes()).toEqual(journalAvant);

    const seconde = await inviter_collaborateur(compte, ORIGINE, { identifiant: 'proprietaire', role: 'proprietaire' });
    expect(seconde.invitations.map((i) => i.code)).toEqual([seconde.invitation.code, invitation.code]);

    const ok = await valider_code_saisi(invitation.code, { identifiant: 'proprietaire', role: 'proprietaire' });
    expect(ok.accepte).toBe(true);
    expect((await invitations()).find((i) => i.code === invitation.code)?.statut).toBe('consommee');
    expect(await valider_code_saisi(invitation.code, { identifiant: 'proprietaire', role: 'proprietaire' })).toEqual({ accepte: false, message: RAISON_CONSOMMEE });

    const actions = (await entrees_brutes()).map((e) => [e.utilisateur, e.action, e.cible, e.details]);
    expect(actions).toEqual([
      ['proprietaire', 'AJOUT_COLLABORATEUR', 'fatou.k', 'gestionnaire'],
      ['proprietaire', 'REVOCATION_COLLAB', 'fatou.k', 'gestionnaire'],
      ['proprietaire', 'REACTIVATION_COLLAB', 'fatou.k', 'gestionnaire'],
      ['fatou.k', 'INVITATION_VALIDEE', invitation.code, '15min_ok'],
    ]);
    expect((await verifier_journal()).intact).toBe(true);
  });
});

describe('changement de rôle d’un collaborateur', () => {
  it('rangé avec son entrée de journal (ancien → nouveau) ; même rôle : rien ; propriétaire et rôle « proprietaire » refusés', async () => {
    await mettre_tels_quels('comptes', { id: 'p', identifiant: 'Awa', role: 'proprietaire', actif: true } as Compte);
    const { compte } = await creer_collaborateur({ ...SAISIE, role: 'operateur' }, ORIGINE, { identifiant: 'Awa', role: 'proprietaire' });
    expect(await changer_role(compte.id, 'gestionnaire', { identifiant: 'Awa', role: 'proprietaire' })).toMatchObject({ id: compte.id, role: 'gestionnaire' });
    expect(await changer_role(compte.id, 'gestionnaire', { identifiant: 'Awa', role: 'proprietaire' })).toBeNull();
    // Jamais propriétaire par ce chemin : un mot inconnu ou « proprietaire » donne « lecteur ».
    expect((await changer_role(compte.id, 'proprietaire', { identifiant: 'Awa', role: 'proprietaire' }))?.role).toBe('lecteur');
    await expect(changer_role('p', 'operateur', { identifiant: 'Awa', role: 'proprietaire' })).rejects.toThrow(ERREUR_ROLE_PROPRIETAIRE);
    const journal = await entrees_brutes();
    expect(journal.filter((e) => e.action === 'CHANGEMENT_ROLE_COLLAB').map((e) => [e.utilisateur, e.cible, e.details])).toEqual([
      ['Awa', 'fatou.k', 'operateur → gestionnaire'],
      ['Awa', 'fatou.k', 'gestionnaire → lecteur'],
    ]);
    expect((await lire_table<Compte>('comptes')).find((c) => c.id === 'p')?.role).toBe('proprietaire');
    expect((await verifier_journal()).intact).toBe(true);
  });
});
