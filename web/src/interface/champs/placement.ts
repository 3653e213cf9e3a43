// Placement des champs d'un formulaire en lignes : un profil de largeur par champ (pondéré),
// au plus 4 champs par ligne, puis des pourcentages entiers qui font 100 par ligne.
import type { ChampPresentable } from './presentation';

type ProfilLargeur = 'pleine_largeur' | 'etendu' | 'genereux' | 'modere' | 'compact';

const POIDS_PROFIL: Readonly<Record<ProfilLargeur, number>> = {
  pleine_largeur: 100,
  etendu: 40,
  genereux: 30,
  modere: 20,
  compact: 10,
};

export interface PlacementChamp {
  cle: string;
  profil: ProfilLargeur;
  poidsBase: number;
  pourcentage: number;
  ligneIndex: number;
}

const MOTS_LIEU = [
  'adresse', 'rue', 'avenue', 'boulevard', 'voie', 'lieu', 'emplacement', 'etablissement', 'universite', 'centre',
  'organisme', 'prestataire', 'fournisseur', 'grossiste', 'bailleur', 'compagnie', 'hotel', 'destination', 'consulat',
  'departement', 'ministere', 'classe_therapeutique', 'categorie', 'rubrique', 'poste', 'volet', 'bloc', 'service',
  'guichet', 'chapitre', 'procedure', 'itineraire', 'trajet', 'bien', 'logement', 'immeuble', 'fonction',
  'signataire_fonction', 'mutuelle', 'entite',
];

const MOTS_NOM = [
  'nom_complet', 'nom_prenom', 'client_nom', 'patient_nom', 'conducteur_nom', 'nom_patient', 'nom_client', 'nom_fidele',
  'nom_organisme', 'nom_structure', 'signataire_nom', 'chauffeur', 'beneficiaire', 'employe', 'salarie', 'fidele',
  'responsable', 'prescripteur', 'enseignant', 'designation', 'intitule', 'libelle', 'motif', 'sujet', 'theme', 'objet',
  'formation', 'matiere', 'medicament', 'article', 'prestation', 'evenement', 'email', 'courriel',
];

const MOTS_COURTS = [
  'ville', 'commune', 'localite', 'quartier', 'cellule', 'pays', 'zone', 'telephone', 'tel', 'whatsapp', 'date', 'statut',
  'etat', 'mode_', 'sens', 'type_', 'session', 'serie', 'niveau', 'salle', 'amphi', 'rayon', 'creneau', 'plaque',
  'immatriculation', 'lot', 'code', 'ref', 'reference', 'numero', 'num', 'matricule', 'civilite', 'sexe', 'genre', 'pin',
  'identifiant', 'kilometr', 'surface', 'superficie',
];

const MOTS_VALEUR = [
  'kilometr', 'compteur', 'annee', 'surface', 'superficie', 'montant', 'prix', 'cout', 'valeur', 'budget', 'solde',
  'reste', 'verse', 'attendu', 'salaire', 'loyer', 'taxe',
];

const CLE_TEXTE_LONG =
  /observations?|commentaires?|remarques?|notes?_?long|description_?long|protocole|programme_?detail|consignes|bibliographie/i;

const CLE_COMPACTE =
  /^(?:age|coefficient|coef|credits?|credits?_ects|credits?_valides|seuil|seuil_alerte|seuil_mini|nb_[a-z0-9_]+|nombre_[a-z0-9_]+|quantite|quantite_stock|qte|effectif|effectif_presents|nouveaux_visiteurs|taille_foyer|duree|duree_jours|duree_minutes|heures|heures_prevues|temps_compose|note|note_obtenue|note_visee|taux|pourcent|pourcentage|rang|etage|places|chambres|pax|score|code_postal|cp)$/i;

const LIBELLE_AGE = /(?<![\p{L}\p{N}_])[âa]ge(?![\p{L}\p{N}_])/iu;

function contient_un(texte: string, mots: readonly string[]): boolean {
  const bas = texte.toLowerCase();
  return mots.some((m) => bas.includes(m));
}

export function profil_largeur(champ: ChampPresentable): ProfilLargeur {
  const cle = champ.cle;
  const libelle = String(champ.libelle ?? '').toLocaleLowerCase('fr');
  if (champ.type === 'textarea' || CLE_TEXTE_LONG.test(cle)) return 'pleine_largeur';
  if (CLE_COMPACTE.test(cle) || LIBELLE_AGE.test(libelle)) return 'compact';
  if ((champ.type === 'entier' || champ.type === 'decimal') && !contient_un(cle, MOTS_VALEUR)) return 'compact';
  if (['date', 'montant', 'calcule', 'statut', 'booleen'].includes(champ.type)) return 'modere';
  if (/^(?:code|ref|reference|numero|num|matricule)(?:_|$)/i.test(cle) || champ.type === 'reference') return 'modere';
  if (champ.type === 'select') {
    const plus_longue = Math.max(0, ...(champ.options ?? []).map((o) => String(o).length));
    return plus_longue > 24 || contient_un(cle, MOTS_LIEU) ? 'genereux' : 'modere';
  }
  if (contient_un(cle, MOTS_NOM) || libelle.includes('nom complet')) return 'etendu';
  if (contient_un(cle, MOTS_LIEU) || libelle.includes('adresse')) return 'genereux';
  if (contient_un(cle, MOTS_COURTS) || /ville|commune|localit[ée]|t[ée]l[ée]phone/.test(libelle)) return 'modere';
  if (champ.court) return 'modere';
  return 'genereux';
}

/** Pourcentages entiers d'une ligne à partir des poids (100 au total, 10 au moins chacun). */
export function pourcentages(poids: readonly number[]): number[] {
  const n = poids.length;
  if (n === 0) return [];
  if (n === 1) return [100];
  const somme = poids.reduce((a, b) => a + b, 0);
  if (somme <= 0) {
    const part = Math.floor(100 / n);
    return poids.map((_, i) => (i === 0 ? 100 - part * (n - 1) : part));
  }
  if (somme === 100) return [...poids];
  const parts = poids.map((w) => (w / somme) * 100);
  const valeurs = parts.map((p) => Math.max(10, Math.floor(p)));
  let total = valeurs.reduce((a, b) => a + b, 0);
  if (total < 100) {
    const ordre = parts
      .map((p, i) => ({ i, fraction: p - Math.floor(p), poids: poids[i] ?? 0 }))
      .sort((a, b) => b.fraction - a.fraction || b.poids - a.poids || a.i - b.i);
    for (let k = 0; total < 100; k++) {
      const cible = ordre[k % n];
      if (!cible) break;
      valeurs[cible.i] = (valeurs[cible.i] ?? 0) + 1;
      total++;
    }
  } else if (total > 100) {
    for (let pas = 0; pas < 4 * n && total > 100; pas++) {
      const ordre = valeurs
        .map((v, i) => ({ v, i }))
        .filter((x) => x.v > 10)
        .sort((a, b) => b.v - a.v || a.i - b.i);
      const cible = ordre[0];
      if (!cible) break;
      valeurs[cible.i] = cible.v - 1;
      total--;
    }
  }
  return valeurs;
}

interface Place {
  cle: string;
  profil: ProfilLargeur;
  poids: number;
}

/** Lignes du formulaire, dans l'ordre des champs. */
export function placement(champs: readonly ChampPresentable[]): Map<string, PlacementChamp> {
  const lignes: Place[][] = [];
  let courante: Place[] = [];
  const somme = (ligne: readonly Place[]) => ligne.reduce((a, p) => a + p.poids, 0);
  for (const champ of champs) {
    const profil = profil_largeur(champ);
    const place: Place = { cle: champ.cle, profil, poids: POIDS_PROFIL[profil] };
    if (place.poids === 100) {
      if (courante.length > 0) lignes.push(courante);
      lignes.push([place]);
      courante = [];
      continue;
    }
    if (courante.length > 0 && (somme(courante) + place.poids > 100 || courante.length >= 4)) {
      lignes.push(courante);
      courante = [];
    }
    courante.push(place);
  }
  if (courante.length > 0) lignes.push(courante);

  // Un champ étroit resté seul remonte sur la ligne précédente, ou s'y adjoint son dernier voisin.
  for (let i = 1; i < lignes.length; i++) {
    const ligne = lignes[i] ?? [];
    const precedente = lignes[i - 1] ?? [];
    const seul = ligne[0];
    const premier_prec = precedente[0];
    if (ligne.length !== 1 || !seul || seul.poids > 30 || !premier_prec || premier_prec.poids >= 100) continue;
    if (precedente.length < 4 && somme(precedente) + seul.poids <= 115) {
      precedente.push(seul);
      lignes.splice(i, 1);
      i--;
    } else if (precedente.length >= 2) {
      const dernier = precedente.pop();
      if (dernier) ligne.unshift(dernier);
    }
  }

  const resultat = new Map<string, PlacementChamp>();
  lignes.forEach((ligne, ligneIndex) => {
    const pcts = pourcentages(ligne.map((p) => p.poids));
    ligne.forEach((p, k) =>
      resultat.set(p.cle, { cle: p.cle, profil: p.profil, poidsBase: p.poids, pourcentage: pcts[k] ?? 100, ligneIndex }),
    );
  });
  return resultat;
}
