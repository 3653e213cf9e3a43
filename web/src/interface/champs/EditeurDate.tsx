// Éditeur de date « JJ/MM/AAAA » : masque de saisie, messages progressifs, sélection d'une
// partie (jour, mois, année) au double clic ou double toucher, et calendrier déroulant.
// La valeur appartient au formulaire : l'éditeur n'en garde aucune copie.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { JSX, RefObject } from 'preact';
import {
  annees_calendrier,
  date_du_jour,
  iso_vers_date,
  JOURS_SEMAINE,
  masquer_saisie_date,
  MESSAGE_DATE_OBLIGATOIRE,
  NOMS_MOIS,
  parties_date,
  segment_date,
  valider_date,
  verifier_saisie_date,
} from '../../donnees/dates';
import { chemin_icone } from '../icones';
import { decennie_precedente, decennie_suivante, grille_mois, texte_jour } from './calendrier';
import { presentation } from './presentation';
import './champs.css';

interface ProprietesEditeurDate {
  cle: string;
  libelle: string;
  valeur: string;
  obligatoire?: boolean;
  /** Erreur donnée par le formulaire (validation à l'enregistrement). */
  erreurExterne?: string;
  pourcentage?: number;
  profil?: string;
  ligne?: number;
  colonneTelephone?: 'half' | 'full';
  onChange: (texte: string) => void;
  /** "rapide" : dialogue de création rapide (id "qa-" + clé, sans identifiants de test ni aide). */
  mode?: 'formulaire' | 'rapide';
}

/** Intervalle maximal entre deux relâchements tactiles pour un « double toucher ». */
const DOUBLE_TOUCHER_MS = 320;

const annees = annees_calendrier();

export function EditeurDate(p: ProprietesEditeurDate) {
  const { cle, libelle, obligatoire = false, onChange } = p;
  const valeur = p.valeur ?? '';
  const rapide = p.mode === 'rapide';
  const [erreur, setErreur] = useState('');
  const [ouvert, setOuvert] = useState(false);
  const [vue, setVue] = useState(() => {
    const d = parties_date(valeur);
    return { annee: d.annee, mois: d.mois };
  });
  const cadre = useRef<HTMLDivElement>(null);
  const saisie = useRef<HTMLInputElement>(null);
  const natif = useRef<HTMLInputElement>(null);

  const pres = useMemo(
    () => presentation({ cle, libelle, type: 'date', obligatoire, court: true }),
    [cle, libelle, obligatoire],
  );
  const jourCourant = useMemo(() => {
    const r = valider_date(valeur);
    return r.valide ? parties_date(valeur) : null;
  }, [valeur]);

  const fermer = () => setOuvert(false);

  useFermetures(ouvert, cadre, fermer);

  const transmettre = (texte: string, verifier: (t: string) => string) => {
    setErreur(verifier(texte));
    onChange(texte);
  };

  const validerComplet = (t: string) => valider_date(t).erreur ?? '';

  const surSaisie = (e: JSX.TargetedEvent<HTMLInputElement, Event>) => {
    const champ = e.currentTarget;
    const masque = masquer_saisie_date(champ.value);
    if (champ.value !== masque) champ.value = masque;
    transmettre(masque, (t) => verifier_saisie_date(t, obligatoire).erreur ?? '');
  };

  const surSortie = (e: JSX.TargetedFocusEvent<HTMLInputElement>) => {
    const texte = e.currentTarget.value;
    if (texte.trim() === '') setErreur(obligatoire ? MESSAGE_DATE_OBLIGATOIRE : '');
    else setErreur(validerComplet(texte));
  };

  const basculerCalendrier = () => {
    const r = valider_date(valeur);
    if (r.valide && r.iso && natif.current) natif.current.value = r.iso;
    const d = parties_date(valeur);
    setVue({ annee: d.annee, mois: d.mois });
    setOuvert((o) => !o);
  };

  const choisirJour = (jour: number) => {
    const texte = texte_jour(vue.annee, vue.mois, jour);
    const r = valider_date(texte);
    transmettre(texte, () => r.erreur ?? '');
    if (r.valide && r.iso && natif.current) natif.current.value = r.iso;
    fermer();
    saisie.current?.focus({ preventScroll: true });
  };

  const surNatif = (e: JSX.TargetedEvent<HTMLInputElement, Event>) => {
    const iso = e.currentTarget.value;
    if (!iso) return;
    const texte = iso_vers_date(iso);
    transmettre(texte, validerComplet);
    fermer();
  };


  const surToucheSaisie = (e: JSX.TargetedKeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Escape' && ouvert) {
      e.preventDefault();
      e.stopPropagation();
      fermer();
    }
  };

  const erreurAffichee = erreur || p.erreurExterne || '';
  const pourcentage = p.pourcentage ?? 25;
  const idSaisie = rapide ? 'qa-' + cle : cle;
  const style = { '--kaldra-ratio': String(pourcentage) } as unknown as JSX.CSSProperties;

  return (
    <div
      ref={cadre}
      class="kaldra-champ court kaldra-champ-date"
      style={style}
      data-ratio-pct={pourcentage}
      data-profil-largeur={p.profil ?? 'modere'}
      data-ligne-form={p.ligne ?? 0}
      data-mob-col={p.colonneTelephone ?? 'full'}
    >
      <label class="kaldra-champ-label" for={idSaisie} title={pres.tooltip}>
        {pres.label}
        {obligatoire ? ' *' : ''}
      </label>
      <BoiteDate
        cle={cle}
        libelle={libelle}
        idSaisie={idSaisie}
        rapide={rapide}
        valeur={valeur}
        invalide={erreurAffichee !== ''}
        ouvert={ouvert}
        saisie={saisie}
        natif={natif}
        surSaisie={surSaisie}
        surSortie={surSortie}
        surTouche={surToucheSaisie}
        basculerCalendrier={basculerCalendrier}
        surNatif={surNatif}
      />
      {ouvert && (
        <CalendrierDeroulant
          cle={cle}
          libelle={libelle}
          vue={vue}
          changerVue={setVue}
          jourCourant={jourCourant}
          choisirJour={choisirJour}
          aujourdhui={() => {
            onChange(date_du_jour());
            setErreur('');
            fermer();
          }}
          natif={natif}
          fermer={fermer}
          fermerVersSaisie={() => {
            fermer();
            saisie.current?.focus({ preventScroll: true });
          }}
        />
      )}
      {erreurAffichee && (
        <div class="kaldra-error kaldra-champ-erreur" role="alert" data-testid={'erreur-date-' + cle}>
          {erreurAffichee}
        </div>
      )}
    </div>
  );
}

interface ProprietesCalendrier {
  cle: string;
  libelle: string;
  vue: { annee: number; mois: number };
  changerVue: (maj: (v: { annee: number; mois: number }) => { annee: number; mois: number }) => void;
  jourCourant: { annee: number; mois: number; jour: number } | null;
  choisirJour: (jour: number) => void;
  aujourdhui: () => void;
  /** Sélecteur natif caché : « Système » l'ouvre. */
  natif: RefObject<HTMLInputElement>;
  fermer: () => void;
  /** Échap : le calendrier se ferme et la saisie reprend le focus. */
  fermerVersSaisie: () => void;
}

/** Le calendrier déroulant : mois et année, décennies, grille des jours au clavier, pied. */
function CalendrierDeroulant(p: ProprietesCalendrier) {
  const grille = useRef<HTMLDivElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  const { casesVides, nombreJours } = useMemo(() => grille_mois(p.vue.annee, p.vue.mois), [p.vue.annee, p.vue.mois]);

  // Aligné à gauche du champ, mais ramené dans la fenêtre quand le champ est près du bord droit.
  useLayoutEffect(() => {
    const boite = popup.current;
    if (!boite) return;
    boite.style.transform = '';
    const depassement = boite.getBoundingClientRect().right - (window.innerWidth - 16);
    if (depassement > 0) boite.style.transform = `translateX(${-Math.ceil(depassement)}px)`;
  }, []);

  // À l'ouverture, le jour choisi (sinon le premier) reçoit le focus pour la navigation au clavier.
  // Dès la mise en page, pas après la peinture : une touche Échap tapée aussitôt le calendrier
  // affiché arrive déjà à la grille.
  useLayoutEffect(() => {
    if (!grille.current) return;
    const cible =
      grille.current.querySelector<HTMLButtonElement>('button[aria-pressed="true"]') ??
      grille.current.querySelector<HTMLButtonElement>('button');
    cible?.focus({ preventScroll: true });
  }, []);

  const ouvrirSysteme = () => {
    const n = p.natif.current as (HTMLInputElement & { showPicker?: () => void }) | null;
    if (!n) return;
    try {
      if (typeof n.showPicker === 'function') n.showPicker();
      else n.click();
    } catch {
      n.click();
    }
  };

  const surTouche = (e: JSX.TargetedKeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      p.fermerVersSaisie();
      return;
    }
    const cible = e.target as HTMLElement;
    const jour = Number(cible.getAttribute('data-jour'));
    if (!jour) return;
    const pas: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -7, ArrowDown: 7 };
    const delta = pas[e.key];
    if (delta === undefined) return;
    e.preventDefault();
    const suivant = Math.min(nombreJours, Math.max(1, jour + delta));
    grille.current?.querySelector<HTMLButtonElement>(`button[data-jour="${suivant}"]`)?.focus();
  };

  return (
    <div
      ref={popup}
      class="kaldra-cal-popover"
      role="dialog"
      aria-label={'Calendrier ' + p.libelle}
      data-testid={'calendrier-popover-' + p.cle}
      onKeyDown={surTouche}
    >
      <div class="kaldra-cal-nav">
        <button
          type="button"
          title="Reculer de 10 ans"
          data-testid={'cal-decennie-moins-' + p.cle}
          onClick={() => p.changerVue((v) => ({ ...v, annee: decennie_precedente(v.annee) }))}
        >
          -10a
        </button>
        <select
          aria-label="Mois"
          data-testid={'cal-mois-' + p.cle}
          value={String(p.vue.mois)}
          onChange={(e) => p.changerVue((v) => ({ ...v, mois: Number(e.currentTarget.value) }))}
        >
          {NOMS_MOIS.map((nom, i) => (
            <option key={nom} value={String(i)}>
              {nom}
            </option>
          ))}
        </select>
        <select
          aria-label="Année"
          data-testid={'cal-annee-' + p.cle}
          value={String(p.vue.annee)}
          onChange={(e) => p.changerVue((v) => ({ ...v, annee: Number(e.currentTarget.value) }))}
        >
          {annees.map((a) => (
            <option key={a} value={String(a)}>
              {a}
            </option>
          ))}
        </select>
        <button
          type="button"
          title="Avancer de 10 ans"
          data-testid={'cal-decennie-plus-' + p.cle}
          onClick={() => p.changerVue((v) => ({ ...v, annee: decennie_suivante(v.annee) }))}
        >
          +10a
        </button>
      </div>
      <div class="kaldra-cal-grille" ref={grille} role="grid">
        {JOURS_SEMAINE.map((j) => (
          <div key={j} class="kaldra-cal-entete" role="columnheader">
            {j}
          </div>
        ))}
        {Array.from({ length: casesVides }, (_, i) => (
          <div key={'v' + i} class="kaldra-cal-vide" />
        ))}
        {Array.from({ length: nombreJours }, (_, i) => {
          const jour = i + 1;
          const choisi =
            p.jourCourant !== null &&
            p.jourCourant.annee === p.vue.annee &&
            p.jourCourant.mois === p.vue.mois &&
            p.jourCourant.jour === jour;
          return (
            <button
              key={jour}
              type="button"
              class={choisi ? 'kaldra-cal-jour choisi' : 'kaldra-cal-jour'}
              data-jour={jour}
              aria-pressed={choisi}
              tabIndex={choisi || (p.jourCourant === null && jour === 1) ? 0 : -1}
              onClick={() => p.choisirJour(jour)}
            >
              {jour}
            </button>
          );
        })}
      </div>
      <div class="kaldra-cal-pied">
        <button type="button" onClick={p.aujourdhui}>
          Aujourd'hui
        </button>
        <button type="button" title="Sélecteur système" onClick={ouvrirSysteme}>
          Système
        </button>
        <button type="button" onClick={p.fermer}>
          Fermer
        </button>
      </div>
    </div>
  );
}

/** La saisie masquée, le bouton du calendrier et le sélecteur natif caché ; double clic ou double toucher choisit une partie. */
function BoiteDate(p: {
  cle: string;
  libelle: string;
  idSaisie: string;
  rapide: boolean;
  valeur: string;
  invalide: boolean;
  ouvert: boolean;
  saisie: RefObject<HTMLInputElement>;
  natif: RefObject<HTMLInputElement>;
  surSaisie: (e: JSX.TargetedEvent<HTMLInputElement, Event>) => void;
  surSortie: (e: JSX.TargetedFocusEvent<HTMLInputElement>) => void;
  surTouche: (e: JSX.TargetedKeyboardEvent<HTMLInputElement>) => void;
  basculerCalendrier: () => void;
  surNatif: (e: JSX.TargetedEvent<HTMLInputElement, Event>) => void;
}) {
  const dernierToucher = useRef(0);
  const selectionnerSegment = (champ: HTMLInputElement) => {
    const [debut, fin] = segment_date(champ.selectionStart ?? 0);
    champ.setSelectionRange(debut, fin);
  };

  const surToucherFin = (e: JSX.TargetedTouchEvent<HTMLInputElement>) => {
    const maintenant = Date.now();
    const champ = e.currentTarget;
    if (maintenant - dernierToucher.current < DOUBLE_TOUCHER_MS) {
      // Après le placement du curseur par le navigateur.
      setTimeout(() => selectionnerSegment(champ), 0);
    }
    dernierToucher.current = maintenant;
  };

  return (
  <div class="kaldra-date-box">
    <input
      ref={p.saisie}
      id={p.idSaisie}
      type="text"
      data-testid={p.rapide ? undefined : 'champ-' + p.cle}
      data-date-fr="1"
      inputMode="numeric"
      maxLength={10}
      autoComplete="off"
      placeholder="JJ/MM/AAAA"
      aria-invalid={p.invalide ? true : undefined}
      value={p.valeur}
      onInput={p.surSaisie}
      onBlur={p.surSortie}
      onDblClick={(e) => selectionnerSegment(e.currentTarget)}
      onTouchEnd={surToucherFin}
      onKeyDown={p.surTouche}
    />
    <button
      type="button"
      class="kaldra-date-bouton"
      data-testid={p.rapide ? undefined : 'calendrier-' + p.cle}
      title="Choisir dans le calendrier (sélection directe année / décennie)"
      aria-label={'Ouvrir le calendrier pour ' + p.libelle}
      aria-expanded={p.ouvert}
      onClick={p.basculerCalendrier}
    >
      <img src={chemin_icone('calendrier')} alt="" aria-hidden="true" class="kaldra-icone" width={18} height={18} draggable={false} />
    </button>
    <input
      ref={p.natif}
      type="date"
      class="kaldra-date-natif"
      tabIndex={-1}
      aria-hidden="true"
      data-testid={p.rapide ? undefined : 'datepicker-' + p.cle}
      onChange={p.surNatif}
    />
  </div>
  );
}

/** Fermetures du calendrier ouvert : appui hors du champ, événement « retour » de la coquille. */
function useFermetures(ouvert: boolean, cadre: RefObject<HTMLDivElement>, fermer: () => void) {
  // Écoutées dès que le calendrier est dans la page : posées après la peinture, un appui ou un
  // « retour » arrivé entre-temps était perdu et le calendrier restait ouvert.
  useLayoutEffect(() => {
    if (!ouvert) return undefined;
    const dehors = (e: MouseEvent) => {
      if (!cadre.current || !(e.target instanceof Node) || cadre.current.contains(e.target)) return;
      // Les boutons « Retour » de la coquille passent par sa chaîne de retour, qui ferme le
      // calendrier et s'arrête là : fermer dès l'appui laisserait le clic quitter le formulaire.
      if (e.target instanceof Element && e.target.closest('.kaldra-header-btn[aria-label="Retour"]')) return;
      fermer();
    };
    const retour = () => fermer();
    document.addEventListener('mousedown', dehors);
    window.addEventListener('kaldra-back-cal', retour);
    return () => {
      document.removeEventListener('mousedown', dehors);
      window.removeEventListener('kaldra-back-cal', retour);
    };
  }, [ouvert]);
}
