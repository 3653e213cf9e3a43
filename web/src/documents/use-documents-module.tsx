// Points d'entrée documentaires d'un module, prêts pour l'espace de travail et la fiche :
// orientations de liste et de fiche, aperçu A4, export PDF, impression, fiche vierge, WhatsApp.
// L'espace de travail garde sa barre d'information : chaque action lui passe son message.
import { useEffect, useState } from 'preact/hooks';
import type { DefinitionModule, Fiche } from '../donnees/types-catalogue';
import { ouvrir_whats_app } from './fichiers';
import { action_exporter_pdf, action_fiche_vierge, action_imprimer, rendre_requete } from './operations';
import { enregistrer_orientation, orientation_pour, type Orientation, type PreferencesAlignement } from './preferences';
import { recapitulatif_whats_app, requete_depuis_fiches, type IdentiteDocument, type RequeteDocument } from './requetes';
import { VisualiseurA4 } from './VisualiseurA4';

interface OptionsDocumentsModule {
  module: DefinitionModule;
  structure: IdentiteDocument;
  /** Affiche un message dans la barre d'information de l'espace de travail. */
  afficherMessage: (message: string) => void;
  /** Message courant de l'espace de travail (montré par le visualiseur). */
  messageCourant?: string;
  /** Préférences d'alignement tenues par l'espace de travail ; relues du stockage sinon. */
  alignement?: PreferencesAlignement;
  /** Envoi WhatsApp d'une fiche (numéro de la fiche, sinon demandé) ; tenu par l'espace de travail. */
  whatsapp?: (fiche: Fiche) => void;
}

interface DemandeApercu {
  titre: string;
  fiches: readonly Fiche[];
  type: 'fiche' | 'liste';
}

export function useDocumentsModule(opts: OptionsDocumentsModule) {
  const { module, structure, afficherMessage } = opts;
  const [orientationListe, setOrientationListe] = useState<Orientation>(() => orientation_pour('liste'));
  const [orientationFiche, setOrientationFiche] = useState<Orientation>(() => orientation_pour('fiche'));
  const [listeChoisie, setListeChoisie] = useState(false);
  const [apercu, setApercu] = useState<DemandeApercu | null>(null);

  // Nouveau module : orientations relues, choix de la visite oublié, aperçu fermé.
  useEffect(() => {
    setOrientationListe(orientation_pour('liste'));
    setOrientationFiche(orientation_pour('fiche'));
    setListeChoisie(false);
    setApercu(null);
  }, [module.id]);

  const requete = (fiches: readonly Fiche[], titre: string, type: 'fiche' | 'liste'): RequeteDocument =>
    requete_depuis_fiches({
      module,
      fiches,
      titre,
      type,
      orientation: type === 'fiche' ? orientationFiche : orientationListe,
      structure,
      alignement: opts.alignement,
    });

  const titreListe = `État — ${module.nom}`;

  function changerOrientation(type: 'fiche' | 'liste', o: Orientation) {
    enregistrer_orientation(type, o);
    if (type === 'liste') {
      setOrientationListe(o);
      setListeChoisie(true);
    } else {
      setOrientationFiche(o);
    }
  }

  async function exporter(r: RequeteDocument, ouvrirApres = false) {
    afficherMessage(await action_exporter_pdf(r, module.id, ouvrirApres));
  }

  function imprimer(r: RequeteDocument) {
    afficherMessage(action_imprimer(r));
  }

  async function whatsappFiche(fiche: Fiche) {
    if (opts.whatsapp) return opts.whatsapp(fiche);
    afficherMessage((await ouvrir_whats_app(recapitulatif_whats_app(module, fiche, structure), null)).message);
  }

  let elementApercu = null;
  if (apercu) {
    const r = requete(apercu.fiches, apercu.titre, apercu.type);
    const o = r.orientation ?? 'portrait';
    const unique = apercu.fiches.length === 1 ? apercu.fiches[0] : null;
    elementApercu = (
      <VisualiseurA4
        requete={r}
        messageOperation={opts.messageCourant}
        nomFichierPartage={`${module.id}-${o}.pdf`}
        produirePdf={async () => (await rendre_requete(r)).base64}
        onOrientation={(x) => changerOrientation(apercu.type, x)}
        onImprimer={() => imprimer(r)}
        onEnregistrer={() => exporter(r)}
        onExterne={() => exporter(r, true)}
        onPartager={unique ? () => whatsappFiche(unique) : undefined}
        onFermer={() => setApercu(null)}
      />
    );
  }

  return {
    orientationListe,
    orientationFiche,
    /** Orientation des fiches vierges : celle de la liste si elle a été choisie pendant la visite. */
    orientationVierge: listeChoisie ? orientationListe : undefined,
    changerOrientation,
    apercuOuvert: apercu !== null,
    /** « Aperçu » de la liste : les fiches affichées. */
    apercuListe: (fichesAffichees: readonly Fiche[]) => setApercu({ titre: titreListe, fiches: fichesAffichees, type: 'liste' }),
    /** « Aperçu » d'une fiche, ou « Consulter / PDF A4 interne » du menu de ligne. */
    apercuFiche: (fiche: Fiche) => setApercu({ titre: module.objetCentral, fiches: [fiche], type: 'fiche' }),
    fermerApercu: () => setApercu(null),
    /** « Exporter PDF » de la fiche. */
    exporterFiche: (fiche: Fiche) => exporter(requete([fiche], module.objetCentral, 'fiche')),
    /** « Imprimer » de la fiche ou « Imprimer A4 » du menu de ligne. */
    imprimerFiche: (fiche: Fiche) => imprimer(requete([fiche], module.objetCentral, 'fiche')),
    /** « Exporter PDF sélection » : fiches affichées et sélectionnées, dans l'ordre affiché. */
    exporterSelection: (fiches: readonly Fiche[]) => exporter(requete(fiches, `${module.nom} — Sélection`, 'liste')),
    /** « Fiche vierge ». */
    ficheVierge: async () => afficherMessage(await action_fiche_vierge(module, structure, listeChoisie ? orientationListe : undefined)),
    /** « WhatsApp » de la fiche. */
    whatsappFiche,
    /** À placer dans l'arbre de l'espace de travail (null quand l'aperçu est fermé). */
    elementApercu,
  };
}
