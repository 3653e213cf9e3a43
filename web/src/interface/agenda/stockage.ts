// Réglages des rappels (modèle, téléphone du salon) dans `parametres`, rappels envoyés dans `meta`.
// Ni l'un ni l'autre n'entre dans les paquets de synchronisation ni dans les sauvegardes : ce sont
// des réglages et une mémoire de l'appareil maître, d'où partent les rappels.
import { ecrire_reglages, stocker_parametre, type Acteur } from '../../donnees/noyau';
import { lire_meta, lire_parametre } from '../../donnees/reglages';
import {
  CLE_RAPPELS_ENVOYES,
  CLE_REGLAGES_RAPPELS,
  marquer_envoi,
  rappels_envoyes,
  reglages_rappels,
  type MarqueEnvoi,
  type RappelsEnvoyes,
  type ReglagesRappels,
} from './rappels';

export async function lire_reglages_rappels(): Promise<ReglagesRappels> {
  try {
    return reglages_rappels(await lire_parametre(CLE_REGLAGES_RAPPELS));
  } catch {
    return reglages_rappels(undefined);
  }
}

/** Range les réglages et journalise « MAJ_PARAMETRES » dans la même transaction. */
export async function stocker_reglages_rappels(r: ReglagesRappels, acteur: Acteur): Promise<void> {
  const valeur: ReglagesRappels = { modele: r.modele, telephoneSalon: r.telephoneSalon.trim() };
  await stocker_parametre(acteur, CLE_REGLAGES_RAPPELS, valeur, 'Modèle des rappels WhatsApp');
}

export async function lire_rappels_envoyes(): Promise<RappelsEnvoyes> {
  try {
    return rappels_envoyes(await lire_meta(CLE_RAPPELS_ENVOYES));
  } catch {
    return {};
  }
}

/**
 * Marque ou démarque un rappel : lecture et écriture dans une même transaction, pour qu'une marque
 * posée entre-temps (autre onglet, autre personne) ne soit pas écrasée. Rend les marques à jour.
 */
export async function changer_marque(cle: string, marque: MarqueEnvoi | null, aujourdhui: string, acteur: Acteur): Promise<RappelsEnvoyes> {
  // Marquer un rappel envoyé, c'est agir sur un rendez-vous : le droit d'écrire, revérifié.
  return ecrire_reglages(acteur, 'enregistrer', ['meta'], async (tx) => {
    const magasin = tx.objectStore('meta');
    const entree = (await magasin.get(CLE_RAPPELS_ENVOYES)) as { valeur?: unknown } | undefined;
    const suite = marquer_envoi(rappels_envoyes(entree?.valeur), cle, marque, aujourdhui);
    await magasin.put({ cle: CLE_RAPPELS_ENVOYES, valeur: suite });
    return suite;
  });
}
