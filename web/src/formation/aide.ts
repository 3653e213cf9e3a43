// Aide hors ligne : onglets, cartes « Prise en main » et carte d'aide de chaque module, tirées
// du catalogue ; et le contenu de l'écran « À propos ».
import type { DefinitionModule } from '../donnees/types-catalogue';
import { numero_affiche, type Emetteur } from './emetteur';

/** Morceau de texte, en gras ou non. */
export interface Segment {
  texte: string;
  gras?: boolean;
}

/** « un *mot* en gras » → segments ; les astérisques ne servent qu'aux textes fixes de l'aide. */
export function segments(texte: string): Segment[] {
  return texte
    .split('*')
    .map((t, i) => (i % 2 === 1 ? { texte: t, gras: true } : { texte: t }))
    .filter((s) => s.texte !== '');
}

export const ONGLET_PRISE_EN_MAIN = 'prise-en-main';

export interface OngletAide {
  /** `prise-en-main` ou l'identifiant du module. */
  id: string;
  libelle: string;
  icone?: string;
}

type ModuleAide = Pick<DefinitionModule, 'id' | 'nom' | 'nomCourt' | 'icone' | 'objetCentral' | 'champs' | 'documents'>;

export function onglets_aide(catalogue: readonly ModuleAide[]): OngletAide[] {
  return [
    { id: ONGLET_PRISE_EN_MAIN, libelle: 'Prise en main' },
    ...catalogue.map((m) => ({ id: m.id, libelle: m.nomCourt || m.nom, icone: m.icone })),
  ];
}

export function titre_aide(nomApplication: string): string {
  return `Aide interactive hors ligne — ${nomApplication}`;
}

export function ligne_assistance(e: Emetteur): string {
  const numero = numero_affiche(e.numeroSupport);
  return numero ? `Guide pas-à-pas disponible sans Internet · Assistance WhatsApp : ${numero}` : 'Guide pas-à-pas disponible sans Internet';
}

export interface CarteAide {
  titre: string;
  texte: Segment[];
}

export const CARTES_PRISE_EN_MAIN: readonly CarteAide[] = [
  {
    titre: 'Travail 100 % hors ligne et données locales',
    texte: segments(
      "Toutes vos données sont enregistrées directement sur votre appareil. Aucune connexion Internet n'est requise pour saisir, rechercher, filtrer, imprimer ou exporter vos documents PDF et CSV.",
    ),
  },
  {
    titre: 'Sauvegardes chiffrées et sécurité',
    texte: segments(
      'Dans *Paramètres*, exportez régulièrement une sauvegarde chiffrée AES-256-GCM protégée par votre phrase secrète. Verrouillez votre session en un clic avec le bouton cadenas dans la barre supérieure.',
    ),
  },
];

/** Champs à renseigner : les obligatoires dans l'ordre du catalogue, sinon les quatre premiers. */
export function libelles_a_renseigner(m: Pick<DefinitionModule, 'champs'>): string[] {
  const obligatoires = m.champs.filter((c) => c.obligatoire === true);
  return (obligatoires.length > 0 ? obligatoires : m.champs.slice(0, 4)).map((c) => c.libelle);
}

export function document_associe(m: Pick<DefinitionModule, 'documents'>): string {
  return m.documents[0]?.nom ?? 'Document A4';
}

export interface CarteAideModule {
  titre: string;
  ligne: string;
  etapes: Segment[][];
  bouton: string;
}

export function carte_aide_module(m: ModuleAide): CarteAideModule {
  return {
    titre: `Module : ${m.nom}`,
    ligne: `Objet géré : ${m.objetCentral} · Document associé : ${document_associe(m)}.`,
    etapes: [
      segments('Touchez le bouton carré « + » en haut à droite de la liste pour ouvrir le formulaire de création.'),
      // Les libellés viennent du catalogue : ils restent du texte simple.
      [{ texte: `Renseignez les champs obligatoires : ${libelles_a_renseigner(m).join(', ')}.` }],
      segments(
        'Cliquez sur *Ouvrir* sur n\'importe quelle ligne pour consulter la fiche complète, modifier, partager sur WhatsApp, afficher l\'*Aperçu A4*, *Imprimer* ou *Exporter en PDF*.',
      ),
      segments(
        'Utilisez *Fiche vierge* pour imprimer un relevé papier à remplir sur le terrain puis reporter sans doublon, ou *CSV* pour exporter / importer vos tableaux.',
      ),
    ],
    bouton: `Ouvrir ${m.nom}`,
  };
}

// ---------- À propos ----------

export const TEXTE_OBJET_APPLICATION =
  'Application professionnelle hors ligne pour salon de coiffure et beauté féminine : gestion des clientes et rendez-vous (tresses, défrisage, perruques, maquillage et soins), encaissement des prestations et ventes beauté, suivi des coiffeuses employées (salaires/commissions) et en location de fauteuil, gestion du stock de perruques, mèches et produits capillaires, caisse globale et bénéfices.';

export function titre_apropos(nomApplication: string): string {
  return `À propos — ${nomApplication}`;
}

export function lignes_apropos(version: string, e: Emetteur): [string, string][] {
  const lignes: [string, string][] = [
    ['Version publique :', version],
    ['Assistance officielle KALDRA (WhatsApp) :', numero_affiche(e.numeroSupport)],
    ['Portail officiel :', e.portail],
  ];
  // Un numéro ou une adresse non configurés ne s'affichent pas.
  return lignes.filter(([, valeur]) => valeur.trim() !== '');
}
