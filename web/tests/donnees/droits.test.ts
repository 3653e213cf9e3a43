// Droits revérifiés par le noyau : chaque rôle face à chaque action d'écriture (et à la lecture du
// journal). Refusée, une action rend ou lève le message exact de la table, sans rien écrire ni
// journaliser ; permise, elle passe.
import { describe, expect, it } from 'vitest';
import { creer_collaborateur } from '../../src/comptes/equipe-ecritures';
import { module_par_id } from '../../src/donnees/catalogue';
import type { Fiche } from '../../src/donnees/types-catalogue';
import { ouvrir_base } from '../../src/donnees/base';
import { MESSAGES } from '../../src/donnees/fiches';
import { structure_par_defaut } from '../../src/donnees/identite';
import {
  ecrire_fiche,
  enregistrer_fiche,
  importer_fiches,
  journal_recent,
  RefusDroit,
  supprimer,
  type ContexteFiches,
} from '../../src/donnees/noyau';
import { MESSAGES_REFUS, peut, type ActionNoyau } from '../../src/donnees/roles';
import { generer_exemples } from '../../src/echanges/exemples';
import { restaurer_tables } from '../../src/echanges/restauration';
import { evaluer_module } from '../../src/formation/stockage';
import { importer_paquet_sync, resoudre_conflit_appareil } from '../../src/echanges/synchronisation';
import { stocker_identite } from '../../src/interface/parametres/parametres';
import { base_neuve_a_chaque_essai } from './base-essais';

base_neuve_a_chaque_essai();

const T = 'clientes_rendez_vous';
const module1 = module_par_id('module1')!;

const RENDEZ_VOUS: Fiche = {
  numero_rdv: 'RDV-2026-0001',
  client_nom: 'Grâce Okemba',
  telephone_client: '+242 06 612 34 56',
  date_rdv: '24/11/2026',
  heure_rdv: '10:00',
  categorie_prestation: module1.champs.find((c) => c.cle === 'categorie_prestation')?.options?.[0] ?? '',
  designation: 'Défrisage',
  coiffeuse_assignee: 'Mireille',
  montant_attendu: 25000,
  montant_verse: 10000,
  statut: 'Confirmé',
};

/** Une écriture essayée au nom de `ctx` : `true` si elle est passée, sinon le message du refus. */
type Essai = (ctx: ContexteFiches) => Promise<true | string>;

const refus_leve = async (travail: Promise<unknown>): Promise<true | string> => {
  try {
    await travail;
    return true;
  } catch (e) {
    if (e instanceof RefusDroit) return e.message;
    throw e;
  }
};

const ESSAIS: Record<ActionNoyau, Essai> = {
  enregistrer: async (ctx) => {
    const r = await enregistrer_fiche(module1, RENDEZ_VOUS, ctx);
    return r.succes || (r.message ?? '');
  },
  supprimer: async (ctx) => {
    const r = await supprimer(T, ['existante'], ctx);
    return r.succes || r.message;
  },
  importer: (ctx) => refus_leve(importer_fiches(T, [{ ...RENDEZ_VOUS, id: 'importee' }], ctx)),
  paquets: (ctx) => refus_leve(importer_paquet_sync(JSON.stringify({ tables: { [T]: [{ ...RENDEZ_VOUS, id: 'du-paquet' }] } }), ctx)),
  exemples: (ctx) => refus_leve(generer_exemples(ctx)),
  restaurer: (ctx) => refus_leve(restaurer_tables({ [T]: [{ id: 'restauree' }] }, ctx)),
  parametres: (ctx) => refus_leve(stocker_identite({ ...structure_par_defaut(), nomOrganisme: 'Salon Awa' }, ctx)),
  equipe: (ctx) =>
    refus_leve(
      creer_collaborateur(
        { nomComplet: 'Fatou Kaba', identifiant: 'fatou', motDePasse: 'initial1', pin: '246810', role: 'lecteur', telephoneWhatsapp: '' },
        'http://127.0.0.1:47820/',
        ctx,
      ),
    ),
  journal: (ctx) => refus_leve(journal_recent(ctx)),
  conflits: (ctx) =>
    refus_leve(
      resoudre_conflit_appareil(
        {
          table: T,
          id: 'existante',
          source: 'paquet',
          local: { ...RENDEZ_VOUS, id: 'existante', version_enregistrement: 1 },
          distant: { ...RENDEZ_VOUS, id: 'existante', client_nom: 'Grâce Mbemba', version_enregistrement: 2 },
        },
        'distant',
        ctx,
      ),
    ),
  formation: async (ctx) => (await evaluer_module({ module: module1, apprenant: 'Awa', reponses: {}, acteur: ctx })).valide === false || 'notée',
};

/** Tout ce que la base contient, table par table. */
async function photo(): Promise<Record<string, unknown[]>> {
  const db = await ouvrir_base();
  const r: Record<string, unknown[]> = {};
  for (const nom of Array.from(db.objectStoreNames)) r[nom] = await db.getAll(nom);
  return r;
}

// Mot de rôle → actions permises (la table des droits, lue ligne par ligne).
const PERMISES: ReadonlyArray<[string, readonly ActionNoyau[]]> = [
  ['proprietaire', ['enregistrer', 'supprimer', 'importer', 'paquets', 'exemples', 'restaurer', 'parametres', 'equipe', 'journal', 'conflits', 'formation']],
  ['gestionnaire', ['enregistrer', 'supprimer', 'importer', 'exemples', 'journal', 'conflits', 'formation']],
  ['operateur', ['enregistrer', 'importer', 'exemples', 'conflits', 'formation']],
  // Toute l'équipe passe les évaluations de la formation, le rôle Lecteur (et un mot inconnu) compris.
  ['lecteur', ['formation']],
  ['Proprietaire', ['formation']],
  ['', ['formation']],
];

const CAS = PERMISES.flatMap(([role, permises]) =>
  (Object.keys(ESSAIS) as ActionNoyau[]).map((action) => [role, action, permises.includes(action)] as const),
);

describe('le noyau revérifie le rôle de chaque écriture', () => {
  it.each(CAS)('rôle %j, action %s → permise : %s', async (role, action, permise) => {
    await ecrire_fiche(T, { ...RENDEZ_VOUS, id: 'existante' }, 'awa');
    const avant = await photo();
    const ctx: ContexteFiches = { identifiant: 'awa', role, formation: false };
    expect(peut(role, action)).toBe(permise);
    const r = await ESSAIS[action](ctx);
    if (permise) {
      expect(r).toBe(true);
      return;
    }
    // Le message du formulaire pour un enregistrement, celui de la table pour le reste.
    expect(r).toBe(action === 'enregistrer' ? MESSAGES.lecteurEnregistrement : MESSAGES_REFUS[action]);
    expect(await photo()).toEqual(avant);
  });
});
