// Rappels WhatsApp de la veille : rendez-vous confirmés du lendemain, texte tiré du modèle du salon,
// numéro international, et mémoire des rappels envoyés (par rendez-vous et par date, hors de la fiche).
import { formater_montant } from '../../donnees/nombres';
import { numero_whatsapp } from '../../donnees/pays';
import type { Fiche } from '../../donnees/types-catalogue';
import { STATUT_CONFIRME, date_de_texte, date_en_toutes_lettres, lire_heure, texte_heure } from './regles';

/** Entrée de `parametres` : modèle du message et téléphone du salon cité dans le rappel. */
export const CLE_REGLAGES_RAPPELS = 'rappels_whatsapp';
/** Entrée de `meta` : rappels marqués envoyés. */
export const CLE_RAPPELS_ENVOYES = 'rappels_envoyes';

export const MODELE_RAPPEL_DEFAUT = [
  'Bonjour {cliente},',
  '{salon} vous rappelle votre rendez-vous de demain, {date}, à {heure}.',
  'Prestation : {prestation}.',
  'Reste à régler : {reste}.',
  'Pour nous joindre : {telephone_salon}.',
  'Merci de répondre OUI pour confirmer, ou écrivez-nous pour déplacer le rendez-vous.',
].join('\n');

/** Champs offerts au modèle, avec ce qu'ils deviennent (affiché sous l'éditeur du modèle). */
export const CHAMPS_MODELE: ReadonlyArray<{ nom: string; sens: string }> = [
  { nom: '{cliente}', sens: 'nom de la cliente' },
  { nom: '{salon}', sens: 'nom du salon' },
  { nom: '{date}', sens: 'date du rendez-vous en toutes lettres' },
  { nom: '{heure}', sens: 'heure du rendez-vous' },
  { nom: '{prestation}', sens: 'prestation souhaitée' },
  { nom: '{coiffeuse}', sens: 'coiffeuse assignée' },
  { nom: '{reste}', sens: 'reste à régler (ligne omise quand rien n’est dû)' },
  { nom: '{telephone_salon}', sens: 'téléphone du salon (ligne omise quand il est vide)' },
];

export interface ReglagesRappels {
  modele: string;
  telephoneSalon: string;
}

/** Réglages lus d'une valeur rangée quelconque ; ce qui manque ou n'est pas du texte prend le défaut. */
export function reglages_rappels(v: unknown): ReglagesRappels {
  const o = v && typeof v === 'object' ? (v as Record<string, unknown>) : {};
  return {
    modele: typeof o.modele === 'string' ? o.modele : '',
    telephoneSalon: typeof o.telephoneSalon === 'string' ? o.telephoneSalon : '',
  };
}

/** Le modèle du salon, ou le modèle par défaut quand il est vide. */
function modele_effectif(modele: string): string {
  return modele.trim() === '' ? MODELE_RAPPEL_DEFAUT : modele;
}

interface ContexteRappel {
  salon: string;
  devise: string;
  telephoneSalon: string;
}

function texte(v: unknown): string {
  return String(v ?? '')
    .replace(/\s+/g, ' ')
    .trim();
}

/** Valeur de chaque champ du modèle pour un rendez-vous. */
export function valeurs_rappel(f: Fiche, reste: number, ctx: ContexteRappel): Record<string, string> {
  const minutes = lire_heure(f.heure_rdv);
  const heure = minutes !== null ? texte_heure(minutes).replace(':', 'h') : texte(f.heure_rdv) || "l'heure convenue";
  return {
    cliente: texte(f.client_nom),
    salon: texte(ctx.salon),
    date: date_en_toutes_lettres(texte(f.date_rdv)),
    heure,
    prestation: texte(f.designation) || texte(f.categorie_prestation),
    coiffeuse: texte(f.coiffeuse_assignee),
    reste: reste > 0 ? formater_montant(reste, ctx.devise || 'FCFA') : '',
    telephone_salon: texte(ctx.telephoneSalon),
  };
}

/**
 * Remplit le modèle en un seul passage (un nom de cliente qui contient « {salon} » reste tel quel) ;
 * une ligne dont un champ connu est vide est omise ; un champ inconnu reste écrit tel quel.
 */
export function remplir_modele(modele: string, valeurs: Readonly<Record<string, string>>): string {
  const lignes: string[] = [];
  for (const ligne of modele_effectif(modele).replace(/\r\n?/g, '\n').split('\n')) {
    let vide = false;
    const remplie = ligne.replace(/\{([a-z_]+)\}/g, (tout, nom: string) => {
      if (!Object.prototype.hasOwnProperty.call(valeurs, nom)) return tout;
      const v = valeurs[nom];
      if (v === '') vide = true;
      return v;
    });
    if (!vide) lignes.push(remplie);
  }
  return lignes.join('\n').trim();
}

interface Rappel {
  fiche: Fiche;
  id: string;
  /** Clé de mémoire : id du rendez-vous et sa date. */
  cle: string;
  message: string;
  /** Numéro WhatsApp (chiffres) ; '' quand inutilisable. */
  numero: string;
  /** Pourquoi le bouton WhatsApp est désactivé ('' quand il ne l'est pas). */
  raison: string;
}

function cle_rappel(f: Fiche): string {
  return String(f.id ?? '') + '|' + texte(f.date_rdv);
}

function raison_numero(saisie: unknown, numero: string): string {
  if (numero) return '';
  const t = texte(saisie);
  return t === '' ? 'Aucun numéro de téléphone sur ce rendez-vous.' : `Numéro inutilisable pour WhatsApp : « ${t} ».`;
}

/** Rendez-vous « Confirmé » du jour donné (le lendemain), par heure ; les heures illisibles en dernier. */
export function rappels_du_jour(
  rendezVous: readonly Fiche[],
  reste: (f: Fiche) => number,
  modele: string,
  indicatif: string,
  ctx: ContexteRappel,
): Rappel[] {
  const confirmes = rendezVous.filter((f) => texte(f.statut) === STATUT_CONFIRME);
  const heure = (f: Fiche) => lire_heure(f.heure_rdv) ?? 24 * 60;
  confirmes.sort((a, b) => heure(a) - heure(b) || texte(a.client_nom).localeCompare(texte(b.client_nom), 'fr'));
  return confirmes.map((f) => {
    const numero = numero_whatsapp(texte(f.telephone_client), indicatif);
    return {
      fiche: f,
      id: String(f.id ?? ''),
      cle: cle_rappel(f),
      message: remplir_modele(modele, valeurs_rappel(f, reste(f), ctx)),
      numero,
      raison: raison_numero(f.telephone_client, numero),
    };
  });
}

// ---------- Rappels envoyés ----------

export interface MarqueEnvoi {
  le: string;
  par: string;
}

export type RappelsEnvoyes = Record<string, MarqueEnvoi>;

/** Marques lues d'une valeur rangée quelconque : seules les entrées bien formées restent. */
export function rappels_envoyes(v: unknown): RappelsEnvoyes {
  const r: RappelsEnvoyes = {};
  if (!v || typeof v !== 'object' || Array.isArray(v)) return r;
  for (const [cle, m] of Object.entries(v as Record<string, unknown>)) {
    if (!m || typeof m !== 'object') continue;
    const { le, par } = m as Record<string, unknown>;
    if (typeof le === 'string') r[cle] = { le, par: typeof par === 'string' ? par : '' };
  }
  return r;
}

function jour_de_cle(cle: string): number | null {
  const d = date_de_texte(cle.slice(cle.lastIndexOf('|') + 1));
  return d ? d.getTime() : null;
}

const SEMAINE_MS = 7 * 24 * 3600 * 1000;

/**
 * Marque (ou démarque) un rappel ; les marques des rendez-vous passés depuis plus d'une semaine
 * sont oubliées, pour que l'entrée reste petite.
 */
export function marquer_envoi(
  marques: RappelsEnvoyes,
  cle: string,
  marque: MarqueEnvoi | null,
  aujourdhui: string,
): RappelsEnvoyes {
  const ref = date_de_texte(aujourdhui);
  const limite = ref ? ref.getTime() - SEMAINE_MS : null;
  const r: RappelsEnvoyes = {};
  for (const [k, m] of Object.entries(marques)) {
    const j = jour_de_cle(k);
    if (limite !== null && j !== null && j < limite) continue;
    r[k] = m;
  }
  if (marque) r[cle] = marque;
  else delete r[cle];
  return r;
}
