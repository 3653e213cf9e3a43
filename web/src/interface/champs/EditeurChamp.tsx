// Cadre d'un champ (libellé court, point d'aide, ligne d'aide, erreur) et éditeur selon le type.
// Le formulaire de fiche et le dialogue de création rapide l'utilisent ; la date a son éditeur.
import { useState } from 'preact/hooks';
import type { JSX } from 'preact';
import type { DefinitionChamp } from '../../donnees/types-catalogue';
import { SEPARATEUR_DECIMAL, valeur_reference_saisie, type SuggestionReference } from '../../donnees/fiches';
import { formater_montant, formater_nombre_saisie, lire_milliers, lire_nombre_saisie } from '../../donnees/nombres';
import { EditeurDate } from './EditeurDate';
import type { PlacementChamp } from './placement';
import { est_champ_telephone, type ColonneTelephone, type PresentationChamp } from './presentation';
import './champs.css';

interface ProprietesEditeurChamp {
  champ: DefinitionChamp;
  valeur: unknown;
  onChange: (valeur: unknown) => void;
  presentation: PresentationChamp;
  placement?: PlacementChamp;
  colonneTelephone?: ColonneTelephone;
  erreur?: string;
  devise?: string;
  /** Identifiant du module du formulaire (liste de suggestions "dl-" + module + "-" + clé). */
  moduleId: string;
  /** Fiches du module désigné, pour un champ "reference" : texte montré, valeur rangée au choix. */
  suggestions?: readonly SuggestionReference[];
  /** Bouton « + » de création rapide (rôles qui peuvent écrire), pour un champ "reference". */
  creationRapide?: { objetCentral: string; ouvrir: () => void };
  /** "rapide" : cadre réduit du dialogue de création rapide. */
  mode?: 'formulaire' | 'rapide';
}

/** Attributs communs aux éditeurs (absents dans le dialogue de création rapide, sauf l'id). */
interface Attributs {
  id: string;
  'data-testid'?: string;
  title?: string;
  'aria-describedby'?: string;
  'aria-invalid'?: boolean;
}

/**
 * Collage dans un champ de numéro de téléphone : le texte collé arrive souvent avec des blancs ou un
 * retour à la ligne autour (copié d'un message) ; il est rogné avant d'entrer dans le champ.
 */
export function coller_numero_rogne(e: JSX.TargetedClipboardEvent<HTMLInputElement>, changer: (valeur: string) => void): void {
  const colle = e.clipboardData?.getData('text');
  if (colle === undefined) return;
  e.preventDefault();
  const cible = e.currentTarget;
  const debut = cible.selectionStart ?? cible.value.length;
  const fin = cible.selectionEnd ?? cible.value.length;
  const net = colle.trim();
  cible.value = cible.value.slice(0, debut) + net + cible.value.slice(fin);
  cible.setSelectionRange(debut + net.length, debut + net.length);
  changer(cible.value);
}

function texte(valeur: unknown): string {
  return valeur === undefined || valeur === null ? '' : String(valeur);
}

/** Texte gardé dans un éditeur de nombre : chiffres, signe moins, point et virgule ; les lettres et
 *  les espaces de groupe tombent (le champ montre le brut). */
function filtrer_saisie(texte: string): string {
  return texte.replace(/[^0-9.,-]/g, '');
}

/**
 * Valeur d'un éditeur. Dans un champ de nombres entiers, « 10.000 » ou « 10 000 » sont dix mille
 * (groupes de milliers) ; une autre virgule ou un point suivi de chiffres n'est pas jeté en silence
 * (« 1,5 » ne devient pas 15) : le texte tapé est gardé tel quel, et l'enregistrement le refuse.
 */
function valeur_saisie(texte: string, decimal: boolean): unknown {
  if (!decimal) {
    const milliers = lire_milliers(texte);
    if (milliers !== null) return milliers;
    if (SEPARATEUR_DECIMAL.test(texte)) return texte;
  }
  return lire_nombre_saisie(texte, decimal);
}

/** Éditeur de nombre : brut pendant la saisie, groupé par milliers une fois le champ quitté. */
function SaisieNombre(p: {
  type: 'entier' | 'montant' | 'decimal';
  valeur: unknown;
  onChange: (v: unknown) => void;
  attributs: Attributs;
  placeholder?: string;
}) {
  const [focus, setFocus] = useState(false);
  // Le texte tapé est gardé tant que le champ a le focus : un « - » seul (début de -5) ou « 12, »
  // ne se lisent pas encore comme un nombre et ne doivent pas disparaître sous les doigts.
  const [brut, setBrut] = useState<string | null>(null);
  const decimal = p.type === 'decimal';
  // Une décimale refusée (texte gardé tel quel) se montre telle qu'elle a été tapée, pas arrondie.
  const refusee = !decimal && typeof p.valeur === 'string' && SEPARATEUR_DECIMAL.test(p.valeur);
  const affiche = focus && brut !== null ? brut : refusee ? String(p.valeur) : formater_nombre_saisie(p.valeur, p.type, focus);
  return (
    <input
      {...p.attributs}
      placeholder={p.placeholder}
      type="text"
      inputMode={decimal ? 'decimal' : 'numeric'}
      value={affiche}
      onFocus={(e) => {
        // Valeur brute posée tout de suite : un « tout sélectionné » (tabulation) doit être
        // remplacé par la frappe suivante, pas complété après un nouveau rendu.
        const champ = e.currentTarget;
        const tout = champ.value !== '' && champ.selectionStart === 0 && champ.selectionEnd === champ.value.length;
        const brutAffiche = formater_nombre_saisie(p.valeur, p.type, true);
        if (champ.value !== brutAffiche) {
          champ.value = brutAffiche;
          if (tout) champ.select();
        }
        setFocus(true);
        setBrut(null);
      }}
      onBlur={() => {
        setFocus(false);
        setBrut(null);
      }}
      onInput={(e) => {
        const champ = e.currentTarget;
        const garde = filtrer_saisie(champ.value);
        if (garde !== champ.value) champ.value = garde;
        setBrut(garde);
        p.onChange(valeur_saisie(garde, decimal));
      }}
    />
  );
}

/** L'éditeur du champ selon son type (liste, zone de texte, calcul, nombre, case, référence, texte ou téléphone). */
function editeur_du_champ(p: ProprietesEditeurChamp, attributs: Attributs, placeholder: string | undefined, rapide: boolean): JSX.Element {
  const { champ } = p;
  const cle = champ.cle;
  switch (champ.type) {
    case 'select':
    case 'statut':
      return (
        <select
          {...attributs}
          value={texte(p.valeur)}
          onChange={(e) => p.onChange(e.currentTarget.value)}
        >
          {!rapide && <option value="">Sélectionner...</option>}
          {(champ.options ?? []).map((o) => (
            <option key={o} value={o}>
              {o}
            </option>
          ))}
        </select>
      );
    case 'textarea':
      return (
        <textarea
          {...attributs}
          class="kaldra-textarea"
          placeholder={placeholder}
          value={texte(p.valeur)}
          onInput={(e) => p.onChange(e.currentTarget.value)}
        />
      );
    case 'calcule': {
      const v = p.valeur;
      const affiche = typeof v === 'number' ? formater_montant(v, p.devise ?? 'FCFA') : texte(v);
      return <input {...attributs} class="kaldra-calcule" type="text" readOnly value={affiche} />;
    }
    case 'entier':
    case 'montant':
    case 'decimal':
      return (
        <SaisieNombre type={champ.type} valeur={p.valeur} onChange={p.onChange} attributs={attributs} placeholder={placeholder} />
      );
    case 'booleen':
      return (
        <input
          {...attributs}
          type="checkbox"
          class="kaldra-case"
          checked={p.valeur === true}
          onChange={(e) => p.onChange(e.currentTarget.checked)}
        />
      );
    case 'reference': {
      const liste = 'dl-' + p.moduleId + '-' + cle;
      return (
        <div class="kaldra-reference">
          <input
            {...attributs}
            type="text"
            list={liste}
            autoComplete="off"
            placeholder={placeholder}
            value={texte(p.valeur)}
            onInput={(e) => p.onChange(valeur_reference_saisie(e.currentTarget.value, p.suggestions ?? []))}
          />
          <datalist id={liste}>
            {(p.suggestions ?? []).map((s) => (
              <option key={s.texte} value={s.texte} />
            ))}
          </datalist>
          {p.creationRapide && (
            <button
              type="button"
              class="kaldra-btn kaldra-reference-plus"
              title={'Créer rapidement : ' + p.creationRapide.objetCentral}
              aria-label={'Créer rapidement : ' + p.creationRapide.objetCentral}
              onClick={p.creationRapide.ouvrir}
            >
              +
            </button>
          )}
        </div>
      );
    }
    default:
      return est_champ_telephone(cle) ? (
        <input
          {...attributs}
          type="tel"
          inputMode="tel"
          placeholder={placeholder}
          value={texte(p.valeur)}
          onInput={(e) => p.onChange(e.currentTarget.value)}
          onPaste={(e) => coller_numero_rogne(e, p.onChange)}
        />
      ) : (
        <input {...attributs} type="text" placeholder={placeholder} value={texte(p.valeur)} onInput={(e) => p.onChange(e.currentTarget.value)} />
      );
  }
}

export function EditeurChamp(p: ProprietesEditeurChamp) {
  const { champ, presentation: pres, mode = 'formulaire' } = p;
  const rapide = mode === 'rapide';
  const cle = champ.cle;
  const pourcentage = p.placement?.pourcentage;
  const colonne = p.colonneTelephone ?? 'full';

  if (champ.type === 'date') {
    return (
      <EditeurDate
        cle={cle}
        libelle={champ.libelle}
        valeur={texte(p.valeur)}
        obligatoire={champ.obligatoire}
        erreurExterne={p.erreur}
        pourcentage={pourcentage}
        profil={p.placement?.profil}
        ligne={p.placement?.ligneIndex}
        colonneTelephone={colonne}
        onChange={p.onChange}
        mode={mode}
      />
    );
  }

  const id = (rapide ? 'qa-' : 'f-') + cle;
  const attributs: Attributs = rapide
    ? { id }
    : { id, 'data-testid': 'champ-' + cle, title: pres.hint, 'aria-describedby': 'hint-' + cle };
  if (p.erreur) attributs['aria-invalid'] = true;
  const placeholder = rapide ? undefined : pres.placeholder;

  const editeur = editeur_du_champ(p, attributs, placeholder, rapide);

  const classes = ['kaldra-champ'];
  if (champ.court) classes.push('court');
  const style =
    pourcentage === undefined ? undefined : ({ '--kaldra-ratio': String(pourcentage) } as unknown as JSX.CSSProperties);

  return (
    <div
      class={classes.join(' ')}
      style={style}
      data-ratio-pct={pourcentage}
      data-profil-largeur={p.placement?.profil}
      data-ligne-form={p.placement?.ligneIndex}
      data-mob-col={colonne}
      data-type-champ={champ.type}
    >
      <label class="kaldra-champ-label" for={id} title={pres.tooltip}>
        {pres.label}
        {champ.obligatoire ? ' *' : ''}
        {!rapide && (
          <span class="kaldra-aide-point" title={pres.hint} aria-hidden="true">
            ?
          </span>
        )}
      </label>
      {editeur}
      {!rapide && (
        <div id={'hint-' + cle} class="kaldra-hint">
          {pres.hint}
        </div>
      )}
      {p.erreur && (
        <div class="kaldra-error kaldra-champ-erreur" role="alert">
          {p.erreur}
        </div>
      )}
    </div>
  );
}
