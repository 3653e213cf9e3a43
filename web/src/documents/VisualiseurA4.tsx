// Visualiseur A4 interne : feuille mise à l'échelle, orientation, zoom, pages, et les actions
// Imprimer / Enregistrer PDF / Partager / Externe. Les actions viennent de l'espace de travail.
import './documents.css';
import type { Ref } from 'preact';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { date_du_jour } from '../donnees/dates';
import { decouper_pages, pourcentage_zoom, taille_feuille, zoom_ajuste, zoom_a_remplacer, zoom_pas, type ModeZoom } from './apercu';
import { partager_fichier } from './fichiers';
import { fonction_signataire, images_signature, logo_document, nom_signataire, ville_signature } from './impression';
import { libelle_court_orientation, libelle_orientation, marge_ecran, type AlignementH, type Orientation, type StyleCellule } from './preferences';
import type { RequeteDocument } from './requetes';

interface ProprietesVisualiseur {
  requete: RequeteDocument;
  /** Message d'opération de l'espace de travail, montré quand le visualiseur n'a rien à dire. */
  messageOperation?: string;
  /** Nom du PDF partagé (« <module>-<orientation>.pdf »). */
  nomFichierPartage?: string;
  produirePdf: () => Promise<string>;
  onOrientation: (o: Orientation) => void;
  onImprimer: () => unknown;
  onEnregistrer: () => unknown;
  onExterne: () => unknown;
  /** Seulement quand l'aperçu montre une seule fiche : envoie son récapitulatif WhatsApp. */
  onPartager?: () => unknown;
  onFermer: () => void;
}

function style_cellule(style: StyleCellule | undefined, colonne: AlignementH | undefined, densite: string | undefined) {
  return {
    textAlign: style?.h ?? colonne ?? 'left',
    verticalAlign: style?.v ?? 'middle',
    padding: marge_ecran(style?.pad ?? densite),
  };
}

/** Orientation, zoom et pages. */
function BarreOutils(p: {
  o: Orientation;
  zoom: number;
  pleinEcran: boolean;
  page: number;
  pages: number;
  onOrientation: (o: Orientation) => void;
  zoomer: (sens: 1 | -1) => void;
  ajuster: (mode: ModeZoom) => void;
  basculerPleinEcran: () => void;
  allerPage: (page: number) => void;
}) {
  return (
    <div class="doc-outils" data-testid="barre-doc-zoom">
      <div role="radiogroup" aria-label="Orientation A4" class="doc-groupe">
        {(['portrait', 'landscape'] as const).map((x) => (
          <button
            type="button"
            role="radio"
            aria-checked={p.o === x}
            class={p.o === x ? 'doc-btn doc-btn-primaire' : 'doc-btn'}
            data-testid={`orientation-apercu-${x}`}
            onClick={() => p.onOrientation(x)}
          >
            {libelle_court_orientation(x)}
          </button>
        ))}
      </div>
      <div class="doc-groupe">
        <button type="button" class="doc-btn" data-testid="doc-zoom-moins" aria-label="Zoom arrière" onClick={() => p.zoomer(-1)}>
          −
        </button>
        <span class="doc-zoom-pct" data-testid="doc-zoom-pct">{pourcentage_zoom(p.zoom)}</span>
        <button type="button" class="doc-btn" data-testid="doc-zoom-plus" aria-label="Zoom avant" onClick={() => p.zoomer(1)}>
          +
        </button>
        <button type="button" class="doc-btn" data-testid="doc-zoom-fit" title="Ajuster à la largeur" onClick={() => p.ajuster('largeur')}>
          Largeur
        </button>
        <button type="button" class="doc-btn" data-testid="doc-zoom-page" title="Ajuster à la page entière" onClick={() => p.ajuster('page')}>
          Page
        </button>
        <button type="button" class="doc-btn" data-testid="doc-plein-ecran" onClick={p.basculerPleinEcran}>
          {p.pleinEcran ? 'Réduire' : 'Plein écran'}
        </button>
      </div>
      <div class="doc-groupe">
        <button type="button" class="doc-btn" data-testid="doc-page-prec" disabled={p.page === 0} onClick={() => p.allerPage(p.page - 1)}>
          Préc.
        </button>
        <span data-testid="doc-page-ind">
          Page {p.page + 1} / {p.pages}
        </span>
        <button type="button" class="doc-btn" data-testid="doc-page-suiv" disabled={p.page === p.pages - 1} onClick={() => p.allerPage(p.page + 1)}>
          Suiv.
        </button>
      </div>
    </div>
  );
}

/** Signature de la dernière page d'un document signable. */
function SignatureA4(p: { s: RequeteDocument['structure']; dateDoc: string }) {
  const imgs = images_signature(p.s);
  const nom = nom_signataire(p.s);
  return (
    <div class="doc-signature">
      <div class="doc-fait">
        Fait à {ville_signature(p.s)}, le {p.dateDoc}
      </div>
      <div class="doc-fonction">{fonction_signataire(p.s)}</div>
      {imgs.signature || imgs.cachet ? (
        <>
          <div class="doc-images">
            {imgs.signature && <img class="doc-img-signature" src={imgs.signature} alt="Signature" />}
            {imgs.cachet && <img class="doc-img-cachet" src={imgs.cachet} alt="Cachet" />}
          </div>
          <div class="doc-importee">Signature importée</div>
        </>
      ) : (
        <div class="doc-manuscrit">Signature et cachet</div>
      )}
      {nom && <div class="doc-nom">{nom}</div>}
    </div>
  );
}

/** La feuille A4 à l'écran : en-tête, tableau de la page, totaux et signature en dernière page, pied. */
function FeuilleA4(p: {
  r: RequeteDocument;
  o: Orientation;
  zoom: number;
  page: number;
  pages: number;
  lignes: ReadonlyArray<{ l: readonly string[]; i: number }>;
  feuilleRef: Ref<HTMLDivElement>;
}) {
  const { r, o } = p;
  const s = r.structure;
  const court = libelle_court_orientation(o);
  const feuille = taille_feuille(o);
  const logo = logo_document(s);
  const niveaux = (s.niveaux ?? []).map((n) => String(n ?? '')).filter((n) => n.trim() !== '');
  const mentions = String(s.mentionsDroite ?? '').split(/\r?\n/).filter((l) => l.trim() !== '');
  const dateDoc = r.dateDocument || date_du_jour();
  const derniere = p.page === p.pages - 1;
  const estFiche = r.typeDocument === 'fiche';
  return (
    <div
      ref={p.feuilleRef}
      class="doc-feuille"
      data-testid="apercu-feuille-a4"
      data-orientation={o}
      style={{ width: `${feuille.largeur}px`, minHeight: `${feuille.hauteur}px`, transform: `scale(${p.zoom})` }}
    >
      <div class="doc-bande" />
      <div class="doc-entete" data-testid="doc-a4-header-3col">
        <div>
          <div class="doc-org">{s.nomOrganisme ?? ''}</div>
          {niveaux.map((n) => (
            <div class="doc-niveau">{n}</div>
          ))}
        </div>
        <div class="doc-logo">{logo && <img src={logo} alt="Logo" />}</div>
        <div class="doc-meta">
          {mentions.map((m) => (
            <div>{m}</div>
          ))}
          {r.reference && <div>Réf. : {r.reference}</div>}
          <div>Date : {dateDoc}</div>
          <div>Format : A4 {court}</div>
        </div>
      </div>
      <div class="doc-corps">
        <h2 class={o === 'landscape' ? 'doc-titre paysage' : 'doc-titre'}>{r.titre}</h2>
        <div class="doc-format">
          Format {libelle_orientation(o)} ({o === 'landscape' ? '297 × 210 mm' : '210 × 297 mm'})
          {r.entetes.length > 0 ? ` · ${r.entetes.length} colonnes` : ''}
        </div>
        <table class={o === 'landscape' ? 'doc-table paysage' : 'doc-table'}>
          <thead>
            <tr>
              {r.entetes.map((t, i) => (
                <th style={style_cellule(r.alignementsEntetes?.[i], r.alignements?.[i], r.densiteTableau)}>{t}</th>
              ))}
            </tr>
          </thead>
          <tbody>
            {p.lignes.map(({ l, i: j }) => (
              <tr>
                {l.map((t, i) => (
                  <td
                    class={estFiche && (i === 0 || i === 2) ? 'doc-libelle' : undefined}
                    style={style_cellule(r.alignementsCellules?.[j]?.[i], r.alignements?.[i], r.densiteTableau)}
                  >
                    {t}
                  </td>
                ))}
              </tr>
            ))}
            {derniere &&
              (r.lignesTotaux ?? []).map((ligne) => (
                <tr class="doc-totaux">
                  {ligne.map((t, i) => (
                    <td style={{ textAlign: r.alignements?.[i] ?? (i === 0 ? 'left' : 'right'), padding: marge_ecran(r.densiteTableau) }}>{t}</td>
                  ))}
                </tr>
              ))}
          </tbody>
        </table>
        {derniere && r.signable && <SignatureA4 s={s} dateDoc={dateDoc} />}
      </div>
      <div class="doc-pied">
        <span>{s.nomOrganisme ?? ''}</span>
        <strong>
          A4 {court} · Page {p.page + 1} / {p.pages}
        </strong>
      </div>
    </div>
  );
}

/** Ligne d'état et actions du document. */
function BarreActions(p: { message: string; imprimer: () => unknown; enregistrer: () => unknown; partager: () => unknown; externe: () => unknown }) {
  return (
    <div class="doc-bas" data-testid="barre-doc-inferieure">
      <div class="doc-statut" role="status" aria-live="polite">
        {p.message}
      </div>
      <div class="doc-groupe">
        <button type="button" class="doc-btn" data-testid="apercu-imprimer" onClick={p.imprimer}>
          Imprimer
        </button>
        <button type="button" class="doc-btn doc-btn-primaire" data-testid="apercu-telecharger-pdf" onClick={p.enregistrer}>
          Enregistrer PDF
        </button>
        <button type="button" class="doc-btn" data-testid="apercu-partager" onClick={p.partager}>
          Partager
        </button>
        <button type="button" class="doc-btn" data-testid="apercu-ouvrir-externe" title="Ouvrir dans une application PDF externe (facultatif)" onClick={p.externe}>
          Externe
        </button>
      </div>
    </div>
  );
}

export function VisualiseurA4(p: ProprietesVisualiseur) {
  const r = p.requete;
  const o: Orientation = r.orientation === 'landscape' ? 'landscape' : 'portrait';
  const court = libelle_court_orientation(o);
  const feuille = taille_feuille(o);
  const pages = useMemo(() => decouper_pages(r.lignes.map((l, i) => ({ l, i })), o), [r.lignes, o]);
  const [page, setPage] = useState(0);
  const [mode, setMode] = useState<ModeZoom>('largeur');
  const [zoom, setZoom] = useState(1);
  const [pleinEcran, setPleinEcran] = useState(false);
  const [statut, setStatut] = useState('');
  const [hauteurFeuille, setHauteurFeuille] = useState(feuille.hauteur);
  const scene = useRef<HTMLDivElement>(null);
  const feuilleRef = useRef<HTMLDivElement>(null);
  const fermer = useRef(p.onFermer);
  fermer.current = p.onFermer;

  // Changement d'orientation ou de titre : retour en page 1, ajusté à la largeur.
  useEffect(() => {
    setPage(0);
    setMode('largeur');
  }, [o, r.titre]);
  const pageCourante = Math.min(page, pages.length - 1);

  useEffect(() => {
    const clavier = (e: KeyboardEvent) => {
      if (e.key === 'Escape') {
        e.preventDefault();
        fermer.current();
      }
    };
    window.addEventListener('keydown', clavier);
    return () => window.removeEventListener('keydown', clavier);
  }, []);

  // La feuille grandit quand son contenu dépasse la hauteur A4.
  useLayoutEffect(() => {
    const h = feuilleRef.current?.offsetHeight ?? feuille.hauteur;
    setHauteurFeuille(Math.max(feuille.hauteur, h));
  });

  useEffect(() => {
    if (mode === 'manuel') return;
    const recalculer = () => {
      const el = scene.current;
      if (!el) return;
      const z = zoom_ajuste(mode, { largeur: el.clientWidth, hauteur: el.clientHeight }, { largeur: feuille.largeur, hauteur: hauteurFeuille });
      setZoom((actuel) => (zoom_a_remplacer(actuel, z) ? z : actuel));
    };
    recalculer();
    const obs = typeof ResizeObserver !== 'undefined' ? new ResizeObserver(recalculer) : null;
    if (obs && scene.current) obs.observe(scene.current);
    window.addEventListener('resize', recalculer);
    return () => {
      obs?.disconnect();
      window.removeEventListener('resize', recalculer);
    };
  }, [mode, pageCourante, pleinEcran, feuille.largeur, hauteurFeuille]);

  async function avecStatut(texte: string, action: () => unknown) {
    setStatut(texte);
    try {
      await action();
    } finally {
      setStatut('');
    }
  }

  async function partager() {
    if (p.onPartager) {
      await p.onPartager();
      return;
    }
    setStatut('Préparation du partage PDF…');
    try {
      const b64 = await p.produirePdf();
      const res = await partager_fichier(p.nomFichierPartage ?? `document-kaldra-${o}.pdf`, 'application/pdf', b64, r.titre);
      setStatut(res.message);
    } catch {
      setStatut('Partage PDF impossible.');
    }
  }

  return (
    <div class="doc-voile" role="presentation">
      <div
        class={pleinEcran ? 'doc-dialogue plein' : 'doc-dialogue'}
        role="dialog"
        aria-modal="true"
        aria-label={`Visualiseur PDF A4 : ${r.titre}`}
        data-testid="visualiseur-a4-interne"
      >
        <div class="doc-barre" data-testid="barre-doc-superieure">
          <div class="doc-barre-gauche">
            <button type="button" class="doc-btn" aria-label="Retour à l'écran précédent" data-testid="doc-btn-retour" onClick={p.onFermer}>
              Retour
            </button>
            <strong class="doc-titre-barre">{r.titre}</strong>
          </div>
          <button type="button" class="doc-btn" aria-label="Fermer le visualiseur documentaire" data-testid="fermer-apercu" onClick={p.onFermer}>
            Fermer
          </button>
        </div>

        <BarreOutils
          o={o}
          zoom={zoom}
          pleinEcran={pleinEcran}
          page={pageCourante}
          pages={pages.length}
          onOrientation={p.onOrientation}
          zoomer={(sens) => {
            setMode('manuel');
            setZoom((z) => zoom_pas(z, sens));
          }}
          ajuster={setMode}
          basculerPleinEcran={() => setPleinEcran((v) => !v)}
          allerPage={setPage}
        />

        <div class="doc-scene" ref={scene}>
          <div class="doc-cadre" style={{ width: `${Math.ceil(feuille.largeur * zoom)}px`, height: `${Math.ceil(hauteurFeuille * zoom)}px` }}>
            <FeuilleA4 r={r} o={o} zoom={zoom} page={pageCourante} pages={pages.length} lignes={pages[pageCourante]} feuilleRef={feuilleRef} />
          </div>
        </div>

        <BarreActions
          message={statut || p.messageOperation || ''}
          imprimer={() => avecStatut(`Ouverture de la boîte d'impression A4 ${court}…`, p.onImprimer)}
          enregistrer={() => avecStatut(`Enregistrement du PDF A4 ${court}…`, p.onEnregistrer)}
          partager={partager}
          externe={() => p.onExterne()}
        />
      </div>
    </div>
  );
}
