// Titres officiels de formation : certificat d'un module réussi et diplôme de fin de parcours.
// Textes communs à l'écran et au PDF, et définition déclarative A4 pour le moteur des documents.
import { date_du_jour } from '../donnees/dates';
import { note_stockee, type ProgressionModule } from './evaluation';
import { numero_affiche, type Emetteur, type ImagesEmetteur } from './emetteur';
import { reference_diplome } from './progression';

type TypeTitre = 'certificat' | 'diplome';

export interface TitreOfficiel {
  type: TypeTitre;
  apprenant: string;
  /** Certificat seulement. */
  moduleNom?: string;
  note?: number;
  dateReussite: string;
  dateDelivrance: string;
  reference: string;
}

/** Nom et version de l'application, tels que les titres les citent. */
interface ApplicationTitre {
  nom: string;
  version: string;
}

/** Certificat d'un module : note, dates et référence stockées. */
export function titre_certificat(p: ProgressionModule, moduleNom: string): TitreOfficiel {
  return {
    type: 'certificat',
    apprenant: p.apprenant_id,
    moduleNom,
    note: note_stockee(p),
    dateReussite: p.date_reussite ?? '',
    dateDelivrance: p.date_delivrance ?? '',
    reference: p.reference,
  };
}

/** Diplôme : la date du jour pour les deux dates, une référence neuve à chaque ouverture. */
export function titre_diplome(apprenant: string, maintenant: Date = new Date()): TitreOfficiel {
  const jour = date_du_jour(maintenant);
  return { type: 'diplome', apprenant, dateReussite: jour, dateDelivrance: jour, reference: reference_diplome(maintenant.getTime()) };
}

/** Intitulé du dialogue qui montre le titre. */
export function intitule_dialogue(t: TitreOfficiel): string {
  return t.type === 'certificat' ? 'Certificat de réussite KALDRA' : 'Diplôme officiel KALDRA';
}

export function intitule_titre(t: TitreOfficiel): string {
  return t.type === 'certificat' ? 'CERTIFICAT OFFICIEL DE RÉUSSITE DE MODULE' : 'DIPLÔME OFFICIEL KALDRA DE FIN DE FORMATION';
}

/** Énoncé court de la vue à l'écran. */
export function enonce_ecran(t: TitreOfficiel, app: ApplicationTitre): string {
  return t.type === 'certificat'
    ? `KALDRA certifie que ${t.apprenant} a réussi le module « ${t.moduleNom ?? ''} » de ${app.nom} avec la note vérifiée de ${t.note ?? 0}/20.`
    : `KALDRA certifie que ${t.apprenant} a réussi l'intégralité des 5 modules de formation à l'utilisation de ${app.nom}.`;
}

/** Énoncé complet du PDF. */
function enonce_pdf(t: TitreOfficiel, app: ApplicationTitre): string {
  return t.type === 'certificat'
    ? `KALDRA certifie que ${t.apprenant} a réussi avec succès le module « ${t.moduleNom ?? ''} » de la formation officielle à l'utilisation de ${app.nom}, avec la note vérifiée de ${t.note ?? 0}/20 (seuil requis : 14/20).`
    : `KALDRA certifie que ${t.apprenant} a complété et réussi avec succès l'ensemble des 5 modules de la formation officielle à l'utilisation de l'application métier ${app.nom} (v${app.version}).`;
}

/** Lignes du tableau récapitulatif du PDF : libellé, valeur. */
function lignes_recapitulatif(t: TitreOfficiel, app: ApplicationTitre): [string, string][] {
  return [
    ['Application métier', `${app.nom} (v${app.version})`],
    t.type === 'certificat'
      ? ['Module validé', `${t.moduleNom ?? ''} — Note ${t.note ?? 0}/20`]
      : ['Parcours validé', 'Intégralité des 5 modules métier'],
    ['Date de réussite / Date de délivrance', `${t.dateReussite} / ${t.dateDelivrance}`],
  ];
}

export function nom_fichier_titre(t: TitreOfficiel): string {
  return `${t.type === 'certificat' ? 'Certificat' : 'Diplome'}-KALDRA-${t.reference}.pdf`;
}

export const MESSAGE_TITRE_GENERE = 'Titre PDF généré.';

// ---------- Définition PDF ----------

type Noeud = Record<string, unknown>;

/** Même forme que la définition des autres documents (moteur de mise en page des documents). */
interface DefinitionTitrePdf {
  pageSize: 'A4';
  pageOrientation: 'portrait';
  pageMargins: [number, number, number, number];
  defaultStyle: Noeud;
  styles: Record<string, Noeud>;
  content: Noeud[];
  footer: (page: number, total: number) => Noeud;
  info: Noeud;
}

const C = {
  bleu: '#1D3F91',
  or: '#E8A808',
  texte: '#111318',
  slogan: '#475569',
  secondaire: '#334155',
  gris: '#5A6070',
  filet: '#94A3B8',
  fond: '#F8FAFC',
} as const;

/** Largeur utile : A4 portrait (595,28 pt) moins 36 pt de chaque côté, arrondie. */
const LARGEUR = 523;
const BANDE_BLEUE = 390;

/** Le moteur ne lit que PNG et JPEG en URL de données. */
function image(url: string | undefined): string | undefined {
  return url && /^data:image\/(png|jpeg);base64,/.test(url) ? url : undefined;
}

function bloc_signature(t: TitreOfficiel, e: Emetteur, images: ImagesEmetteur): Noeud {
  const signature = image(images.signature);
  const cachet = image(images.cachet);
  const pile: Noeud[] = [
    { text: `Fait à ${e.ville}, le ${t.dateDelivrance}`, fontSize: 9, color: C.slogan, margin: [0, 0, 0, 4] },
    { text: `POUR ${e.nom}`, fontSize: 8.5, bold: true, color: C.bleu },
    { text: e.titreSignataire, fontSize: 12, bold: true, color: C.texte, margin: [0, 2, 0, 8] },
  ];
  if (signature || cachet) {
    const colonnes: Noeud[] = [{ width: '*', text: '' }];
    if (signature) colonnes.push({ width: 'auto', image: signature, fit: [118, 76] });
    if (signature && cachet) colonnes.push({ width: 10, text: '' });
    if (cachet) colonnes.push({ width: 'auto', image: cachet, fit: [94, 94] });
    colonnes.push({ width: '*', text: '' });
    pile.push({ columns: colonnes, columnGap: 0, margin: [0, 0, 0, 8] });
  }
  pile.push({
    canvas: [{ type: 'line', x1: 20, y1: 0, x2: 250, y2: 0, lineWidth: 1.2, lineColor: C.or }],
    alignment: 'left',
    margin: [0, 0, 0, 6],
  });
  if (e.nomSignataire.trim() !== '') pile.push({ text: e.nomSignataire, fontSize: 11.5, bold: true, color: C.bleu });
  return {
    unbreakable: true,
    columns: [
      { width: '*', text: '' },
      { width: 270, stack: pile, alignment: 'center' },
    ],
  };
}

/** Définition A4 portrait du certificat ou du diplôme. */
export function definition_titre(t: TitreOfficiel, e: Emetteur, images: ImagesEmetteur, app: ApplicationTitre): DefinitionTitrePdf {
  const logo = image(images.logo);
  const numero = numero_affiche(e.numeroSupport);
  const cellule = (texte: string, gauche: boolean): Noeud =>
    gauche ? { text: texte, bold: true, fillColor: C.fond } : { text: texte };
  const content: Noeud[] = [
    {
      canvas: [
        { type: 'rect', x: 0, y: 0, w: BANDE_BLEUE, h: 8, color: C.bleu },
        { type: 'rect', x: BANDE_BLEUE, y: 0, w: LARGEUR - BANDE_BLEUE, h: 8, color: C.or },
      ],
      margin: [0, 0, 0, 16],
    },
    {
      columns: [
        {
          width: '*',
          stack: [
            { text: e.nom, fontSize: 16, bold: true, color: C.bleu },
            { text: e.slogan, fontSize: 8.5, italics: true, color: C.slogan },
            ...(numero ? [{ text: `WhatsApp officiel : ${numero}`, fontSize: 8.5, color: C.secondaire, margin: [0, 3, 0, 0] }] : []),
          ],
        },
        { width: 130, stack: logo ? [{ image: logo, fit: [120, 60], alignment: 'center' }] : [] },
        {
          width: '*',
          alignment: 'right',
          stack: [
            { text: `Réf. : ${t.reference}`, fontSize: 9, bold: true },
            { text: `Réussite : ${t.dateReussite}`, fontSize: 8.5, color: C.secondaire },
            { text: `Délivré le : ${t.dateDelivrance}`, fontSize: 8.5, color: C.secondaire },
          ],
        },
      ],
      margin: [0, 0, 0, 14],
    },
    {
      canvas: [
        { type: 'line', x1: 0, y1: 0, x2: LARGEUR, y2: 0, lineWidth: 1.8, lineColor: C.bleu },
        { type: 'line', x1: 0, y1: 3, x2: LARGEUR, y2: 3, lineWidth: 0.9, lineColor: C.or },
      ],
      margin: [0, 0, 0, 26],
    },
    { text: intitule_titre(t), fontSize: 17, bold: true, color: C.bleu, alignment: 'center', margin: [0, 0, 0, 14] },
    { text: 'Décerné à', fontSize: 11, color: C.gris, alignment: 'center', margin: [0, 0, 0, 6] },
    { text: t.apprenant, fontSize: 20, bold: true, color: C.texte, alignment: 'center', margin: [0, 0, 0, 18] },
    { text: enonce_pdf(t, app), fontSize: 11.5, lineHeight: 1.5, alignment: 'center', margin: [24, 0, 24, 24] },
    {
      table: {
        widths: ['*', '*'],
        body: lignes_recapitulatif(t, app).map(([libelle, valeur]) => [cellule(libelle, true), cellule(valeur, false)]),
      },
      layout: {
        hLineWidth: () => 0.75,
        vLineWidth: () => 0.75,
        hLineColor: () => C.filet,
        vLineColor: () => C.filet,
        paddingLeft: () => 8,
        paddingRight: () => 8,
        paddingTop: () => 6,
        paddingBottom: () => 6,
      },
      margin: [24, 0, 24, 28],
    },
    bloc_signature(t, e, images),
  ];
  return {
    pageSize: 'A4',
    pageOrientation: 'portrait',
    pageMargins: [36, 32, 36, 40],
    defaultStyle: { font: 'Roboto', fontSize: 10, color: C.texte },
    styles: {},
    content,
    footer: (page: number, total: number) => ({
      columns: [
        { width: '*', text: numero ? `${e.nom} — ${e.slogan} · ${numero}` : `${e.nom} — ${e.slogan}` },
        { width: 'auto', text: `Réf. ${t.reference} · Page ${page} / ${total}`, alignment: 'right' },
      ],
      fontSize: 7.5,
      color: C.gris,
      margin: [36, 8, 36, 14],
    }),
    info: { title: intitule_dialogue(t), author: e.nom, creator: app.nom },
  };
}
