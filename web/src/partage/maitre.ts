// Partage Wi-Fi local, côté appareil maître : démarrage et arrêt du serveur de l'hôte, instantané
// publié, cycle « tirer les mutations des collaborateurs, les écrire, republier », appareils connectés.
// L'appareil maître reste la seule source de vérité : le serveur ne tient qu'une copie publiée.
//
// Publication : seulement ce qui a changé depuis la dernière publication (tables nommées par le
// noyau, pierres tombales, comptes, invitations, identité), par la commande qui remplace des parties
// nommées de l'instantané ; l'instantané complet ne part qu'au démarrage du serveur.
import { IDENTIFIANT_PAQUET, NOM_APPLICATION, VERSION_APPLICATION } from '../donnees/application';
import type { Fiche } from '../donnees/catalogue';

export const PORT_PARTAGE = 47820;
/** Auteur des mutations tirées sans `utilisateur`. */
export const AUTEUR_PAR_DEFAUT = 'collab_wifi';
/** Une mutation tirée dont l'écriture échoue est retentée aux cycles suivants, puis abandonnée. */
export const ESSAIS_MAX_MUTATION = 3;

export const MESSAGES_PARTAGE = {
  navigateurSeul:
    "Le serveur Wi-Fi local intégré s'exécute nativement sur l'application Windows (.exe) et Android (.apk). En aperçu navigateur, utilisez les paquets de synchronisation (.json) ou lancez l'application installée.",
  arrete: 'Partage Wi-Fi local arrêté. Aucun appareil secondaire ne peut plus se connecter.',
  actif: (url: string) =>
    `Partage Wi-Fi local actif sur ${url}. Vos collaborateurs peuvent scanner le QR Code ou ouvrir le lien d'invitation.`,
  echec: (e: string) => `Impossible de basculer le serveur Wi-Fi local : ${e}`,
  revoque: (cible: string) => `Appareil « ${cible} » déconnecté et révoqué immédiatement.`,
} as const;

/** Session d'un appareil collaborateur, telle que l'hôte la rapporte. */
export interface SessionAppareil {
  token: string;
  identifiant: string;
  nom_complet: string;
  role: string;
  device_label: string;
  derniere_activite_ms: number;
  [autre: string]: unknown;
}

export interface EtatServeurPartage {
  actif: boolean;
  ip: string;
  port: number;
  url_base: string;
  sessions: SessionAppareil[];
  revision: number;
}

export function etat_par_defaut(): EtatServeurPartage {
  return { actif: false, ip: '127.0.0.1', port: PORT_PARTAGE, url_base: '', sessions: [], revision: 0 };
}

type Objet = Record<string, unknown>;

function objet(v: unknown): Objet | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Objet) : null;
}

function analyser(v: unknown): unknown {
  if (typeof v !== 'string') return v;
  try {
    return JSON.parse(v);
  } catch {
    return null;
  }
}

/** Réponse de `demarrer_serveur_wifi` / `etat_serveur_wifi` ; tout membre illisible prend son défaut. */
export function lire_etat_serveur(reponse: unknown): EtatServeurPartage {
  const d = etat_par_defaut();
  const o = objet(analyser(reponse));
  if (!o) return d;
  return {
    actif: o.actif === true,
    ip: typeof o.ip === 'string' ? o.ip : d.ip,
    port: typeof o.port === 'number' ? o.port : d.port,
    url_base: typeof o.url_base === 'string' ? o.url_base : d.url_base,
    sessions: Array.isArray(o.sessions) ? (o.sessions.filter((s) => objet(s) !== null) as SessionAppareil[]) : [],
    revision: typeof o.revision === 'number' ? o.revision : d.revision,
  };
}

/** Chaque invitation publiée porte `expire_le_ms`, calculé depuis `expire_le` quand il manque. */
export function invitations_publiees(liste: readonly unknown[]): unknown[] {
  return liste.map((inv) => {
    const o = objet(inv);
    if (!o || typeof o.expire_le_ms === 'number') return inv;
    const ms = typeof o.expire_le === 'string' ? Date.parse(o.expire_le) : NaN;
    return Number.isFinite(ms) ? { ...o, expire_le_ms: ms } : inv;
  });
}

/** Ce que le partage lit et écrit sur l'appareil maître (le noyau des fiches, les réglages, l'hôte). */
export interface SourcesMaitre {
  hotePresent(): boolean;
  invoquer(commande: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Noms des tables de modules partagées. */
  tablesModules: readonly string[];
  /** Fiches d'une table hors formation (mémoire du noyau). */
  fiches(table: string): Promise<readonly Fiche[]>;
  tombstones(): Promise<unknown[]>;
  comptes(): Promise<unknown[]>;
  /** Liste stockée, sinon celle en mémoire. */
  invitations(): Promise<unknown[]>;
  /** Identité stockée fusionnée sur ses défauts, sinon celle en mémoire. */
  structure(): Promise<unknown>;
  ecrireFiche(table: string, fiche: Fiche, utilisateur: string): Promise<unknown>;
  supprimerFiche(table: string, id: string, utilisateur: string): Promise<unknown>;
  ecrireComptes(comptes: unknown[]): Promise<void>;
  ecrireInvitations(invitations: unknown[]): Promise<void>;
  journaliser(utilisateur: string, action: string, cible: string, details: string): Promise<unknown>;
  /** Abonnement aux tables changées (écriture, suppression, import, tirage) ; rend le désabonnement. */
  abonnerTables?(rappel: (table: string) => void): () => void;
}

/** Ce que l'écran apprend d'un cycle. */
export interface EffetsCycle {
  comptes?: unknown[];
  invitations?: unknown[];
  fichesAppliquees: number;
}

interface MutationTiree {
  op_uuid?: unknown;
  type?: unknown;
  table?: unknown;
  record?: unknown;
  id?: unknown;
  utilisateur?: unknown;
  essais?: number;
}

export class PartageMaitre {
  private readonly s: SourcesMaitre;
  private etatCourant: EtatServeurPartage = etat_par_defaut();
  private cycleEnCours = false;
  /** Tables changées depuis leur dernière publication ; `null` : tout est à publier. */
  private tablesSales: Set<string> | null = null;
  /** Textes publiés des petites parties (comptes, invitations, identité, pierres tombales). */
  private readonly publie = new Map<string, string>();
  /** Mutations tirées pas encore écrites (échec d'écriture) : retentées au cycle suivant. */
  private reliquat: MutationTiree[] = [];
  /**
   * op_uuid écrits dans la base depuis l'ouverture de la page : l'hôte rend une mutation tant
   * qu'il n'en a pas reçu l'acquittement ; rendue encore (acquittement perdu), elle n'est pas réécrite.
   */
  private readonly ecrites = new Set<string>();
  private comptesEnAttente: unknown[] | null = null;
  private invitationsEnAttente: unknown[] | null = null;
  private partielPossible = true;
  private readonly desabonner: (() => void) | null;
  private readonly abonnes = new Set<(etat: EtatServeurPartage) => void>();

  constructor(sources: SourcesMaitre) {
    this.s = sources;
    this.desabonner = sources.abonnerTables?.((t) => this.tablesSales?.add(t)) ?? null;
  }

  fermer(): void {
    this.desabonner?.();
  }

  etat(): EtatServeurPartage {
    return this.etatCourant;
  }

  /** Prévenu à chaque changement de l'état (bascule, sessions et révision d'un cycle, révocation). */
  abonner(rappel: (etat: EtatServeurPartage) => void): () => void {
    this.abonnes.add(rappel);
    return () => this.abonnes.delete(rappel);
  }

  private definirEtat(etat: EtatServeurPartage): void {
    const avant = this.etatCourant;
    this.etatCourant = etat;
    const change =
      avant.actif !== etat.actif ||
      avant.url_base !== etat.url_base ||
      avant.revision !== etat.revision ||
      JSON.stringify(avant.sessions) !== JSON.stringify(etat.sessions);
    if (change) for (const a of [...this.abonnes]) a(etat);
  }

  /** Tables à republier au prochain cycle (toutes sans précision) : pour les chemins que le noyau ne signale pas. */
  marquerTables(noms: readonly string[] = this.s.tablesModules): void {
    for (const n of noms) this.tablesSales?.add(n);
  }

  /** Au démarrage de la page : l'état tenu par l'hôte (un rechargement retrouve le partage actif). */
  async relireEtat(): Promise<EtatServeurPartage> {
    if (!this.s.hotePresent()) return this.etatCourant;
    try {
      this.definirEtat(lire_etat_serveur(await this.s.invoquer('etat_serveur_wifi')));
    } catch {
      this.definirEtat(etat_par_defaut());
    }
    return this.etatCourant;
  }

  // ---------- Instantané ----------

  private async textesPetitesParties(): Promise<Map<string, string>> {
    const [structure, comptes, invitations] = await Promise.all([this.s.structure(), this.s.comptes(), this.s.invitations()]);
    return new Map([
      ['structure', JSON.stringify(structure ?? {})],
      ['comptes', JSON.stringify(comptes)],
      ['invitations', JSON.stringify(invitations_publiees(invitations))],
    ]);
  }

  private async texteTables(noms: Iterable<string>): Promise<string> {
    const morceaux: string[] = [];
    for (const nom of noms) {
      const fiches = await this.s.fiches(nom);
      // Les fiches de formation ne quittent jamais l'appareil.
      const partagees = fiches.some((f) => f.est_formation === true) ? fiches.filter((f) => f.est_formation !== true) : fiches;
      morceaux.push(JSON.stringify(nom) + ':' + JSON.stringify(partagees));
    }
    return '{' + morceaux.join(',') + '}';
  }

  /** L'instantané complet, en texte ; les parties qu'il porte comptent comme publiées. */
  async construireSnapshot(): Promise<string> {
    this.tablesSales = new Set();
    const petites = await this.textesPetitesParties();
    const tombstones = JSON.stringify(await this.s.tombstones());
    const tables = await this.texteTables(this.s.tablesModules);
    this.publie.clear();
    for (const [k, v] of petites) this.publie.set(k, v);
    this.publie.set('tombstones', tombstones);
    return (
      '{"app_nom":' + JSON.stringify(NOM_APPLICATION) +
      ',"app_version":' + JSON.stringify(VERSION_APPLICATION) +
      ',"identifiant_paquet":' + JSON.stringify(IDENTIFIANT_PAQUET) +
      ',"structure":' + petites.get('structure') +
      ',"comptes":' + petites.get('comptes') +
      ',"invitations":' + petites.get('invitations') +
      ',"tables":' + tables +
      ',"tombstones":' + tombstones + '}'
    );
  }

  /**
   * Publie ce qui a changé depuis la dernière publication ; rien quand rien n'a changé.
   * Rend vrai quand quelque chose est parti.
   */
  async publier(): Promise<boolean> {
    if (this.tablesSales === null) return this.publierTout();
    const sales = [...this.tablesSales];
    this.tablesSales = new Set();
    const parties: string[] = [];
    const nouveaux = await this.textesPetitesParties();
    if (sales.length > 0) nouveaux.set('tombstones', JSON.stringify(await this.s.tombstones()));
    for (const [k, v] of nouveaux) if (this.publie.get(k) !== v) parties.push(JSON.stringify(k) + ':' + v);
    const tables = sales.filter((t) => this.s.tablesModules.includes(t));
    if (tables.length > 0) parties.push('"tables":' + (await this.texteTables(tables)));
    if (parties.length === 0) return false;
    if (!this.partielPossible) return this.publierTout();
    try {
      await this.s.invoquer('maj_tables_wifi', { partielJson: '{' + parties.join(',') + '}' });
    } catch (e) {
      for (const t of sales) this.tablesSales.add(t);
      // Hôte sans publication partielle : l'instantané complet, maintenant et aux changements suivants.
      if (!/^Commande inconnue/.test(e instanceof Error ? e.message : String(e))) throw e;
      this.partielPossible = false;
      return this.publierTout();
    }
    for (const [k, v] of nouveaux) this.publie.set(k, v);
    return true;
  }

  private async publierTout(): Promise<boolean> {
    await this.s.invoquer('maj_snapshot_wifi', { snapshotJson: await this.construireSnapshot() });
    return true;
  }

  // ---------- Démarrage, arrêt ----------

  /** Le bouton du partage ; rend le message de l'écran et le nouvel état. */
  async basculer(utilisateur: string): Promise<{ message: string; etat: EtatServeurPartage; demarre: boolean }> {
    if (!this.s.hotePresent()) return { message: MESSAGES_PARTAGE.navigateurSeul, etat: this.etatCourant, demarre: false };
    const auteur = utilisateur || 'proprietaire';
    try {
      if (this.etatCourant.actif) {
        await this.s.invoquer('arreter_serveur_wifi');
        this.definirEtat(etat_par_defaut());
        await this.journaliserSansEchec(auteur, 'ARRET_WIFI_LOCAL', 'serveur_lan', 'arrete');
        return { message: MESSAGES_PARTAGE.arrete, etat: this.etatCourant, demarre: false };
      }
      const snapshotJson = await this.construireSnapshot();
      const etat = lire_etat_serveur(await this.s.invoquer('demarrer_serveur_wifi', { port: PORT_PARTAGE, snapshotJson }));
      this.definirEtat(etat);
      await this.journaliserSansEchec(auteur, 'DEMARRAGE_WIFI_LOCAL', etat.url_base, 'actif');
      return { message: MESSAGES_PARTAGE.actif(etat.url_base), etat, demarre: true };
    } catch (e) {
      return { message: MESSAGES_PARTAGE.echec(e instanceof Error ? e.message : String(e)), etat: this.etatCourant, demarre: false };
    }
  }

  private async journaliserSansEchec(u: string, action: string, cible: string, details: string): Promise<void> {
    try {
      await this.s.journaliser(u, action, cible, details);
    } catch {
      /* le serveur a basculé : l'écran le dit même si le journal refuse l'entrée */
    }
  }

  // ---------- Cycle ----------

  /**
   * Un cycle : tire la file du serveur, écrit chaque mutation par le noyau au nom de son auteur,
   * range comptes et invitations changés, puis publie ce qui a changé. Jamais deux à la fois ;
   * rend null quand il n'a pas tourné (partage arrêté, cycle déjà en cours) ou a échoué.
   */
  async cycle(): Promise<EffetsCycle | null> {
    if (this.cycleEnCours || !this.etatCourant.actif || !this.s.hotePresent()) return null;
    this.cycleEnCours = true;
    try {
      return await this.cycleUnique();
    } catch {
      return null;
    } finally {
      this.cycleEnCours = false;
    }
  }

  private async cycleUnique(): Promise<EffetsCycle | null> {
    const tire = objet(analyser(await this.s.invoquer('tirer_mutations_wifi'))) ?? {};
    // L'hôte rend aussi les mutations pas encore acquittées : celles déjà en reliquat n'y sont prises qu'une fois.
    const enReliquat = new Set(this.reliquat.map((m) => m.op_uuid).filter((op) => typeof op === 'string' && op !== ''));
    const tirees = Array.isArray(tire.mutations) ? (tire.mutations as MutationTiree[]) : [];
    const mutations = [...this.reliquat, ...tirees.filter((m) => !enReliquat.has(m.op_uuid))];
    if (Array.isArray(tire.comptes_maj) && tire.comptes_maj.length > 0) this.comptesEnAttente = tire.comptes_maj;
    if (Array.isArray(tire.invitations_maj)) this.invitationsEnAttente = tire.invitations_maj;
    const sessions = Array.isArray(tire.sessions) ? (tire.sessions as SessionAppareil[]) : this.etatCourant.sessions;
    const revision = typeof tire.revision === 'number' ? tire.revision : this.etatCourant.revision;
    this.definirEtat({ ...this.etatCourant, sessions, revision });

    let appliquees = 0;
    this.reliquat = [];
    // Acquittées une fois écrites (ou abandonnées) : l'hôte les garde jusque-là, même coupé.
    const acquittees: string[] = [];
    for (let i = 0; i < mutations.length; i++) {
      const m = mutations[i];
      const op = typeof m.op_uuid === 'string' && m.op_uuid !== '' ? m.op_uuid : null;
      if (op && this.ecrites.has(op)) {
        acquittees.push(op);
        continue;
      }
      try {
        if (await this.appliquer(m)) appliquees++;
        if (op) {
          acquittees.push(op);
          this.retenirEcrite(op);
        }
      } catch {
        // Cette mutation et les suivantes attendent le prochain cycle ; rien n'est publié d'ici là.
        const essais = (m.essais ?? 0) + 1;
        if (essais >= ESSAIS_MAX_MUTATION && op) acquittees.push(op);
        this.reliquat = [...(essais < ESSAIS_MAX_MUTATION ? [{ ...m, essais }] : []), ...mutations.slice(i + 1)];
        await this.acquitter(acquittees);
        return null;
      }
    }
    await this.acquitter(acquittees);
    const effets: EffetsCycle = { fichesAppliquees: appliquees };
    if (this.comptesEnAttente) {
      await this.s.ecrireComptes(this.comptesEnAttente);
      effets.comptes = this.comptesEnAttente;
      this.comptesEnAttente = null;
    }
    if (this.invitationsEnAttente) {
      await this.s.ecrireInvitations(this.invitationsEnAttente);
      effets.invitations = this.invitationsEnAttente;
      this.invitationsEnAttente = null;
    }
    await this.publier();
    return effets;
  }

  private retenirEcrite(op: string): void {
    this.ecrites.add(op);
    // Bornée : l'hôte ne rend que ce qu'il n'a pas reçu, quelques mutations au plus.
    if (this.ecrites.size > 5000) this.ecrites.delete(this.ecrites.values().next().value as string);
  }

  /** Dit à l'hôte quelles mutations sont écrites ; un échec les fera rendre au tirage suivant. */
  private async acquitter(op_uuids: string[]): Promise<void> {
    if (op_uuids.length === 0) return;
    try {
      await this.s.invoquer('acquitter_mutations_wifi', { op_uuids });
    } catch {
      /* rendues de nouveau, reconnues par leur op_uuid */
    }
  }

  /** Écrit une mutation tirée ; faux quand elle est incomplète (ignorée). */
  private async appliquer(m: MutationTiree): Promise<boolean> {
    const table = typeof m.table === 'string' ? m.table : '';
    if (!table || !this.s.tablesModules.includes(table)) return false;
    const auteur = typeof m.utilisateur === 'string' && m.utilisateur !== '' ? m.utilisateur : AUTEUR_PAR_DEFAUT;
    const record = objet(m.record);
    if (m.type === 'upsert' && record) {
      await this.s.ecrireFiche(table, { ...record, est_formation: false } as Fiche, auteur);
      this.marquerTables([table]);
      return true;
    }
    if (m.type === 'delete' && typeof m.id === 'string' && m.id !== '') {
      await this.s.supprimerFiche(table, m.id, auteur);
      this.marquerTables([table]);
      return true;
    }
    return false;
  }

  // ---------- Appareils connectés ----------

  /** Révoque une session ; null quand la commande échoue (rien ne change, aucun message). */
  async revoquer(session: SessionAppareil, utilisateur: string): Promise<string | null> {
    try {
      await this.s.invoquer('revoquer_session_wifi', { token: session.token });
    } catch {
      return null;
    }
    const cible = `${session.identifiant} (${session.device_label})`;
    await this.journaliserSansEchec(utilisateur || 'proprietaire', 'REVOCATION_APPAREIL_WIFI', cible, String(session.token).slice(0, 10));
    this.definirEtat({ ...this.etatCourant, sessions: this.etatCourant.sessions.filter((s) => s.token !== session.token) });
    return MESSAGES_PARTAGE.revoque(cible);
  }
}
