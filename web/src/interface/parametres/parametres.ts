// Règles de l'écran des paramètres : pays, visuels, enregistrement de l'identité.
import { stocker_parametre, type Acteur } from '../../donnees/noyau';
import { pays_par_code } from '../../donnees/pays';
import { CLE_STRUCTURE, structure_avec_defauts, type Structure } from '../../donnees/identite';

export const MESSAGE_IDENTITE_ENREGISTREE = 'Identité et préférences documentaires enregistrées.';
export const MESSAGE_VISUEL_IMPORTE = 'Visuel importé et activé pour vos documents A4.';
export const MESSAGE_RETOUR_MANUSCRIT =
  'Retour au manuscrit activé : vos documents laissent un espace libre pour signature manuelle.';
export const MESSAGE_IMAGE_IMPOSSIBLE = 'Impossible de charger ce fichier image.';
const MESSAGE_LECTURE_IMPOSSIBLE = 'Lecture du fichier impossible.';
export const MESSAGE_ENTREPRISE_OBLIGATOIRE =
  "Le champ « Entreprise » est obligatoire : saisissez le nom de votre salon, puis enregistrez.";

/** Le nom du salon est obligatoire : un nom vide n'est jamais enregistré (en-têtes, accueil, PDF). */
export function nom_manquant(s: Pick<Structure, 'nomOrganisme'>): boolean {
  return String(s.nomOrganisme ?? '').trim() === '';
}

export type Visuel = 'logo' | 'signature' | 'cachet';

/** Membre de l'image et drapeau d'impression de chaque visuel. */
export const MEMBRES_VISUELS: Readonly<
  Record<Visuel, { image: 'logoDataUrl' | 'signatureDataUrl' | 'cachetDataUrl'; drapeau: 'afficherLogo' | 'apposerSignature' | 'apposerCachet' }>
> = {
  logo: { image: 'logoDataUrl', drapeau: 'afficherLogo' },
  signature: { image: 'signatureDataUrl', drapeau: 'apposerSignature' },
  cachet: { image: 'cachetDataUrl', drapeau: 'apposerCachet' },
};

/** Types acceptés par le sélecteur de fichier des visuels. */
export const TYPES_IMAGES_ACCEPTES = 'image/png,image/jpeg,image/webp';

// Seules des images matricielles en Base64 entrent dans l'identité : elles finissent dans des pages
// et des PDF, et voyagent jusqu'aux collaborateurs.
const MOTIF_DATA_URL_IMAGE = /^data:image\/(?:png|jpeg|webp);base64,[A-Za-z0-9+/]+={0,2}$/;

export function est_data_url_image(valeur: unknown): valeur is string {
  return typeof valeur === 'string' && MOTIF_DATA_URL_IMAGE.test(valeur);
}

// Ce qu'une page peut montrer sans risque dans une balise image (identité venue d'une sauvegarde).
const MOTIF_DATA_URL_AFFICHABLE = /^data:image\/(?:png|jpeg|webp|gif|svg\+xml);base64,[A-Za-z0-9+/]+={0,2}$/;

export function est_data_url_affichable(valeur: unknown): valeur is string {
  return typeof valeur === 'string' && MOTIF_DATA_URL_AFFICHABLE.test(valeur);
}

/** Choix d'un pays : code, devise affichée et mentions d'en-tête remplacées (les mentions tapées sont perdues). */
export function avec_pays(s: Structure, code: string): Structure {
  const p = pays_par_code(code);
  return {
    ...s,
    paysCode: p.code,
    devise: p.deviseAffichee,
    mentionsDroite: p.nom + '\nDevise : ' + p.deviseAffichee + ' (' + p.devise + ')',
  };
}

/** Nouveau visuel : l'image remplace l'ancienne et son impression est activée. */
export function avec_visuel(s: Structure, visuel: Visuel, dataUrl: string): Structure {
  const m = MEMBRES_VISUELS[visuel];
  return { ...s, [m.image]: dataUrl, [m.drapeau]: true };
}

/** Les images restent ; seules la signature et le cachet cessent d'être imprimés. */
export function retour_manuscrit(s: Structure): Structure {
  return { ...s, apposerSignature: false, apposerCachet: false };
}

/**
 * Range l'identité sous "structure" et journalise « MAJ_PARAMETRES » dans la même transaction, par
 * le noyau (droit des paramètres) : une identité enregistrée a toujours sa trace, et inversement.
 */
export async function stocker_identite(structure: Structure, acteur: Acteur): Promise<Structure> {
  const s = structure_avec_defauts(structure);
  await stocker_parametre(acteur, CLE_STRUCTURE, s, s.nomOrganisme);
  return s;
}

/** Lit un fichier en data URL (lecteur de fichiers du navigateur). */
export function lire_data_url(fichier: Blob): Promise<string> {
  return new Promise((resoudre, rejeter) => {
    const lecteur = new FileReader();
    lecteur.onload = () => {
      if (typeof lecteur.result === 'string') resoudre(lecteur.result);
      else rejeter(new Error(MESSAGE_LECTURE_IMPOSSIBLE));
    };
    lecteur.onerror = () => rejeter(new Error(MESSAGE_LECTURE_IMPOSSIBLE));
    lecteur.onabort = () => rejeter(new Error(MESSAGE_LECTURE_IMPOSSIBLE));
    try {
      lecteur.readAsDataURL(fichier);
    } catch {
      rejeter(new Error(MESSAGE_LECTURE_IMPOSSIBLE));
    }
  });
}


/** Textes de la carte d'affichage selon la disposition (px sur ordinateur, dp sur téléphone). */
export function textes_affichage(telephone: boolean, hauteur: number, ecart: number) {
  const unite = telephone ? 'dp' : 'px';
  return {
    hauteur: 'Hauteur (' + hauteur + ' ' + unite + ')',
    ecart: 'Écart libellé (' + ecart + ' ' + unite + ')',
    exemple: telephone ? 'Saisie 40 dp / 2 dp — compacte et confortable' : 'Saisie confortable 16 px — hauteur et espacement appliqués',
    retablir: telephone ? 'Rétablir par défaut (40 dp / 2 dp)' : 'Rétablir les valeurs par défaut',
  };
}
