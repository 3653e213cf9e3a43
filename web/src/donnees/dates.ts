// Dates métier : texte « JJ/MM/AAAA » (jour d'abord), date ISO AAAA-MM-JJ seulement en transit
// (sélecteur natif, tri chronologique).

interface ResultatDate {
  valide: boolean;
  erreur?: string;
  iso?: string;
}

interface PartiesDate {
  annee: number;
  /** Indice du mois, 0 = janvier (comme Date). */
  mois: number;
  jour: number;
}

export const NOMS_MOIS: readonly string[] = [
  'Janvier', 'Février', 'Mars', 'Avril', 'Mai', 'Juin',
  'Juillet', 'Août', 'Septembre', 'Octobre', 'Novembre', 'Décembre',
];

/** En-têtes du calendrier, lundi d'abord. */
export const JOURS_SEMAINE: readonly string[] = ['Lu', 'Ma', 'Me', 'Je', 'Ve', 'Sa', 'Di'];

export const ANNEE_MIN_CALENDRIER = 1920;
export const ANNEE_MAX_CALENDRIER = 2050;

/** Années proposées par le sélecteur d'année du calendrier, bornes comprises. */
export function annees_calendrier(): number[] {
  const annees: number[] = [];
  for (let a = ANNEE_MIN_CALENDRIER; a <= ANNEE_MAX_CALENDRIER; a++) annees.push(a);
  return annees;
}

const MOTIF_DATE = /^(\d{2})\/(\d{2})\/(\d{4})$/;
const MOTIF_ISO_DEBUT = /^(\d{4})-(\d{2})-(\d{2})/;

const MESSAGE_FORMAT_DATE = 'Format attendu : JJ/MM/AAAA (ex. 20/11/2026).';
const MESSAGE_MOIS = 'Le mois doit être compris entre 01 et 12.';
const MESSAGE_ANNEE = "L'année doit être comprise entre 1900 et 2100.";
const MESSAGE_JOUR = 'Le jour doit être compris entre 01 et 31.';
export const MESSAGE_DATE_OBLIGATOIRE = 'La date est obligatoire (format JJ/MM/AAAA).';

function est_bissextile(annee: number): boolean {
  return (annee % 4 === 0 && annee % 100 !== 0) || annee % 400 === 0;
}

function jours_dans_mois(annee: number, mois: number): number {
  if (mois === 2) return est_bissextile(annee) ? 29 : 28;
  return [4, 6, 9, 11].includes(mois) ? 30 : 31;
}

function deux_chiffres(n: number): string {
  return String(n).padStart(2, '0');
}

/** Validation complète ; la première règle qui échoue donne le message. */
export function valider_date(texte: string): ResultatDate {
  const net = String(texte ?? '').trim();
  const m = MOTIF_DATE.exec(net);
  if (!m) return { valide: false, erreur: MESSAGE_FORMAT_DATE };
  const [, jj, mm, aaaa] = m as unknown as [string, string, string, string];
  const jour = Number(jj);
  const mois = Number(mm);
  const annee = Number(aaaa);
  // Le mois passe avant l'année : 10/13/1800 signale le mois.
  if (mois < 1 || mois > 12) return { valide: false, erreur: MESSAGE_MOIS };
  if (annee < 1900 || annee > 2100) return { valide: false, erreur: MESSAGE_ANNEE };
  if (jour < 1 || jour > jours_dans_mois(annee, mois)) {
    return { valide: false, erreur: `La date ${net} n'existe pas dans le calendrier.` };
  }
  return { valide: true, iso: `${aaaa}-${mm}-${jj}` };
}

/** AAAA-MM-JJ (suivi éventuellement d'une heure) → JJ/MM/AAAA ; tout autre texte inchangé. */
export function iso_vers_date(texte: string): string {
  const m = MOTIF_ISO_DEBUT.exec(String(texte ?? '').trim());
  if (!m) return texte;
  return `${m[3]}/${m[2]}/${m[1]}`;
}

/** Date locale de l'appareil. */
export function date_du_jour(maintenant: Date = new Date()): string {
  return `${deux_chiffres(maintenant.getDate())}/${deux_chiffres(maintenant.getMonth() + 1)}/${maintenant.getFullYear()}`;
}

/** Segment [début, fin[ de « JJ/MM/AAAA » à sélectionner autour du curseur. */
export function segment_date(position: number): [number, number] {
  if (position <= 2) return [0, 2];
  if (position <= 5) return [3, 5];
  return [6, 10];
}

/** Masque appliqué à chaque frappe dans un éditeur de date. */
export function masquer_saisie_date(brut: string): string {
  const texte = String(brut ?? '');
  const net = texte.trim();
  if (MOTIF_ISO_DEBUT.test(net)) return iso_vers_date(net);
  const chiffres = texte.replace(/[^0-9]/g, '').slice(0, 8);
  if (chiffres.length <= 2) return chiffres;
  if (chiffres.length <= 4) return `${chiffres.slice(0, 2)}/${chiffres.slice(2)}`;
  return `${chiffres.slice(0, 2)}/${chiffres.slice(2, 4)}/${chiffres.slice(4)}`;
}

/** Validation progressive : une date incomplète n'est pas encore une erreur. */
export function verifier_saisie_date(texte: string, obligatoire = false): ResultatDate {
  const net = String(texte ?? '').trim();
  if (net === '') {
    return obligatoire ? { valide: false, erreur: MESSAGE_DATE_OBLIGATOIRE } : { valide: true };
  }
  const chiffres = net.replace(/[^0-9]/g, '');
  if (chiffres.length >= 2) {
    const jour = Number(chiffres.slice(0, 2));
    if (jour < 1 || jour > 31) return { valide: false, erreur: MESSAGE_JOUR };
  }
  if (chiffres.length >= 4) {
    const mois = Number(chiffres.slice(2, 4));
    if (mois < 1 || mois > 12) return { valide: false, erreur: MESSAGE_MOIS };
  }
  if (net.length === 10) return valider_date(net);
  return { valide: true };
}

/** Année, indice du mois et jour d'une date valide ; sinon ceux d'aujourd'hui (ouverture du calendrier). */
export function parties_date(texte: string, maintenant: Date = new Date()): PartiesDate {
  const r = valider_date(texte);
  if (r.valide && r.iso) {
    const [a, m, j] = r.iso.split('-').map(Number) as [number, number, number];
    return { annee: a, mois: m - 1, jour: j };
  }
  return { annee: maintenant.getFullYear(), mois: maintenant.getMonth(), jour: maintenant.getDate() };
}
