// Point d'entrée injecté dans la vraie page (essais de bout en bout et mesures des documents) :
// les modules documentaires, le catalogue, et de quoi monter le visualiseur A4 avec Preact.
import { h, render } from 'preact';
import * as documents from '../web/src/documents/index';
import { CATALOGUE, module_par_id } from '../web/src/donnees/catalogue';
import type { RequeteDocument } from '../web/src/documents/requetes';

function monterApercu(requete: RequeteDocument, options: { message?: string } = {}): void {
  let hote = document.getElementById('essai-apercu');
  if (!hote) {
    hote = document.createElement('div');
    hote.id = 'essai-apercu';
    document.body.appendChild(hote);
  }
  const journal: string[] = [];
  (window as unknown as { journalApercu: string[] }).journalApercu = journal;
  let courante = requete;
  const dessiner = () =>
    render(
      h(documents.VisualiseurA4, {
        requete: courante,
        messageOperation: options.message,
        nomFichierPartage: 'essai.pdf',
        produirePdf: async () => (await documents.rendre_requete(courante)).base64,
        onOrientation: (o) => {
          journal.push(`orientation:${o}`);
          courante = { ...courante, orientation: o };
          dessiner();
        },
        onImprimer: () => journal.push('imprimer'),
        onEnregistrer: async () => {
          journal.push('enregistrer');
          journal.push(await documents.action_exporter_pdf(courante, 'module2'));
        },
        onExterne: () => journal.push('externe'),
        onFermer: () => {
          journal.push('fermer');
          render(null, hote!);
        },
      }),
      hote!,
    );
  dessiner();
}

/** Monte deux sélecteurs (plein et compact) ; un clic n'appelle que le gestionnaire. */
function monterSelecteurs(): void {
  const hote = document.createElement('div');
  hote.id = 'essai-selecteurs';
  hote.style.cssText = 'position:fixed;top:0;left:0;right:0;z-index:9999;background:#fff;padding:16px;display:grid;gap:12px';
  document.body.appendChild(hote);
  const clics: string[] = [];
  (window as unknown as { clicsSelecteur: string[] }).clicsSelecteur = clics;
  render(
    h('div', null, [
      h(documents.SelecteurOrientation, { valeur: 'portrait', type: 'liste', onChange: (o) => clics.push(`plein:${o}`), prefixe: 'param-orientation-liste' }),
      h('div', { style: 'height:8px' }),
      h(documents.SelecteurOrientation, { valeur: 'landscape', type: 'fiche', compact: true, onChange: (o) => clics.push(`compact:${o}`), prefixe: 'orientation-fiche' }),
    ]),
    hote,
  );
}

const paquet = { ...documents, CATALOGUE, moduleParId: module_par_id, monterApercu, monterSelecteurs };
(window as unknown as { KaldraDocuments: typeof paquet }).KaldraDocuments = paquet;
export type PaquetDocuments = typeof paquet;
