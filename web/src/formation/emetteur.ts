// Identité de l'éditeur qui délivre les titres de formation et signe l'aide et l'à-propos.
// Les images sont des fichiers de la page (web/public/medias/editeur/, refaits par icons/generer.sh).

export interface Emetteur {
  /** Nom de l'éditeur en tête des titres. */
  nom: string;
  slogan: string;
  /** Numéro WhatsApp de l'assistance, en chiffres (indicatif compris, sans « + »). */
  numeroSupport: string;
  portail: string;
  titreSignataire: string;
  nomSignataire: string;
  /** Ville où les titres sont faits. */
  ville: string;
}

/** Chemins des images, relatifs à la page. */
export const IMAGES_EMETTEUR = {
  logo: './medias/editeur/logo-editeur.png',
  signature: './medias/editeur/signature.png',
  cachet: './medias/editeur/cachet.png',
} as const;

export type CleImageEmetteur = keyof typeof IMAGES_EMETTEUR;

/** Images prêtes pour le moteur PDF (URL de données PNG) ; une image absente est omise. */
export type ImagesEmetteur = Partial<Record<CleImageEmetteur, string>>;

/**
 * La configuration unique de l'éditeur des titres, de l'aide et de l'à-propos. Défauts neutres : une
 * fonction sans nom de personne, ni numéro d'assistance ni adresse web tant qu'ils n'existent pas
 * (un titre remis à une cliente ne doit porter ni personne inventée ni adresse fictive). Un champ
 * vide n'est pas imprimé.
 */
const CONFIGURATION_EMETTEUR: Readonly<Emetteur> = {
  nom: 'KALDRA',
  slogan: 'Votre salon bien tenu, même sans Internet.',
  numeroSupport: '',
  portail: '',
  titreSignataire: 'Le service formation',
  nomSignataire: '',
  ville: 'Brazzaville',
};

/** L'éditeur KALDRA : la configuration, avec ce qu'un déploiement y précise. */
export function emetteur_kaldra(precisions: Partial<Emetteur> = {}): Emetteur {
  return { ...CONFIGURATION_EMETTEUR, ...precisions };
}

/**
 * Numéro lisible : « +242 06 000 00 00 » pour un numéro congolais à 12 chiffres (indicatif 242),
 * sinon « + » suivi des chiffres. Aucun chiffre : texte vide.
 */
export function numero_affiche(numero: string): string {
  const c = numero.replace(/\D/g, '');
  if (c === '') return '';
  const m = /^(242)(\d{2})(\d{3})(\d{2})(\d{2})$/.exec(c);
  return m ? `+${m.slice(1).join(' ')}` : `+${c}`;
}
