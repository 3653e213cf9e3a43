// Les deux côtés du partage, branchés sur la plateforme de la page : l'hôte, le noyau des fiches,
// les réglages, le stockage du navigateur, le hachage des secrets.
import { hacher_secret, nouveau_sel } from '../../comptes/hachage';
import { publier_tables_depuis_copie } from '../../donnees/copie-partage';
import type { Compte } from '../../donnees/comptes';
import { lire_modules_masques_stockes } from '../../comptes/modules-masques';
import type { Fiche } from '../../donnees/types-catalogue';
import { nouvel_uuid } from '../../donnees/hex';
import { structure_avec_defauts, type Structure } from '../../donnees/identite';
import { journaliser } from '../../donnees/journal';
import {
  abonner,
  compteur_ecritures,
  ecrire_fiche,
  fiches_hors_formation,
  lire_par_cle,
  lire_tombstones,
  poser_tables_collaborateur,
  supprimer_fiches,
  TABLES_MODULES,
} from '../../donnees/noyau';
import { ecrire_compte, ecrire_invitations, lire_comptes, lire_invitations_stockees, lire_structure_stockee } from '../../donnees/reglages';
import { stockage_local, stockage_session } from '../../donnees/stockage';
import { hote_present, invoquer_hote } from '../../hote/hote';
import { ClientCollaborateur, type RequeteHttp } from '../../partage/client';
import { PartageMaitre } from '../../partage/maitre';
import { texte_table_par_travailleur } from '../../partage/publication-arriere-plan';

/** Ce que la page tient en mémoire et que l'instantané reprend quand rien n'est stocké. */
interface MemoirePage {
  invitations(): unknown[];
  structure(): Structure;
}

export function creer_partage_maitre(memoire: MemoirePage): PartageMaitre {
  return new PartageMaitre({
    hotePresent: hote_present,
    invoquer: (commande, args) => invoquer_hote(commande, args),
    tablesModules: TABLES_MODULES,
    fiches: fiches_hors_formation,
    texteTable: texte_table_par_travailleur,
    publierTablesCopie: publier_tables_depuis_copie,
    fiche: async (table, id) => (await lire_par_cle(table, id)) as Fiche | undefined,
    tombstones: lire_tombstones,
    comptes: lire_comptes,
    invitations: async () => {
      const stockees = await lire_invitations_stockees();
      return Array.isArray(stockees) ? stockees : memoire.invitations();
    },
    // Les modules masqués par rôle partent avec l'identité publiée (jamais rangés dans l'identité) :
    // chaque téléphone les applique au rôle de sa session.
    structure: async () => {
      const [stockee, modulesMasques] = await Promise.all([lire_structure_stockee(), lire_modules_masques_stockes()]);
      const s = stockee === undefined ? memoire.structure() : structure_avec_defauts(stockee);
      return { ...s, modulesMasques };
    },
    // Les écritures tirées du serveur ne repassent pas par la table des droits : le serveur a vérifié
    // le rôle de la session vivante avant d'accepter la modification et l'a annoncée reçue au
    // téléphone ; les comptes qu'il a changés (invitation consommée, PIN changé par son titulaire)
    // ne sont rangés ici qu'après les fiches du même cycle, et un compte tout juste venu par
    // invitation serait refusé ici à tort. Revérifier sur le rôle rangé perdrait ce qui a été accepté.
    ecrireFiche: (table, fiche, utilisateur) => ecrire_fiche(table, fiche, utilisateur, false),
    supprimerFiche: (table, id, utilisateur) => supprimer_fiches(table, [id], utilisateur),
    ecrireComptes: async (comptes) => {
      for (const c of comptes) await ecrire_compte(c as Compte);
    },
    ecrireInvitations: ecrire_invitations,
    journaliser,
    abonnerTables: abonner,
    // Les réglages publiés ne changent que par une écriture de la base ou par ces listes en mémoire.
    versionReglages: () => [compteur_ecritures(), memoire.invitations(), memoire.structure()],
  });
}

async function transport(chemin: string, requete: RequeteHttp) {
  return fetch(chemin, { method: requete.method, headers: requete.headers, body: requete.body, cache: 'no-store' });
}

export function creer_client_collaborateur(): ClientCollaborateur {
  return new ClientCollaborateur({
    transport,
    session: stockage_session(),
    local: stockage_local(),
    hacher: (secret, sel) => hacher_secret(secret, sel),
    nouveauSel: nouveau_sel,
    nouvelUuid: nouvel_uuid,
    agent: typeof navigator === 'undefined' ? '' : navigator.userAgent,
    poserTables: (tables: Record<string, Fiche[]>) => poser_tables_collaborateur(tables),
  });
}
