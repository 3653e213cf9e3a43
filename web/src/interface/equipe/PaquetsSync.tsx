// Paquets de synchronisation, au pied de l'écran de l'équipe : export de toutes les fiches et des
// suppressions de cet appareil, import d'un paquet reçu d'un autre appareil (progression affichée).
import { useState } from 'preact/hooks';
import { ouvrir_ecriture_fichier } from '../../documents/fichiers';
import { MESSAGE_PAQUET_INVALIDE, message_import, TYPE_MEDIA_PAQUET } from '../../echanges/paquets';
import { exporter_paquet_sync, importer_paquet_sync } from '../../echanges/synchronisation';
import { identifiant_court_appareil } from '../coquille/appareil';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import '../echanges/echanges.css';

export function PaquetsSync() {
  const c = useCoquille();
  const [enCours, setEnCours] = useState(false);
  const [progression, setProgression] = useState<{ faites: number; total: number } | null>(null);

  const exporter = async () => {
    setEnCours(true);
    try {
      c.definirMessageEquipe(
        await exporter_paquet_sync(identifiant_court_appareil(), (nom, type) => ouvrir_ecriture_fichier(nom, type, false)),
      );
    } catch (e) {
      c.definirMessageEquipe(e instanceof Error ? e.message : String(e));
    } finally {
      setEnCours(false);
    }
  };

  const importer = async (entree: HTMLInputElement) => {
    const fichier = entree.files?.[0];
    entree.value = '';
    if (!fichier) return;
    setEnCours(true);
    try {
      const texte = await fichier.text();
      const r = await importer_paquet_sync(texte, { ...c.acteur, identifiant: c.acteur.identifiant || 'proprietaire' }, (faites, total) => setProgression({ faites, total }));
      c.signalerDonneesModifiees();
      c.ajouterConflits(r.conflits);
      c.definirMessageEquipe(message_import(r.bilan));
    } catch {
      c.signalerDonneesModifiees();
      c.definirMessageEquipe(MESSAGE_PAQUET_INVALIDE);
    } finally {
      setProgression(null);
      setEnCours(false);
    }
  };

  return (
    <section class="kaldra-card kaldra-paquets" aria-labelledby="titre-paquets-sync">
      <h3 id="titre-paquets-sync">Paquets de synchronisation</h3>
      <div class="kaldra-actions">
        <button type="button" class="kaldra-btn" data-testid="btn-exporter-paquet-sync" disabled={enCours} onClick={() => void exporter()}>
          <Icone nom="exporter" taille={16} />
          Exporter paquet sync (.json)
        </button>
        <label class={enCours ? 'kaldra-btn kaldra-paquets-fichier inactif' : 'kaldra-btn kaldra-paquets-fichier'} data-testid="label-importer-paquet-sync">
          <Icone nom="importer" taille={16} />
          Importer paquet sync (.json)
          <input
            type="file"
            accept={TYPE_MEDIA_PAQUET}
            data-testid="input-importer-paquet-sync"
            disabled={enCours}
            onChange={(e) => void importer(e.currentTarget)}
          />
        </label>
      </div>
      {progression ? (
        <p data-testid="progression-import-sync" role="status">
          <progress max={Math.max(progression.total, 1)} value={progression.faites} /> Import en cours : {progression.faites} / {progression.total} fiches
        </p>
      ) : null}
    </section>
  );
}
