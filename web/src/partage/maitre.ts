// Partage Wi-Fi local, côté appareil maître : démarrage et arrêt du serveur de l'hôte, instantané
// publié, cycle « tirer les mutations des collaborateurs, les écrire, republier », appareils connectés.
// L'appareil maître reste la seule source de vérité : le serveur ne tient qu'une copie publiée.
//
// Publication : seulement ce qui a changé depuis la dernière publication, par la commande qui
// remplace des parties nommées de l'instantané ; la vue entière ne part qu'au démarrage du serveur
// ou quand la page est rouverte pendant le partage, partie par partie. Une fiche enregistrée ou
// supprimée part seule (le noyau dit lesquelles ont changé) ; une table entière seulement quand le
// noyau ne sait pas lesquelles (chargement, import en bloc) ou qu'elles sont très nombreuses. Les
// tables entières sont faites par l'hôte depuis la copie durable qu'il tient de la base quand il le
// peut (la page ne lui en donne que les noms). Identité, comptes, invitations et pierres tombales ne
// sont relus que si la base a écrit quelque chose depuis leur dernière lecture.
import { IDENTIFIANT_PAQUET, NOM_APPLICATION, VERSION_APPLICATION } from '../donnees/application';
import type { Fiche } from '../donnees/types-catalogue';
import type { ChangementTable } from '../donnees/noyau';
import { avec_numeros_suivis } from '../donnees/numerotation';

const PORT_PARTAGE = 47820;
/** Auteur des mutations tirées sans `utilisateur`. */
const AUTEUR_PAR_DEFAUT = 'collab_wifi';
/** Une mutation tirée dont l'écriture échoue est retentée aux cycles suivants, puis abandonnée. */
const ESSAIS_MAX_MUTATION = 3;
/** Au-delà de ce nombre de fiches changées d'une table, la table part entière. */
export const FICHES_MAX_PAR_PUBLICATION = 1000;

export const MESSAGES_PARTAGE = {
  navigateurSeul:
    "Le serveur Wi-Fi local intégré s'exécute nativement sur l'application Windows (.exe) et Android (.apk). En aperçu navigateur, utilisez les paquets de synchronisation (.json) ou lancez l'application installée.",
  arrete: 'Partage Wi-Fi local arrêté. Aucun appareil secondaire ne peut plus se connecter.',
  actif: (url: string) =>
    `Partage Wi-Fi local actif sur ${url}. Vos collaborateurs peuvent scanner le QR Code ou ouvrir le lien d'invitation.`,
  echec: (e: string) => `Impossible de basculer le serveur Wi-Fi local : ${e}`,
  revoque: (cible: string) => `Appareil « ${cible} » déconnecté et révoqué immédiatement.`,
  abandon: (auteur: string, cible: string, erreur: string) =>
    `La modification de ${auteur} sur ${cible} n'a pas pu être enregistrée sur cet appareil (${erreur}) ; les appareils de l'équipe reprennent la version de l'appareil maître.`,
} as const;

/** Action du journal quand une mutation tirée est abandonnée après ses essais. */
const ACTION_ABANDON = 'ABANDON_MUTATION_WIFI';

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

function dernier_indice<T>(liste: readonly T[], test: (e: T) => boolean): number {
  for (let i = liste.length - 1; i >= 0; i--) if (test(liste[i])) return i;
  return -1;
}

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
function lire_etat_serveur(reponse: unknown): EtatServeurPartage {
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
function invitations_publiees(liste: readonly unknown[]): unknown[] {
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
  /**
   * Texte JSON des fiches hors formation d'une table, fait hors du fil de la page (démarrage du
   * partage) ; null quand ce n'est pas possible (le texte est alors fait depuis `fiches`).
   */
  texteTable?(table: string): Promise<string | null>;
  /**
   * Fait publier par l'hôte les tables nommées depuis la copie qu'il tient de la base (seuls leurs
   * noms passent par le pont) ; faux quand il ne le peut pas : les tables partent alors de la page.
   */
  publierTablesCopie?(tables: readonly string[]): Promise<boolean>;
  /** Une fiche par id, formation comprise (mémoire du noyau) ; undefined quand elle n'existe pas. */
  fiche(table: string, id: string): Promise<Fiche | undefined>;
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
  abonnerTables?(rappel: (table: string, changement?: ChangementTable) => void): () => void;
  /**
   * Valeurs qui changent chaque fois qu'identité, comptes, invitations ou pierres tombales ont pu
   * changer (compteur d'écritures de la base, listes tenues en mémoire) ; sans elle, tout est relu
   * à chaque publication.
   */
  versionReglages?(): readonly unknown[];
}

/** Ce que l'écran apprend d'un cycle. */
interface EffetsCycle {
  comptes?: unknown[];
  invitations?: unknown[];
  fichesAppliquees: number;
  /** Mutations abandonnées depuis le cycle précédent, dites au propriétaire (messages de l'écran). */
  abandons?: string[];
}

/** Toute la table est à publier. */
const TOUTE = 'toute';
type APublier = Set<string> | typeof TOUTE;

function memes_valeurs(a: readonly unknown[] | null, b: readonly unknown[] | null): boolean {
  return a !== null && b !== null && a.length === b.length && a.every((v, i) => Object.is(v, b[i]));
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

/**
 * Texte de la vue partagée : l'application, les petites parties et, quand elles sont données, les
 * tables (l'instantané complet) ; sans elles, la partie publiée avant les tables au démarrage.
 */
function texte_vue(petites: ReadonlyMap<string, string>, tables?: string): string {
  return (
    '{"app_nom":' + JSON.stringify(NOM_APPLICATION) +
    ',"app_version":' + JSON.stringify(VERSION_APPLICATION) +
    ',"identifiant_paquet":' + JSON.stringify(IDENTIFIANT_PAQUET) +
    ',"structure":' + petites.get('structure') +
    ',"comptes":' + petites.get('comptes') +
    ',"invitations":' + petites.get('invitations') +
    (tables === undefined ? '' : ',"tables":' + tables) +
    ',"tombstones":' + petites.get('tombstones') + '}'
  );
}

export class PartageMaitre {
  private readonly s: SourcesMaitre;
  private etatCourant: EtatServeurPartage = etat_par_defaut();
  private cycleEnCours = false;
  /** Par table, ce qui reste à publier : les ids changés, ou toute la table ; `null` : tout l'instantané. */
  private aPublier: Map<string, APublier> | null = null;
  /** Textes publiés des petites parties (comptes, invitations, identité, pierres tombales). */
  private readonly publie = new Map<string, string>();
  /** `versionReglages` au moment où les petites parties publiées ont été lues. */
  private reglagesLus: readonly unknown[] | null = null;
  /** L'hôte applique `fiches` (un hôte plus ancien l'ignorerait : les tables partent alors entières). */
  private fichesPossibles = true;
  /** Mutations tirées pas encore écrites (échec d'écriture) : retentées au cycle suivant. */
  private reliquat: MutationTiree[] = [];
  /**
   * op_uuid écrits dans la base depuis l'ouverture de la page : l'hôte rend une mutation tant
   * qu'il n'en a pas reçu l'acquittement ; rendue encore (acquittement perdu), elle n'est pas réécrite.
   */
  private readonly ecrites = new Set<string>();
  private comptesEnAttente: unknown[] | null = null;
  /** Messages d'abandon pas encore rendus par un cycle réussi. */
  private abandons: string[] = [];
  private invitationsEnAttente: unknown[] | null = null;
  private partielPossible = true;
  private readonly desabonner: (() => void) | null;
  private readonly abonnes = new Set<(etat: EtatServeurPartage) => void>();

  constructor(sources: SourcesMaitre) {
    this.s = sources;
    this.desabonner = sources.abonnerTables?.((t, changement) => this.noter(t, changement)) ?? null;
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

  /** Tables à republier entières au prochain cycle (toutes sans précision) : pour les chemins que le noyau ne signale pas. */
  marquerTables(noms: readonly string[] = this.s.tablesModules): void {
    for (const n of noms) this.noter(n);
  }

  /** Un changement d'une table à publier : ses ids, ou toute la table sans précision. */
  private noter(table: string, changement?: ChangementTable): void {
    const a = this.aPublier;
    if (!a || !this.s.tablesModules.includes(table)) return;
    const deja = a.get(table);
    if (deja === TOUTE) return;
    if (!changement) {
      a.set(table, TOUTE);
      return;
    }
    const ids = deja ?? new Set<string>();
    for (const id of changement.posees ?? []) ids.add(id);
    for (const id of changement.retirees ?? []) ids.add(id);
    a.set(table, ids);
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
    const [structure, comptes, invitations, tombstones] = await Promise.all([
      this.s.structure(),
      this.s.comptes(),
      this.s.invitations(),
      this.s.tombstones(),
    ]);
    return new Map([
      ['structure', JSON.stringify(structure ?? {})],
      ['comptes', JSON.stringify(comptes)],
      ['invitations', JSON.stringify(invitations_publiees(invitations))],
      ['tombstones', JSON.stringify(tombstones)],
    ]);
  }

  /** Texte JSON des fiches d'une table, depuis la mémoire. */
  private async texteListe(nom: string): Promise<string> {
    const fiches = await this.s.fiches(nom);
    // Les fiches de formation ne quittent jamais l'appareil.
    const partagees = fiches.some((f) => f.est_formation === true) ? fiches.filter((f) => f.est_formation !== true) : fiches;
    return JSON.stringify(partagees);
  }

  private async texteTables(noms: Iterable<string>): Promise<string> {
    const morceaux: string[] = [];
    for (const nom of noms) morceaux.push(JSON.stringify(nom) + ':' + (await this.texteListe(nom)));
    return '{' + morceaux.join(',') + '}';
  }

  /**
   * Les fiches changées d'une table, en texte du membre `fiches` : posées (hors formation) ou
   * retirées (absentes de la mémoire) ; null quand il n'y a rien à envoyer.
   */
  private async texteFiches(table: string, ids: ReadonlySet<string>): Promise<string | null> {
    const posees: string[] = [];
    const retirees: string[] = [];
    for (const id of ids) {
      const f = await this.s.fiche(table, id);
      // Les fiches de formation ne quittent jamais l'appareil.
      if (f === undefined) retirees.push(JSON.stringify(id));
      else if (f.est_formation !== true) posees.push(JSON.stringify(f));
    }
    if (posees.length === 0 && retirees.length === 0) return null;
    return JSON.stringify(table) + ':{"upsert":[' + posees.join(',') + '],"delete":[' + retirees.join(',') + ']}';
  }

  /** L'instantané complet, en texte ; les parties qu'il porte comptent comme publiées. */
  async construireSnapshot(): Promise<string> {
    this.aPublier = new Map();
    const version = this.s.versionReglages?.() ?? null;
    const petites = await this.textesPetitesParties();
    const tables = await this.texteTables(this.s.tablesModules);
    this.publie.clear();
    for (const [k, v] of petites) this.publie.set(k, v);
    this.reglagesLus = version;
    return texte_vue(petites, tables);
  }

  /**
   * Publie ce qui a changé depuis la dernière publication ; rien quand rien n'a changé.
   * Rend vrai quand quelque chose est parti. Un envoi en échec laisse tout à publier au suivant.
   */
  async publier(): Promise<boolean> {
    if (this.aPublier === null) return this.publierTout();
    const enAttente = this.aPublier;
    this.aPublier = new Map();
    // Lue avant les parties : une écriture faite pendant leur lecture les fera relire la fois suivante.
    const version = this.s.versionReglages?.() ?? null;
    let fichesEnvoyees = false;
    try {
      const parties: string[] = [];
      const nouveaux = memes_valeurs(version, this.reglagesLus) ? new Map<string, string>() : await this.textesPetitesParties();
      for (const [k, v] of nouveaux) if (this.publie.get(k) !== v) parties.push(JSON.stringify(k) + ':' + v);
      const entieres: string[] = [];
      const fiches: string[] = [];
      for (const [table, quoi] of enAttente) {
        if (quoi === TOUTE || !this.fichesPossibles || quoi.size > FICHES_MAX_PAR_PUBLICATION) {
          entieres.push(table);
        } else {
          const texte = await this.texteFiches(table, quoi);
          if (texte !== null) fiches.push(texte);
        }
      }
      if (entieres.length > 0) {
        // Faites par l'hôte depuis sa copie quand il le peut : rien de ces tables ne passe par la page.
        const parLHote = this.partielPossible && (await this.s.publierTablesCopie?.(entieres)) === true;
        if (!parLHote) parties.push('"tables":' + (await this.texteTables(entieres)));
      }
      if (fiches.length > 0) parties.push('"fiches":{' + fiches.join(',') + '}');
      if (parties.length > 0 && !this.partielPossible) return await this.publierTout();
      if (parties.length > 0) {
        fichesEnvoyees = fiches.length > 0;
        const reponse = objet(analyser(await this.s.invoquer('maj_tables_wifi', { partielJson: '{' + parties.join(',') + '}' })));
        if (fichesEnvoyees && reponse?.fiches !== true) {
          // Hôte qui ne connaît pas `fiches` (il l'a ignoré) : ces tables repartent entières, tout de suite.
          this.fichesPossibles = false;
          this.remettre(enAttente, true);
        }
      }
      for (const [k, v] of nouveaux) this.publie.set(k, v);
      this.reglagesLus = version;
      if (!this.fichesPossibles && fichesEnvoyees) await this.publier();
      return parties.length > 0;
    } catch (e) {
      const message = e instanceof Error ? e.message : String(e);
      // Un texte refusé par l'hôte (table qu'il ne connaît pas…) : ces tables repartiront entières.
      this.remettre(enAttente, /^Tables JSON invalides/.test(message));
      // Hôte sans publication partielle : l'instantané complet, maintenant et aux changements suivants.
      if (!/^Commande inconnue/.test(message)) throw e;
      this.partielPossible = false;
      return this.publierTout();
    }
  }

  /** Remet à publier ce qui n'est pas parti (entières : les tables repartiront entières). */
  private remettre(enAttente: ReadonlyMap<string, APublier>, entieres: boolean): void {
    for (const [table, quoi] of enAttente) this.noter(table, quoi === TOUTE || entieres ? undefined : { posees: [...quoi] });
  }

  /**
   * Toute la vue, quand l'hôte n'en a rien de sûr (démarrage, page rouverte pendant le partage) :
   * par parties quand il les comprend, sinon l'instantané complet.
   */
  private async publierTout(): Promise<boolean> {
    if (this.partielPossible) {
      try {
        await this.publierParParties();
        return true;
      } catch (e) {
        if (!/^Commande inconnue/.test(e instanceof Error ? e.message : String(e))) throw e;
        this.partielPossible = false;
      }
    }
    try {
      await this.s.invoquer('maj_snapshot_wifi', { snapshotJson: await this.construireSnapshot() });
    } catch (e) {
      // Rien n'est sûr d'être parti : l'instantané complet au prochain essai.
      this.aPublier = null;
      throw e;
    }
    return true;
  }

  /**
   * La vue entière, partie par partie : les petites parties en une publication, puis les tables,
   * faites par l'hôte depuis sa copie quand il le peut, sinon envoyées une à une. Jamais un seul
   * texte de toute la base, ni côté page ni côté hôte ; une table égale à celle que l'hôte a déjà
   * (page rouverte pendant le partage) n'y change rien. Un échec laisse tout à republier.
   */
  private async publierParParties(): Promise<void> {
    // Tout changement fait à partir d'ici sera publié par le cycle suivant.
    this.aPublier = new Map();
    const version = this.s.versionReglages?.() ?? null;
    try {
      const petites = await this.textesPetitesParties();
      await this.s.invoquer('maj_tables_wifi', { partielJson: texte_vue(petites) });
      const noms = this.s.tablesModules;
      const parLHote = noms.length === 0 || (await this.s.publierTablesCopie?.(noms)) === true;
      if (!parLHote) await this.envoyerTables(noms);
      this.publie.clear();
      for (const [k, v] of petites) this.publie.set(k, v);
      this.reglagesLus = version;
    } catch (e) {
      this.aPublier = null;
      throw e;
    }
  }

  /** Chaque table envoyée seule ; le texte de la suivante se fait (dans le travailleur) pendant que l'hôte range celle-ci. */
  private async envoyerTables(noms: readonly string[]): Promise<void> {
    const texteDe = (nom: string) => (this.s.texteTable ? this.s.texteTable(nom).catch(() => null) : Promise.resolve(null));
    let suivant = noms.length > 0 ? texteDe(noms[0]) : null;
    for (let i = 0; i < noms.length; i++) {
      const texte = (await suivant) ?? (await this.texteListe(noms[i]));
      suivant = i + 1 < noms.length ? texteDe(noms[i + 1]) : null;
      await this.s.invoquer('maj_tables_wifi', { partielJson: '{"tables":{' + JSON.stringify(noms[i]) + ':' + texte + '}}' });
    }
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
      const etat = await this.demarrer();
      this.definirEtat(etat);
      await this.journaliserSansEchec(auteur, 'DEMARRAGE_WIFI_LOCAL', etat.url_base, 'actif');
      return { message: MESSAGES_PARTAGE.actif(etat.url_base), etat, demarre: true };
    } catch (e) {
      return { message: MESSAGES_PARTAGE.echec(e instanceof Error ? e.message : String(e)), etat: this.etatCourant, demarre: false };
    }
  }

  /**
   * Démarre le serveur. La vue partagée est publiée d'abord, par parties (l'hôte la garde, serveur
   * arrêté), puis le serveur démarre avec le texte « null » (rien à remplacer) : aucun téléphone ne
   * voit la vue à moitié publiée. Un hôte sans publication partielle reçoit l'instantané complet.
   */
  private async demarrer(): Promise<EtatServeurPartage> {
    if (this.partielPossible) {
      try {
        await this.publierParParties();
      } catch (e) {
        if (!/^Commande inconnue/.test(e instanceof Error ? e.message : String(e))) throw e;
        this.partielPossible = false;
      }
    }
    const snapshotJson = this.partielPossible ? 'null' : await this.construireSnapshot();
    return lire_etat_serveur(await this.s.invoquer('demarrer_serveur_wifi', { port: PORT_PARTAGE, snapshotJson }));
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
    const dejaEcrites = await this.dejaEcrites(mutations);
    for (let i = 0; i < mutations.length; i++) {
      const m = mutations[i];
      const op = typeof m.op_uuid === 'string' && m.op_uuid !== '' ? m.op_uuid : null;
      if (op && (this.ecrites.has(op) || dejaEcrites.has(op))) {
        acquittees.push(op);
        this.retenirEcrite(op);
        // La copie du serveur peut différer de la fiche écrite (même op_uuid, autre contenu) :
        // la fiche de la base repart, et les appareils reprennent la version de l'appareil maître.
        this.republier(m);
        continue;
      }
      try {
        if (await this.appliquer(m)) appliquees++;
        if (op) {
          acquittees.push(op);
          this.retenirEcrite(op);
        }
      } catch (e) {
        // Cette mutation et les suivantes attendent le prochain cycle ; rien n'est publié d'ici là.
        const essais = (m.essais ?? 0) + 1;
        if (essais >= ESSAIS_MAX_MUTATION) {
          if (op) acquittees.push(op);
          await this.abandonner(m, e);
        }
        this.reliquat = [...(essais < ESSAIS_MAX_MUTATION ? [{ ...m, essais }] : []), ...mutations.slice(i + 1)];
        await this.acquitter(acquittees);
        return null;
      }
    }
    await this.acquitter(acquittees);
    const effets: EffetsCycle = { fichesAppliquees: appliquees };
    if (this.abandons.length > 0) {
      effets.abandons = this.abandons;
      this.abandons = [];
    }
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

  /**
   * op_uuid des mutations rendues que la base porte déjà : la page (ou l'hôte) a été coupée entre
   * leur écriture et leur acquittement, et la page rouverte ne s'en souvient plus. Les mutations
   * d'une fiche s'écrivent dans l'ordre et la fiche stockée garde l'op_uuid de la dernière écrite
   * (une suppression laisse une pierre tombale) : tout ce qui la précède dans la liste est donc
   * écrit aussi. Sans cela, plusieurs mutations d'une même fiche rendues ensemble seraient
   * réécrites, chacune avec une version et une entrée de journal de plus.
   */
  private async dejaEcrites(mutations: readonly MutationTiree[]): Promise<Set<string>> {
    const deja = new Set<string>();
    const parFiche = new Map<string, { table: string; id: string; liste: MutationTiree[] }>();
    for (const m of mutations) {
      const op = typeof m.op_uuid === 'string' && m.op_uuid !== '' ? m.op_uuid : null;
      const table = typeof m.table === 'string' ? m.table : '';
      const id = m.type === 'upsert' ? objet(m.record)?.id : m.type === 'delete' ? m.id : undefined;
      if (!op || this.ecrites.has(op) || !this.s.tablesModules.includes(table) || (typeof id !== 'string' && typeof id !== 'number')) continue;
      const cle = JSON.stringify([table, String(id)]);
      const groupe = parFiche.get(cle) ?? { table, id: String(id), liste: [] };
      groupe.liste.push(m);
      parFiche.set(cle, groupe);
    }
    if (parFiche.size === 0) return deja;
    let tombstones: unknown[] | null = null;
    for (const { table, id, liste } of parFiche.values()) {
      const stockee = await this.s.fiche(table, id);
      let dernier = -1;
      if (stockee) {
        const op = stockee.op_uuid;
        dernier = dernier_indice(liste, (m) => m.type === 'upsert' && m.op_uuid === op);
      } else {
        tombstones ??= await this.s.tombstones();
        const tombee = tombstones.some((t) => objet(t)?.table === table && String(objet(t)?.id) === id);
        if (tombee) dernier = dernier_indice(liste, (m) => m.type === 'delete');
      }
      for (const m of liste.slice(0, dernier + 1)) deja.add(m.op_uuid as string);
    }
    return deja;
  }

  /** Table et id que vise une mutation tirée ; null quand elle n'en nomme pas. */
  private cible(m: MutationTiree): { table: string; id: string } | null {
    const table = typeof m.table === 'string' ? m.table : '';
    const id = m.type === 'upsert' ? objet(m.record)?.id : m.type === 'delete' ? m.id : undefined;
    if (!table || !this.s.tablesModules.includes(table) || (typeof id !== 'string' && typeof id !== 'number') || String(id) === '') return null;
    return { table, id: String(id) };
  }

  /** La fiche de la base (ou son absence) repart au serveur à la prochaine publication. */
  private republier(m: MutationTiree): void {
    const c = this.cible(m);
    if (c) this.noter(c.table, { posees: [c.id] });
  }

  /**
   * Une mutation tirée que la base refuse encore après ses essais : elle est abandonnée, écrite au
   * journal et dite au propriétaire, et la fiche de la base repart, pour que les téléphones ne
   * gardent pas une version que l'appareil maître n'a pas.
   */
  private async abandonner(m: MutationTiree, e: unknown): Promise<void> {
    const c = this.cible(m);
    const auteur = typeof m.utilisateur === 'string' && m.utilisateur !== '' ? m.utilisateur : AUTEUR_PAR_DEFAUT;
    const cible = c ? `${c.table}:${c.id}` : String(m.table ?? '');
    const erreur = e instanceof Error ? e.message : String(e);
    this.republier(m);
    this.abandons.push(MESSAGES_PARTAGE.abandon(auteur, cible, erreur));
    await this.journaliserSansEchec(auteur, ACTION_ABANDON, cible, `op=${String(m.op_uuid ?? '')}; type=${String(m.type ?? '')}; erreur=${erreur}`);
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
      // Un collaborateur ne marque ni ne démarque un exemple : la marque stockée reste, une fiche
      // nouvelle n'en est pas un (« Effacer les exemples » supprime sans pierre tombale).
      const stockee = record.id === undefined ? undefined : await this.s.fiche(table, String(record.id));
      const est_exemple = stockee?.est_exemple === true;
      // La fiche parvient à l'appareil maître : son numéro provisoire devient le numéro suivi.
      const numerotee = await avec_numeros_suivis(table, { ...record, est_formation: false, est_exemple } as Fiche, async () => stockee, (t) => this.s.fiches(t));
      const ecrite = objet(await this.s.ecrireFiche(table, numerotee, auteur));
      // Le noyau le signale déjà ; noté ici aussi pour une source qui ne s'abonne pas.
      const id = ecrite?.id ?? record.id;
      this.noter(table, id === undefined ? undefined : { posees: [String(id)] });
      return true;
    }
    if (m.type === 'delete' && typeof m.id === 'string' && m.id !== '') {
      await this.s.supprimerFiche(table, m.id, auteur);
      this.noter(table, { retirees: [m.id] });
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
