// Évaluation d'un module : cinq questions à trois options, notée sur 20, réussie à 14.
// La notation est pure : elle part de la progression stockée et rend la nouvelle, avec le message.
import type { DefinitionModule } from '../donnees/types-catalogue';
import { date_du_jour } from '../donnees/dates';

export const SEUIL_REUSSITE = 14;
const NOTE_MAX = 20;
export const NB_QUESTIONS = 5;
const POINTS_PAR_QUESTION = 4;
/** Code de l'application dans les références des titres. */
export const CODE_APPLICATION = 'LMS';

export const MESSAGE_EVALUATION_INCOMPLETE = 'Répondez à l\'ensemble des 5 questions avant de valider votre évaluation.';

type EtatFormation = 'reussi' | 'en_cours';

/** Fiche de la table `formation` : une par apprenant et par module. */
export interface ProgressionModule {
  id: string;
  apprenant_id: string;
  module_id: string;
  etat: EtatFormation;
  note: number;
  date_reussite?: string;
  date_delivrance?: string;
  reference: string;
}

interface Question {
  id: string;
  enonce: string;
  options: readonly [string, string, string];
  /** Indice de la bonne option (les options ne sont jamais mélangées). */
  bonne: number;
}

/** Réponses : identifiant de question → indice de l'option choisie. */
export type Reponses = Readonly<Record<string, number | undefined>>;

type ModuleEvalue = Pick<DefinitionModule, 'id' | 'nom' | 'objetCentral' | 'champs' | 'documents'>;

function champ_question(m: ModuleEvalue): string {
  const champ = m.champs.find((c) => c.obligatoire === true) ?? m.champs[0];
  return champ?.libelle ?? 'Référence';
}

/** Les cinq questions d'un module, dans l'ordre, options dans leur ordre fixe. */
export function questions_module(m: ModuleEvalue): Question[] {
  const document = m.documents[0]?.nom ?? `Document ${m.nom} A4`;
  return [
    {
      id: 'q1',
      enonce: `Quel objet métier principal gère le module « ${m.nom} » ?`,
      options: [m.objetCentral, 'Un compte cloud distant', "Un réglage d'imprimante système"],
      bonne: 0,
    },
    {
      id: 'q2',
      enonce: `Lequel de ces champs appartient au formulaire du module « ${m.nom} » ?`,
      options: ['Clé API distante', champ_question(m), 'Mot de passe serveur'],
      bonne: 1,
    },
    {
      id: 'q3',
      enonce: "Quel document officiel ce module permet-il d'éditer ?",
      options: ['Aucun document', document, 'Une page web externe'],
      bonne: 1,
    },
    {
      id: 'q4',
      enonce: 'Où sont enregistrées vos données saisies en mode formation ?',
      options: [
        "Dans un espace d'entraînement isolé qui ne modifie jamais les données réelles",
        "Elles remplacent définitivement les données réelles de l'entreprise",
        'Sur un serveur externe sur Internet',
      ],
      bonne: 0,
    },
    {
      id: 'q5',
      enonce: "Comment utiliser l'application sur le terrain en cas de coupure ou de saisie papier ?",
      options: [
        'Attendre une connexion Internet obligatoire',
        "Imprimer une Fiche vierge depuis la liste puis reporter sans doublon dans l'application",
        'Supprimer la base locale avant chaque saisie',
      ],
      bonne: 1,
    },
  ];
}

/** Identifiant de la fiche de progression : apprenant, « :: », module. */
export function id_progression(apprenant: string, moduleId: string): string {
  return `${apprenant}::${moduleId}`;
}

/** Note stockée lue prudemment : entier de 0 à 20, 0 quand elle manque ou est illisible. */
export function note_stockee(p: Pick<ProgressionModule, 'note'> | undefined): number {
  const n = Number(p?.note);
  if (!Number.isFinite(n)) return 0;
  return Math.min(NOTE_MAX, Math.max(0, Math.round(n)));
}

function reference_certificat(moduleId: string, instantMs: number): string {
  return `CERT-${CODE_APPLICATION}-${moduleId.toUpperCase()}-${quatre_derniers_chiffres(instantMs)}`;
}

export function quatre_derniers_chiffres(instantMs: number): string {
  return String(Math.trunc(Math.abs(instantMs))).padStart(4, '0').slice(-4);
}

function texte_present(v: unknown): string | undefined {
  return typeof v === 'string' && v.trim() !== '' ? v : undefined;
}

export type ResultatNotation =
  | { valide: false; message: string }
  | { valide: true; progression: ProgressionModule; score: number; bonnes: number; message: string };

/**
 * Note une évaluation. Rien n'est rendu à stocker quand une question reste sans réponse.
 * Meilleure note, dates de réussite et référence ne reculent jamais : un échec après une
 * réussite garde la réussite ; la référence est posée dès la première évaluation, même ratée.
 */
export function noter_evaluation(args: {
  module: ModuleEvalue;
  apprenant: string;
  reponses: Reponses;
  stockee?: ProgressionModule;
  maintenant?: Date;
}): ResultatNotation {
  const { module: m, apprenant, reponses, stockee } = args;
  const maintenant = args.maintenant ?? new Date();
  const qs = questions_module(m);
  const repondues = qs.filter((q) => {
    const r = reponses[q.id];
    return typeof r === 'number' && Number.isInteger(r) && r >= 0 && r < q.options.length;
  });
  if (repondues.length < NB_QUESTIONS) return { valide: false, message: MESSAGE_EVALUATION_INCOMPLETE };

  const bonnes = qs.filter((q) => reponses[q.id] === q.bonne).length;
  const score = POINTS_PAR_QUESTION * bonnes;
  const meilleure = Math.max(note_stockee(stockee), score);
  const reference = texte_present(stockee?.reference) ?? reference_certificat(m.id, maintenant.getTime());
  const reussi = meilleure >= SEUIL_REUSSITE;
  const aujourdhui = date_du_jour(maintenant);

  const progression: ProgressionModule = {
    id: id_progression(apprenant, m.id),
    apprenant_id: apprenant,
    module_id: m.id,
    etat: reussi ? 'reussi' : 'en_cours',
    note: meilleure,
    reference,
  };
  const dateReussite = texte_present(stockee?.date_reussite);
  const dateDelivrance = texte_present(stockee?.date_delivrance);
  if (reussi) {
    progression.date_reussite = dateReussite ?? aujourdhui;
    progression.date_delivrance = dateDelivrance ?? aujourdhui;
  } else {
    if (dateReussite) progression.date_reussite = dateReussite;
    if (dateDelivrance) progression.date_delivrance = dateDelivrance;
  }

  const message =
    score >= SEUIL_REUSSITE
      ? `Évaluation réussie pour « ${m.nom} » : ${score}/20 (${bonnes}/5 bonnes réponses). Certificat officiel débloqué !`
      : `Note obtenue : ${score}/20 (${bonnes}/5). Le seuil requis est de 14/20 — relisez le guide et réessayez.`;
  return { valide: true, progression, score, bonnes, message };
}
