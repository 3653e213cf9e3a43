// Écran des paramètres : identité du salon, visuels A4, orientation des documents, affichage des formulaires.
import { useRef, useState } from 'preact/hooks';
import { PAYS, libelle_pays } from '../../donnees/pays';
import { SelecteurOrientation } from '../../documents/SelecteurOrientation';
import {
  enregistrer_orientation,
  lire_orientations,
  libelle_court_orientation,
  reinitialiser_orientations,
  type Orientation,
  type PreferencesOrientation,
  type TypeDocument,
} from '../../documents/preferences';
import { effacer_exemples, generer_exemples } from '../../echanges/exemples';
import type { ResultatRestauration } from '../../echanges/restauration';
import { message_restauration } from '../../echanges/sauvegarde';
import { useCoquille } from '../coquille/contexte';
import { LigneMessage } from '../coquille/Cadres';
import { Icone } from '../coquille/Icone';
import { structure_avec_defauts, type Structure } from '../../donnees/identite';
import { ECART_MAX, ECART_MIN, HAUTEUR_MAX, HAUTEUR_MIN, defauts_affichage } from '../theme';
import '../champs/champs.css';
import { CadreChamp as Champ } from './CadreChamp';
import { DialogueSauvegarde, type ModeSauvegarde } from './DialogueSauvegarde';
import {
  MEMBRES_VISUELS,
  MESSAGE_ENTREPRISE_OBLIGATOIRE,
  MESSAGE_IDENTITE_ENREGISTREE,
  MESSAGE_IMAGE_IMPOSSIBLE,
  MESSAGE_RETOUR_MANUSCRIT,
  MESSAGE_VISUEL_IMPORTE,
  TYPES_IMAGES_ACCEPTES,
  avec_pays,
  avec_visuel,
  est_data_url_affichable,
  est_data_url_image,
  lire_data_url,
  nom_manquant,
  retour_manuscrit,
  stocker_identite,
  textes_affichage,
  type Visuel,
} from './parametres';
import './parametres.css';
import { preparer_visuel } from './visuels';
import { CarteRappels } from './CarteRappels';
import { ModulesParRole } from './ModulesParRole';

const RUBRIQUES: ReadonlyArray<{ ancre: string; texte: string }> = [
  { ancre: 'param-identite', texte: 'Identité' },
  { ancre: 'param-visuels', texte: 'Visuels A4' },
  { ancre: 'param-orientation', texte: 'Orientation' },
  { ancre: 'param-affichage', texte: 'Affichage' },
  { ancre: 'param-modules', texte: 'Modules' },
];

const LIGNES_ORIENTATION: ReadonlyArray<{ type: TypeDocument; libelle: string; message: string }> = [
  { type: 'fiche', libelle: 'Fiches individuelles', message: 'Orientation des fiches individuelles enregistrée : ' },
  { type: 'liste', libelle: 'États récapitulatifs & tableaux', message: 'Orientation des états récapitulatifs enregistrée : ' },
  { type: 'vierge', libelle: 'Fiches vierges terrain (PDF)', message: 'Orientation des fiches vierges enregistrée : ' },
];

const VISUELS: ReadonlyArray<{ visuel: Visuel; importer: string; caseTexte: string; apercu: string }> = [
  { visuel: 'logo', importer: 'Importer mon logo', caseTexte: ' Afficher mon logo sur les PDF', apercu: 'Aperçu logo' },
  { visuel: 'signature', importer: 'Importer ma signature', caseTexte: ' Apposer ma signature', apercu: 'Aperçu signature' },
  { visuel: 'cachet', importer: 'Importer mon cachet', caseTexte: ' Apposer mon cachet', apercu: 'Aperçu cachet' },
];

function Curseur(p: { id: string; testid: string; libelle: string; min: number; max: number; valeur: number; surChange(v: number): void }) {
  return (
    <>
      <label for={p.id}>{p.libelle}</label>
      <input
        id={p.id}
        data-testid={p.testid}
        type="range"
        min={p.min}
        max={p.max}
        step={1}
        value={p.valeur}
        onInput={(e) => p.surChange(Number(e.currentTarget.value))}
      />
    </>
  );
}

// Le message reste affiché jusqu'à ce qu'il soit remplacé ou fermé, même si l'on quitte l'écran et y revient.
let messageMemorise = '';

function message_erreur(e: unknown): string {
  return e instanceof Error && e.message ? e.message : String(e);
}

export function EcranParametres() {
  const c = useCoquille();
  const [message, definirMessage] = useState(messageMemorise);
  const setMessage = (texte: string) => {
    messageMemorise = texte;
    definirMessage(texte);
  };
  // Relu à chaque ouverture de l'écran (le composant est recréé à chaque visite).
  const [orientations, setOrientations] = useState<PreferencesOrientation>(lire_orientations);
  const [occupe, setOccupe] = useState(false);
  const [dialogue, setDialogue] = useState<{ mode: ModeSauvegarde; fichier: Blob | null } | null>(null);
  const identite = useIdentite(setMessage);
  const { erreurNom, setErreurNom, nomSaisi, setNomSaisi, structureCourante, modifier, enregistrer_avec_message, importer } = identite;

  const s = c.structure;
  const tel = c.dispositionTelephone;
  const prefs = c.preferencesAffichage;
  const textes = textes_affichage(tel, prefs.hauteurChampPx, prefs.espacementLibellePx);
  const identifiant = c.compte?.identifiant || 'proprietaire';
  const acteur = { ...c.acteur, identifiant };

  const changerOrientation = (type: TypeDocument, texte: string) => (o: Orientation) => {
    setOrientations(enregistrer_orientation(type, o));
    setMessage(texte + libelle_court_orientation(o) + '.');
  };

  const restaurer = async (entree: HTMLInputElement) => {
    const fichier = entree.files && entree.files.length > 0 ? entree.files[0] : null;
    entree.value = '';
    if (!fichier) return;
    // Le fichier est lu par morceaux à la restauration, jamais en un seul texte.
    setDialogue({ mode: 'import', fichier });
  };

  const restauree = async (r: ResultatRestauration) => {
    // L'identité en usage devient les défauts complétés par l'enregistrement restauré.
    if (r.structure) {
      const s = structure_avec_defauts(r.structure);
      c.definirStructure(s);
      structureCourante.current = s;
    }
    setDialogue(null);
    setMessage(message_restauration(r.tablesRestaurees, r.lignesRestaurees));
    c.signalerDonneesModifiees();
    await c.recompter();
  };

  const exemples = async (action: 'generer' | 'effacer') => {
    if (occupe) return;
    setOccupe(true);
    try {
      if (action === 'generer') {
        const n = await generer_exemples(acteur);
        c.signalerDonneesModifiees();
        await c.recompter();
        setMessage(n + ' exemples créés.');
      } else {
        const n = await effacer_exemples(acteur);
        c.signalerDonneesModifiees();
        await c.recompter();
        setMessage(n + ' exemples supprimés (vos fiches réelles sont préservées).');
      }
    } catch (e) {
      setMessage(message_erreur(e));
    } finally {
      setOccupe(false);
    }
  };

  const aller = (ancre: string) => (e: Event) => {
    e.preventDefault();
    document.getElementById(ancre)?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  return (
    <div class="kaldra-parametres" data-testid="ecran-parametres">
      {tel ? (
        <nav class="kaldra-param-rubriques" aria-label="Rubriques des paramètres">
          {RUBRIQUES.map((r) => (
            <a key={r.ancre} href={'#' + r.ancre} class="kaldra-puce" onClick={aller(r.ancre)}>
              {r.texte}
            </a>
          ))}
        </nav>
      ) : null}

      <LigneMessage message={message} testid="message-parametres" fermer={() => setMessage('')} />

      <CarteIdentite
        s={s}
        nomSaisi={nomSaisi}
        erreurNom={erreurNom}
        surNom={(nom) => {
          setErreurNom(false);
          setNomSaisi(nom);
          if (!nom_manquant({ nomOrganisme: nom })) modifier({ nomOrganisme: nom });
        }}
        modifier={modifier}
        changerPays={(code) => c.definirStructure(avec_pays(structureCourante.current, code))}
        soumettre={() => void enregistrer_avec_message(structureCourante.current)}
      />

      <CarteVisuels
        s={s}
        importer={(v, entree) => void importer(v, entree)}
        cocher={(drapeau, coche) => void enregistrer_avec_message({ ...structureCourante.current, [drapeau]: coche })}
        retourManuscrit={() => void enregistrer_avec_message(retour_manuscrit(structureCourante.current), MESSAGE_RETOUR_MANUSCRIT)}
      />

      <CarteOrientation
        orientations={orientations}
        changerOrientation={changerOrientation}
        retablir={() => {
          setOrientations(reinitialiser_orientations());
          setMessage('Orientations recommandées rétablies (Portrait pour fiches, Paysage pour états et fiches vierges).');
        }}
      />

      <CarteAffichage
        textes={textes}
        occupe={occupe}
        exporter={() => setDialogue({ mode: 'export', fichier: null })}
        restaurer={(entree) => void restaurer(entree)}
        exemples={(action) => void exemples(action)}
      />
      <CarteRappels acteur={acteur} salon={s.nomOrganisme} devise={s.devise || 'FCFA'} />

      <ModulesParRole message={setMessage} />
      {dialogue ? (
        <DialogueSauvegarde
          mode={dialogue.mode}
          fichier={dialogue.fichier}
          acteur={acteur}
          structure={structureCourante.current}
          onFermer={() => setDialogue(null)}
          onExporte={(texte) => {
            setDialogue(null);
            setMessage(texte);
          }}
          onRestaure={(r) => void restauree(r)}
        />
      ) : null}
    </div>
  );
}

/** Identité du salon : nom (obligatoire), pays et devise, signataire, mentions d'en-tête. */
function CarteIdentite(p: {
  s: Structure;
  nomSaisi: string | null;
  erreurNom: boolean;
  surNom: (nom: string) => void;
  modifier: (maj: Partial<Structure>) => void;
  changerPays: (code: string) => void;
  soumettre: () => void;
}) {
  const { s } = p;
  return (
  <form
    id="param-identite"
    class="kaldra-card kaldra-param-carte"
    onSubmit={(e) => {
      e.preventDefault();
      p.soumettre();
    }}
  >
    <h2>Identité de votre entreprise et documents A4</h2>
    <div class="kaldra-form-grid" data-agencement-adaptatif="1">
      <Champ id="st-org" libelle="Entreprise *" pct={40} ligne={0} mob="full">
        <input
          id="st-org"
          data-testid="param-nom-org"
          type="text"
          value={p.nomSaisi ?? s.nomOrganisme}
          aria-required="true"
          aria-invalid={p.erreurNom}
          aria-describedby={p.erreurNom ? 'st-org-erreur' : undefined}
          onInput={(e) => p.surNom(e.currentTarget.value)}
        />
        {p.erreurNom ? (
          <div id="st-org-erreur" class="kaldra-error kaldra-champ-erreur" role="alert" data-testid="erreur-nom-org">
            {MESSAGE_ENTREPRISE_OBLIGATOIRE}
          </div>
        ) : null}
      </Champ>
      <Champ id="st-pays" libelle="Pays & devise" pct={35} ligne={0} mob="half" court>
        <select id="st-pays" value={s.paysCode} onChange={(e) => p.changerPays(e.currentTarget.value)}>
          {PAYS.map((pays) => (
            <option key={pays.code} value={pays.code}>
              {libelle_pays(pays)}
            </option>
          ))}
        </select>
      </Champ>
      <Champ id="st-ville" libelle="Ville signature" pct={25} ligne={0} mob="half" court>
        <input id="st-ville" type="text" value={s.villeSignature} onInput={(e) => p.modifier({ villeSignature: e.currentTarget.value })} />
      </Champ>
      <Champ id="st-fct" libelle="Fonction" pct={50} ligne={1} mob="half" court>
        <input id="st-fct" type="text" value={s.signataireFonction} onInput={(e) => p.modifier({ signataireFonction: e.currentTarget.value })} />
      </Champ>
      <Champ id="st-nom" libelle="Signataire" pct={50} ligne={1} mob="half" court>
        <input id="st-nom" type="text" value={s.signataireNom} onInput={(e) => p.modifier({ signataireNom: e.currentTarget.value })} />
      </Champ>
      <Champ id="st-mentions" libelle="Mentions en-tête A4" pct={100} ligne={2} mob="full">
        <textarea id="st-mentions" value={s.mentionsDroite} onInput={(e) => p.modifier({ mentionsDroite: e.currentTarget.value })} />
      </Champ>
    </div>
    <div class="kaldra-actions">
      <button type="submit" class="kaldra-btn primaire" data-testid="btn-sauver-structure">
        Enregistrer l'identité
      </button>
    </div>
  </form>
  );
}

/** Logo, signature et cachet : import d'une image, impression cochée, aperçu vérifié. */
function CarteVisuels(p: {
  s: Structure;
  importer: (visuel: Visuel, entree: HTMLInputElement) => void;
  cocher: (drapeau: (typeof MEMBRES_VISUELS)[Visuel]['drapeau'], coche: boolean) => void;
  retourManuscrit: () => void;
}) {
  const { s } = p;
  return (
  <section id="param-visuels" class="kaldra-card kaldra-param-carte">
    <h2>Logo, signature et cachet client sur vos documents A4 (UNI-17)</h2>
    {VISUELS.map((v) => {
      const m = MEMBRES_VISUELS[v.visuel];
      const image = s[m.image];
      return (
        <div key={v.visuel} class={'kaldra-param-visuel visuel-' + v.visuel}>
          <label class="kaldra-btn kaldra-param-fichier">
            {v.importer}
            <input
              type="file"
              accept={TYPES_IMAGES_ACCEPTES}
              data-testid={'import-' + v.visuel}
              onChange={(e) => p.importer(v.visuel, e.currentTarget)}
            />
          </label>
          <label class="kaldra-param-case">
            <input
              type="checkbox"
              data-testid={'case-' + v.visuel}
              checked={s[m.drapeau] === true}
              onChange={(e) => p.cocher(m.drapeau, e.currentTarget.checked)}
            />
            {v.caseTexte}
          </label>
          {/* Seule une image vérifiée est montrée : l'identité peut venir d'une sauvegarde restaurée. */}
          {est_data_url_affichable(image) ? <img class="kaldra-param-apercu" src={image} alt={v.apercu} data-testid={'apercu-' + v.visuel} /> : null}
        </div>
      );
    })}
    <div class="kaldra-actions">
      <button type="button" class="kaldra-btn" onClick={p.retourManuscrit}>
        Retour au manuscrit
      </button>
    </div>
  </section>
  );
}

/** Orientation mémorisée de chaque type de document. */
function CarteOrientation(p: {
  orientations: PreferencesOrientation;
  changerOrientation: (type: TypeDocument, texte: string) => (o: Orientation) => void;
  retablir: () => void;
}) {
  return (
  <section id="param-orientation" class="kaldra-card kaldra-param-carte" data-testid="bloc-orientation-parametres">
    <h2>Orientation par défaut des impressions et exports PDF</h2>
    <p class="kaldra-param-texte">
      Choisissez l'orientation mémorisée (Portrait ou Paysage) pour vos impressions directes et fichiers PDF. Vous pouvez aussi la
      modifier à tout moment juste avant d'imprimer ou d'exporter.
    </p>
    {LIGNES_ORIENTATION.map((l) => (
      <div key={l.type} class="kaldra-param-orientation">
        <span class="kaldra-param-orientation-libelle">{l.libelle}</span>
        <SelecteurOrientation
          valeur={p.orientations[l.type]}
          type={l.type}
          prefixe={'param-orientation-' + l.type}
          onChange={p.changerOrientation(l.type, l.message)}
        />
      </div>
    ))}
    <div class="kaldra-actions">
      <button
        type="button"
        class="kaldra-btn"
        data-testid="btn-reset-orientation"
        onClick={p.retablir}
      >
        Rétablir les recommandations (Portrait / Paysage)
      </button>
    </div>
  </section>
  );
}

/** Affichage des formulaires (compte courant), sauvegardes chiffrées et exemples. */
function CarteAffichage(p: {
  textes: ReturnType<typeof textes_affichage>;
  occupe: boolean;
  exporter: () => void;
  restaurer: (entree: HTMLInputElement) => void;
  exemples: (action: 'generer' | 'effacer') => void;
}) {
  const c = useCoquille();
  const prefs = c.preferencesAffichage;
  const tel = c.dispositionTelephone;
  return (
  <section id="param-affichage" class="kaldra-card kaldra-param-carte">
    <h2>Affichage des formulaires, sauvegardes chiffrées et exemples</h2>
    <div class="kaldra-param-curseurs">
      <Curseur
        id="reg-hauteur"
        testid="slider-hauteur-champs"
        libelle={p.textes.hauteur}
        min={HAUTEUR_MIN}
        max={HAUTEUR_MAX}
        valeur={prefs.hauteurChampPx}
        surChange={(v) => c.definirPreferencesAffichage({ ...prefs, hauteurChampPx: v })}
      />
      <Curseur
        id="reg-esp"
        testid="slider-espacement-libelle"
        libelle={p.textes.ecart}
        min={ECART_MIN}
        max={ECART_MAX}
        valeur={prefs.espacementLibellePx}
        surChange={(v) => c.definirPreferencesAffichage({ ...prefs, espacementLibellePx: v })}
      />
    </div>
    <div class="kaldra-param-apercu-form" data-testid="apercu-reglages-form">
      <p class="kaldra-param-legende">Aperçu immédiat (mémorisé pour votre compte)</p>
      <div class="kaldra-champ">
        <label class="kaldra-champ-label" for="reg-exemple">
          Exemple de libellé
        </label>
        <input id="reg-exemple" type="text" readOnly value={p.textes.exemple} />
      </div>
    </div>
    <div class="kaldra-actions">
      <button
        type="button"
        class="kaldra-btn"
        data-testid="btn-reset-reglages-form"
        onClick={() => c.definirPreferencesAffichage(defauts_affichage(tel))}
      >
        {p.textes.retablir}
      </button>
      <button
        type="button"
        class="kaldra-btn primaire"
        data-testid="btn-exporter-sauvegarde"
        onClick={p.exporter}
      >
        <Icone nom="exporter" taille={16} />
        Exporter sauvegarde AES-256-GCM
      </button>
      <label class="kaldra-btn kaldra-param-fichier">
        <Icone nom="importer" taille={16} />
        Restaurer sauvegarde
        <input
          type="file"
          accept="application/json,.json"
          data-testid="input-restaurer-sauvegarde"
          onChange={(e) => p.restaurer(e.currentTarget)}
        />
      </label>
      <button
        type="button"
        class="kaldra-btn"
        data-testid="btn-generer-exemples"
        disabled={p.occupe}
        onClick={() => p.exemples('generer')}
      >
        Générer des exemples
      </button>
      <button
        type="button"
        class="kaldra-btn destructif"
        data-testid="btn-effacer-exemples"
        disabled={p.occupe}
        onClick={() => p.exemples('effacer')}
      >
        Effacer les exemples
      </button>
    </div>
  </section>
  );
}

/**
 * Identité en cours de modification : nom tapé (pas encore lisible), identité la plus récente pour
 * les traitements asynchrones, enregistrement par le noyau avec sa trace, import d'un visuel.
 */
function useIdentite(setMessage: (texte: string) => void) {
  const c = useCoquille();
  const [erreurNom, setErreurNom] = useState(false);
  // Nom tapé dans « Entreprise » : il ne passe dans l'identité en usage (accueil, en-têtes, PDF) que
  // lisible ; vide, il reste dans le champ et l'enregistrement le refuse, l'ancien nom reste affiché.
  const [nomSaisi, setNomSaisi] = useState<string | null>(null);
  const nomSaisiCourant = useRef<string | null>(null);
  nomSaisiCourant.current = nomSaisi;

  // Les traitements asynchrones (lecture d'image) doivent repartir de l'identité la plus récente.
  const structureCourante = useRef(c.structure);
  structureCourante.current = c.structure;

  const modifier = (maj: Partial<Structure>) => c.definirStructure({ ...structureCourante.current, ...maj });

  /** Enregistrer l'identité : en mémoire, en base avec sa trace au journal, message, puis partage. */
  const enregistrer = async (demande: Structure, texte = MESSAGE_IDENTITE_ENREGISTREE): Promise<void> => {
    const record = nomSaisiCourant.current === null ? demande : { ...demande, nomOrganisme: nomSaisiCourant.current };
    if (nom_manquant(record)) {
      setErreurNom(true);
      throw new Error(MESSAGE_ENTREPRISE_OBLIGATOIRE);
    }
    c.definirStructure(record);
    structureCourante.current = record;
    await stocker_identite(record, c.acteur);
    setNomSaisi(null);
    setMessage(texte);
    // Partage local actif : la coquille lance tout de suite un cycle « tirer puis publier ».
    if (c.partage.actif) c.signalerDonneesModifiees();
  };

  const enregistrer_avec_message = async (record: Structure, texte?: string) => {
    try {
      await enregistrer(record, texte);
    } catch (e) {
      setMessage(message_erreur(e));
    }
  };

  const importer = async (visuel: Visuel, entree: HTMLInputElement) => {
    const fichier = entree.files && entree.files.length > 0 ? entree.files[0] : null;
    // Remis à zéro d'abord : le même fichier pourra être choisi de nouveau.
    entree.value = '';
    if (!fichier) return;
    // Pris juste avant l'enregistrement : ce qui a été tapé pendant la lecture du fichier reste.
    let avant: Structure | null = null;
    try {
      const lue = await lire_data_url(fichier);
      if (!est_data_url_image(lue)) throw new Error(MESSAGE_IMAGE_IMPOSSIBLE);
      // Décodée avant d'être acceptée, réduite et réencodée : seule une image lisible entre dans l'identité.
      const dataUrl = await preparer_visuel(lue);
      if (!est_data_url_image(dataUrl)) throw new Error(MESSAGE_IMAGE_IMPOSSIBLE);
      avant = structureCourante.current;
      await enregistrer(avec_visuel(avant, visuel, dataUrl), MESSAGE_VISUEL_IMPORTE);
    } catch {
      // Seul un enregistrement manqué a touché l'identité en mémoire : elle redevient celle d'avant.
      if (avant) {
        c.definirStructure(avant);
        structureCourante.current = avant;
      }
      setMessage(nomSaisiCourant.current !== null && nom_manquant({ nomOrganisme: nomSaisiCourant.current }) ? MESSAGE_ENTREPRISE_OBLIGATOIRE : MESSAGE_IMAGE_IMPOSSIBLE);
    }
  };

  return { erreurNom, setErreurNom, nomSaisi, setNomSaisi, structureCourante, modifier, enregistrer_avec_message, importer };
}
