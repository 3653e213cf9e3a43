// Banc d'essai des éditeurs, du formulaire et de la fiche, monté dans la vraie page par les essais
// de bout en bout (script injecté) : un hôte minimal tient la vue, la fiche courante et le message,
// comme le fait l'espace de travail.
import { render } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import '../web/src/styles.css';
import { module_par_id } from '../web/src/donnees/catalogue';
import type { DefinitionChamp, Fiche } from '../web/src/donnees/types-catalogue';
import * as base from '../web/src/donnees/base';
import * as journal from '../web/src/donnees/journal';
import { structure_par_defaut } from '../web/src/donnees/identite';
import { GrilleChamps } from '../web/src/interface/champs/GrilleChamps';
import { BarreContextuelle } from '../web/src/interface/formulaire/BarreContextuelle';
import { FicheEnregistrement } from '../web/src/interface/formulaire/FicheEnregistrement';
import { FormulaireFiche, refus_ouverture, type PoigneeFormulaire } from '../web/src/interface/formulaire/FormulaireFiche';

export { base, journal };

const CHAMPS_ESSAI: DefinitionChamp[] = [
  { cle: 'date_rdv', libelle: 'Date du rendez-vous', type: 'date', obligatoire: true, court: true },
  { cle: 'montant_attendu', libelle: 'Tarif convenu (FCFA)', type: 'montant', obligatoire: true, court: true },
  { cle: 'quantite', libelle: 'Quantité', type: 'entier', court: true },
  { cle: 'taux', libelle: 'Taux', type: 'decimal', court: true },
  { cle: 'statut', libelle: 'Statut', type: 'statut', options: ['Confirmé', 'Terminé'], obligatoire: true },
  { cle: 'observations', libelle: 'Observations', type: 'textarea' },
];

function BancChamps() {
  const [valeurs, setValeurs] = useState<Fiche>({ date_rdv: '', montant_attendu: '', quantite: '', taux: '', statut: 'Confirmé' });
  return (
    <div style={{ padding: '16px', maxWidth: '1100px', margin: '0 auto' }}>
      <form class="kaldra-card" noValidate onSubmit={(e) => e.preventDefault()}>
        <GrilleChamps
          champs={CHAMPS_ESSAI}
          valeurs={valeurs}
          onChange={(cle, v) => setValeurs((a) => ({ ...a, [cle]: v }))}
          devise="FCFA"
          moduleId="essai"
        />
      </form>
      <pre data-testid="valeurs-banc">{JSON.stringify(valeurs)}</pre>
    </div>
  );
}

interface OptionsFormulaire {
  moduleId: string;
  role?: 'proprietaire' | 'lecteur';
  telephone?: boolean;
}

function BancFormulaire({ moduleId, role = 'proprietaire', telephone = false }: OptionsFormulaire) {
  const module = module_par_id(moduleId)!;
  const peutEcrire = role === 'proprietaire';
  const [vue, setVue] = useState<'liste' | 'formulaire' | 'fiche'>('liste');
  const [edition, setEdition] = useState<Fiche | null>(null);
  const [fiche, setFiche] = useState<Fiche | null>(null);
  const [message, setMessage] = useState('');
  const [fiches, setFiches] = useState<Fiche[]>([]);
  const [references, setReferences] = useState<Record<string, Fiche[]>>({});
  const [poignee, setPoignee] = useState<PoigneeFormulaire | null>(null);

  const recharger = async () => {
    setFiches(await base.lire_table<Fiche>(module.table));
    const refs: Record<string, Fiche[]> = {};
    for (const c of module.champs) if (c.reference) refs[c.reference] = await base.lire_table<Fiche>(c.reference);
    setReferences(refs);
  };
  useState(() => void recharger());

  // Comme l'espace de travail : le retour de la coquille est d'abord proposé au formulaire.
  useEffect(() => {
    const retour = (e: Event) => {
      if (poignee?.gererRetour()) e.preventDefault();
    };
    window.addEventListener('kaldra-back-module', retour);
    return () => window.removeEventListener('kaldra-back-module', retour);
  }, [poignee]);

  const ouvrir = (f: Fiche | null) => {
    const refus = refus_ouverture(peutEcrire, f === null);
    if (refus) return setMessage(refus);
    setEdition(f);
    setVue('formulaire');
  };

  return (
    <div style={{ padding: '16px', maxWidth: '1100px', margin: '0 auto' }}>
      <div style={{ display: 'flex', gap: '8px', alignItems: 'center', marginBottom: '10px' }}>
        <strong>{module.nom}</strong>
        {vue === 'liste' && (
          <button type="button" class="kaldra-btn-add" data-testid={'ajouter-' + module.id} onClick={() => ouvrir(null)}>
            +
          </button>
        )}
      </div>
      {message && (
        <div class="kaldra-alert-info" role="status" data-testid="message-info-module">
          {message}
        </div>
      )}
      {vue === 'liste' && (
        <ul data-testid={'liste-' + module.id}>
          {fiches.map((f) => (
            <li key={String(f.id)}>
              {String(f[module.colonnes[0] ?? 'id'] ?? '')}{' '}
              <button type="button" data-testid={'ouvrir-' + String(f.id)} onClick={() => (setFiche(f), setVue('fiche'))}>
                Ouvrir
              </button>
            </li>
          ))}
        </ul>
      )}
      {telephone && vue !== 'liste' && (
        <BarreContextuelle
          titre={(vue === 'fiche' ? 'Fiche · ' : edition ? 'Modifier · ' : 'Nouveau · ') + module.objetCentral}
          libelleFermer={vue === 'formulaire' ? 'Annuler' : 'Fermer'}
          onRetour={() => (vue === 'formulaire' ? poignee?.demanderFermeture() : setVue('liste'))}
          onFermer={() => (vue === 'formulaire' ? poignee?.demanderFermeture() : setVue('liste'))}
        />
      )}
      {vue === 'formulaire' && (
        <FormulaireFiche
          key={String(edition?.id ?? 'nouveau')}
          module={module}
          fiche={edition}
          peutEcrire={peutEcrire}
          identifiant="proprietaire"
          role="proprietaire"
          formation={false}
          devise="FCFA"
          references={references}
          poignee={setPoignee}
          onEnregistre={async (f, m) => {
            setMessage(m);
            setFiche(f);
            await recharger();
            setVue('liste');
          }}
          onFerme={() => setVue('liste')}
          onMessage={setMessage}
          onReferencesModifiees={() => void recharger()}
        />
      )}
      {vue === 'fiche' && fiche && (
        <FicheEnregistrement
          module={module}
          fiche={fiche}
          devise="FCFA"
          structure={structure_par_defaut()}
          peutEcrire={peutEcrire}
          peutSupprimer={peutEcrire}
          identifiant="proprietaire"
          role="proprietaire"
          formation={false}
          telephone={telephone}
          onModifier={() => ouvrir(fiche)}
          onApercu={(_requete, nom) => setMessage('Aperçu : ' + nom)}
          onFerme={() => setVue('liste')}
          onSupprimee={async (_ids, m) => {
            setMessage(m);
            await recharger();
            setVue('liste');
          }}
          onMessage={setMessage}
        />
      )}
    </div>
  );
}

export function monterChamps(cible: HTMLElement): void {
  render(<BancChamps />, cible);
}

export function monterFormulaire(cible: HTMLElement, options: OptionsFormulaire): void {
  render(<BancFormulaire {...options} />, cible);
}
