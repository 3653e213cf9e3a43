// Carte « Partage Wi-Fi local multi-appareils », en tête de l'écran de l'équipe : bascule du serveur,
// adresse de base, ligne de message de l'écran, appareils collaborateurs connectés et leur révocation.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { libelle_role } from '../../donnees/roles';
import type { SessionAppareil } from '../../partage/maitre';
import { useCoquille } from '../coquille/contexte';
import type { EtatServeurPartage } from '../../partage/maitre';
import { LigneMessageEquipe } from './LigneMessageEquipe';
import '../partage/partage.css';

/** L'état du partage, sessions comprises, suivi à chaque changement (cycle toutes les 2 secondes). */
function useEtatPartage(): EtatServeurPartage {
  const c = useCoquille();
  const maitre = c.partageMaitre;
  const [etat, setEtat] = useState<EtatServeurPartage>(() => maitre?.etat() ?? c.partage);
  useEffect(() => {
    if (!maitre) return;
    setEtat(maitre.etat());
    return maitre.abonner(setEtat);
  }, [maitre, c.partage]);
  return maitre ? etat : c.partage;
}

function heure(ms: number): string {
  if (!Number.isFinite(ms)) return '';
  return new Date(ms).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit', second: '2-digit' });
}

interface ProprietesCarte {
  partage: EtatServeurPartage;
  basculer(): Promise<void>;
  revoquer(session: SessionAppareil): Promise<void>;
  /** Ligne de message de l'écran, placée entre la bascule et les appareils. */
  ligneMessage?: ComponentChildren;
}

function Carte({ partage, basculer, revoquer, ligneMessage }: ProprietesCarte) {
  const [occupe, setOccupe] = useState(false);
  const actif = partage.actif;
  const sessions = partage.sessions;
  return (
    <section class="kaldra-card kaldra-carte-partage" data-testid="carte-partage-wifi">
      <h3>Partage Wi-Fi local multi-appareils</h3>
      <p class="kaldra-carte-partage-texte">
        Transformez cet appareil maître en serveur Wi-Fi local (zéro cloud). Vos collaborateurs se connectent via leur navigateur ou QR Code
        sur le même réseau Wi-Fi.
      </p>
      <div class="kaldra-carte-partage-bascule">
        <span class={'kaldra-badge ' + (actif ? 'vert' : 'gris')} data-testid="badge-serveur-wifi">
          {actif ? 'Actif · ' + partage.url_base : 'Serveur Wi-Fi arrêté'}
        </span>
        <button
          type="button"
          class={'kaldra-btn ' + (actif ? 'destructif' : 'primaire')}
          data-testid="btn-toggle-wifi"
          disabled={occupe}
          onClick={async () => {
            setOccupe(true);
            try {
              await basculer();
            } finally {
              setOccupe(false);
            }
          }}
        >
          {actif ? 'Arrêter le partage Wi-Fi' : 'Activer le partage Wi-Fi local'}
        </button>
      </div>
      {ligneMessage}
      {actif ? (
        <div class="kaldra-carte-partage-appareils">
          <h4>{'Appareils secondaires connectés (' + sessions.length + ')'}</h4>
          {sessions.length === 0 ? (
            <p class="kaldra-carte-partage-vide">
              Aucun collaborateur connecté pour le moment. Créez un collaborateur ci-dessous et partagez-lui son QR Code ou son lien d'invitation
              (15 min).
            </p>
          ) : (
            <div class="kaldra-table-wrap">
              <table class="kaldra-table" data-testid="table-appareils-wifi">
                <thead>
                  <tr>
                    <th>Collaborateur</th>
                    <th>Rôle</th>
                    <th>Appareil</th>
                    <th>Dernière activité</th>
                    <th>Action</th>
                  </tr>
                </thead>
                <tbody>
                  {sessions.map((s) => (
                    <tr key={s.token}>
                      <td>{s.nom_complet + ' (' + s.identifiant + ')'}</td>
                      <td>{libelle_role(s.role)}</td>
                      <td>{s.device_label}</td>
                      <td class="centre">{heure(s.derniere_activite_ms)}</td>
                      <td>
                        <button type="button" class="kaldra-btn destructif" onClick={() => void revoquer(s)}>
                          Révoquer cet appareil
                        </button>
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            </div>
          )}
        </div>
      ) : null}
    </section>
  );
}

export function CartePartage() {
  const c = useCoquille();
  const etat = useEtatPartage();
  return (
    <Carte
      partage={etat}
      ligneMessage={<LigneMessageEquipe />}
      basculer={async () => c.definirMessageEquipe(await c.basculerPartage())}
      revoquer={async (s: SessionAppareil) => {
        const message = await c.revoquerAppareil(s);
        if (message !== null) c.definirMessageEquipe(message);
      }}
    />
  );
}
