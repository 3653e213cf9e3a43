// Tableau téléphone : trois colonnes choisies par la règle des colonnes, ligne de totaux,
// et feuille d'actions par fiche (bouton « ⋮ »).
import { useLayoutEffect, useRef } from 'preact/hooks';
import type { DefinitionModule, Fiche } from '../../donnees/types-catalogue';
import { lignes_secondaires } from '../../donnees/fiches';
import { formater_montant } from '../../donnees/nombres';
import { CorpsFenetre, useTrancheVisible } from './fenetre-visible';
import { colonnes_tableau_telephone, totaux_telephone, tout_selectionne, type ProprietesListeFiches } from './regles';
import { libelle_fiche, texte_valeur } from '../../donnees/fiches';
import { couleur_statut } from '../formulaire/regles';

interface ProprietesTableauTelephone extends ProprietesListeFiches {
  ouvrir(fiche: Fiche): void;
  /** Identifiant de la fiche dont la feuille d'actions est ouverte. */
  actionsOuvertes: string | null;
  basculerActions(id: string): void;
}

export function TableauTelephone(p: ProprietesTableauTelephone) {
  const { module, fiches } = p;
  const colonnes = colonnes_tableau_telephone(module);
  const totaux = totaux_telephone(module, colonnes, fiches);
  const { refCorps, tranche } = useTrancheVisible(fiches.length, fiches);
  const nbColonnes = colonnes.length + 2;
  const clesMontrees = colonnes.map((c) => c.cle);

  const lignes = [];
  for (let i = tranche.debut; i < tranche.fin; i++) {
    const f = fiches[i];
    const id = texte_valeur(f.id);
    const libelle = libelle_fiche(f);
    const alerte = module.enAlerte?.(f) === true;
    const classes = [p.selection.has(id) ? 'selectionnee' : '', alerte ? 'espace-en-alerte' : ''].filter(Boolean).join(' ');
    lignes.push(
      <tr key={id} data-ligne={i + 1} data-alerte={alerte ? '1' : undefined} class={classes || undefined}>
        <td class="espace-case">
          <input
            type="checkbox"
            checked={p.selection.has(id)}
            aria-label={'Sélectionner ' + (texte_valeur(f[colonnes[0]?.cle ?? '']).trim() || id)}
            onChange={() => p.basculerSelection(id)}
          />
        </td>
        {colonnes.map((c, j) => {
          const v = f[c.cle];
          let contenu;
          if (c.type === 'statut') {
            const t = texte_valeur(v);
            contenu = t === '' ? '' : <span class={'kaldra-badge ' + couleur_statut(t)}>{t}</span>;
          } else if (c.montant) contenu = formater_montant(v ?? 0, p.devise);
          else {
            const t = texte_valeur(v);
            contenu = (
              <span class="espace-coupe" title={t}>
                {j === 0 && f.est_exemple === true ? <span class="kaldra-badge gris espace-badge-exemple">EX</span> : null}
                {t}
              </span>
            );
            // Sous le numéro : qui (cliente, article…) et, pour un rendez-vous, quand.
            if (j === 0) {
              contenu = (
                <>
                  {contenu}
                  {lignes_secondaires(module, f, clesMontrees).map((l, k) => (
                    <span key={k} class={'espace-coupe espace-tel-sous-ligne' + (k === 0 ? ' premiere' : '')} title={l} data-testid="sous-ligne-fiche">
                      {l}
                    </span>
                  ))}
                  {alerte ? <span class="kaldra-badge orange espace-badge-alerte" data-testid="badge-alerte-stock">Alerte stock</span> : null}
                </>
              );
            }
          }
          return (
            <td key={c.cle} class={'espace-tel-cellule' + (c.montant ? ' espace-montant' : '')} style={{ textAlign: c.alignement }} onClick={() => p.ouvrir(f)}>
              {contenu}
            </td>
          );
        })}
        <td class="espace-tel-actions">
          <button
            type="button"
            class="kaldra-btn espace-btn-petit"
            aria-label={'Actions pour ' + libelle}
            aria-expanded={p.actionsOuvertes === id}
            data-testid={'btn-actions-ligne-' + module.id}
            onClick={() => p.basculerActions(id)}
          >
            ⋮
          </button>
        </td>
      </tr>,
    );
  }

  return (
    <div class="kaldra-table-wrap espace-table-wrap">
      <table class="kaldra-table espace-table espace-table-tel" data-testid={'liste-' + module.id} data-mobile-table="1">
        <thead>
          <tr>
            <th class="espace-case">
              <input type="checkbox" aria-label="Tout sélectionner" checked={tout_selectionne(p.selection, fiches)} onChange={p.basculerTout} />
            </th>
            {colonnes.map((c, j) => (
              <th
                key={c.cle}
                data-col={c.cle}
                class={'espace-entete' + (j === 0 ? ' espace-tel-premiere' : '')}
                style={{ textAlign: c.alignement }}
                aria-sort={p.triCle === c.cle ? (p.triSens === 'asc' ? 'ascending' : 'descending') : undefined}
                tabIndex={0}
                onClick={() => p.trier(c.cle)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    p.trier(c.cle);
                  }
                }}
              >
                {c.libelle + (p.triCle === c.cle ? (p.triSens === 'asc' ? ' ▲' : ' ▼') : '')}
              </th>
            ))}
            <th aria-label="Actions">⋮</th>
          </tr>
        </thead>
        <CorpsFenetre refCorps={refCorps} tranche={tranche} total={fiches.length} colonnes={nbColonnes}>
          {lignes}
        </CorpsFenetre>
        {totaux.length > 0 ? (
          <tfoot>
            {totaux.map((t) => (
              <tr key={t.libelle} class="espace-totaux" data-testid={'ligne-totaux-' + module.id}>
                <td />
                {colonnes.map((c, j) => (
                  <td key={c.cle} style={{ textAlign: j === 0 ? 'left' : c.alignement }} class={c.montant ? 'espace-montant' : undefined}>
                    {j === 0 ? t.libelle : t.sommes[j] !== null ? formater_montant(t.sommes[j], p.devise) : ''}
                  </td>
                ))}
                <td />
              </tr>
            ))}
          </tfoot>
        ) : null}
      </table>
    </div>
  );
}

interface ProprietesFeuilleActions {
  module: DefinitionModule;
  fiche: Fiche;
  peutEcrire: boolean;
  peutSupprimer: boolean;
  fermer(): void;
  ouvrir(): void;
  modifier(): void;
  consulterPdf(): void;
  imprimer(): void;
  supprimer(): void;
}

/** Feuille d'actions d'une fiche (téléphone) ; un appui hors de la feuille la ferme. */
export function FeuilleActions(p: ProprietesFeuilleActions) {
  const libelle = libelle_fiche(p.fiche);
  const premier = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => premier.current?.focus(), []);
  const item = (texte: string, action: () => void, testid?: string, destructif = false) => (
    <button type="button" class={'espace-feuille-item' + (destructif ? ' destructif' : '')} data-testid={testid} onClick={action}>
      {texte}
    </button>
  );
  return (
    <div class="kaldra-modal-backdrop espace-feuille-fond" onClick={(e) => e.target === e.currentTarget && p.fermer()}>
      <div class="espace-feuille" role="dialog" aria-modal="true" aria-label={'Actions — ' + libelle} data-testid={'menu-actions-ligne-' + p.module.id}>
        <div class="espace-feuille-barre">
          <button type="button" class="kaldra-btn espace-btn-petit" ref={premier} data-testid="btn-retour-actions-ligne" onClick={p.fermer}>
            Retour
          </button>
          <strong class="espace-coupe">{libelle}</strong>
          <button type="button" class="kaldra-btn espace-btn-petit" data-testid="btn-fermer-actions-ligne" onClick={p.fermer}>
            Fermer
          </button>
        </div>
        {item('Ouvrir la fiche détaillée', p.ouvrir, 'action-ouvrir-' + p.module.id)}
        {p.peutEcrire ? item("Modifier l'enregistrement", p.modifier, 'modifier-ligne-' + p.module.id) : null}
        {item('Consulter / PDF A4 interne', p.consulterPdf, 'action-pdf-ligne-' + p.module.id)}
        {item('Imprimer A4', p.imprimer)}
        {p.peutSupprimer ? item('Supprimer', p.supprimer, undefined, true) : null}
      </div>
    </div>
  );
}
