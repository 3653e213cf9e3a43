// Pays pris en charge et leurs devises ; le pays par défaut est la République du Congo.

interface Pays {
  nom: string;
  code: string;
  indicatif: string;
  devise: string;
  deviseAffichee: string;
}

export const PAYS: readonly Pays[] = [
  { nom: 'Cameroun', code: 'CM', indicatif: '+237', devise: 'XAF', deviseAffichee: 'FCFA' },
  { nom: 'République centrafricaine', code: 'CF', indicatif: '+236', devise: 'XAF', deviseAffichee: 'FCFA' },
  { nom: 'République du Congo', code: 'CG', indicatif: '+242', devise: 'XAF', deviseAffichee: 'FCFA' },
  { nom: 'Gabon', code: 'GA', indicatif: '+241', devise: 'XAF', deviseAffichee: 'FCFA' },
  { nom: 'Tchad', code: 'TD', indicatif: '+235', devise: 'XAF', deviseAffichee: 'FCFA' },
  { nom: 'Bénin', code: 'BJ', indicatif: '+229', devise: 'XOF', deviseAffichee: 'FCFA' },
  { nom: 'Burkina Faso', code: 'BF', indicatif: '+226', devise: 'XOF', deviseAffichee: 'FCFA' },
  { nom: "Côte d'Ivoire", code: 'CI', indicatif: '+225', devise: 'XOF', deviseAffichee: 'FCFA' },
  { nom: 'Mali', code: 'ML', indicatif: '+223', devise: 'XOF', deviseAffichee: 'FCFA' },
  { nom: 'Niger', code: 'NE', indicatif: '+227', devise: 'XOF', deviseAffichee: 'FCFA' },
  { nom: 'Sénégal', code: 'SN', indicatif: '+221', devise: 'XOF', deviseAffichee: 'FCFA' },
  { nom: 'Togo', code: 'TG', indicatif: '+228', devise: 'XOF', deviseAffichee: 'FCFA' },
  { nom: 'République démocratique du Congo', code: 'CD', indicatif: '+243', devise: 'CDF', deviseAffichee: 'CDF' },
];

const CODE_PAYS_DEFAUT = 'CG';

/** Ligne du pays ; un code inconnu donne la République du Congo. */
export function pays_par_code(code: string): Pays {
  return PAYS.find((p) => p.code === code) ?? (PAYS.find((p) => p.code === CODE_PAYS_DEFAUT) as Pays);
}

/** Libellé d'un sélecteur de pays : « République du Congo (+242 — FCFA) ». */
export function libelle_pays(pays: Pays): string {
  return `${pays.nom} (${pays.indicatif} — ${pays.deviseAffichee})`;
}

/**
 * Numéro tel que WhatsApp l'attend (chiffres seuls, indicatif compris) à partir d'une saisie libre.
 * « +242 06 611 20 30 » et « 0024206… » sont déjà internationaux ; « 06 611 20 30 » reçoit
 * l'indicatif du salon (le 0 du numéro local est gardé : 242066112030). Rend '' quand il n'y a
 * rien d'utilisable : vide, indicatif seul (« +242 »), lettres, moins de 8 ou plus de 15 chiffres.
 */
export function numero_whatsapp(saisie: string | null | undefined, indicatif: string): string {
  const net = String(saisie ?? '').trim().replace(/[\s.\-()/\u00a0]/g, '');
  if (net === '' || !/^(\+|00)?\d+$/.test(net)) return '';
  const prefixe = indicatif.replace(/\D/g, '');
  let chiffres: string;
  if (net.startsWith('+')) chiffres = net.slice(1);
  else if (net.startsWith('00')) chiffres = net.slice(2);
  else chiffres = prefixe + net;
  if (chiffres === prefixe) return '';
  if (chiffres.length < 8 || chiffres.length > 15) return '';
  return chiffres;
}
