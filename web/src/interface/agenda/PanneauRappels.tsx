// « Rappels de demain » : les rendez-vous confirmés du lendemain, chacun avec son message WhatsApp
// (modèle du salon) et sa marque « envoyé », gardée hors de la fiche pour que personne n'envoie deux fois.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { date_du_jour } from '../../donnees/dates';
import { pays_par_code } from '../../donnees/pays';
import { ouvrir_whats_app } from '../../documents/fichiers';
import { LigneMessage } from '../coquille/Cadres';
import { useCoquille } from '../coquille/contexte';
import { rappels_du_jour, type RappelsEnvoyes, type ReglagesRappels } from './rappels';
import { date_en_toutes_lettres, decaler_jour, reste_du, type IndexJours } from './regles';
import { changer_marque, lire_rappels_envoyes, lire_reglages_rappels } from './stockage';

function heure_marque(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return `${String(d.getDate()).padStart(2, '0')}/${String(d.getMonth() + 1).padStart(2, '0')} à ${String(d.getHours()).padStart(2, '0')}h${String(d.getMinutes()).padStart(2, '0')}`;
}

export function PanneauRappels({ rendezVous, devise }: { rendezVous: IndexJours; devise: string }) {
  const c = useCoquille();
  const peutEnvoyer = c.permissions.peutEcrire;
  const identifiant = c.compte?.identifiant ?? '';
  const aujourdhui = date_du_jour();
  const demain = decaler_jour(aujourdhui, 1);
  const [reglages, setReglages] = useState<ReglagesRappels>({ modele: '', telephoneSalon: '' });
  const [marques, setMarques] = useState<RappelsEnvoyes>({});
  const [message, setMessage] = useState('');
  const [enCours, setEnCours] = useState('');

  useEffect(() => {
    let vivant = true;
    void lire_reglages_rappels().then((r) => vivant && setReglages(r));
    const relire = () => void lire_rappels_envoyes().then((m) => vivant && setMarques(m));
    relire();
    // Une autre personne a pu marquer un rappel depuis : relu quand la page revient au premier plan.
    window.addEventListener('focus', relire);
    return () => {
      vivant = false;
      window.removeEventListener('focus', relire);
    };
  }, []);

  const indicatif = pays_par_code(c.structure.paysCode).indicatif;
  const rappels = useMemo(
    () =>
      rappels_du_jour(rendezVous.get(demain) ?? [], reste_du, reglages.modele, indicatif, {
        salon: c.structure.nomOrganisme,
        devise,
        telephoneSalon: reglages.telephoneSalon,
      }),
    [rendezVous, demain, reglages, indicatif, c.structure.nomOrganisme, devise],
  );
  const envoyes = rappels.filter((r) => marques[r.cle]).length;

  const marquer = async (cle: string, envoye: boolean) => {
    if (!peutEnvoyer || enCours) return;
    setEnCours(cle);
    try {
      setMarques(await changer_marque(cle, envoye ? { le: new Date().toISOString(), par: identifiant } : null, aujourdhui, c.acteur));
    } catch {
      setMessage("La marque du rappel n'a pas pu être enregistrée.");
    } finally {
      setEnCours('');
    }
  };

  return (
    <section class="agenda-rappels kaldra-card" data-testid="rappels-demain" aria-labelledby="titre-rappels">
      <div class="agenda-rappels-entete">
        <h3 id="titre-rappels">Rappels de demain</h3>
        <span class="agenda-rappels-resume" data-testid="rappels-resume">
          {date_en_toutes_lettres(demain)} · {rappels.length} confirmé(s) · {envoyes} envoyé(s)
        </span>
        {c.permissions.peutGererParametres ? (
          <button type="button" class="kaldra-btn agenda-btn-petit" onClick={() => c.allerA('parametres')}>
            Modifier le message
          </button>
        ) : null}
      </div>
      <LigneMessage message={message} testid="message-rappels" fermer={() => setMessage('')} />
      {rappels.length === 0 ? (
        <p class="agenda-rappels-vide">Aucun rendez-vous « Confirmé » demain.</p>
      ) : (
        <ul class="agenda-rappels-liste">
          {rappels.map((r) => {
            const marque = marques[r.cle];
            const f = r.fiche;
            return (
              <li key={r.cle} class={'agenda-rappel' + (marque ? ' envoye' : '')} data-testid="rappel" data-id={r.id}>
                <div class="agenda-rappel-tete">
                  <strong>{String(f.heure_rdv ?? '').trim() || 'Sans heure'}</strong>
                  <span class="agenda-rappel-client">{String(f.client_nom ?? '')}</span>
                  <span class="agenda-rappel-detail">
                    {String(f.coiffeuse_assignee ?? '')} · {String(f.telephone_client ?? '')}
                  </span>
                </div>
                <details class="agenda-rappel-message">
                  <summary>Voir le message</summary>
                  <pre data-testid="rappel-texte">{r.message}</pre>
                </details>
                {r.raison ? (
                  <p class="kaldra-error" data-testid="rappel-raison">
                    {r.raison}
                  </p>
                ) : null}
                {marque ? (
                  <p class="agenda-rappel-envoye" data-testid="rappel-envoye">
                    Envoyé le {heure_marque(marque.le)}
                    {marque.par ? ` par ${marque.par}` : ''}
                  </p>
                ) : null}
                <div class="agenda-rappel-actions">
                  <button
                    type="button"
                    class="kaldra-btn primaire"
                    data-testid="rappel-whatsapp"
                    disabled={!r.numero || !peutEnvoyer}
                    title={r.raison || undefined}
                    onClick={() => void ouvrir_whats_app(r.message, r.numero).then((o) => setMessage(o.message))}
                  >
                    WhatsApp
                  </button>
                  <button
                    type="button"
                    class="kaldra-btn"
                    data-testid="rappel-marquer"
                    aria-pressed={!!marque}
                    disabled={!peutEnvoyer || enCours === r.cle}
                    onClick={() => void marquer(r.cle, !marque)}
                  >
                    {marque ? 'Annuler « envoyé »' : 'Marquer envoyé'}
                  </button>
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
