// Agenda : les rendez-vous du module des clientes vus par jour (une colonne par coiffeuse, créneaux
// d'une demi-heure) ou par semaine, et les rappels WhatsApp du lendemain (appareil maître).
// Un bloc ouvre la fiche du rendez-vous ; un créneau libre ouvre un nouveau rendez-vous prérempli.
import { Fragment } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { module_par_id } from '../../donnees/catalogue';
import type { Fiche } from '../../donnees/types-catalogue';
import { date_du_jour, valider_date } from '../../donnees/dates';
import { formater_montant } from '../../donnees/nombres';
import { abonner, fiches_en_memoire, lire_fiches } from '../../donnees/noyau';
import { EditeurDate } from '../champs/EditeurDate';
import { LigneMessage } from '../coquille/Cadres';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import { poser_intention, prendre_message_retour } from '../coquille/intention';
import { PanneauRappels } from './PanneauRappels';
import {
  COLONNE_SANS_COIFFEUSE,
  cle_coiffeuse,
  date_courte,
  date_en_toutes_lettres,
  decaler_jour,
  index_par_jour,
  journee,
  semaine,
  texte_heure,
  type Bloc,
  type Colonne,
} from './regles';
import './agenda.css';

const MODULE_RDV = module_par_id('module1');
const MODULE_EQUIPE = module_par_id('module3');
const TABLE_RDV = MODULE_RDV?.table ?? 'clientes_rendez_vous';
const TABLE_EQUIPE = MODULE_EQUIPE?.table ?? 'coiffeuses_fauteuils';

type Vue = 'jour' | 'semaine';

const LEGENDE: ReadonlyArray<[string, string]> = [
  ['bleu', 'Confirmé'],
  ['orange', 'En cours au fauteuil'],
  ['vert', 'Terminé'],
  ['gris', 'Reporté'],
  ['rouge', 'Annulée'],
];

/** Table d'un module en mémoire, suivie : instantanés chez un collaborateur, écritures et tirages ici. */
function useTable(table: string, formation: boolean): readonly Fiche[] {
  const [fiches, setFiches] = useState<readonly Fiche[]>(() => fiches_en_memoire(table, formation) ?? []);
  useEffect(() => {
    let vivant = true;
    const lire = () => {
      const m = fiches_en_memoire(table, formation);
      if (m) setFiches(m);
      else
        void lire_fiches(table, formation)
          .then((f) => vivant && setFiches(f))
          .catch(() => undefined);
    };
    lire();
    const fin = abonner((t) => {
      if (t === table) lire();
    });
    return () => {
      vivant = false;
      fin();
    };
  }, [table, formation]);
  return fiches;
}

function texte(v: unknown): string {
  return String(v ?? '');
}

/** Titre, date en toutes lettres et choix de la vue. */
function EnteteAgenda(p: { titre: string; vue: Vue; choisirVue(v: Vue): void }) {
  return (
    <header class="agenda-entete">
      <div class="agenda-titre">
        <h2>Agenda</h2>
        <p class="agenda-date-lettres" data-testid="agenda-titre-date">
          {p.titre}
        </p>
      </div>
      <div class="agenda-vues" role="group" aria-label="Vue de l'agenda">
        {(['jour', 'semaine'] as const).map((v) => (
          <button
            key={v}
            type="button"
            class={'kaldra-btn' + (p.vue === v ? ' primaire' : '')}
            aria-pressed={p.vue === v}
            data-testid={'agenda-vue-' + v}
            onClick={() => p.choisirVue(v)}
          >
            {v === 'jour' ? 'Jour' : 'Semaine'}
          </button>
        ))}
      </div>
    </header>
  );
}

/** Jour (ou semaine) précédent, aujourd'hui, suivant, et la date saisie. */
function NavigationAgenda(p: { vue: Vue; saisieDate: string; precedent(): void; aujourdhui(): void; suivant(): void; saisir(t: string): void }) {
  return (
    <div class="agenda-navigation kaldra-card">
      <button
        type="button"
        class="kaldra-btn"
        aria-label={p.vue === 'jour' ? 'Jour précédent' : 'Semaine précédente'}
        data-testid="agenda-precedent"
        onClick={p.precedent}
      >
        <Icone nom="chevron-gauche" taille={16} />
      </button>
      <button type="button" class="kaldra-btn" data-testid="agenda-aujourdhui" onClick={p.aujourdhui}>
        Aujourd'hui
      </button>
      <button
        type="button"
        class="kaldra-btn"
        aria-label={p.vue === 'jour' ? 'Jour suivant' : 'Semaine suivante'}
        data-testid="agenda-suivant"
        onClick={p.suivant}
      >
        <Icone nom="chevron-droite" taille={16} />
      </button>
      <div class="agenda-choix-date">
        <EditeurDate
          cle="agenda-date"
          libelle="Date affichée"
          valeur={p.saisieDate}
          obligatoire
          onChange={p.saisir}
        />
      </div>
    </div>
  );
}

export function EcranAgenda() {
  const c = useCoquille();
  const telephone = c.dispositionTelephone;
  const devise = c.structure.devise || 'FCFA';
  const peutCreer = c.permissions.peutEcrire;
  const rendezVous = useTable(TABLE_RDV, c.modeFormation);
  const equipe = useTable(TABLE_EQUIPE, c.modeFormation);
  const [date, setDate] = useState(date_du_jour);
  const [saisieDate, setSaisieDate] = useState(date);
  const [vue, setVue] = useState<Vue>('jour');
  const [message, setMessage] = useState(prendre_message_retour);
  const [choix, setChoix] = useState<string | null>(null);

  const index = useMemo(() => index_par_jour(rendezVous), [rendezVous]);
  const jour = useMemo(() => journee(index.get(date) ?? [], equipe), [index, date, equipe]);
  const sem = useMemo(() => (vue === 'semaine' ? semaine(index, date, equipe) : null), [vue, index, date, equipe]);

  const colonnesVue = vue === 'jour' ? jour.colonnes : sem?.colonnes ?? [];
  // Téléphone : une coiffeuse à la fois ; d'abord celle du compte connecté quand elle a une colonne.
  const cleCompte = cle_coiffeuse(c.compte?.nom_complet);
  const choisie =
    colonnesVue.find((k) => k.cle === choix) ?? colonnesVue.find((k) => k.cle === cleCompte) ?? colonnesVue[0] ?? null;
  const colonnesAffichees = telephone && choisie ? [choisie] : colonnesVue;
  const selecteur = useRef<HTMLDivElement>(null);
  // La puce choisie reste en vue dans la bande qui défile.
  useEffect(() => {
    selecteur.current?.querySelector<HTMLElement>('.agenda-puce.actif')?.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }, [choisie?.cle, telephone]);

  const allerAuJour = (d: string) => {
    setDate(d);
    setSaisieDate(d);
  };
  const pas = vue === 'semaine' ? 7 : 1;

  const ouvrirFiche = (b: Bloc) => {
    poser_intention({ moduleId: 'module1', fiche: b.id, libelleRetour: "Retour à l'agenda" });
    c.ouvrirModule('module1');
  };
  const nouveau = (col: Colonne, jourRdv: string, minutes: number | null) => {
    if (!peutCreer) return;
    const valeurs: Record<string, unknown> = { date_rdv: jourRdv, coiffeuse_assignee: col.cle === COLONNE_SANS_COIFFEUSE ? '' : col.nom };
    if (minutes !== null) valeurs.heure_rdv = texte_heure(minutes);
    poser_intention({ moduleId: 'module1', nouveau: valeurs as Fiche, libelleRetour: "Retour à l'agenda" });
    c.ouvrirModule('module1');
  };

  const compte = (col: Colonne) => {
    if (vue === 'semaine') return (sem?.cases.get(col.cle) ?? []).reduce((t, k) => t + k.actifs, 0);
    let n = 0;
    for (const l of jour.grille.get(col.cle)?.values() ?? []) n += l.filter((b) => !b.aPart).length;
    return n + (jour.sansHeure.get(col.cle) ?? []).filter((b) => !b.aPart).length;
  };

  const titre =
    vue === 'jour' ? date_en_toutes_lettres(date) : sem && sem.jours.length ? `Semaine du ${sem.jours[0]} au ${sem.jours[6]}` : date;

  return (
    <section class="agenda" data-testid="ecran-agenda" data-vue={vue} data-date={date}>
      <EnteteAgenda titre={titre} vue={vue} choisirVue={setVue} />

      <NavigationAgenda
        vue={vue}
        saisieDate={saisieDate}
        precedent={() => allerAuJour(decaler_jour(date, -pas))}
        aujourdhui={() => allerAuJour(date_du_jour())}
        suivant={() => allerAuJour(decaler_jour(date, pas))}
        saisir={(t) => {
          setSaisieDate(t);
          if (valider_date(t).valide) setDate(t.trim());
        }}
      />

      <LigneMessage message={message} testid="message-agenda" fermer={() => setMessage('')} />

      <div class="agenda-legende" aria-label="Couleurs des statuts">
        {LEGENDE.map(([couleur, libelle]) => (
          <span key={couleur} class="agenda-legende-item">
            <span class={'agenda-pastille agenda-' + couleur} aria-hidden="true" />
            {libelle}
          </span>
        ))}
        {vue === 'jour' && jour.nombreDoubles > 0 ? (
          <span class="agenda-alerte-doubles" role="status" data-testid="agenda-doubles">
            {jour.nombreDoubles} rendez-vous en double réservation ce jour
          </span>
        ) : null}
      </div>

      {telephone && colonnesVue.length > 1 ? (
        <div class="agenda-selecteur" ref={selecteur} role="group" aria-label="Coiffeuse affichée" data-testid="agenda-selecteur-coiffeuse">
          {colonnesVue.map((col) => (
            <button
              key={col.cle}
              type="button"
              class={'agenda-puce' + (choisie?.cle === col.cle ? ' actif' : '')}
              aria-pressed={choisie?.cle === col.cle}
              data-testid="agenda-choix-coiffeuse"
              onClick={() => setChoix(col.cle)}
            >
              <span class="agenda-puce-nom">{col.nom}</span>
              <span class="agenda-puce-compte">{compte(col)}</span>
            </button>
          ))}
        </div>
      ) : null}

      {colonnesVue.length === 0 ? (
        <p class="agenda-vide kaldra-card" data-testid="agenda-vide">
          Aucune coiffeuse ni aucun rendez-vous pour cette période. Ajoutez vos coiffeuses dans « Équipe & Fauteuils »
          {peutCreer ? ' ou créez un rendez-vous.' : '.'}
        </p>
      ) : vue === 'jour' ? (
        <GrilleJour
          jour={jour}
          date={date}
          colonnes={colonnesAffichees}
          devise={devise}
          peutCreer={peutCreer}
          ouvrir={ouvrirFiche}
          nouveau={nouveau}
        />
      ) : sem ? (
        <GrilleSemaine
          semaine={sem}
          colonnes={colonnesAffichees}
          telephone={telephone}
          aujourdhui={date_du_jour()}
          ouvrir={ouvrirFiche}
          voirJour={(d) => {
            allerAuJour(d);
            setVue('jour');
          }}
        />
      ) : null}

      {!c.modeCollaborateur ? <PanneauRappels rendezVous={index} devise={devise} /> : null}
    </section>
  );
}

function BlocRdv({ b, devise, ouvrir, compact }: { b: Bloc; devise: string; ouvrir: (b: Bloc) => void; compact?: boolean }) {
  const f = b.fiche;
  const classes = ['agenda-bloc', 'agenda-' + b.couleur];
  if (b.aPart) classes.push('a-part');
  if (b.double) classes.push('double');
  const heure = texte(f.heure_rdv).trim();
  const statut = texte(f.statut);
  return (
    <button
      type="button"
      class={classes.join(' ')}
      data-testid="agenda-bloc"
      data-id={b.id}
      data-double={b.double ? '1' : undefined}
      title={`${texte(f.client_nom)} — ${statut}`}
      onClick={() => ouvrir(b)}
    >
      <span class="agenda-bloc-ligne">
        {heure ? <span class="agenda-bloc-heure">{heure}</span> : null}
        <span class="agenda-bloc-client">{texte(f.client_nom)}</span>
      </span>
      {!compact ? <span class="agenda-bloc-prestation">{texte(f.designation) || texte(f.categorie_prestation)}</span> : null}
      {!compact ? (
        <span class="agenda-bloc-pied">
          {b.reste > 0 ? <span class="agenda-bloc-reste">Reste {formater_montant(b.reste, devise)}</span> : <span>Soldé</span>}
          {b.aPart ? <span class="agenda-bloc-statut">{statut}</span> : null}
        </span>
      ) : null}
      {b.double ? (
        <span class="agenda-bloc-double" data-testid="agenda-marque-double">
          Double réservation
        </span>
      ) : null}
    </button>
  );
}

function GrilleJour(p: {
  jour: ReturnType<typeof journee>;
  date: string;
  colonnes: Colonne[];
  devise: string;
  peutCreer: boolean;
  ouvrir: (b: Bloc) => void;
  nouveau: (col: Colonne, date: string, minutes: number | null) => void;
}) {
  const { jour, colonnes } = p;
  const sansHeure = colonnes.some((col) => (jour.sansHeure.get(col.cle) ?? []).length > 0);
  const style = { gridTemplateColumns: `4.2rem repeat(${colonnes.length}, minmax(${colonnes.length > 1 ? '10rem' : '0'}, 1fr))` };
  return (
    <div class="agenda-grille-cadre" data-testid="agenda-grille-jour">
      <div class="agenda-grille" style={style} role="grid" aria-label={'Rendez-vous du ' + p.date}>
        <div class="agenda-coin" />
        {colonnes.map((col) => (
          <div key={col.cle} class="agenda-entete-colonne" role="columnheader" data-testid="agenda-colonne" data-nom={col.nom}>
            {col.nom}
          </div>
        ))}
        {sansHeure ? (
          <>
            <div class="agenda-heure agenda-heure-sans">Sans heure</div>
            {colonnes.map((col) => (
              <div key={col.cle} class="agenda-case agenda-case-sans" data-testid="agenda-sans-heure">
                {(jour.sansHeure.get(col.cle) ?? []).map((b) => (
                  <BlocRdv key={b.id} b={b} devise={p.devise} ouvrir={p.ouvrir} />
                ))}
              </div>
            ))}
          </>
        ) : null}
        {jour.creneaux.map((m) => (
          <Fragment key={m}>
            <div class={'agenda-heure' + (m % 60 === 0 ? ' pleine' : '')}>
              {texte_heure(m)}
            </div>
            {colonnes.map((col) => {
              const l = jour.grille.get(col.cle)?.get(m) ?? [];
              const libre = !l.some((b) => !b.aPart);
              return (
                <div key={col.cle + m} class={'agenda-case' + (m % 60 === 0 ? ' pleine' : '')} data-creneau={texte_heure(m)}>
                  {l.map((b) => (
                    <BlocRdv key={b.id} b={b} devise={p.devise} ouvrir={p.ouvrir} />
                  ))}
                  {libre && p.peutCreer ? (
                    <button
                      type="button"
                      class="agenda-libre"
                      data-testid="agenda-creneau-libre"
                      data-creneau={texte_heure(m)}
                      data-coiffeuse={col.nom}
                      aria-label={`Nouveau rendez-vous à ${texte_heure(m)} avec ${col.nom}`}
                      onClick={() => p.nouveau(col, p.date, m)}
                    >
                      <span aria-hidden="true">+</span>
                    </button>
                  ) : null}
                </div>
              );
            })}
          </Fragment>
        ))}
      </div>
    </div>
  );
}

const BLOCS_PAR_CASE = 4;

function GrilleSemaine(p: {
  semaine: NonNullable<ReturnType<typeof semaine>>;
  colonnes: Colonne[];
  telephone: boolean;
  aujourdhui: string;
  ouvrir: (b: Bloc) => void;
  voirJour: (d: string) => void;
}) {
  const { semaine: s } = p;
  const caseDe = (col: Colonne, i: number) => {
    const k = (s.cases.get(col.cle) ?? [])[i];
    if (!k) return null;
    return (
      <div class={'agenda-case-semaine' + (k.doubles > 0 ? ' double' : '')} data-testid="agenda-case-semaine">
        <span class="agenda-compte" data-testid="agenda-compte-semaine">
          {k.actifs === 0 ? '—' : k.actifs === 1 ? '1 rdv' : `${k.actifs} rdv`}
        </span>
        {k.blocs.slice(0, BLOCS_PAR_CASE).map((b) => (
          <BlocRdv key={b.id} b={b} devise="" ouvrir={p.ouvrir} compact />
        ))}
        {k.blocs.length > BLOCS_PAR_CASE ? (
          <button type="button" class="agenda-plus" onClick={() => p.voirJour(s.jours[i])}>
            + {k.blocs.length - BLOCS_PAR_CASE} autre(s)
          </button>
        ) : null}
      </div>
    );
  };
  const enTeteJour = (d: string, i: number) => (
    <button
      type="button"
      class={'agenda-jour-semaine' + (d === p.aujourdhui ? ' aujourdhui' : '')}
      data-testid="agenda-jour-semaine"
      onClick={() => p.voirJour(d)}
    >
      <span>{date_courte(d)}</span>
      <span class="agenda-total-jour">{s.totaux[i]} rdv</span>
    </button>
  );

  if (p.telephone) {
    // Une coiffeuse : les sept jours l'un sous l'autre.
    const col = p.colonnes[0];
    return (
      <div class="agenda-semaine-telephone" data-testid="agenda-grille-semaine">
        {s.jours.map((d, i) => (
          <div key={d} class="agenda-ligne-semaine">
            {enTeteJour(d, i)}
            {col ? caseDe(col, i) : null}
          </div>
        ))}
      </div>
    );
  }
  return (
    <div class="agenda-grille-cadre" data-testid="agenda-grille-semaine">
      <table class="agenda-semaine">
        <thead>
          <tr>
            <th scope="col">Coiffeuse</th>
            {s.jours.map((d, i) => (
              <th key={d} scope="col">
                {enTeteJour(d, i)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {p.colonnes.map((col) => (
            <tr key={col.cle}>
              <th scope="row" class="agenda-nom-semaine">
                {col.nom}
              </th>
              {s.jours.map((d, i) => (
                <td key={d}>{caseDe(col, i)}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}
