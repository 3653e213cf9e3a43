// Écran du journal d'audit : 80 entrées les plus récentes et vérification de la chaîne.
import { useEffect, useState } from 'preact/hooks';
import { useCoquille } from '../coquille/contexte';
import { LigneMessage } from '../coquille/Cadres';
import type { EntreeJournal } from '../../donnees/journal';
import { journal_recent, verifier_chaine_journal } from '../../donnees/noyau';
import { horodatage_local, libelles_cibles } from '../../donnees/journal-cibles';
import { texte_verification } from './affichage';

export function EcranJournal() {
  const c = useCoquille();
  const [entrees, setEntrees] = useState<EntreeJournal[]>([]);
  // Fiche nommée à côté de l'identifiant de chaque cible (lue après les entrées).
  const [libelles, setLibelles] = useState<ReadonlyMap<string, string>>(new Map());
  // Le message vit dans la coquille : il reste affiché au retour sur l'écran, jusqu'à son remplacement ou sa fermeture.
  const message = c.messageJournal;
  const setMessage = c.definirMessageJournal;
  const [enCours, setEnCours] = useState(false);

  useEffect(() => {
    let actif = true;
    journal_recent(c.acteur, 80).then(
      async (e) => {
        if (!actif) return;
        setEntrees(e);
        const l = await libelles_cibles(e.map((x) => x.cible)).catch(() => new Map<string, string>());
        if (actif) setLibelles(l);
      },
      (e: unknown) => actif && setMessage(e instanceof Error ? e.message : String(e)),
    );
    return () => {
      actif = false;
    };
  }, []);

  const verifier = async () => {
    setEnCours(true);
    try {
      setMessage(texte_verification(await verifier_chaine_journal(c.acteur)));
    } catch (e) {
      setMessage(e instanceof Error ? e.message : String(e));
    } finally {
      setEnCours(false);
    }
  };

  return (
    <section class="kaldra-journal" data-testid="ecran-journal" aria-labelledby="titre-journal">
      <h2 id="titre-journal">Journal d'audit chaîné (SHA-256)</h2>
      <div class="kaldra-actions">
        <button type="button" class="kaldra-btn primaire" data-testid="btn-verifier-journal" disabled={enCours} onClick={verifier}>
          Vérifier l'intégrité SHA-256
        </button>
      </div>
      <LigneMessage message={message} testid="resultat-journal" fermer={() => setMessage('')} />
      <div class="kaldra-table-wrap">
        <table class="kaldra-table colonne-fin-libre">
          <thead>
            <tr>
              <th>Horodatage (heure locale)</th>
              <th>Utilisateur</th>
              <th>Action</th>
              <th>Cible</th>
              <th>Empreinte</th>
            </tr>
          </thead>
          <tbody>
            {entrees.map((e) => (
              <tr key={e.id}>
                <td class="centre" title={String(e.horodatage ?? '') + ' (UTC)'} data-testid="horodatage-journal">
                  {horodatage_local(e.horodatage)}
                </td>
                <td>{e.utilisateur}</td>
                <td>{e.action}</td>
                <td class="kaldra-journal-cible" data-testid="cible-journal">
                  {libelles.get(String(e.cible ?? '')) ? (
                    <>
                      <span class="kaldra-journal-libelle">{libelles.get(String(e.cible ?? ''))}</span>
                      <span class="kaldra-journal-id">{e.cible}</span>
                    </>
                  ) : (
                    e.cible
                  )}
                </td>
                <td class="kaldra-mono">{String(e.hash_courant ?? '').slice(0, 12)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
