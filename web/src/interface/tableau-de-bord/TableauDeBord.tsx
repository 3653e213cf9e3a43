// Tableau de bord : identité, session, indicateurs et accès rapide aux modules.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { hote_present } from '../../hote/hote';
import { CATALOGUE, fiches_en_alerte } from '../../donnees/catalogue';
import type { Fiche } from '../../donnees/types-catalogue';
import { texte_valeur } from '../../donnees/fiches';
import { fiches_en_memoire } from '../../donnees/noyau';
import { pays_par_code } from '../../donnees/pays';
import { libelle_role } from '../../donnees/roles';
import { identifiant_court_appareil } from '../coquille/appareil';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import { generer_exemples } from '../../echanges/exemples';
import { derniere_sauvegarde, ligne_securite } from '../../echanges/securite';

export function total_fiches(compteurs: Record<string, number>, modules: readonly { id: string }[] = CATALOGUE): number {
  return modules.reduce((t, m) => t + (compteurs[m.id] ?? 0), 0);
}

/**
 * Appareil maître : le partage ne tourne pas alors que des collaborateurs ont un compte actif (hôte
 * relancé dont le partage n'a pas pu reprendre, arrêt oublié…) — leurs téléphones restent hors ligne.
 */
function AlertePartageArrete() {
  const c = useCoquille();
  const [occupe, setOccupe] = useState(false);
  const [message, setMessage] = useState('');
  const equipe = c.comptes.some((x) => x.role !== 'proprietaire' && x.actif === true);
  if (c.modeCollaborateur || c.partage.actif || !equipe || !hote_present()) return null;
  return (
    <div class="kaldra-alert-info kaldra-alerte-partage" role="status" data-testid="alerte-partage-arrete">
      <span>Partage Wi-Fi local arrêté : les téléphones de l'équipe ne peuvent pas se connecter.</span>
      {message ? <span data-testid="message-alerte-partage">{' ' + message}</span> : null}
      {c.permissions.peutGererEquipe ? (
        <button
          type="button"
          class="kaldra-btn primaire"
          data-testid="btn-activer-partage-accueil"
          disabled={occupe}
          onClick={async () => {
            setOccupe(true);
            try {
              const texte = await c.basculerPartage();
              c.definirMessageEquipe(texte);
              setMessage(texte);
            } finally {
              setOccupe(false);
            }
          }}
        >
          Activer le partage Wi-Fi local
        </button>
      ) : null}
    </div>
  );
}

const ALERTES_MONTREES = 8;

/**
 * Articles du stock au plus à leur seuil d'alerte (ou en « Stock bas »), comptés comme l'indicateur du
 * module : la liste se relit à chaque recompte (écriture, tirage, chargement de la table).
 */
function AlertesStock() {
  const c = useCoquille();
  const module = c.modulesOfferts.find((m) => m.enAlerte !== undefined);
  const [alertes, setAlertes] = useState<Fiche[]>([]);
  useEffect(() => {
    // Sans attendre la table : tant qu'elle n'est pas en mémoire, la liste viendra au recompte suivant.
    const fiches = module ? fiches_en_memoire(module.table, false) : null;
    setAlertes(module && fiches ? fiches_en_alerte(module, fiches) : []);
  }, [c.compteurs, module]);
  if (!module || alertes.length === 0) return null;
  const reste = alertes.length - ALERTES_MONTREES;
  return (
    <div class="kaldra-card kaldra-alertes-stock" data-testid="alertes-stock-accueil">
      <h3 class="kaldra-accueil-sous-titre">{'Articles en alerte stock (' + alertes.length + ')'}</h3>
      <ul>
        {alertes.slice(0, ALERTES_MONTREES).map((f) => (
          <li key={texte_valeur(f.id)} data-testid="alerte-stock-article">
            <strong>{texte_valeur(f['designation']).trim() || texte_valeur(f['reference_article'])}</strong>
            <span>{` — ${texte_valeur(f['quantite_stock']) || '0'} en stock (seuil ${texte_valeur(f['seuil_alerte']) || '0'})`}</span>
          </li>
        ))}
      </ul>
      {reste > 0 ? <p class="kaldra-alertes-reste">{`… et ${reste} autre${reste > 1 ? 's' : ''}.`}</p> : null}
      <button type="button" class="kaldra-btn" data-testid="btn-voir-alertes-stock" onClick={() => c.ouvrirModule(module.id)}>
        <Icone nom={module.icone} taille={16} />
        Voir le stock
      </button>
    </div>
  );
}

export function TableauDeBord() {
  const c = useCoquille();
  const pays = pays_par_code(c.structure.paysCode).nom;
  const total = total_fiches(c.compteurs, c.modulesOfferts);
  const nomComplet = c.compte?.nom_complet ?? '';
  const libelle = libelle_role(c.compte?.role);
  const idAppareil = useMemo(() => identifiant_court_appareil(), []);
  const exemplesPossibles = total_fiches(c.compteurs) === 0 && !c.modeCollaborateur && c.permissions.peutEcrire;
  const securite = c.modeCollaborateur ? null : ligne_securite(c.copieActive === true, derniere_sauvegarde());

  return (
    <section class="kaldra-accueil" data-testid="accueil" aria-labelledby="titre-accueil">
      <h2 id="titre-accueil" class="kaldra-accueil-titre">
        {'Tableau de bord — ' + c.structure.nomOrganisme}
      </h2>
      {c.dispositionTelephone ? (
        <div class="kaldra-puces">
          <span class="kaldra-puce">{pays + ' · ' + c.structure.devise}</span>
          <span class="kaldra-puce">{nomComplet + ' (' + libelle + ')'}</span>
        </div>
      ) : (
        <p class="kaldra-accueil-resume">
          {pays + ' · ' + c.structure.devise + ' · Session : '}
          <strong>{nomComplet}</strong>
          {' (' + libelle + ')'}
        </p>
      )}
      {c.messageCopie ? (
        <p class="kaldra-info" role="status" data-testid="message-copie-accueil">
          {c.messageCopie}
        </p>
      ) : null}
      {securite ? (
        <p class={'kaldra-ligne-securite' + (securite.rappel ? ' rappel' : '')} data-testid="ligne-securite">
          {securite.texte}
        </p>
      ) : null}
      <AlertePartageArrete />
      <div class="kaldra-actions">
        {exemplesPossibles ? (
          <button
            type="button"
            class="kaldra-btn primaire"
            data-testid="charger-exemples-accueil"
            onClick={async () => {
              try {
                await generer_exemples({ ...c.acteur, identifiant: c.acteur.identifiant || 'proprietaire' });
                c.signalerDonneesModifiees();
              } finally {
                await c.recompter();
              }
            }}
          >
            Charger des exemples (5 modules)
          </button>
        ) : null}
        <button type="button" class="kaldra-btn" onClick={() => c.allerA('aide')}>
          <Icone nom="aide" taille={16} />
          Guide interactif
        </button>
      </div>
      <div class="kaldra-kpis">
        <div class="kaldra-card kaldra-kpi">
          <div class="kaldra-kpi-libelle">Total enregistrements</div>
          <div class="kaldra-kpi-valeur" data-testid="kpi-total-fiches">
            {total}
          </div>
        </div>
        <div class="kaldra-card kaldra-kpi">
          <div class="kaldra-kpi-libelle">Modules intégrés</div>
          <div class="kaldra-kpi-valeur">{CATALOGUE.length}</div>
        </div>
        {c.modeCollaborateur ? (
          <div class="kaldra-card kaldra-kpi">
            <div class="kaldra-kpi-libelle">Mode collaborateur</div>
            <div class="kaldra-kpi-valeur kaldra-kpi-texte">{c.collaborateurEnLigne ? 'Wi-Fi synchronisé' : 'Hors ligne'}</div>
          </div>
        ) : (
          <div class="kaldra-card kaldra-kpi">
            <div class="kaldra-kpi-libelle">ID court appareil</div>
            <div class="kaldra-kpi-valeur kaldra-kpi-texte" data-testid="id-court-appareil">
              {idAppareil}
            </div>
          </div>
        )}
      </div>
      <AlertesStock />
      <h3 class="kaldra-accueil-sous-titre">Accès rapide aux cinq modules</h3>
      <div class="kaldra-acces-rapide">
        {c.modulesOfferts.map((m) => (
          <button key={m.id} type="button" class="kaldra-btn kaldra-acces-module" data-testid={'acces-' + m.id} onClick={() => c.ouvrirModule(m.id)}>
            <Icone nom={m.icone} taille={20} />
            <span class="kaldra-acces-nom">{c.dispositionTelephone ? m.nomCourt || m.nom : m.nom}</span>
            <span class="kaldra-badge gris">{c.compteurs[m.id] ?? 0}</span>
          </button>
        ))}
      </div>
    </section>
  );
}
