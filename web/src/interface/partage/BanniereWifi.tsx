// Bandeau d'un appareil collaborateur : état de la liaison, compte, opérations en attente.
import { libelle_role } from '../../donnees/roles';
import { MESSAGES_CLIENT } from '../../partage/client';
import './partage.css';

interface ProprietesBanniere {
  enLigne: boolean;
  nomComplet: string;
  role: string;
  enAttente: number;
  /** L'appareil maître répond mais refuse d'écrire (disque plein ou protégé). */
  maitreSansEcriture: boolean;
  /** Opérations laissées sur l'appareil par un autre compte. */
  deCote: number;
  synchroniser(): void;
  deconnecter(): void;
}

export function BanniereWifi(p: ProprietesBanniere) {
  return (
    <div class={'kaldra-banniere-wifi no-print' + (p.enLigne ? '' : ' hors-ligne')} role="status" data-testid="banniere-wifi-secondaire">
      <span class="kaldra-banniere-wifi-texte">
        <strong data-testid="statut-wifi-secondaire">{p.enLigne ? 'Connecté au Wi-Fi équipe' : 'Hors ligne (brouillons locaux actifs)'}</strong>
        {' · ' + p.nomComplet + ' (' + libelle_role(p.role) + ')'}
        {p.enAttente > 0 ? <span data-testid="compteur-brouillons-wifi">{' · ' + p.enAttente + ' opération(s) en attente'}</span> : null}
        {p.enLigne && p.maitreSansEcriture && p.enAttente > 0 ? (
          <span class="kaldra-banniere-wifi-alerte" data-testid="alerte-maitre-sans-ecriture">
            {' · ' + MESSAGES_CLIENT.maitreSansEcriture}
          </span>
        ) : null}
        {!p.enLigne && p.enAttente > 0 ? (
          <span class="kaldra-banniere-wifi-alerte" data-testid="alerte-rechargement-wifi">
            {' · Ne rechargez pas cette page avant le retour du Wi-Fi'}
          </span>
        ) : null}
        {p.deCote > 0 ? <span data-testid="compteur-de-cote-wifi">{' · ' + p.deCote + " opération(s) d'un autre compte mise(s) de côté"}</span> : null}
      </span>
      <span class="kaldra-banniere-wifi-actions">
        <button type="button" class="kaldra-btn" data-testid="btn-sync-wifi-maintenant" onClick={p.synchroniser}>
          Synchroniser
        </button>
        <button type="button" class="kaldra-btn" data-testid="btn-deconnexion-wifi" onClick={p.deconnecter}>
          Déconnexion
        </button>
      </span>
    </div>
  );
}
