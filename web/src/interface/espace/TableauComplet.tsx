// Tableau complet de la liste : 6 colonnes au plus, tri par en-tête, sélection, alignement
// par cellule ; la colonne « Actions » reste épinglée à droite quand on défile de côté.
import type { JSX } from 'preact';
import { est_montant } from '../../donnees/catalogue-regles';
import type { DefinitionChamp, Fiche } from '../../donnees/types-catalogue';
import { formater_montant } from '../../donnees/nombres';
import { INFO_ENTETE_ALIGNEMENT, INFO_ENTETE_TRI, cible_du_clic, type CibleAlignement, type PorteeAlignement } from '../../documents/barre-alignement';
import { LIGNE_ENTETE, marge_ecran, resoudre_style_cellule, type PreferencesAlignement, type StyleCellule } from '../../documents/preferences';
import { Icone } from '../coquille/Icone';
import { CorpsFenetre, useTrancheVisible } from './fenetre-visible';
import { colonnes_tableau_complet, tout_selectionne, type ProprietesListeFiches } from './regles';
import { texte_valeur } from '../../donnees/fiches';
import { couleur_statut } from '../formulaire/regles';

interface ProprietesAlignementTableau {
  actif: boolean;
  prefs: PreferencesAlignement;
  cible: CibleAlignement | null;
  /** Sélectionne une cible ; `activer` allume le mode (double-clic hors mode). */
  cibler(cible: CibleAlignement, portee: PorteeAlignement, activer: boolean): void;
}

interface ProprietesTableauComplet extends ProprietesListeFiches {
  peutEcrire: boolean;
  ouvrir(fiche: Fiche): void;
  modifier(fiche: Fiche): void;
  alignement: ProprietesAlignementTableau;
}

const VERTICAL: Record<string, string> = { top: 'top', middle: 'middle', bottom: 'bottom' };

function style_cellule(s: StyleCellule): JSX.CSSProperties {
  return { textAlign: s.h, verticalAlign: VERTICAL[s.v], padding: marge_ecran(s.pad) };
}

function attributs_style(s: StyleCellule) {
  return { 'data-align-h': s.h, 'data-align-v': s.v, 'data-padding': s.pad };
}

function valeur_cellule(champ: DefinitionChamp | undefined, fiche: Fiche, devise: string): JSX.Element | string {
  const v = champ ? fiche[champ.cle] : undefined;
  if (champ?.type === 'statut') {
    const t = texte_valeur(v);
    return t === '' ? '' : <span class={'kaldra-badge ' + couleur_statut(t)}>{t}</span>;
  }
  if (est_montant(champ)) return formater_montant(v ?? 0, devise);
  return texte_valeur(v);
}

export function TableauComplet(p: ProprietesTableauComplet) {
  const { module, fiches, alignement: al } = p;
  const cles = colonnes_tableau_complet(module);
  const champs = cles.map((cle) => module.champs.find((c) => c.cle === cle));
  const { refCorps, tranche } = useTrancheVisible(fiches.length, fiches);
  const cocheTout = tout_selectionne(p.selection, fiches);
  const estCible = (idLigne: string, cle: string) => al.actif && al.cible !== null && al.cible.idLigne === idLigne && al.cible.cleChamp === cle;
  const nbColonnes = cles.length + 2;

  const clicEntete = (cle: string, libelle: string) => {
    if (al.actif) {
      const { cible, portee } = cible_du_clic(LIGNE_ENTETE, cle, libelle, 0);
      al.cibler(cible, portee, false);
    } else p.trier(cle);
  };

  const lignes: JSX.Element[] = [];
  for (let i = tranche.debut; i < tranche.fin; i++) {
    const f = fiches[i];
    const id = texte_valeur(f.id);
    const premiere = texte_valeur(f[cles[0]]);
    const alerte = module.enAlerte?.(f) === true;
    const classes = [p.selection.has(id) ? 'selectionnee' : '', alerte ? 'espace-en-alerte' : ''].filter(Boolean).join(' ');
    lignes.push(
      <tr key={id} data-ligne={i + 1} data-alerte={alerte ? '1' : undefined} class={classes || undefined}>
        <td class="espace-case">
          <input
            type="checkbox"
            checked={p.selection.has(id)}
            aria-label={'Sélectionner ' + (premiere.trim() !== '' ? premiere : id)}
            onChange={() => p.basculerSelection(id)}
          />
        </td>
        {cles.map((cle, j) => {
          const champ = champs[j];
          const style = resoudre_style_cellule(al.prefs, id, cle, champ?.type);
          const libelle = champ?.libelle ?? cle;
          return (
            <td
              key={cle}
              data-cell-key={`${id}::${cle}`}
              {...attributs_style(style)}
              style={style_cellule(style)}
              class={estCible(id, cle) ? 'espace-cible' : undefined}
              onClick={al.actif ? () => { const c = cible_du_clic(id, cle, libelle, i + 1); al.cibler(c.cible, c.portee, false); } : undefined}
              onDblClick={() => { const c = cible_du_clic(id, cle, libelle, i + 1); al.cibler(c.cible, c.portee, true); }}
            >
              {j === 0 && f.est_exemple === true ? <span class="kaldra-badge gris espace-badge-exemple">EXEMPLE</span> : null}
              {valeur_cellule(champ, f, p.devise)}
              {j === 0 && alerte ? <span class="kaldra-badge orange espace-badge-alerte" data-testid="badge-alerte-stock">Alerte stock</span> : null}
            </td>
          );
        })}
        <td class="espace-actions-ligne">
          <button type="button" class="kaldra-btn espace-btn-petit" onClick={() => p.ouvrir(f)}>
            Ouvrir
          </button>
          {p.peutEcrire ? (
            <button
              type="button"
              class="kaldra-btn espace-btn-petit espace-btn-icone"
              aria-label="Modifier"
              data-testid={'modifier-ligne-' + module.id}
              onClick={() => p.modifier(f)}
            >
              <Icone nom="crayon" taille={16} />
            </button>
          ) : null}
        </td>
      </tr>,
    );
  }

  return (
    <div class={'kaldra-table-wrap espace-table-wrap' + (al.actif ? ' mode-alignement' : '')}>
      <table
        class="kaldra-table espace-table"
        data-testid={'liste-' + module.id}
        style={{ ['--espace-pad' as string]: marge_ecran(al.prefs.densiteGlobale) }}
      >
        <thead>
          <tr>
            <th class="espace-case" style={{ width: '38px' }}>
              <input type="checkbox" aria-label="Tout sélectionner" checked={cocheTout} onChange={p.basculerTout} />
            </th>
            {cles.map((cle, j) => {
              const champ = champs[j];
              const libelle = champ?.libelle ?? cle;
              const style = resoudre_style_cellule(al.prefs, LIGNE_ENTETE, cle, champ?.type);
              const marque = p.triCle === cle ? (p.triSens === 'asc' ? '[A-Z]' : '[Z-A]') : '';
              return (
                <th
                  key={cle}
                  data-cell-key={`${LIGNE_ENTETE}::${cle}`}
                  data-col={cle}
                  {...attributs_style(style)}
                  style={style_cellule(style)}
                  class={'espace-entete' + (estCible(LIGNE_ENTETE, cle) ? ' espace-cible' : '')}
                  title={al.actif ? INFO_ENTETE_ALIGNEMENT : INFO_ENTETE_TRI}
                  aria-sort={p.triCle === cle ? (p.triSens === 'asc' ? 'ascending' : 'descending') : undefined}
                  tabIndex={0}
                  onClick={() => clicEntete(cle, libelle)}
                  onKeyDown={(e) => {
                    if (e.key === 'Enter' || e.key === ' ') {
                      e.preventDefault();
                      clicEntete(cle, libelle);
                    }
                  }}
                  onDblClick={() => { const c = cible_du_clic(LIGNE_ENTETE, cle, libelle, 0); al.cibler(c.cible, c.portee, true); }}
                >
                  {marque ? (
                    <>
                      {libelle + ' '}
                      <span class="espace-marque-tri">{marque}</span>
                    </>
                  ) : (
                    libelle
                  )}
                </th>
              );
            })}
            <th>Actions</th>
          </tr>
        </thead>
        <CorpsFenetre refCorps={refCorps} tranche={tranche} total={fiches.length} colonnes={nbColonnes}>
          {lignes}
        </CorpsFenetre>
      </table>
    </div>
  );
}
