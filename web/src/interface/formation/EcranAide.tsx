// Aide interactive hors ligne : prise en main, puis un onglet par module avec ses étapes et
// les raccourcis vers le module et vers la formation.
import { useState } from 'preact/hooks';
import { CATALOGUE } from '../../donnees/catalogue';
import { CARTES_PRISE_EN_MAIN, ONGLET_PRISE_EN_MAIN, carte_aide_module, ligne_assistance, onglets_aide, titre_aide, type Segment } from '../../formation/aide';
import { NOM_APPLICATION } from '../../donnees/application';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import { EMETTEUR } from './editeur';
import './formation.css';

function Texte({ segments }: { segments: readonly Segment[] }) {
  return <>{segments.map((s, i) => (s.gras ? <strong key={i}>{s.texte}</strong> : s.texte))}</>;
}

export function EcranAide() {
  const c = useCoquille();
  const [onglet, setOnglet] = useState(ONGLET_PRISE_EN_MAIN);
  const module = CATALOGUE.find((m) => m.id === onglet);
  const carte = module ? carte_aide_module(module) : null;

  return (
    <section class="kaldra-aide" data-testid="ecran-aide" aria-labelledby="titre-aide">
      <div class="kaldra-aide-tete">
        <div>
          <h2 id="titre-aide">{titre_aide(NOM_APPLICATION)}</h2>
          <p class="kaldra-aide-ligne">{ligne_assistance(EMETTEUR)}</p>
        </div>
        <button type="button" class="kaldra-btn primaire" data-testid="aide-ouvrir-formation" onClick={() => c.allerA('formation')}>
          <Icone nom="formation" taille={16} />
          Ouvrir la Formation
        </button>
      </div>
      <div class="kaldra-aide-onglets" role="tablist" aria-label="Rubriques de l'aide">
        {onglets_aide(CATALOGUE).map((o) => (
          <button
            key={o.id}
            type="button"
            role="tab"
            aria-selected={o.id === onglet}
            class={'kaldra-btn' + (o.id === onglet ? ' primaire' : '')}
            data-testid={'aide-onglet-' + o.id}
            onClick={() => setOnglet(o.id)}
          >
            {o.icone ? <Icone nom={o.icone} taille={16} /> : null}
            {o.libelle}
          </button>
        ))}
      </div>
      <div role="tabpanel" class="kaldra-aide-contenu">
        {carte && module ? (
          <article class="kaldra-card kaldra-aide-carte" data-testid={'aide-module-' + module.id}>
            <h3>{carte.titre}</h3>
            <p>{carte.ligne}</p>
            <ol>
              {carte.etapes.map((e, i) => (
                <li key={i}>
                  <Texte segments={e} />
                </li>
              ))}
            </ol>
            <div class="kaldra-actions">
              <button type="button" class="kaldra-btn primaire" data-testid={'aide-ouvrir-' + module.id} onClick={() => c.ouvrirModule(module.id)}>
                <Icone nom={module.icone} taille={16} />
                {carte.bouton}
              </button>
            </div>
          </article>
        ) : (
          CARTES_PRISE_EN_MAIN.map((k, i) => (
            <article key={k.titre} class="kaldra-card kaldra-aide-carte">
              <h3>
                {i + 1}. {k.titre}
              </h3>
              <p>
                <Texte segments={k.texte} />
              </p>
            </article>
          ))
        )}
      </div>
    </section>
  );
}
