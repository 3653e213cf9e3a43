// Écran de formation : progression de l'apprenant, évaluation notée sur 20 de chaque module,
// certificats et diplôme. Ouvert à tout compte connecté, sur l'appareil maître comme chez un
// collaborateur (progression et fiches d'entraînement dans la base de ce navigateur).
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { CATALOGUE } from '../../donnees/catalogue';
import type { DefinitionModule } from '../../donnees/types-catalogue';
import { questions_module, type ProgressionModule } from '../../formation/evaluation';
import {
  apprenant_du_compte,
  badge_module,
  diplome_acquis,
  ligne_apprenant,
  ligne_carte_module,
  module_reussi,
  modules_reussis,
  titre_question,
} from '../../formation/progression';
import { charger_progression, compter_fiches_formation, evaluer_module } from '../../formation/stockage';
import { titre_certificat, titre_diplome, type TitreOfficiel } from '../../formation/titre';
import { NOM_APPLICATION } from '../../donnees/application';
import { useCoquille } from '../coquille/contexte';
import { LigneMessage } from '../coquille/Cadres';
import { Icone } from '../coquille/Icone';
import { DialogueTitre } from './DialogueTitre';
import './formation.css';

const CLASSES_BADGE = { neutre: 'gris', succes: 'vert', attention: 'orange' } as const;

function texte_erreur(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

function Evaluation(props: { module: DefinitionModule; annuler(): void; soumettre(reponses: Record<string, number>): Promise<void> }) {
  const [reponses, setReponses] = useState<Record<string, number>>({});
  const [enCours, setEnCours] = useState(false);
  const formulaire = useRef<HTMLFormElement>(null);
  // Ouverte depuis une carte plus bas : le formulaire vient sous les yeux.
  useEffect(() => formulaire.current?.scrollIntoView?.({ block: 'start' }), []);
  const m = props.module;
  return (
    <form
      ref={formulaire}
      class="kaldra-card kaldra-quiz"
      data-testid="quiz-formation"
      onSubmit={async (e) => {
        e.preventDefault();
        setEnCours(true);
        try {
          await props.soumettre(reponses);
        } finally {
          setEnCours(false);
        }
      }}
    >
      <h3>Évaluation vérifiée — {m.nom} (notée sur 20)</h3>
      {questions_module(m).map((q, i) => (
        <fieldset key={q.id} class="kaldra-quiz-question">
          <legend>{titre_question(i, q.enonce)}</legend>
          {q.options.map((option, j) => (
            <label key={j} class="kaldra-quiz-option">
              <input
                type="radio"
                name={'quiz-' + q.id}
                value={String(j)}
                checked={reponses[q.id] === j}
                onChange={() => setReponses((r) => ({ ...r, [q.id]: j }))}
              />
              <span>{option}</span>
            </label>
          ))}
        </fieldset>
      ))}
      <div class="kaldra-actions">
        <button type="button" class="kaldra-btn" onClick={props.annuler}>
          Annuler
        </button>
        <button type="submit" class="kaldra-btn primaire" data-testid="soumettre-quiz-formation" disabled={enCours}>
          Corriger et noter (/20)
        </button>
      </div>
    </form>
  );
}

export function EcranFormation() {
  const c = useCoquille();
  const apprenant = apprenant_du_compte(c.compte);
  const [progression, setProgression] = useState<Map<string, ProgressionModule>>(new Map());
  const [fichesFormation, setFichesFormation] = useState<Record<string, number>>({});
  const [message, setMessage] = useState('');
  const [evaluation, setEvaluation] = useState<string | null>(null);
  const [titre, setTitre] = useState<TitreOfficiel | null>(null);
  const [messageTitre, setMessageTitre] = useState('');
  // Les cartes n'ont de statut qu'une fois la progression lue : avant, toutes diraient « À commencer ».
  const [progressionLue, setProgressionLue] = useState(false);

  const recharger = useCallback(async () => {
    try {
      setProgression(await charger_progression(apprenant));
    } catch (e) {
      setMessage(texte_erreur(e));
    }
    setProgressionLue(true);
    const comptes: Record<string, number> = {};
    await Promise.all(
      CATALOGUE.map(async (m) => {
        comptes[m.id] = await compter_fiches_formation(m.table).catch(() => 0);
      }),
    );
    setFichesFormation(comptes);
  }, [apprenant]);

  // À l'ouverture de l'écran et à chaque changement d'apprenant.
  useEffect(() => {
    void recharger();
  }, [recharger]);

  const moduleEvalue = evaluation ? CATALOGUE.find((m) => m.id === evaluation) : undefined;

  const soumettre = async (m: DefinitionModule, reponses: Record<string, number>) => {
    try {
      const r = await evaluer_module({ module: m, apprenant, reponses, acteur: c.acteur });
      setMessage(r.message);
      if (!r.valide) return;
      setEvaluation(null);
      await recharger();
    } catch (e) {
      setMessage(texte_erreur(e));
    }
  };

  const ouvrirTitre = (t: TitreOfficiel) => {
    setMessageTitre('');
    setTitre(t);
  };
  const fermerTitre = useCallback(() => setTitre(null), []);

  const reussis = modules_reussis(progression, CATALOGUE);

  return (
    <section class="kaldra-formation" data-testid="ecran-formation" aria-labelledby="titre-formation">
      <h2 id="titre-formation">Formation officielle — {NOM_APPLICATION}</h2>
      <p class="kaldra-formation-apprenant">{ligne_apprenant(apprenant, reussis, CATALOGUE.length)}</p>
      <LigneMessage message={message} testid="message-formation" fermer={() => setMessage('')} />
      {moduleEvalue ? (
        <Evaluation
          key={moduleEvalue.id}
          module={moduleEvalue}
          annuler={() => setEvaluation(null)}
          soumettre={(reponses) => soumettre(moduleEvalue, reponses)}
        />
      ) : null}
      {!progressionLue ? <div class="kaldra-card" data-testid="formation-chargement">Chargement de la progression…</div> : null}
      <div class="kaldra-formation-cartes" hidden={!progressionLue}>
        {!progressionLue ? null : CATALOGUE.map((m) => {
          const p = progression.get(m.id);
          const badge = badge_module(p);
          return (
            <article key={m.id} class="kaldra-card kaldra-formation-carte" data-testid={'carte-formation-' + m.id}>
              <div class="kaldra-formation-carte-tete">
                <Icone nom={m.icone} taille={20} />
                <h3>{m.nom}</h3>
                <span class={'kaldra-badge ' + CLASSES_BADGE[badge.classe]}>{badge.libelle}</span>
              </div>
              <p>{ligne_carte_module(m, fichesFormation[m.id] ?? 0, p)}</p>
              <div class="kaldra-actions">
                <button
                  type="button"
                  class="kaldra-btn"
                  onClick={() => {
                    c.demanderFormation(m.id);
                    c.ouvrirModule(m.id);
                  }}
                >
                  <Icone nom="formation" taille={16} />
                  S'entraîner en mode formation
                </button>
                <button
                  type="button"
                  class="kaldra-btn primaire"
                  data-testid={'evaluer-' + m.id}
                  onClick={() => {
                    // Déjà ouverte pour ce module : les réponses cochées restent, l'évaluation revient sous les yeux.
                    if (evaluation === m.id) {
                      document.querySelector('[data-testid="quiz-formation"]')?.scrollIntoView?.({ block: 'start' });
                      return;
                    }
                    setMessage('');
                    setEvaluation(m.id);
                  }}
                >
                  Passer l'évaluation (/20)
                </button>
                {p && module_reussi(p) ? (
                  <button type="button" class="kaldra-btn" data-testid={'certificat-' + m.id} onClick={() => ouvrirTitre(titre_certificat(p, m.nom))}>
                    <Icone nom="certificat" taille={16} />
                    Certificat officiel
                  </button>
                ) : null}
              </div>
            </article>
          );
        })}
        {diplome_acquis(progression, CATALOGUE) ? (
          <article class="kaldra-card kaldra-formation-carte kaldra-formation-diplome" data-testid="carte-diplome">
            <div class="kaldra-formation-carte-tete">
              <Icone nom="diplome" taille={20} />
              <h3>Diplôme officiel KALDRA de fin de formation acquis</h3>
            </div>
            <p>Tous les 5 modules ont atteint le seuil de 14/20.</p>
            <div class="kaldra-actions">
              <button type="button" class="kaldra-btn primaire" data-testid="ouvrir-diplome" onClick={() => ouvrirTitre(titre_diplome(apprenant))}>
                Ouvrir le diplôme officiel KALDRA
              </button>
            </div>
          </article>
        ) : null}
      </div>
      {titre ? (
        <DialogueTitre
          titre={titre}
          message={messageTitre}
          surMessage={(m) => {
            setMessageTitre(m);
            setMessage(m);
          }}
          fermer={fermerTitre}
        />
      ) : null}
    </section>
  );
}
