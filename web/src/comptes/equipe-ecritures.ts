// Opérations de l'écran de l'équipe sur la base : chaque opération range ses changements (compte,
// liste des invitations) et son entrée de journal dans une seule transaction, tout ou rien, par le
// noyau au nom de l'auteur (droit de gérer l'équipe, revérifié avant toute écriture).
import { ecrire_reglages, exiger, type Acteur } from '../donnees/noyau';
import { lire_comptes } from '../donnees/reglages';
import { journaliser_dans, type TransactionJournal } from '../donnees/journal';
import { hacher_secret, nouveau_sel } from './hachage';
import {
  ajouter_invitation,
  CLE_INVITATIONS,
  liste_invitations,
  nouvelle_invitation,
  verifier_code_invitation,
  type Invitation,
  type ResultatVerificationCode,
} from './invitations';
import {
  role_collaborateur,
  controler_collaborateur,
  ERREUR_IDENTIFIANT_EXISTANT,
  fiche_collaborateur,
  identifiant_pris,
  type SaisieCollaborateur,
} from './equipe';
import type { Compte } from '../donnees/comptes';

/** Refus lisible par l'écran (message du formulaire). */
export class RefusEquipe extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'RefusEquipe';
  }
}

async function lire_invitations_dans(tx: TransactionJournal): Promise<Invitation[]> {
  const entree = (await tx.objectStore('meta').get(CLE_INVITATIONS)) as { valeur?: unknown } | undefined;
  return liste_invitations(entree?.valeur);
}

async function ranger_invitation_dans(tx: TransactionJournal, invitation: Invitation): Promise<Invitation[]> {
  const liste = ajouter_invitation(await lire_invitations_dans(tx), invitation);
  await tx.objectStore('meta').put({ cle: CLE_INVITATIONS, valeur: liste });
  return liste;
}

interface ResultatCreation {
  compte: Compte;
  invitation: Invitation;
  invitations: Invitation[];
}

/**
 * Crée le compte (un sel, les deux empreintes), son invitation en tête de liste, et journalise
 * « AJOUT_COLLABORATEUR ». L'identifiant est contrôlé de nouveau dans la transaction : deux onglets
 * ne créent jamais deux comptes du même identifiant.
 */
export async function creer_collaborateur(s: SaisieCollaborateur, base: string, auteur: Acteur): Promise<ResultatCreation> {
  exiger(auteur, 'equipe');
  const refus = controler_collaborateur(s, await lire_comptes());
  if (refus) throw new RefusEquipe(refus);
  const sel = nouveau_sel();
  const [pinHash, mdpHash] = await Promise.all([hacher_secret(s.pin, sel), hacher_secret(s.motDePasse, sel)]);
  const compte = fiche_collaborateur(s, sel, pinHash, mdpHash, new Date());
  const invitation = nouvelle_invitation(
    { collaborateur_id: compte.id, identifiant: compte.identifiant, nom_complet: compte.nom_complet, telephone_whatsapp: compte.telephone_whatsapp },
    base,
  );
  try {
    const invitations = await ecrire_reglages(auteur, 'equipe', ['comptes'], async (tx) => {
      const comptes = (await tx.objectStore('comptes').getAll()) as Compte[];
      if (identifiant_pris(comptes, compte.identifiant)) throw new RefusEquipe(ERREUR_IDENTIFIANT_EXISTANT);
      const [, liste] = await Promise.all([
        tx.objectStore('comptes').add(compte),
        ranger_invitation_dans(tx, invitation),
        journaliser_dans(tx, auteur.identifiant, 'AJOUT_COLLABORATEUR', compte.identifiant, compte.role),
      ]);
      return liste;
    });
    return { compte, invitation, invitations };
  } catch (e) {
    const cause = e instanceof Error ? e.cause : undefined;
    if (cause instanceof RefusEquipe) throw cause;
    throw e;
  }
}

/** Nouvelle invitation de 15 minutes pour un collaborateur existant ; les précédentes restent telles quelles. */
export async function inviter_collaborateur(
  compte: Compte,
  base: string,
  auteur: Acteur,
): Promise<{ invitation: Invitation; invitations: Invitation[] }> {
  const invitation = nouvelle_invitation(
    { collaborateur_id: compte.id, identifiant: compte.identifiant, nom_complet: compte.nom_complet, telephone_whatsapp: compte.telephone_whatsapp ?? '' },
    base,
  );
  const invitations = await ecrire_reglages(auteur, 'equipe', [], (tx) => ranger_invitation_dans(tx, invitation));
  return { invitation, invitations };
}

/** Révoque ou réactive un collaborateur (jamais le propriétaire) ; rend le compte rangé. */
export async function basculer_compte(id: string, auteur: Acteur): Promise<Compte> {
  return ecrire_reglages(auteur, 'equipe', ['comptes'], async (tx) => {
    const stocke = (await tx.objectStore('comptes').get(id)) as Compte | undefined;
    if (!stocke) throw new Error('Compte introuvable.');
    if (stocke.role === 'proprietaire') throw new Error('Le compte Propriétaire ne se révoque pas.');
    const compte: Compte = { ...stocke, actif: stocke.actif !== true };
    await Promise.all([
      tx.objectStore('comptes').put(compte),
      journaliser_dans(tx, auteur.identifiant, compte.actif ? 'REACTIVATION_COLLAB' : 'REVOCATION_COLLAB', compte.identifiant, compte.role),
    ]);
    return compte;
  });
}

export const ERREUR_ROLE_PROPRIETAIRE = 'Le rôle du Propriétaire ne se change pas.';

/**
 * Change le rôle d'un collaborateur (jamais celui du propriétaire, jamais vers « proprietaire ») et
 * journalise « CHANGEMENT_ROLE_COLLAB » (ancien → nouveau) dans la même transaction. Rend le compte
 * rangé, ou null quand le rôle était déjà celui-là (rien n'est écrit).
 */
export async function changer_role(id: string, role: string, auteur: Acteur): Promise<Compte | null> {
  exiger(auteur, 'equipe');
  const nouveau = role_collaborateur(role);
  if ((await lire_comptes()).some((c) => c.id === id && c.role === 'proprietaire')) throw new RefusEquipe(ERREUR_ROLE_PROPRIETAIRE);
  return ecrire_reglages(auteur, 'equipe', ['comptes'], async (tx) => {
    const stocke = (await tx.objectStore('comptes').get(id)) as Compte | undefined;
    if (!stocke) throw new Error('Compte introuvable.');
    if (stocke.role === 'proprietaire') throw new Error(ERREUR_ROLE_PROPRIETAIRE);
    if (stocke.role === nouveau) return null;
    const compte: Compte = { ...stocke, role: nouveau };
    await Promise.all([
      tx.objectStore('comptes').put(compte),
      journaliser_dans(tx, auteur.identifiant, 'CHANGEMENT_ROLE_COLLAB', compte.identifiant, `${String(stocke.role ?? '')} → ${nouveau}`),
    ]);
    return compte;
  });
}

/**
 * Vérification d'un code à la main sur l'appareil maître : acceptée, toutes les invitations de ce
 * code passent « consommee » et le journal reçoit « INVITATION_VALIDEE » au nom du collaborateur.
 */
export async function valider_code_saisi(saisie: string, auteur: Acteur, maintenantMs: number = Date.now()): Promise<ResultatVerificationCode> {
  return ecrire_reglages(auteur, 'equipe', [], async (tx) => {
    const r = verifier_code_invitation(await lire_invitations_dans(tx), saisie, maintenantMs);
    if (r.accepte) {
      await Promise.all([
        tx.objectStore('meta').put({ cle: CLE_INVITATIONS, valeur: r.liste }),
        journaliser_dans(tx, r.invitation.identifiant, 'INVITATION_VALIDEE', r.invitation.code, '15min_ok'),
      ]);
    }
    return r;
  });
}
