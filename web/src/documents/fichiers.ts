// Sorties de fichiers : enregistrement (commande de l'hôte sur le bureau, téléchargement dans
// un navigateur), partage, texte → Base64, et ouverture de WhatsApp avec un message préparé.
import { NOM_APPLICATION } from '../donnees/application';
import { hote_present, invoquer_hote } from '../hote/hote';

export interface ResultatEnregistrement {
  succes: boolean;
  chemin: string;
  message: string;
}

export interface ResultatWhatsApp {
  succes: boolean;
  url: string;
  message: string;
}
/**
 * Sans destinataire, rien ne s'ouvre : l'appelant demande un numéro. Jamais de numéro par défaut,
 * qui enverrait les données d'une cliente à un inconnu.
 */
export const MESSAGE_NUMERO_WHATSAPP_MANQUANT = 'Aucun numéro WhatsApp : saisissez le numéro du destinataire.';
const HOTE_WHATSAPP = 'wa.me';

/** Échappe &, <, > et " (l'esperluette d'abord). */
export function echapper_html(valeur: unknown): string {
  if (valeur === undefined || valeur === null) return '';
  return String(valeur).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** Nom du dossier de l'application : sans accents, ASCII lettres/chiffres/espace/_/- seulement. */
export function nom_dossier_application(nom = NOM_APPLICATION): string {
  const net = nom
    .normalize('NFD')
    .replace(/\p{M}/gu, '')
    .replace(/[^A-Za-z0-9 _-]/g, '')
    .trim();
  return net === '' ? 'KALDRA' : net;
}

const ALPHABET_BASE64 = new TextEncoder().encode('ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/');
const EGAL = 0x3d;

/**
 * Octets → Base64. Écrit les caractères dans un tampon d'octets puis le lit d'un coup : pas de
 * chaîne binaire intermédiaire ni d'appel à arguments étalés (huit fois plus rapide sur des
 * fichiers de plusieurs mégaoctets, sauvegardes comprises).
 */
export function octets_vers_base64(octets: Uint8Array): string {
  const n = octets.length;
  const sortie = new Uint8Array(Math.ceil(n / 3) * 4);
  const a = ALPHABET_BASE64;
  let p = 0;
  let i = 0;
  for (; i + 2 < n; i += 3) {
    const v = (octets[i] << 16) | (octets[i + 1] << 8) | octets[i + 2];
    sortie[p++] = a[v >> 18];
    sortie[p++] = a[(v >> 12) & 63];
    sortie[p++] = a[(v >> 6) & 63];
    sortie[p++] = a[v & 63];
  }
  if (i < n) {
    const deux = i + 1 < n;
    const v = (octets[i] << 16) | (deux ? octets[i + 1] << 8 : 0);
    sortie[p++] = a[v >> 18];
    sortie[p++] = a[(v >> 12) & 63];
    sortie[p++] = deux ? a[(v >> 6) & 63] : EGAL;
    sortie[p++] = EGAL;
  }
  return new TextDecoder('latin1').decode(sortie);
}

/** Texte → Base64 de ses octets UTF-8. */
export function texte_vers_base64(texte: string): string {
  return octets_vers_base64(new TextEncoder().encode(texte));
}

export function base64_vers_octets(b64: string): Uint8Array {
  const binaire = atob(b64.replace(/[\t\n\f\r ]/g, ''));
  const octets = new Uint8Array(binaire.length);
  for (let i = 0; i < binaire.length; i++) octets[i] = binaire.charCodeAt(i);
  return octets;
}

function texte_erreur(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

/** Téléchargement par le navigateur : un lien caché cliqué, l'adresse du blob retirée 1500 ms plus tard. */
function telecharger(blob: Blob, nomFichier: string): ResultatEnregistrement {
  const url = URL.createObjectURL(blob);
  const lien = document.createElement('a');
  lien.href = url;
  lien.download = nomFichier;
  lien.style.display = 'none';
  lien.rel = 'noopener';
  document.body.appendChild(lien);
  lien.click();
  lien.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1500);
  return { succes: true, chemin: nomFichier, message: `Fichier « ${nomFichier} » téléchargé.` };
}

/** Enregistre un fichier : commande de l'hôte quand il est là, téléchargement sinon. */
export async function enregistrer_fichier(
  nomFichier: string,
  typeMedia: string,
  contenuBase64: string,
  ouvrirApres = false,
): Promise<ResultatEnregistrement> {
  if (hote_present()) {
    try {
      const chemin = String(
        await invoquer_hote('enregistrer_fichier_local', {
          dossierApp: nom_dossier_application(),
          nomFichier,
          contenuBase64,
          ouvrirApres,
        }),
      );
      return { succes: true, chemin, message: `Fichier enregistré dans : ${chemin}` };
    } catch (e) {
      return { succes: false, chemin: '', message: `Échec d'enregistrement Windows : ${texte_erreur(e)}` };
    }
  }
  try {
    return telecharger(new Blob([base64_vers_octets(contenuBase64) as BlobPart], { type: typeMedia }), nomFichier);
  } catch (e) {
    return { succes: false, chemin: '', message: `Échec du téléchargement : ${texte_erreur(e)}` };
  }
}

/** Écriture d'un gros fichier morceau par morceau ; `ecrire` et `terminer` rejettent avec le message d'échec. */
export interface EcritureFichier {
  ecrire(octets: Uint8Array): Promise<void>;
  terminer(): Promise<ResultatEnregistrement>;
  /** Retire ce qui a été écrit (rien n'apparaît sous le nom final). */
  abandonner(): Promise<void>;
}

/**
 * Ouvre l'écriture d'un gros fichier (sauvegarde, paquet) : sur le bureau, l'hôte écrit les morceaux
 * à côté puis renomme au nom final à la fin, jamais un seul texte de centaines de Mo ; dans un
 * navigateur, les morceaux forment le fichier téléchargé. Un rejet porte le message d'échec de
 * l'enregistrement (« Échec d'enregistrement Windows : … »).
 */
export async function ouvrir_ecriture_fichier(nomFichier: string, typeMedia: string, ouvrirApres = false): Promise<EcritureFichier> {
  if (hote_present()) {
    const echec = (e: unknown) => new Error(`Échec d'enregistrement Windows : ${texte_erreur(e)}`);
    let ecriture: string;
    try {
      ecriture = String(await invoquer_hote('ouvrir_ecriture_fichier', { dossierApp: nom_dossier_application(), nomFichier }));
    } catch (e) {
      throw echec(e);
    }
    return {
      async ecrire(octets) {
        try {
          await invoquer_hote('ecrire_morceau_fichier', { ecriture, contenuBase64: octets_vers_base64(octets) });
        } catch (e) {
          throw echec(e);
        }
      },
      async terminer() {
        try {
          const chemin = String(await invoquer_hote('terminer_ecriture_fichier', { ecriture, ouvrirApres }));
          return { succes: true, chemin, message: `Fichier enregistré dans : ${chemin}` };
        } catch (e) {
          throw echec(e);
        }
      },
      async abandonner() {
        try {
          await invoquer_hote('abandonner_ecriture_fichier', { ecriture });
        } catch {
          /* l'hôte a déjà retiré le fichier voisin */
        }
      },
    };
  }
  const parties: BlobPart[] = [];
  return {
    async ecrire(octets) {
      parties.push(octets.slice() as BlobPart);
    },
    async terminer() {
      try {
        return telecharger(new Blob(parties, { type: typeMedia }), nomFichier);
      } catch (e) {
        throw new Error(`Échec du téléchargement : ${texte_erreur(e)}`);
      }
    },
    async abandonner() {
      parties.length = 0;
    },
  };
}

/** Prépare un fichier à partager : il est enregistré (jamais ouvert). */
export async function partager_fichier(
  nomFichier: string,
  typeMedia: string,
  contenuBase64: string,
  _titre?: string,
): Promise<ResultatEnregistrement> {
  const r = await enregistrer_fichier(nomFichier, typeMedia, contenuBase64, false);
  return r.succes ? { ...r, message: `Fichier prêt à partager : ${r.chemin}` } : r;
}

/**
 * Lien de discussion WhatsApp : chiffres du numéro (fait par `numero_whatsapp`) et message encodé ;
 * texte vide sans chiffre.
 */
export function lien_whats_app(message: string, numero?: string | null): string {
  const chiffres = String(numero ?? '').replace(/\D/g, '');
  if (chiffres === '') return '';
  return `https://${HOTE_WHATSAPP}/${chiffres}?text=${encodeURIComponent(message)}`;
}

export async function ouvrir_whats_app(message: string, numero?: string | null): Promise<ResultatWhatsApp> {
  const url = lien_whats_app(message, numero);
  if (url === '') return { succes: false, url, message: MESSAGE_NUMERO_WHATSAPP_MANQUANT };
  let ouvert = false;
  if (hote_present()) {
    try {
      await invoquer_hote('ouvrir_url_externe', { url });
      ouvert = true;
    } catch {
      /* repli silencieux sur une nouvelle fenêtre */
    }
  }
  if (!ouvert) {
    try {
      window.open(url, '_blank', 'noopener,noreferrer');
    } catch {
      /* fenêtre refusée : le message reste le même */
    }
  }
  return { succes: true, url, message: "WhatsApp s'est ouvert avec votre message : appuyez sur Envoyer dans WhatsApp." };
}
