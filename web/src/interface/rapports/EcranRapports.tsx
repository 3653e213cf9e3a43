// Écran « Rapports » : période, synthèse comparée, graphiques (SVG, chargés à part) et tableaux
// de chaque partie, PDF A4 du rapport et CSV de chaque tableau. Les chiffres viennent des règles
// des rapports ; l'écran ne calcule rien lui-même.
import type { ComponentChildren } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { CATALOGUE } from '../../donnees/catalogue';
import type { Fiche } from '../../donnees/types-catalogue';
import { date_du_jour } from '../../donnees/dates';
import { abonner, fiches_en_memoire, lire_fiches } from '../../donnees/noyau';
import { formater_montant } from '../../donnees/nombres';
import { numero_whatsapp, pays_par_code } from '../../donnees/pays';
import { ouvrir_whats_app } from '../../documents/fichiers';
import { LARGEUR_PDF, LARGEUR_TELEPHONE, couleur_serie, dessiner_graphique } from '../../documents/graphiques';
import { exporter_rapport_pdf, exporter_tableau_csv } from '../../documents/rapport-pdf';
import {
  graphiques_rapport,
  libelle_periode,
  tableau_dettes,
  tableau_stock,
  tableaux_rapport,
  texte_cellule,
  type DonneesGraphique,
  type TableauRapport,
} from '../../documents/rapport-tableaux';
import {
  PERIODES,
  calculer_a_ce_jour,
  calculer_rapport,
  choisir_periode,
  date_de_jour,
  message_relance,
  texte_ecart,
  type Comparaison,
  type LigneDette,
  type Rapport,
  type TablesRapport,
  type TypePeriode,
} from '../../documents/rapports';
import { EditeurDate } from '../champs/EditeurDate';
import { useCoquille } from '../coquille/contexte';
import './rapports.css';

const TABLES = CATALOGUE.map((m) => m.table);
const [T_RDV, T_PRESTATIONS, T_EQUIPE, T_STOCK, T_CAISSE] = TABLES;

function tables_de(lues: Readonly<Record<string, readonly Fiche[]>>): TablesRapport {
  return {
    rdv: lues[T_RDV] ?? [],
    prestations: lues[T_PRESTATIONS] ?? [],
    coiffeuses: lues[T_EQUIPE] ?? [],
    stock: lues[T_STOCK] ?? [],
    caisse: lues[T_CAISSE] ?? [],
  };
}

/** Tables du mode courant, tenues à jour par les écritures ; null tant qu'elles se chargent. */
function useTablesRapport(formation: boolean): TablesRapport | null {
  const lire = (): Record<string, readonly Fiche[]> | null => {
    const r: Record<string, readonly Fiche[]> = {};
    for (const t of TABLES) {
      const f = fiches_en_memoire(t, formation);
      if (!f) return null;
      r[t] = f;
    }
    return r;
  };
  const [lues, setLues] = useState(lire);
  useEffect(() => {
    let actif = true;
    const relire = () => {
      const r = lire();
      if (r) setLues(r);
    };
    const desabonner = abonner((table) => {
      if (TABLES.includes(table)) relire();
    });
    if (!lues) {
      void Promise.all(TABLES.map((t) => lire_fiches(t, formation))).then(() => {
        if (actif) relire();
      });
    }
    return () => {
      actif = false;
      desabonner();
    };
  }, [formation]);
  return useMemo(() => (lues ? tables_de(lues) : null), [lues]);
}

function Ecart({ c }: { c: Comparaison }) {
  const t = texte_ecart(c);
  const sens = c.courant > c.precedent ? 'hausse' : c.courant < c.precedent ? 'baisse' : 'egal';
  return <span class={'rapport-ecart ' + sens}>{t}</span>;
}

function Carte(props: { id: string; libelle: string; c: Comparaison; devise: string; nombre?: boolean }) {
  const f = (v: number) => (props.nombre ? String(v) : formater_montant(v, props.devise));
  return (
    <div class="kaldra-card rapport-carte" data-testid={'rapport-kpi-' + props.id}>
      <div class="kaldra-kpi-libelle">{props.libelle}</div>
      <div class="rapport-carte-valeur" data-testid={'rapport-kpi-valeur-' + props.id}>
        {f(props.c.courant)}
      </div>
      <div class="rapport-carte-comparaison">
        {'Préc. : ' + f(props.c.precedent) + ' '}
        <Ecart c={props.c} />
      </div>
    </div>
  );
}

function Graphique({ g, svg, titrePartie }: { g: DonneesGraphique; svg: string | undefined; titrePartie: string }) {
  return (
    <figure class="rapport-graphique" data-testid={'rapport-graphique-' + g.id}>
      <figcaption>
        {/* Même titre que la partie : dit aux lecteurs d'écran seulement. */}
        <span class={g.titre === titrePartie ? 'rapport-masque' : undefined}>{g.titre}</span>
        {g.series.length > 1 ? (
          <span class="rapport-legende">
            {g.series.map((s, i) => (
              <span key={s.nom} class="rapport-legende-item">
                <span class={'rapport-pastille serie-' + (i === 0 ? 'a' : 'b')} style={{ background: couleur_serie(g, i) }} />
                {s.nom}
              </span>
            ))}
          </span>
        ) : null}
      </figcaption>
      {svg ? (
        // SVG produit par le dessin des graphiques à partir de nœuds DOM : les textes y sont échappés.
        <div class={'rapport-svg' + (g.series.length === 1 ? ' serie-unique' : '')} dangerouslySetInnerHTML={{ __html: svg }} />
      ) : (
        <div class="rapport-svg-attente" aria-hidden="true" />
      )}
    </figure>
  );
}

/** Au-delà, l'écran montre les premières lignes et un bouton ; le PDF et le CSV les ont toutes. */
const LIGNES_AFFICHEES = 100;

function Tableau(props: {
  t: TableauRapport;
  devise: string;
  csv(): void;
  actionLigne?: (i: number) => ComponentChildren;
}) {
  const { t, devise } = props;
  const [tout, setTout] = useState(false);
  const lignes = tout ? t.lignes : t.lignes.slice(0, LIGNES_AFFICHEES);
  const classe = (type: string) => (type === 'texte' ? undefined : 'num');
  return (
    <div class="rapport-tableau" data-testid={'rapport-tableau-' + t.id}>
      {t.lignes.length === 0 ? (
        <p class="rapport-vide">{t.vide}</p>
      ) : (
        <div class="rapport-table-wrap">
          <table class="rapport-table">
            <caption class="rapport-masque">{t.titre}</caption>
            <thead>
              <tr>
                {t.colonnes.map((c) => (
                  <th key={c.libelle} scope="col" class={classe(c.type)}>
                    {c.libelle}
                  </th>
                ))}
                {props.actionLigne ? <th scope="col">Relance</th> : null}
              </tr>
            </thead>
            <tbody>
              {lignes.map((l, i) => (
                <tr key={i}>
                  {l.map((cel, j) =>
                    j === 0 ? (
                      <th key={j} scope="row">
                        {texte_cellule(cel, t.colonnes[j].type, devise)}
                      </th>
                    ) : (
                      <td key={j} class={classe(t.colonnes[j].type)}>
                        {texte_cellule(cel, t.colonnes[j].type, devise)}
                      </td>
                    ),
                  )}
                  {props.actionLigne ? <td>{props.actionLigne(i)}</td> : null}
                </tr>
              ))}
            </tbody>
            {t.total ? (
              <tfoot>
                <tr>
                  {t.total.map((cel, j) => (
                    <td key={j} class={classe(t.colonnes[j].type)}>
                      {texte_cellule(cel, t.colonnes[j].type, devise)}
                    </td>
                  ))}
                  {props.actionLigne ? <td /> : null}
                </tr>
              </tfoot>
            ) : null}
          </table>
        </div>
      )}
      {lignes.length < t.lignes.length ? (
        <p class="rapport-coupe">
          {`${lignes.length} premières lignes sur ${t.lignes.length} (toutes sont dans le PDF et le CSV). `}
          <button type="button" class="kaldra-btn" data-testid={'rapport-tout-' + t.id} onClick={() => setTout(true)}>
            {`Afficher les ${t.lignes.length} lignes`}
          </button>
        </p>
      ) : null}
      {t.lignes.length > 0 && t.id !== 'synthese' ? (
        <button type="button" class="kaldra-btn rapport-btn-csv" data-testid={'rapport-csv-' + t.id} onClick={props.csv}>
          Exporter CSV
        </button>
      ) : null}
    </div>
  );
}

function Partie(props: {
  t: TableauRapport;
  g?: DonneesGraphique;
  svg?: string;
  titre?: string;
  devise: string;
  csv(): void;
  action?: (i: number) => ComponentChildren;
}) {
  const { t, g } = props;
  const titre = props.titre ?? t.titre;
  return (
    <section class="kaldra-card rapport-partie" data-testid={'rapport-partie-' + t.id} aria-labelledby={'rapport-titre-' + t.id}>
      <h3 id={'rapport-titre-' + t.id}>{titre}</h3>
      {g ? <Graphique g={g} svg={props.svg} titrePartie={titre} /> : null}
      <Tableau t={t} devise={props.devise} csv={props.csv} actionLigne={props.action} />
    </section>
  );
}

/**
 * Graphiques de chaque partie, dessinés après les chiffres (Chartist chargé au premier). Les SVG
 * sont rangés avec le rapport qu'ils dessinent : ceux d'une autre période ne s'affichent jamais.
 */
function useGraphiques(rapport: Rapport | null, largeur: number): { graphiques: DonneesGraphique[]; svgs: Record<string, string> } {
  // Une liste neuve aussi quand la largeur change (téléphone ↔ bureau) : les dessins sont refaits.
  const graphiques = useMemo(() => (rapport ? graphiques_rapport(rapport) : []), [rapport, largeur]);
  const [dessins, setDessins] = useState<{ pour: DonneesGraphique[]; svgs: Record<string, string> } | null>(null);
  useEffect(() => {
    let actif = true;
    void Promise.all(graphiques.map(async (g) => [g.id, await dessiner_graphique(g, largeur).catch(() => '')] as const)).then((paires) => {
      if (actif) setDessins({ pour: graphiques, svgs: Object.fromEntries(paires) });
    });
    return () => {
      actif = false;
    };
  }, [graphiques]);
  return { graphiques, svgs: dessins?.pour === graphiques ? dessins.svgs : {} };
}

/** Titre de l'écran et export du rapport PDF. */
function EnteteRapports(p: { desactive: boolean; exporter(): void }) {
  return (
    <div class="rapport-entete">
      <h2 id="titre-rapports">Rapports</h2>
      <button type="button" class="kaldra-btn primaire" data-testid="rapport-pdf" disabled={p.desactive} onClick={p.exporter}>
        Rapport PDF A4
      </button>
    </div>
  );
}

/** Choix de la période (et de la plage libre), et l'erreur d'une plage invalide. */
function ChoixPeriode(p: { type: TypePeriode; du: string; au: string; erreur: string | null; choisir(t: TypePeriode): void; surDu(t: string): void; surAu(t: string): void }) {
  return (
    <>
      <div class="rapport-periodes" role="group" aria-label="Période du rapport">
        {PERIODES.map((x) => (
          <button
            key={x.type}
            type="button"
            class={'kaldra-btn rapport-periode' + (p.type === x.type ? ' actif' : '')}
            aria-pressed={p.type === x.type}
            data-testid={'rapport-periode-' + x.type}
            onClick={() => p.choisir(x.type)}
          >
            {x.libelle}
          </button>
        ))}
      </div>
      {p.type === 'perso' ? (
        <div class="rapport-plage">
          <EditeurDate cle="rapport-du" libelle="Du" valeur={p.du} obligatoire onChange={p.surDu} />
          <EditeurDate cle="rapport-au" libelle="Au" valeur={p.au} obligatoire onChange={p.surAu} />
        </div>
      ) : null}
      {p.erreur !== null ? (
        <p class="kaldra-error" role="alert" data-testid="rapport-erreur-periode">
          {p.erreur}
        </p>
      ) : null}
    </>
  );
}

/** Les cartes de la synthèse de la période. */
function CartesRapport(p: { rapport: NonNullable<ReturnType<typeof calculer_rapport>>; devise: string }) {
  return (
    <div class="rapport-cartes" data-testid="rapport-synthese">
      <Carte id="encaisse" libelle="Encaissé" c={p.rapport.recettes.encaisse} devise={p.devise} />
      <Carte id="facture" libelle="Facturé" c={p.rapport.recettes.facture} devise={p.devise} />
      <Carte id="du" libelle="Reste dû (période)" c={p.rapport.recettes.du} devise={p.devise} />
      <Carte id="prestations" libelle="Prestations" c={p.rapport.recettes.prestations} devise={p.devise} nombre />
      <Carte id="net" libelle="Solde net de caisse" c={p.rapport.caisse.net} devise={p.devise} />
      <div class="kaldra-card rapport-carte" data-testid="rapport-kpi-stock">
        <div class="kaldra-kpi-libelle">Valeur du stock (à ce jour)</div>
        <div class="rapport-carte-valeur" data-testid="rapport-kpi-valeur-stock">
          {formater_montant(p.rapport.stock.valeur, p.devise)}
        </div>
        <div class="rapport-carte-comparaison">{p.rapport.stock.alertes.length + ' article(s) en alerte'}</div>
      </div>
    </div>
  );
}

export function EcranRapports() {
  const c = useCoquille();
  const devise = c.structure.devise || 'FCFA';
  const tables = useTablesRapport(c.modeFormation);
  const [type, setType] = useState<TypePeriode>('mois');
  const [du, setDu] = useState('');
  const [au, setAu] = useState('');
  const [message, setMessage] = useState('');
  const [enCours, setEnCours] = useState(false);
  const aujourdhui = date_du_jour();
  const choix = useMemo(() => choisir_periode(type, aujourdhui, du, au), [type, aujourdhui, du, au]);
  // Dettes et stock ne dépendent pas de la période : calculés et rendus une fois par état des tables.
  const duJour = useMemo(() => (tables ? calculer_a_ce_jour(tables) : null), [tables]);
  const rapport = useMemo(
    () => (tables && duJour && choix.valide ? calculer_rapport(tables, choix.periode, duJour) : null),
    [tables, duJour, choix],
  );
  const rapportCourant = useRef(rapport);
  rapportCourant.current = rapport;
  const tableaux = useMemo(() => (rapport ? tableaux_rapport(rapport) : []), [rapport]);
  const { graphiques, svgs } = useGraphiques(rapport, c.dispositionTelephone ? LARGEUR_TELEPHONE : LARGEUR_PDF);
  const indicatif = pays_par_code(c.structure.paysCode).indicatif;
  const nomSalon = c.structure.nomOrganisme ?? '';

  const choisir = (t: TypePeriode) => {
    if (t === 'perso' && du === '' && au === '' && choix.valide) {
      // La plage libre part de la période affichée.
      const p = choix.periode.courante;
      setDu(date_de_jour(p.debut));
      setAu(date_de_jour(p.fin));
    }
    setType(t);
  };

  const exporterPdf = async () => {
    if (!rapport || enCours) return;
    setEnCours(true);
    setMessage('Préparation du rapport PDF…');
    try {
      // Le PDF a ses propres dessins, à la largeur de la page (l'écran d'un téléphone dessine plus étroit).
      const dessins = await Promise.all(graphiques.map(async (g) => [g.id, await dessiner_graphique(g, LARGEUR_PDF)] as const));
      const r = await exporter_rapport_pdf(rapport, c.structure, Object.fromEntries(dessins));
      setMessage(r.message);
    } finally {
      setEnCours(false);
    }
  };

  const csv = (t: TableauRapport) => async () => {
    const r = rapportCourant.current;
    if (!r) return;
    setMessage((await exporter_tableau_csv(r, t)).message);
  };

  const relancer = (d: LigneDette, numero: string) => async () => {
    const texte = message_relance(d.client, formater_montant(d.montant, devise), nomSalon);
    setMessage((await ouvrir_whats_app(texte, numero)).message);
  };

  const actionDette = (i: number) => {
    const d = duJour?.dettes[i];
    if (!d) return null;
    const numero = numero_whatsapp(d.telephone, indicatif);
    return (
      <button
        type="button"
        class="kaldra-btn rapport-btn-whatsapp"
        data-testid={'rapport-whatsapp-' + i}
        disabled={numero === ''}
        title={numero === '' ? 'Aucun numéro WhatsApp utilisable pour cette cliente' : 'Relancer sur WhatsApp'}
        onClick={relancer(d, numero)}
      >
        WhatsApp
      </button>
    );
  };

  const parId = new Map(tableaux.map((t) => [t.id, t]));
  const parGraphique = new Map(graphiques.map((g) => [g.id, g]));
  const partie = (id: string) => {
    const t = parId.get(id);
    return t ? <Partie t={t} g={parGraphique.get(id)} svg={svgs[id]} devise={devise} csv={csv(t)} /> : null;
  };
  // Mêmes éléments d'une période à l'autre : le rendu les saute (des milliers de lignes possibles).
  const partiesDuJour = useMemo(() => {
    if (!duJour) return null;
    const tDettes = tableau_dettes(duJour);
    const tStock = tableau_stock(duJour);
    return (
      <>
        <Partie t={tDettes} devise={devise} csv={csv(tDettes)} action={actionDette} />
        <Partie
          t={tStock}
          titre={`Stock à ce jour : valeur ${formater_montant(duJour.stock.valeur, devise)}, articles en alerte`}
          devise={devise}
          csv={csv(tStock)}
        />
      </>
    );
  }, [duJour, devise, indicatif, nomSalon]);

  return (
    <section class="ecran-rapports" data-testid="ecran-rapports" aria-labelledby="titre-rapports">
      <EnteteRapports desactive={!rapport || enCours} exporter={() => void exporterPdf()} />
      <ChoixPeriode
        type={type}
        du={du}
        au={au}
        erreur={choix.valide ? null : choix.erreur}
        choisir={choisir}
        surDu={setDu}
        surAu={setAu}
      />
      {message ? (
        <div class="kaldra-alert-info rapport-message" role="status" data-testid="rapport-message">
          <span>{message}</span>
          <button type="button" class="kaldra-btn" aria-label="Fermer le message" onClick={() => setMessage('')}>
            Fermer
          </button>
        </div>
      ) : null}
      {!tables ? <div class="kaldra-card">Chargement des données locales...</div> : null}
      {rapport ? (
        <>
          <p class="rapport-libelle-periode" data-testid="rapport-periode">
            {libelle_periode(rapport)}
          </p>
          {rapport.vide ? (
            <p class="kaldra-card rapport-aucune-donnee" data-testid="rapport-vide">
              Aucune donnée pour cette période : ni prestation, ni fiche de l'équipe, ni mouvement de caisse validé.
            </p>
          ) : null}
          <CartesRapport rapport={rapport} devise={devise} />
          {partie('synthese')}
          {partie('recettes')}
          {partie('categories')}
          {partie('coiffeuses')}
          {partie('modes')}
          {partie('caisse')}
          {partiesDuJour}
        </>
      ) : null}
    </section>
  );
}
