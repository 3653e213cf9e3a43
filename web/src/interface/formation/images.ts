// Images de l'éditeur lues depuis la page et rendues en URL de données PNG pour le moteur PDF.
import { octets_vers_base64 } from '../../documents/fichiers';
import { IMAGES_EMETTEUR, type CleImageEmetteur, type ImagesEmetteur } from '../../formation/emetteur';

let chargement: Promise<ImagesEmetteur> | null = null;

async function url_donnees(chemin: string): Promise<string | undefined> {
  try {
    const reponse = await fetch(chemin);
    if (!reponse.ok) return undefined;
    return 'data:image/png;base64,' + octets_vers_base64(new Uint8Array(await reponse.arrayBuffer()));
  } catch {
    return undefined;
  }
}

/** Lues une fois par page ; une image illisible est omise (le titre se produit sans elle). */
export function charger_images_emetteur(): Promise<ImagesEmetteur> {
  if (!chargement) {
    chargement = Promise.all(
      (Object.keys(IMAGES_EMETTEUR) as CleImageEmetteur[]).map(async (cle) => [cle, await url_donnees(IMAGES_EMETTEUR[cle])] as const),
    ).then((paires) => {
      const images: ImagesEmetteur = {};
      for (const [cle, url] of paires) if (url) images[cle] = url;
      // Rien de lu (page hors ligne à ce moment) : on retentera au prochain titre.
      if (Object.keys(images).length === 0) chargement = null;
      return images;
    });
  }
  return chargement;
}
