// Libellés courts affichés au-dessus des champs : table de normalisation des libellés connus,
// puis réécritures génériques et raccourcissement pour tenir sur une ligne.

/** Code monétaire seul entre parenthèses, avec les espaces qui le précèdent. */
const PARENTHESE_CODE_DEVISE = /\s*\(\s*(?:FCFA|XAF|XOF|CDF|USD|EUR|F CFA)\s*\)/giu;

/** Lettres dont l'accent est facultatif dans les motifs de la table. */
function motif_souple(source: string): string {
  return source
    .replace(/[éè]/g, '[éèe]')
    .replace(/â/g, '[âa]')
    .replace(/ô/g, '[ôo]')
    .replace(/û/g, '[ûu]')
    .replace(/'/g, "['’]");
}

/**
 * Table de normalisation (122 lignes, ordre significatif : la première qui reconnaît le libellé
 * entier l'emporte). Motifs écrits en minuscules accentuées, rendus insensibles à la casse,
 * aux accents é/è/â/ô/û et à la forme de l'apostrophe.
 */
const TABLE_SOURCE: ReadonlyArray<readonly [string, string]> = [
  ['(?:n°|numéro) interne', 'N° interne'],
  ['catégorie (?:du )?véhicule', 'Catégorie'],
  ["(?:(?:n°|numéro) d')?immatriculation", 'Immatriculation'],
  ['marque ?(?:/|et) ?modèle', 'Marque / Modèle'],
  ['(?:n°|numéro) (?:de )?châssis', 'N° châssis'],
  ["date d'achat", 'Date achat'],
  ["valeur d'achat", 'Valeur achat'],
  ['conducteur', 'Conducteur'],
  ['conducteur (?:assigné|affecté|principal)', 'Conducteur'],
  ['nom du conducteur', 'Conducteur'],
  ['contrôleur(?: affecté)?', 'Contrôleur'],
  ['véhicule(?: concerné| affecté)?', 'Véhicule'],
  ['whatsapp', 'WhatsApp'],
  ['(?:n°|numéro) whatsapp', 'N° WhatsApp'],
  ['(?:n°|numéro) de téléphone whatsapp', 'N° WhatsApp'],
  ['(?:n°|numéro) de téléphone', 'Téléphone'],
  ['(?:n°|numéro) (?:de |du )?permis(?: de conduire)?', 'N° permis'],
  ["date (?:de )?fin (?:d')?assurance", 'Fin assurance'],
  ["date d'expiration (?:de l')?assurance", 'Fin assurance'],
  ['date (?:de )?fin (?:de )?(?:la )?visite technique', 'Fin visite'],
  ["date d'expiration (?:de )?(?:la )?visite technique", 'Fin visite'],
  ['kilométrage(?: actuel)?(?: \\(km\\))?', 'Kilométrage (km)'],
  ['affectations?(?: du véhicule)?', 'Affectations'],
  ['statut du véhicule', 'Statut'],
  ['statut du contrat', 'Statut'],
  ['(?:n°|numéro) (?:de |du )?contrat', 'N° contrat'],
  ["date (?:de )?prise d'effet", "Prise d'effet"],
  ['date (?:de )?fin prévue', 'Fin prévue'],
  ['modalités?(?: de versement)?', 'Modalité'],
  ['référence du contrat', 'Référence'],
  ['moyenne par jour ouvré', 'Moy./jour ouvré'],
  ['(?:nombre de )?jours réservés', 'Jours réservés'],
  ['durée de préacquisition(?: \\(mois\\))?', 'Préacquisition (mois)'],
  ['part (?:du )?propriétaire \\(%\\)', 'Propriétaire (%)'],
  ['part (?:du )?chauffeur \\(%\\)', 'Chauffeur (%)'],
  ['part (?:du )?contrôleur \\(%\\)', 'Contrôleur (%)'],
  ['pourcentage (?:du )?propriétaire', 'Propriétaire (%)'],
  ['pourcentage (?:du )?chauffeur', 'Chauffeur (%)'],
  ['pourcentage (?:du )?contrôleur', 'Contrôleur (%)'],
  ["prix d'acquisition", 'Prix acquis.'],
  ['apport(?: initial)?', 'Apport'],
  ['durée(?: du contrat)? \\(mois\\)', 'Durée (mois)'],
  ["nombre d'échéances", 'Échéances'],
  ['total planifié', 'Total planifié'],
  ['catégorie c', 'Cat. C'],
  ['catégorie b', 'Cat. B'],
  ['catégorie a', 'Cat. A'],
  ['réparations(?: prévues)?', 'Réparations'],
  ['conditions particulières', 'Conditions'],
  ['avenants?(?: au contrat)?', 'Avenants'],
  ['référence du versement', 'Référence'],
  ['compte(?: de versement)?', 'Compte'],
  ['contrat(?: lié| associé)?', 'Contrat'],
  ['période(?: de versement)?', 'Période'],
  ['date (?:du |de )?versement', 'Date versement'],
  ['enregistré le', 'Enregistré le'],
  ['recette(?: du jour)?', 'Recette'],
  ['charges(?: du jour)?', 'Charges'],
  ['montant attendu', 'Attendu'],
  ['montant versé', 'Versé'],
  ['part (?:du )?propriétaire', 'Propriétaire'],
  ['part (?:du )?chauffeur', 'Chauffeur'],
  ['part (?:du )?contrôleur', 'Contrôleur'],
  ['arriérés?', 'Arriérés'],
  ['montant des arriérés', 'Arriérés'],
  ['avances?', 'Avances'],
  ['montant des avances', 'Avances'],
  ['trop[- ]perçu', 'Trop-perçu'],
  ['mouvement(?: de caisse)?', 'Mouvement'],
  ['mode de règlement(?: utilisée?)?', 'Règlement'],
  ['justification', 'Justification'],
  ["justification (?:de l'|du )écart", 'Justification'],
  ['(?:n°|numéro) (?:de )?facture', 'N° facture'],
  ['(?:n°|numéro) de la facture', 'N° facture'],
  ["(?:type|nature) d'intervention", 'Intervention'],
  ["date de l'intervention", 'Date'],
  ["niveau d'urgence", 'Urgence'],
  ['prestataire(?: ?/ ?garage)?', 'Prestataire'],
  ['coût des pièces', 'Pièces'],
  ["coût (?:de la )?main[- ]d'(?:œ|oe)uvre", "Main-d'œuvre"],
  ['coût total', 'Total'],
  ['prise en charge(?: assurance)?', 'Prise en charge'],
  ["date (?:de )?début (?:d')?arrêt", 'Début arrêt'],
  ['date (?:de )?remise en service', 'Remise service'],
  ['échéancier', 'Échéances'],
  ['(?:date du )?prochain entretien', 'Prochain entretien'],
  ['opérations (?:réalisées|effectuées)', 'Opérations'],
  ['référence (?:du )?dossier', 'Réf. dossier'],
  ['catégorie (?:de )?dépense', 'Catégorie'],
  ['date de (?:la )?dépense', 'Date'],
  ['(?:n°|numéro) (?:de )?justificatif', 'Justificatif'],
  ['catégorie (?:de )?charge', 'Catégorie'],
  ['bénéficiaire(?: du paiement)?', 'Bénéficiaire'],
  ['montant convenu', 'Convenu'],
  ['montant réellement versé', 'Versé'],
  ['solde (?:restant )?dû', 'Solde dû'],
  ["circonstances(?: de l'incident)?", 'Circonstances'],
  ['reste dû', 'Reste dû'],
  ['montant restant dû', 'Reste dû'],
  ['total (?:des )?dépenses', 'Dépenses'],
  ['quantité commandée', 'Qté commandée'],
  ['quantité livrée', 'Qté livrée'],
  ['date de livraison prévue', 'Livraison'],
  ['date (?:de )?retrait', 'Date retrait'],
  ['date (?:de )?livraison', 'Date livraison'],
  ['date (?:de )?réception', 'Date réception'],
  ["date d'expiration", 'Expiration'],
  ['nom du signataire', 'Signataire'],
  ['fonction du signataire', 'Fonction'],
  ["nom de l'entreprise", 'Entreprise'],
  ['ville(?: de signature)?', 'Ville'],
  ["mentions (?:d')?en-tête", 'Mentions en-tête'],
  ['durée de validité(?: \\(jours\\))?', 'Validité (jours)'],
  ['nom du bénéficiaire', 'Bénéficiaire'],
  ['référence (?:du )?document', 'Réf. document'],
  ['nombre total de clients', 'Total clients'],
  ['observations(?: générales)?', 'Observations'],
  ['mot de passe(?: initial)?', 'Mot de passe'],
  ['code pin initial', 'PIN initial'],
  ['code pin(?: à 6 chiffres)?', 'Code PIN'],
  ['nom (?:du )?(?:réseau )?wi-?fi', 'Nom Wi-Fi'],
  ['phrase secrète(?: wi-?fi)?', 'Phrase secrète'],
];

export const TABLE_NORMALISATION: ReadonlyArray<{ motif: RegExp; court: string }> = TABLE_SOURCE.map(
  ([source, court]) => ({ motif: new RegExp('^' + motif_souple(source) + '$', 'iu'), court }),
);

// Réécritures : é peut s'écrire e, à peut s'écrire a, apostrophe droite ou courbe.
const DEBUT_MOT = '(?<![\\p{L}\\p{N}_])';
const FIN_MOT = '(?![\\p{L}\\p{N}_])';
function reecriture(source: string, remplacement: string, debutMot = true): readonly [RegExp, string] {
  const souple = source.replace(/é/g, '[ée]').replace(/à/g, '[àa]').replace(/'/g, "['’]");
  return [new RegExp((debutMot ? DEBUT_MOT : '') + souple, 'giu'), remplacement];
}

const REECRITURES: ReadonlyArray<readonly [RegExp, string]> = [
  reecriture('\\s*\\([^)]*(?:FCFA|XAF|XOF|CDF|USD|EUR|F CFA)[^)]*\\)', '', false),
  reecriture('\\s*\\([^)]*\\)', '', false),
  reecriture("Numéro\\s+d'", 'N° '),
  reecriture('Numéro\\s+de\\s+la\\s+', 'N° '),
  reecriture('Numéro\\s+du\\s+', 'N° '),
  reecriture('Numéro\\s+de\\s+', 'N° '),
  reecriture('Numéro\\s+', 'N° '),
  reecriture("Date\\s+d'expiration\\s+(?:de\\s+l'|de\\s+la\\s+|du\\s+)?", 'Fin '),
  reecriture('Date\\s+de\\s+mise\\s+en\\s+', 'Date '),
  reecriture('Date\\s+prévue\\s+de\\s+', 'Date '),
  reecriture('Montant\\s+total\\s+', 'Total '),
  reecriture('Montant\\s+restant\\s+à\\s+', 'Reste à '),
  reecriture('Montant\\s+du\\s+', ''),
  reecriture('Montant\\s+de\\s+la\\s+', ''),
  reecriture('Montant\\s+des\\s+', ''),
  reecriture('Quantité\\s+totale\\s+', 'Qté '),
  reecriture('Nombre\\s+total\\s+de\\s+', 'Nb '),
  reecriture('Nombre\\s+de\\s+', 'Nb '),
  reecriture("Référence\\s+(?:du\\s+|de\\s+la\\s+|d')?", 'Réf. '),
  reecriture('récapitulative\\s+', ''),
  reecriture('déductibles\\s+admises' + FIN_MOT, 'déductibles'),
  reecriture('réelle\\s+du\\s+', ''),
  reecriture('calculée?' + FIN_MOT, ''),
  reecriture('actuellement\\s+', ''),
  reecriture('concernée?s?' + FIN_MOT, ''),
  reecriture('officiel(?:le)?' + FIN_MOT, ''),
  reecriture('constatée?s?' + FIN_MOT, ''),
  reecriture('enregistrée?s?' + FIN_MOT, ''),
  reecriture('\\s{2,}', ' ', false),
];

/** Séparateurs retirés en fin de libellé raccourci, après les mots-outils. */
const SEPARATEURS = new Set(['/', '-', '&', ',']);

/** Mots-outils retirés en fin de libellé raccourci. */
const MOTS_OUTILS = new Set(['de', 'du', 'des', 'la', 'le', 'les', "d'", "l'", 'd’', 'l’', 'et', 'ou', 'en', 'à', 'pour']);

export function capitaliser(texte: string): string {
  const net = String(texte ?? '').trim();
  return net === '' ? '' : net.charAt(0).toLocaleUpperCase('fr') + net.slice(1);
}

/** Première partie entre parenthèses (sans les parenthèses, nettoyée), ou null. */
export function premiere_parenthese(libelle: string): string | null {
  const m = /\(([^)]*)\)/.exec(libelle);
  return m ? (m[1] ?? '').trim() : null;
}

/** Libellé sans ses codes monétaires entre parenthèses. */
function sans_code_devise(libelle: string): string {
  return libelle.replace(PARENTHESE_CODE_DEVISE, '');
}

/** Raccourcit mot à mot sous 22 caractères ; null quand le reste serait trop court. */
function raccourcir_par_mots(texte: string): string | null {
  let garde = '';
  for (const mot of texte.split(/\s+/).filter((m) => m !== '')) {
    const candidat = garde === '' ? mot : garde + ' ' + mot;
    if (candidat.length > 22 && garde.length >= 6) break;
    garde = candidat;
  }
  if (garde.length < 5) return null;
  // « Nom complet de la » → « Nom complet » ; « Date de versement / » → « Date de versement ».
  const mots = garde.split(' ');
  const dernier = () => (mots[mots.length - 1] ?? '').toLocaleLowerCase('fr');
  while (mots.length > 1 && MOTS_OUTILS.has(dernier())) mots.pop();
  if (mots.length > 1 && SEPARATEURS.has(dernier())) mots.pop();
  else if (mots.length > 0 && dernier().length > 1 && dernier().endsWith(',')) mots[mots.length - 1] = (mots[mots.length - 1] ?? '').slice(0, -1);
  return mots.join(' ');
}

/** Libellé court d'un champ, avant l'éventuel suffixe monétaire. */
export function libelle_court(libelle: string, cle = ''): string {
  const complet = (String(libelle ?? '').trim() || String(cle ?? '')).trim();
  const copie = sans_code_devise(complet);
  for (const ligne of TABLE_NORMALISATION) {
    if (ligne.motif.test(copie) || ligne.motif.test(complet)) return ligne.court;
  }
  let texte = copie;
  for (const [motif, remplacement] of REECRITURES) texte = texte.replace(motif, remplacement);
  if (texte.length > 24) texte = texte.split(/\s*[,;:]\s*/)[0] ?? texte;
  texte = capitaliser(texte);
  if (texte.length > 22) {
    const court = raccourcir_par_mots(texte);
    if (court !== null) texte = court;
  }
  return texte === '' ? copie : texte;
}
