import { describe, expect, it } from 'vitest';
import { detecter_collaborateur, type IndicesDetection, type ReponseInfo } from '../../../src/interface/coquille/detection';

function reponse(ok: boolean, type: string, corps: unknown): () => Promise<ReponseInfo> {
  return async () => ({
    ok,
    headers: { get: (n: string) => (n.toLowerCase() === 'content-type' ? type : null) },
    json: async () => {
      if (corps instanceof Error) throw corps;
      return corps;
    },
  });
}
const panne = () => Promise.reject(new TypeError('Failed to fetch'));
const jamais = () => {
  throw new Error('ne doit pas interroger le serveur');
};

const sans: IndicesDetection = { invite: '', cheminRejoindre: false, metaWifi: false, hote: false };
const JSON_TYPE = 'application/json; charset=utf-8';
const principal = { mode_principal: true, app_nom: 'KALDRA Lumessa Pro', app_version: '1.0.1', structure_nom: 'Salon Awa', revision: 7 };

describe('détection collaborateur', () => {
  it.each<[string, Partial<IndicesDetection>, () => Promise<ReponseInfo>, boolean]>([
    ['hôte présent sans lien', { hote: true, metaWifi: true }, jamais, false],
    ['ni balise ni lien', {}, jamais, false],
    ['balise, JSON sans mode_principal', { metaWifi: true }, reponse(true, JSON_TYPE, { app_nom: 'x' }), false],
    ['balise, JSON mode_principal', { metaWifi: true }, reponse(true, JSON_TYPE, principal), true],
    ['hôte + invite, réponse en échec', { hote: true, invite: 'ABC' }, reponse(false, JSON_TYPE, {}), true],
    ['balise sans lien, réponse en échec', { metaWifi: true }, reponse(false, JSON_TYPE, {}), false],
    ['chemin de jonction, réponse HTML', { cheminRejoindre: true }, reponse(true, 'text/html', null), false],
    ['invite, panne réseau', { invite: 'X' }, panne, true],
    ['chemin de jonction, corps illisible', { cheminRejoindre: true }, reponse(true, JSON_TYPE, new SyntaxError('bad')), true],
    ['invite, JSON sans mode_principal', { invite: 'X' }, reponse(true, JSON_TYPE, { mode_principal: false }), true],
    ['balise seule, panne réseau', { metaWifi: true }, panne, false],
  ])('%s', async (_nom, indices, interroger, collaborateur) => {
    const r = await detecter_collaborateur({ ...sans, ...indices }, interroger);
    expect(r !== null).toBe(collaborateur);
  });

  it('garde les informations du serveur principal et le paramètre d’invitation', async () => {
    const r = await detecter_collaborateur({ ...sans, metaWifi: true, invite: 'K7Q' }, reponse(true, JSON_TYPE, principal));
    expect(r).toEqual({
      estSecondaire: true,
      app_nom: 'KALDRA Lumessa Pro',
      app_version: '1.0.1',
      structure_nom: 'Salon Awa',
      revision: 7,
      inviteParam: 'K7Q',
    });
  });
});
