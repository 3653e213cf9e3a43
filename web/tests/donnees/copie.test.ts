// Copie durable de l'hôte vue de la page : règle d'ordre (la copie d'abord, IndexedDB ensuite),
// refus de l'hôte, coupure entre les deux, base effacée reprise, copie perdue reconstruite.
// L'hôte est simulé ici avec les mêmes règles de continuité que la copie SQLite (essayée en C++).
import 'fake-indexeddb/auto';
import { deleteDB } from 'idb';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decider, type EtatCopie, type ResumePage } from '../../src/donnees/copie-demarrage';

type Modules = {
  base: typeof import('../../src/donnees/base');
  journal: typeof import('../../src/donnees/journal');
  demarrage: typeof import('../../src/donnees/copie-demarrage');
  copie: typeof import('../../src/donnees/copie');
};

/** Hôte simulé : tables, génération, identité ; `refus` fait échouer le prochain lot. */
class HoteSimule {
  tables = new Map<string, Map<string, string>>();
  generation = 0;
  complete = true;
  identite = '';
  lots = 0;
  refus: string | null = null;
  /** Le lot est pris, puis la réponse se perd (coupure entre la copie et IndexedDB). */
  perdreReponse = false;
  misesDeCote: string[] = [];
  /** Lecture de la copie lente (une reprise qui dure, le temps qu'un autre onglet écrive). */
  lectureLente = false;

  /** Le lot est pris, la réponse se perd, l'hôte reste là. */
  perdreReponseSeule = false;
  /** L'hôte ne répond plus du tout (tué). */
  injoignable = false;

  /** Lot reçu par morceaux, pas encore validé (la transaction SQLite ouverte de l'hôte). */
  envoiOuvert: { id: string; rangs: number; de: number; identite: string; operations: string[][] } | null = null;
  envois = 0;
  /** Opérations portées par chaque lot validé. */
  operationsParLot: number[] = [];
  /** Appelé après chaque morceau rangé (pour relancer l'hôte ou refuser la suite au milieu d'un envoi). */
  apresEnvoi: ((rang: number) => void) | null = null;
  /** Le prochain morceau est refusé avec ce texte (une fois). */
  refusEnvoi: string | null = null;
  /** Tours de `copie_controle` encore « pas fini » (le contrôle d'intégrité tourne), et son verdict. */
  controleRestant = 0;
  abimeeAuControle = false;
  miseDeCote: { raison: string; fichier: string } | null = null;
  /** Hôte d'une version sans envoi par morceaux. */
  sansEnvoi = false;
  /** Opérations portées par le dernier lot final d'un envoi (le reste, hors morceaux). */
  resteFinal: number | null = null;

  private suit(de: number, identite: string): boolean {
    const meme = this.identite === identite || (this.identite === '' && this.generation === 0);
    return this.complete && this.generation === de && meme;
  }

  invoke = async (commande: string, args: Record<string, unknown> = {}): Promise<unknown> => {
    if (this.injoignable) throw new Error('Hôte KALDRA injoignable : Failed to fetch');
    if (commande === 'copie_envoyer') {
      const envoi = args.envoi as { id: string; rang: number; de: number; identite: string };
      if (this.sansEnvoi) throw new Error('Commande inconnue : copie_envoyer');
      if (this.refusEnvoi) {
        const r = this.refusEnvoi;
        this.refusEnvoi = null;
        this.envoiOuvert = null;
        throw new Error(r);
      }
      if (envoi.rang === 0) {
        if (!this.suit(envoi.de, envoi.identite)) throw new Error('Copie de sécurité à reconstruire (essai)');
        this.envoiOuvert = { id: envoi.id, rangs: 0, de: envoi.de, identite: envoi.identite, operations: [] };
      } else if (this.envoiOuvert?.id !== envoi.id || this.envoiOuvert.rangs !== envoi.rang) {
        this.envoiOuvert = null;
        throw new Error('Copie de sécurité : envoi du lot interrompu');
      }
      this.envoiOuvert.operations.push(...(args.operations as string[][]));
      this.envoiOuvert.rangs++;
      this.envois++;
      this.apresEnvoi?.(envoi.rang);
      return { rangs: this.envoiOuvert?.rangs ?? 0 };
    }
    if (commande === 'copie_controle') {
      if (this.controleRestant > 0) {
        this.controleRestant--;
        return { fini: false };
      }
      if (!this.abimeeAuControle) return { fini: true, abimee: false };
      this.abimeeAuControle = false;
      this.tables.clear();
      this.generation = 0;
      this.identite = '';
      this.misesDeCote.push('abimee');
      this.miseDeCote = { raison: 'abimee', fichier: 'copie-navigateur-47819-abimee-20270104-224800.sqlite3' };
      return { fini: true, abimee: true, mise_de_cote: this.miseDeCote };
    }
    if (commande === 'copie_abandonner_envoi') {
      if (this.envoiOuvert?.id === args.id) this.envoiOuvert = null;
      return null;
    }
    // Toute autre commande annule un envoi resté ouvert.
    const ouvert = this.envoiOuvert;
    this.envoiOuvert = null;
    if (commande === 'copie_lire_cles') {
      const t = this.tables.get(String(args.table));
      const cles = args.cles as string[];
      return { valeurs: '[' + cles.map((c) => t?.get(c) ?? 'null').join(',') + ']', generation: this.generation };
    }
    if (commande === 'copie_etat') {
      const enCours = this.controleRestant > 0 ? { controle_en_cours: true } : {};
      const miseDeCote = this.miseDeCote ? { mise_de_cote: this.miseDeCote } : {};
      if (this.tables.size === 0 && this.generation === 0) return { existe: false, ...enCours, ...miseDeCote };
      const tables: Record<string, number> = {};
      for (const [t, m] of this.tables) tables[t] = m.size;
      const journal = [...(this.tables.get('journal')?.values() ?? [])].map((v) => JSON.parse(v) as { sequence: number; hash_courant: string });
      journal.sort((a, b) => a.sequence - b.sequence);
      return {
        existe: true,
        complete: this.complete,
        identite: this.identite,
        generation: this.generation,
        tables,
        journal: { longueur: journal.length, empreinte: journal.at(-1)?.hash_courant ?? '' },
        ...enCours,
        ...miseDeCote,
      };
    }
    if (commande === 'copie_appliquer') {
      const lot = args.lot as { de: number; a: number; identite: string; operations: string[][]; reconstruction?: string; envoi?: { id: string; rangs: number } };
      if (lot.envoi) {
        if (ouvert?.id !== lot.envoi.id || ouvert.rangs !== lot.envoi.rangs) throw new Error('Copie de sécurité : envoi du lot interrompu');
        this.resteFinal = lot.operations.length;
        lot.operations = [...ouvert.operations, ...lot.operations];
      }
      if (this.refus) {
        const r = this.refus;
        this.refus = null;
        throw new Error(r);
      }
      if (!lot.reconstruction) {
        const meme = this.identite === lot.identite || (this.identite === '' && this.generation === 0);
        if (!this.complete || this.generation !== lot.de || !meme) throw new Error('Copie de sécurité à reconstruire (essai)');
      } else if (lot.reconstruction === 'debut') {
        this.tables.clear();
        this.identite = lot.identite;
        this.complete = false;
      }
      for (const op of lot.operations) {
        const t = this.tables.get(op[1]) ?? new Map<string, string>();
        this.tables.set(op[1], t);
        if (op[0] === 'm') t.set(op[2], op[3]);
        else if (op[0] === 's') t.delete(op[2]);
        else t.clear();
      }
      if (!lot.reconstruction || lot.reconstruction === 'fin') {
        this.generation = lot.a;
        this.complete = true;
        this.identite = lot.identite;
      }
      this.lots++;
      this.operationsParLot.push(lot.operations.length);
      if (this.perdreReponseSeule) {
        this.perdreReponseSeule = false;
        throw new Error('Hôte KALDRA injoignable : connexion interrompue');
      }
      if (this.perdreReponse) {
        // Le lot est pris, puis l'hôte meurt avant de répondre.
        this.perdreReponse = false;
        this.injoignable = true;
        throw new Error('Hôte KALDRA injoignable : Failed to fetch');
      }
      return { generation: this.generation };
    }
    if (commande === 'copie_lire') {
      if (this.lectureLente) await new Promise((ok) => setTimeout(ok, 5));
      const t = [...(this.tables.get(String(args.table))?.entries() ?? [])].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
      const suite = t.filter(([c]) => c > String(args.apres)).slice(0, Number(args.limite));
      return { valeurs: '[' + suite.map(([, v]) => v).join(',') + ']', dernier: suite.at(-1)?.[0] ?? args.apres, fin: suite.length < Number(args.limite) };
    }
    if (commande === 'copie_mettre_de_cote') {
      this.misesDeCote.push(String(args.raison));
      this.tables.clear();
      this.generation = 0;
      this.identite = '';
      return 'copie-navigateur-mise-de-cote.sqlite3';
    }
    throw new Error('Commande inconnue : ' + commande);
  };
}

let hote: HoteSimule;

/** Une « vie » de la page : modules neufs (comme après une relance), réconciliés avec l'hôte. */
async function demarrer(quandMessage?: (message: string) => void): Promise<Modules & { message: string | null }> {
  vi.resetModules();
  const m: Modules = {
    base: await import('../../src/donnees/base'),
    journal: await import('../../src/donnees/journal'),
    demarrage: await import('../../src/donnees/copie-demarrage'),
    copie: await import('../../src/donnees/copie'),
  };
  const bilan = await m.demarrage.reconcilier_copie(() => undefined, quandMessage);
  return { ...m, message: bilan.message };
}

async function arreter(m: Modules): Promise<void> {
  await m.base.fermer_base();
}

const T = 'clientes_rendez_vous';

/** Verrous de l'origine (Web Locks) partagés par les « onglets » d'un essai : accordés dans l'ordre. */
function verrous() {
  const files = new Map<string, Promise<unknown>>();
  return {
    request<T>(nom: string, travail: () => Promise<T>): Promise<T> {
      const suite = (files.get(nom) ?? Promise.resolve()).then(travail);
      files.set(
        nom,
        suite.catch(() => undefined),
      );
      return suite;
    },
  };
}

beforeEach(async () => {
  hote = new HoteSimule();
  vi.stubGlobal('navigator', { locks: verrous() });
  vi.stubGlobal('localStorage', localStorage);
  vi.stubGlobal('window', Object.assign(globalThis, { __KALDRA_HOTE__: { invoke: hote.invoke } }));
  localStorage.clear();
  await deleteDB('kaldra_com_kaldra_lumessa');
});
afterEach(() => {
  vi.unstubAllGlobals();
});

// Stockage local de l'origine (survit à la base effacée, comme dans le navigateur).
const stockage = new Map<string, string>();
const localStorage = {
  getItem: (c: string) => stockage.get(c) ?? null,
  setItem: (c: string, v: string) => void stockage.set(c, v),
  removeItem: (c: string) => void stockage.delete(c),
  clear: () => stockage.clear(),
};

describe('règle d’ordre : la copie d’abord, la base ensuite', () => {
  it('chaque écriture est un lot de la copie, et la base suit la génération', async () => {
    const m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'a', client_nom: 'Awa' }, 'awa');
    await m.base.ecrire_fiche(T, { id: 'a', client_nom: 'Awa M.' }, 'awa');
    await m.base.supprimer_fiches(T, ['a'], 'awa');
    await m.journal.journaliser('awa', 'MAJ_PARAMETRES', 'structure', 'Salon');
    expect(hote.lots).toBe(4);
    expect(hote.tables.get(T)?.size).toBe(0);
    expect(hote.tables.get('journal')?.size).toBe(4);
    const tombes = JSON.parse(hote.tables.get('meta')!.get('tombstones_sync')!) as { valeur: { id: string }[] };
    expect(tombes.valeur.map((t) => t.id)).toEqual(['a']);
    expect(((await m.base.lire_par_cle('meta', 'copie_generation')) as { valeur: number }).valeur).toBe(hote.generation);
    // Les clés propres à la copie ne partent jamais dans la copie.
    expect(hote.tables.get('meta')?.has('copie_generation')).toBe(false);
    await arreter(m);
  });

  it('un refus de l’hôte (disque plein) : la base est défaite depuis la copie, rien n’est gardé, l’erreur remonte', async () => {
    const m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'b', client_nom: 'Bintou' }, 'awa');
    const avant = { fiches: await m.base.lire_table(T), journal: await m.base.lire_table('journal'), lots: hote.lots };
    const disquePlein = 'Écriture de la copie de sécurité impossible : espace disque insuffisant';
    // Création, modification, suppression (pierre tombale) : chacune refusée, chacune défaite.
    for (const ecrire of [
      () => m.base.ecrire_fiche(T, { id: 'a' }, 'awa'),
      () => m.base.ecrire_fiche(T, { id: 'b', client_nom: 'Bintou K.' }, 'awa'),
      () => m.base.supprimer_fiches(T, ['b'], 'awa'),
    ]) {
      hote.refus = disquePlein;
      await expect(ecrire()).rejects.toThrow(/espace disque insuffisant/);
      expect(await m.base.lire_table(T)).toEqual(avant.fiches);
      expect(await m.base.lire_table('journal')).toEqual(avant.journal);
      expect(await m.base.lire_tombstones()).toEqual([]);
      expect(((await m.base.lire_par_cle('meta', 'copie_generation')) as { valeur: number }).valeur).toBe(hote.generation);
    }
    expect(hote.lots).toBe(avant.lots);
    // L'écriture suivante passe normalement.
    await m.base.ecrire_fiche(T, { id: 'c' }, 'awa');
    expect((await m.base.lire_table(T)).map((f) => f.id).sort()).toEqual(['b', 'c']);
    expect(await m.journal.verifier_journal()).toEqual({ intact: true, total: 2 });
    await arreter(m);
  });

  it('hôte tué après avoir pris le lot : échec annoncé, plus rien ne s’écrit sans lui ; la relance trouve tout d’accord', async () => {
    let m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'a' }, 'awa');
    hote.perdreReponse = true;
    await expect(m.base.ecrire_fiche(T, { id: 'b' }, 'awa')).rejects.toThrow(/injoignable/);
    // L'hôte ne répond plus : la page, qui a un lot d'avance qu'elle n'a pu ni faire confirmer ni
    // défaire, n'écrit plus rien.
    await expect(m.base.ecrire_fiche(T, { id: 'c' }, 'awa')).rejects.toThrow(/injoignable/);
    expect((await m.base.lire_table(T)).map((f) => f.id).sort()).toEqual(['a', 'b']);
    await arreter(m);
    hote.injoignable = false;
    m = await demarrer();
    expect(m.message).toBeNull();
    expect((await m.base.lire_table(T)).map((f) => f.id).sort()).toEqual(['a', 'b']);
    expect([...(hote.tables.get(T)?.keys() ?? [])].sort()).toEqual(['a', 'b']);
    expect(await m.journal.verifier_journal()).toEqual({ intact: true, total: 2 });
    await m.base.ecrire_fiche(T, { id: 'c' }, 'awa');
    await arreter(m);
  });

  it('réponse perdue, hôte toujours là : la copie a pris le lot, l’écriture est annoncée faite', async () => {
    const m = await demarrer();
    hote.perdreReponseSeule = true;
    await m.base.ecrire_fiche(T, { id: 'a' }, 'awa');
    expect((await m.base.lire_table(T)).map((f) => f.id)).toEqual(['a']);
    expect([...(hote.tables.get(T)?.keys() ?? [])]).toEqual(['a']);
    expect(((await m.base.lire_par_cle('meta', 'copie_generation')) as { valeur: number }).valeur).toBe(hote.generation);
    await arreter(m);
  });
});

describe('gros lot envoyé à l’hôte pendant que la base écrit', () => {
  const fiches = (n: number, p: string) => Array.from({ length: n }, (_, i) => ({ id: `${p}-${i}`, client_nom: `Cliente ${i}`, version_enregistrement: 1 }));
  const generation_base = async (m: Modules) => ((await m.base.lire_par_cle('meta', 'copie_generation')) as { valeur: number }).valeur;

  it.each([
    ['sans interruption', () => undefined, true],
    ['hôte relancé au milieu (l’envoi ouvert est perdu)', (h: HoteSimule) => (h.apresEnvoi = (rang) => rang === 0 && (h.envoiOuvert = null)), false],
    ['hôte relancé entre le dernier morceau et le lot final', (h: HoteSimule) => (h.apresEnvoi = (rang) => rang === 1 && (h.envoiOuvert = null)), false],
    ['morceau refusé (disque plein), puis le disque se libère', (h: HoteSimule) => (h.apresEnvoi = (rang) => rang === 0 && (h.refusEnvoi = 'Écriture de la copie de sécurité impossible : espace disque insuffisant')), false],
    ['hôte sans envoi par morceaux (ancienne version)', (h: HoteSimule) => (h.sansEnvoi = true), false],
  ])('%s : tout est dans la copie en un seul lot validé, à la génération de la base', async (_nom, preparer, parMorceaux) => {
    const m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'avant' }, 'awa');
    preparer(hote);
    const lots = hote.lots;
    await expect(m.base.mettre_tels_quels(T, fiches(4500, 'f'))).resolves.toBe(4500);
    expect(hote.lots).toBe(lots + 1);
    expect(hote.tables.get(T)?.size).toBe(4501);
    expect(await m.base.compter_table(T)).toBe(4501);
    expect(await generation_base(m)).toBe(hote.generation);
    expect(hote.envoiOuvert).toBeNull();
    if (parMorceaux) {
      // Les morceaux sont partis avant le lot final, qui ne porte que le reste et la génération.
      expect(hote.envois).toBeGreaterThanOrEqual(2);
      expect(hote.resteFinal).toBeLessThan(1000);
    }
    expect(hote.operationsParLot.at(-1)).toBe(4500);
    await arreter(m);
  });

  it('transaction de la base abandonnée après des morceaux partis : rien dans la copie, l’envoi est annulé', async () => {
    const m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'avant' }, 'awa');
    const g = hote.generation;
    const refus = m.base.ecrire_en_bloc([T], async (tx) => {
      const magasin = tx.objectStore(T);
      await Promise.all(fiches(3000, 'x').map((f) => magasin.put(f)));
      await magasin.get('avant');
      throw new Error('lot invalide');
    });
    await expect(refus).rejects.toThrow(/lot invalide/);
    expect(hote.envois).toBeGreaterThan(0);
    await vi.waitFor(() => expect(hote.envoiOuvert).toBeNull());
    expect(hote.generation).toBe(g);
    expect(hote.tables.get(T)?.size).toBe(1);
    expect(await m.base.compter_table(T)).toBe(1);
    // L'écriture suivante suit la copie.
    await m.base.mettre_tels_quels(T, fiches(1500, 'y'));
    expect(hote.tables.get(T)?.size).toBe(1501);
    expect(await generation_base(m)).toBe(hote.generation);
    await arreter(m);
  });
});

describe('en cours de session', () => {
  const ctx = { identifiant: 'awa', formation: false, role: 'proprietaire' as const };

  it('base reprise de la copie : les tables en mémoire du noyau sont relues, les écrans prévenus, la phrase dite', async () => {
    const messages: string[] = [];
    const m = await demarrer((t) => messages.push(t));
    const noyau = await import('../../src/donnees/noyau');
    await m.base.ecrire_fiche(T, { id: 'a' }, 'awa');
    expect((await noyau.lire_fiches(T, false)).map((f) => f.id)).toEqual(['a']);
    // La copie a validé des lots que la base n'a pas gardés (un autre onglet dont la base a été
    // coupée entre les deux validations) : le lot suivant la trouve en avance, la base en est reprise.
    hote.tables.get(T)!.set('b', JSON.stringify({ id: 'b', client_nom: 'Bintou', version_enregistrement: 1 }));
    hote.generation += 2;
    const prevenues: string[] = [];
    noyau.abonner((t) => prevenues.push(t));
    expect((await noyau.ecrire(T, { id: 'c' }, undefined, ctx)).succes).toBe(true);
    await vi.waitFor(() => expect(noyau.fiches_en_memoire(T, false)?.map((f) => f.id).sort()).toEqual(['a', 'b', 'c']));
    expect(prevenues).toContain(T);
    expect(messages).toHaveLength(1);
    expect(messages[0]).toMatch(/^Les dernières écritures interrompues par une coupure ont été reprises de la copie/);
    expect([...hote.tables.get(T)!.keys()].sort()).toEqual(['a', 'b', 'c']);
    await arreter(m);
  });

  it('copie révélée abîmée par le contrôle après le démarrage : mise de côté, refaite depuis la base, dite aussitôt', async () => {
    let m = await demarrer();
    for (const id of ['a', 'b']) await m.base.ecrire_fiche(T, { id }, 'awa');
    await arreter(m);
    // À la relance de l'hôte, le contrôle d'intégrité tourne encore quand la page lit l'état.
    hote.controleRestant = 2;
    hote.abimeeAuControle = true;
    const messages: string[] = [];
    m = await demarrer((t) => messages.push(t));
    expect(m.message).toBeNull();
    await vi.waitFor(() => expect(messages).toHaveLength(1), { timeout: 5000 });
    expect(messages[0]).toMatch(/^La copie de sécurité gardée sur ce PC était abîmée : elle a été mise de côté \(copie-navigateur-47819-abimee-.*\) et refaite/);
    expect(hote.misesDeCote).toEqual(['abimee']);
    expect([...(hote.tables.get(T)?.keys() ?? [])].sort()).toEqual(['a', 'b']);
    expect(hote.tables.get('journal')?.size).toBe(2);
    // Les écritures suivent la copie refaite, et la mise de côté n'est pas redite.
    await m.base.ecrire_fiche(T, { id: 'c' }, 'awa');
    expect(hote.tables.get(T)?.size).toBe(3);
    expect(messages).toHaveLength(1);
    await arreter(m);
  });
});

describe('deux onglets de la même origine', () => {
  it('base effacée : une écriture d’un onglet pendant la reprise de l’autre attend la fin de la reprise, rien ne se perd', async () => {
    // Base effacée par le navigateur : tout est dans la copie.
    const m = await demarrer();
    for (const id of ['a', 'b', 'c', 'd']) await m.base.ecrire_fiche(T, { id }, 'awa');
    await arreter(m);
    await deleteDB('kaldra_com_kaldra_lumessa');

    // Onglet A : l'application rouvre et reprend la base de la copie (lentement).
    hote.lectureLente = true;
    vi.resetModules();
    const a = { base: await import('../../src/donnees/base'), demarrage: await import('../../src/donnees/copie-demarrage') };
    const reprise = a.demarrage.reconcilier_copie(() => undefined);
    // Onglet B : d'autres modules sur la même base, qui écrivent tout de suite.
    vi.resetModules();
    const b = { base: await import('../../src/donnees/base'), journal: await import('../../src/donnees/journal') };
    const ecriture = b.base.ecrire_fiche(T, { id: 'e' }, 'awa');
    const [bilan] = await Promise.all([reprise, ecriture]);
    expect(bilan.message).toMatch(/^Le navigateur avait effacé la base/);

    const ids = (await b.base.lire_table(T)).map((f) => f.id).sort();
    expect(ids).toEqual(['a', 'b', 'c', 'd', 'e']);
    expect([...(hote.tables.get(T)?.keys() ?? [])].sort()).toEqual(ids);
    expect(await b.journal.verifier_journal()).toEqual({ intact: true, total: 5 });
    expect(((await b.base.lire_par_cle('meta', 'copie_generation')) as { valeur: number }).valeur).toBe(hote.generation);
    await a.base.fermer_base();
    await b.base.fermer_base();
  });
});

describe('démarrage', () => {
  it('base effacée par le navigateur : tout revient (fiches, suppression, comptes, journal), la phrase le dit', async () => {
    let m = await demarrer();
    for (const id of ['a', 'b', 'c']) await m.base.ecrire_fiche(T, { id, client_nom: id }, 'awa');
    await m.base.ecrire_fiche(T, { id: 'b', client_nom: 'B modifiée' }, 'awa');
    await m.base.supprimer_fiches(T, ['c'], 'awa');
    await m.base.mettre_tels_quels('comptes', { id: 'u1', identifiant: 'grace', role: 'operateur' });
    await m.base.mettre_tels_quels('parametres', { cle: 'structure', valeur: { nomOrganisme: 'Salon Awa' } });
    await arreter(m);
    await deleteDB('kaldra_com_kaldra_lumessa');

    m = await demarrer();
    expect(m.message).toMatch(/^Le navigateur avait effacé la base de cet appareil .* 2 fiches sont revenues/);
    const fiches = await m.base.lire_table(T);
    expect(fiches.map((f) => [f.id, f.client_nom, f.version_enregistrement]).sort()).toEqual([
      ['a', 'a', 1],
      ['b', 'B modifiée', 2],
    ]);
    expect((await m.base.lire_tombstones()).map((t) => t.id)).toEqual(['c']);
    expect(await m.base.lire_table('comptes')).toHaveLength(1);
    expect(await m.base.lire_par_cle('parametres', 'structure')).toEqual({ cle: 'structure', valeur: { nomOrganisme: 'Salon Awa' } });
    expect(await m.journal.verifier_journal()).toEqual({ intact: true, total: 5 });
    // Les écritures reprennent à la suite de la copie.
    await m.base.ecrire_fiche(T, { id: 'd' }, 'awa');
    expect(hote.tables.get(T)?.size).toBe(3);
    await arreter(m);
  });

  it('copie perdue : reconstruite depuis la base, sans message ; puis une base effacée revient quand même', async () => {
    let m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'a' }, 'awa');
    await m.base.ecrire_fiche(T, { id: 'b' }, 'awa');
    await arreter(m);
    hote.tables.clear();
    hote.generation = 0;
    hote.identite = '';
    m = await demarrer();
    expect(m.message).toBeNull();
    expect(hote.tables.get(T)?.size).toBe(2);
    expect(hote.tables.get('journal')?.size).toBe(2);
    await arreter(m);
    await deleteDB('kaldra_com_kaldra_lumessa');
    m = await demarrer();
    expect((await m.base.lire_table(T)).map((f) => f.id).sort()).toEqual(['a', 'b']);
    expect(await m.journal.verifier_journal()).toEqual({ intact: true, total: 2 });
    await arreter(m);
  });

  it('copie perdue en cours de session : reconstruite, puis l’écriture passe', async () => {
    const m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'a' }, 'awa');
    hote.tables.clear();
    hote.generation = 0;
    hote.identite = '';
    await m.base.ecrire_fiche(T, { id: 'b' }, 'awa');
    expect([...(hote.tables.get(T)?.keys() ?? [])].sort()).toEqual(['a', 'b']);
    await arreter(m);
  });

  it('profil neuf sur le même hôte : la copie d’un autre magasin est mise de côté, jamais reprise', async () => {
    let m = await demarrer();
    await m.base.ecrire_fiche(T, { id: 'a' }, 'awa');
    await arreter(m);
    await deleteDB('kaldra_com_kaldra_lumessa');
    localStorage.clear();
    m = await demarrer();
    expect(await m.base.lire_table(T)).toEqual([]);
    expect(hote.misesDeCote).toEqual(['etrangere']);
    await arreter(m);
  });
});

describe('décision de démarrage', () => {
  const page = (p: Partial<ResumePage> = {}): ResumePage => ({
    identite: 'x',
    identiteLocale: 'x',
    generation: 5,
    tables: { clientes_rendez_vous: 3, journal: 3 },
    journal: { longueur: 3, empreinte: 'h3' },
    ...p,
  });
  const copie = (c: Partial<EtatCopie> = {}): EtatCopie => ({
    existe: true,
    complete: true,
    identite: 'x',
    generation: 5,
    tables: { clientes_rendez_vous: 3, journal: 3 },
    journal: { longueur: 3, empreinte: 'h3' },
    ...c,
  });
  const vide = page({ identite: null, generation: 0, tables: {}, journal: { longueur: 0, empreinte: '' } });
  it.each([
    ['d’accord', page(), copie(), { action: 'rien' }],
    ['base effacée (identité gardée dans le stockage local)', vide, copie(), { action: 'restaurer' }],
    ['base en retard d’un lot', page({ generation: 4 }), copie(), { action: 'restaurer' }],
    ['copie en retard', page({ generation: 6 }), copie(), { action: 'reconstruire' }],
    ['copie absente', page(), { existe: false }, { action: 'reconstruire' }],
    ['copie incomplète (reconstruction coupée)', page(), copie({ complete: false }), { action: 'reconstruire' }],
    ['appareil neuf, aucune copie', { ...vide, identiteLocale: null }, { existe: false }, { action: 'rien' }],
    ['profil neuf, copie d’un autre magasin', { ...vide, identiteLocale: null }, copie(), { action: 'rien', mettreDeCote: 'etrangere' }],
    ['base d’un magasin, copie d’un autre', page(), copie({ identite: 'y' }), { action: 'reconstruire', mettreDeCote: 'etrangere' }],
    ['même génération, contenus différents', page(), copie({ journal: { longueur: 3, empreinte: 'autre' } }), { action: 'reconstruire', mettreDeCote: 'divergente' }],
    ['même génération, base vide', { ...vide, generation: 5 }, copie(), { action: 'restaurer' }],
  ])('%s', (_nom, p, c, attendu) => {
    expect(decider(p, c)).toEqual(attendu);
  });
});
