// Client collaborateur : jonction, connexion, instantané partagé, mutations, file hors ligne.
// Les fiches montrées sont celles du dernier instantané de l'appareil maître, file hors ligne
// superposée ; chaque changement part en mutation vers l'appareil maître, qui seul écrit.
import type { Fiche } from '../donnees/types-catalogue';
import { libelle_appareil } from './appareil';
import { preuve_empreinte } from './preuve';
import { MESSAGES_REJOINDRE, controle_initial, controle_profil, est_six_chiffres, type ProfilCompte, type SaisieConnexion } from './formulaire';
import type { CompteSession, ConflitWifi } from './types';
import type { Mutation, MutationUpsert, ReponseMutation } from '../donnees/mutations';

export const CLE_JETON = 'kaldra-wifi-secondary-token';
export const CLE_FILE = 'kaldra-wifi-offline-queue';
/** Conflits non résolus à la fin d'une session, gardés avec leur auteur jusqu'à sa prochaine connexion. */
export const CLE_CONFLITS = 'kaldra-wifi-conflits-v1';
export const PERIODE_RAFRAICHISSEMENT_MS = 4000;

export const MESSAGES_CLIENT = {
  sessionInactive: 'Session Wi-Fi non active.',
  sessionRevoquee: 'Session révoquée ou expirée.',
  sessionFinie: 'Session expirée ou révoquée par le Propriétaire.',
  refusRole: 'Action refusée pour votre rôle.',
  conflit: 'Conflit de version détecté (HTTP 409) : choisissez la version à conserver.',
  conflitSimple: 'Conflit de version.',
  horsLigne: 'Hors ligne : opération mise en brouillon local et sera synchronisée au retour du Wi-Fi.',
  refusMaitre: "Action refusée par l'appareil maître.",
  deconnexion: "Vous avez été déconnecté de l'équipe.",
  maitreSansEcriture: "Le PC du propriétaire ne peut pas enregistrer pour l'instant",
} as const;

/**
 * Entrée de la file hors ligne : la mutation et le compte qui l'a faite. Une entrée sans auteur
 * (file d'une version antérieure) n'appartient à personne : elle reste de côté, jamais rejouée.
 */
export type EntreeFileHorsLigne = Mutation & { auteur_id?: string; auteur?: string };

/** Conflit en attente, avec le compte qui l'a rencontré. */
type ConflitGarde = ConflitWifi & { auteur_id?: string };

/** Réponse HTTP minimale (sous-ensemble de Response). */
export interface ReponseHttp {
  status: number;
  ok: boolean;
  headers: { get(nom: string): string | null };
  json(): Promise<unknown>;
}

export interface RequeteHttp {
  method: 'GET' | 'POST';
  headers: Record<string, string>;
  body?: string;
}

type Transport = (chemin: string, requete: RequeteHttp) => Promise<ReponseHttp>;

/** Stockage clé-valeur (localStorage, sessionStorage) ; chaque accès est gardé. */
type MagasinCle = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

interface DependancesClient {
  transport: Transport;
  session: MagasinCle | null;
  local: MagasinCle | null;
  /** Hachage des secrets (PBKDF2 du compte) : secret, sel hexadécimal → empreinte hexadécimale. */
  hacher(secret: string, selHex: string): Promise<string>;
  nouveauSel(): string;
  nouvelUuid(): string;
  agent: string;
  maintenant?: () => Date;
  /** Reçoit les tables montrées (instantané + file) après chaque changement. */
  poserTables?(tables: Record<string, Fiche[]>): void;
}

/** Ce que la jonction ou la lecture du sel apprennent du compte. */
export interface ProfilSel extends ProfilCompte {
  sel: string;
}

export interface Jonction extends ProfilSel {
  identifiant: string;
  nom: string;
  code: string;
}

type ResultatJonction = { ok: true; jonction: Jonction; info: string } | { ok: false; erreur: string };

interface ResultatConnexion {
  ok: boolean;
  erreur?: string;
  /** Profil appris en route (sel, mot de passe, premier accès) : l'écran le garde. */
  profil?: ProfilSel;
}

interface EtatClient {
  jeton: string | null;
  compte: CompteSession | null;
  structure: Record<string, unknown> | null;
  enLigne: boolean;
  /** La file du compte connecté (celle qui sera rejouée). */
  file: readonly Mutation[];
  /** Entrées de la file laissées par d'autres comptes (ou sans auteur) : de côté, jamais rejouées ici. */
  deCote: number;
  /** Le dernier envoi a reçu 503 : l'appareil maître répond mais ne peut pas écrire sur son disque. */
  maitreSansEcriture: boolean;
  conflits: readonly ConflitWifi[];
  revision: number;
}

type Corps = Record<string, unknown>;

function objet(v: unknown): Corps | null {
  return v && typeof v === 'object' && !Array.isArray(v) ? (v as Corps) : null;
}

function texte(v: unknown): string {
  return typeof v === 'string' ? v : '';
}

async function corps(r: ReponseHttp): Promise<Corps> {
  try {
    return objet(await r.json()) ?? {};
  } catch {
    return {};
  }
}

function lire(m: MagasinCle | null, cle: string): string | null {
  try {
    return m?.getItem(cle) ?? null;
  } catch {
    return null;
  }
}

function ecrire(m: MagasinCle | null, cle: string, valeur: string): void {
  try {
    m?.setItem(cle, valeur);
  } catch {
    /* stockage refusé : la valeur vit le temps de la page */
  }
}

function effacer(m: MagasinCle | null, cle: string): void {
  try {
    m?.removeItem(cle);
  } catch {
    /* rien à faire */
  }
}

function lire_liste<T>(m: MagasinCle | null, cle: string): T[] {
  try {
    const v: unknown = JSON.parse(lire(m, cle) ?? '[]');
    return Array.isArray(v) ? (v.filter((e) => objet(e) !== null) as T[]) : [];
  } catch {
    return [];
  }
}

/** La mutation telle qu'elle part au serveur : sans l'auteur gardé dans la file. */
function sans_auteur(m: EntreeFileHorsLigne): Mutation {
  const { auteur_id: _id, auteur: _a, ...mutation } = m;
  return mutation as Mutation;
}

/** Version d'une fiche (0 quand elle n'en a pas). */
function version(f: Fiche | undefined): number {
  const v = Number(f?.version_enregistrement);
  return Number.isFinite(v) && v > 0 ? Math.floor(v) : 0;
}

/** Tables de l'instantané avec la file superposée dans son ordre. */
function superposer_file(tables: Readonly<Record<string, readonly Fiche[]>>, file: readonly Mutation[]): Record<string, Fiche[]> {
  const resultat: Record<string, Fiche[]> = {};
  for (const [nom, liste] of Object.entries(tables)) resultat[nom] = liste as Fiche[];
  for (const m of file) {
    const liste = resultat[m.table] ?? [];
    if (m.type === 'upsert') {
      const id = m.record?.id;
      const i = liste.findIndex((f) => f.id === id);
      resultat[m.table] = i >= 0 ? liste.map((f, j) => (j === i ? m.record : f)) : [m.record, ...liste];
    } else if (m.type === 'delete') {
      resultat[m.table] = liste.filter((f) => f.id !== m.id);
    }
  }
  return resultat;
}

export class ClientCollaborateur {
  private readonly d: DependancesClient;
  private jeton: string | null;
  private compte: CompteSession | null = null;
  private structure: Corps | null = null;
  private enLigne = false;
  /** Toute la file stockée, tous auteurs confondus ; seule la part du compte connecté est active. */
  private file: EntreeFileHorsLigne[];
  /** Tous les conflits gardés, chacun avec son auteur. */
  private conflits: ConflitGarde[];
  private maitreSansEcriture = false;
  private revision = 0;
  private tablesServeur: Record<string, Fiche[]> = {};
  private etag = '';
  private rejeu: Promise<void> | null = null;
  private readonly abonnes = new Set<() => void>();
  private readonly finsSession = new Set<(message: string) => void>();
  private readonly nouveauxConflits = new Set<(conflit: ConflitWifi) => void>();

  constructor(d: DependancesClient) {
    this.d = d;
    this.jeton = lire(d.session, CLE_JETON);
    this.file = lire_liste<EntreeFileHorsLigne>(d.local, CLE_FILE);
    this.conflits = lire_liste<ConflitGarde>(d.local, CLE_CONFLITS);
  }

  // ---------- Auteur ----------

  /** Le compte connecté ; '' sans session (rien n'est alors à lui). */
  private auteurId(): string {
    return this.jeton && this.compte ? String(this.compte.id ?? '') : '';
  }

  private aMoi(e: { auteur_id?: string }): boolean {
    const moi = this.auteurId();
    return moi !== '' && e.auteur_id === moi;
  }

  /** La file du compte connecté, dans l'ordre. */
  private fileActive(): EntreeFileHorsLigne[] {
    return this.file.filter((m) => this.aMoi(m));
  }

  private conflitsActifs(): ConflitGarde[] {
    return this.conflits.filter((c) => this.aMoi(c));
  }

  // ---------- État ----------

  etat(): EtatClient {
    return {
      jeton: this.jeton,
      compte: this.compte,
      structure: this.structure,
      enLigne: this.enLigne,
      file: this.fileActive(),
      deCote: this.file.length - this.fileActive().length,
      maitreSansEcriture: this.maitreSansEcriture,
      conflits: this.conflitsActifs(),
      revision: this.revision,
    };
  }

  /** Tables montrées : instantané + file hors ligne du compte connecté. */
  /**
   * La fiche telle que l'appareil maître l'a publiée au dernier instantané reçu, sans les envois
   * en file de ce téléphone (les tables de `tables()` les superposent).
   */
  ficheServeur(table: string, id: string): Fiche | undefined {
    return (this.tablesServeur[table] ?? []).find((f) => String(f.id) === id);
  }

  tables(): Record<string, Fiche[]> {
    return superposer_file(this.tablesServeur, this.fileActive());
  }

  abonner(rappel: () => void): () => void {
    this.abonnes.add(rappel);
    return () => this.abonnes.delete(rappel);
  }

  /** Fin de session (révocation, expiration, inactivité, déconnexion) avec le message à montrer. */
  surFinSession(rappel: (message: string) => void): () => void {
    this.finsSession.add(rappel);
    return () => this.finsSession.delete(rappel);
  }

  /** Prévenu de chaque conflit Wi-Fi (409 avec la version de l'appareil maître) : le dialogue le montre. */
  surConflit(rappel: (conflit: ConflitWifi) => void): () => void {
    this.nouveauxConflits.add(rappel);
    return () => this.nouveauxConflits.delete(rappel);
  }

  private prevenir(): void {
    for (const a of [...this.abonnes]) a();
  }

  private recomposer(): void {
    this.d.poserTables?.(this.tables());
    this.prevenir();
  }

  private definirEnLigne(v: boolean): void {
    if (this.enLigne === v) return;
    this.enLigne = v;
    this.prevenir();
  }

  private stockerFile(): void {
    ecrire(this.d.local, CLE_FILE, JSON.stringify(this.file));
  }

  private stockerConflits(): void {
    if (this.conflits.length === 0) effacer(this.d.local, CLE_CONFLITS);
    else ecrire(this.d.local, CLE_CONFLITS, JSON.stringify(this.conflits));
  }

  private maintenant(): Date {
    return this.d.maintenant ? this.d.maintenant() : new Date();
  }

  private entetes(json = false): Record<string, string> {
    const h: Record<string, string> = { Accept: 'application/json' };
    if (json) h['Content-Type'] = 'application/json';
    if (this.jeton) h.Authorization = 'Bearer ' + this.jeton;
    return h;
  }

  private poster(chemin: string, donnees: unknown): Promise<ReponseHttp> {
    return this.d.transport(chemin, { method: 'POST', headers: this.entetes(true), body: JSON.stringify(donnees) });
  }

  // ---------- Fin de session ----------

  /**
   * Oublie le jeton, le compte et les tables. La file hors ligne et les conflits non résolus restent
   * stockés avec leur auteur : ils lui reviennent à sa prochaine connexion, jamais à un autre compte.
   */
  terminer(message: string): void {
    effacer(this.d.session, CLE_JETON);
    this.jeton = null;
    this.compte = null;
    this.structure = null;
    this.tablesServeur = {};
    this.etag = '';
    this.maitreSansEcriture = false;
    this.recomposer();
    for (const f of [...this.finsSession]) f(message);
  }

  /** Déconnexion demandée : prévient le serveur (son échec est ignoré), puis termine. */
  async deconnecter(message: string = MESSAGES_CLIENT.deconnexion): Promise<void> {
    if (this.jeton) {
      try {
        await this.poster('/api/wifi/logout', {});
      } catch {
        /* serveur injoignable : la session locale se termine quand même */
      }
    }
    this.terminer(message);
  }

  // ---------- Jonction et connexion ----------

  async rejoindre(saisie: string): Promise<ResultatJonction> {
    const code = saisie.trim();
    if (!est_six_chiffres(code)) return { ok: false, erreur: MESSAGES_REJOINDRE.codeInvalide };
    let r: ReponseHttp;
    try {
      r = await this.d.transport('/api/wifi/rejoindre', {
        method: 'POST',
        headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
        body: JSON.stringify({ code, device_label: libelle_appareil(this.d.agent) }),
      });
    } catch {
      return { ok: false, erreur: MESSAGES_REJOINDRE.reseauJonction };
    }
    const c = await corps(r);
    if (!r.ok || c.ok !== true || !texte(c.identifiant) || !texte(c.sel_hex)) {
      return { ok: false, erreur: texte(c.erreur) || MESSAGES_REJOINDRE.codeRefuse };
    }
    const identifiant = texte(c.identifiant);
    const nom = texte(c.nom_complet) || identifiant;
    const jonction: Jonction = {
      identifiant,
      nom,
      sel: texte(c.sel_hex),
      aMotDePasse: c.a_mot_de_passe === true,
      premierAcces: c.premier_acces === true,
      code,
    };
    const info = jonction.premierAcces
      ? `Invitation validée pour ${nom}. Connectez-vous et personnalisez immédiatement votre mot de passe et votre PIN.`
      : `Invitation validée pour ${nom}. Saisissez vos identifiants.`;
    return { ok: true, jonction, info };
  }

  private async lireSel(identifiant: string): Promise<{ profil?: ProfilSel; defi?: string; erreur?: string }> {
    let r: ReponseHttp;
    try {
      r = await this.d.transport('/api/wifi/salt?identifiant=' + encodeURIComponent(identifiant), {
        method: 'GET',
        headers: { Accept: 'application/json' },
      });
    } catch {
      return { erreur: MESSAGES_REJOINDRE.reseauConnexion };
    }
    const c = await corps(r);
    if (!r.ok || c.ok !== true || !texte(c.sel_hex)) {
      return { erreur: texte(c.erreur) || MESSAGES_REJOINDRE.compteIntrouvable };
    }
    return {
      profil: { sel: texte(c.sel_hex), aMotDePasse: c.a_mot_de_passe === true, premierAcces: c.premier_acces === true },
      defi: texte(c.defi_hex),
    };
  }

  /**
   * Connexion : contrôles dans l'ordre, sel lu au besoin, empreintes calculées dans le navigateur,
   * puis POST /api/wifi/login. `connu` : profil déjà appris (jonction ou essai précédent).
   */
  async connecter(saisie: SaisieConnexion, connu: ProfilSel | null, codeInvite = ''): Promise<ResultatConnexion> {
    const identifiant = saisie.identifiant.trim().toLowerCase();
    const initial = controle_initial({ identifiant, pin: saisie.pin });
    if (initial) return { ok: false, erreur: initial, profil: connu ?? undefined };
    let profil = connu;
    // Défi de connexion, rendu avec le sel : à usage unique, il est relu pour chaque essai.
    let defi = '';
    if (!profil) {
      const lu = await this.lireSel(identifiant);
      if (!lu.profil) return { ok: false, erreur: lu.erreur };
      profil = lu.profil;
      defi = lu.defi ?? '';
      if (profil.premierAcces && (saisie.nouveauMdp === '' || saisie.nouveauPin === '')) {
        return { ok: false, erreur: MESSAGES_REJOINDRE.premierAccesDetecte, profil };
      }
    }
    const refus = controle_profil(saisie, profil);
    if (refus) return { ok: false, erreur: refus, profil };

    // Les empreintes se calculent ensemble (un travailleur chacune quand la page hache en JavaScript).
    const renouveler = profil.premierAcces && est_six_chiffres(saisie.nouveauPin);
    const nouveauSel = renouveler ? this.d.nouveauSel() : '';
    const vide = Promise.resolve('');
    const [pinHash, mdpHash, nouveauPin, nouveauMdp] = await Promise.all([
      this.d.hacher(saisie.pin, profil.sel),
      saisie.motDePasse !== '' ? this.d.hacher(saisie.motDePasse, profil.sel) : vide,
      renouveler ? this.d.hacher(saisie.nouveauPin, nouveauSel) : vide,
      renouveler && saisie.nouveauMdp.length >= 6 ? this.d.hacher(saisie.nouveauMdp, nouveauSel) : vide,
    ]);
    if (defi === '') {
      const lu = await this.lireSel(identifiant);
      if (!lu.profil) return { ok: false, erreur: lu.erreur, profil };
      defi = lu.defi ?? '';
    }
    let r: ReponseHttp;
    try {
      r = await this.d.transport('/api/wifi/login', {
        method: 'POST',
        headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
        body: JSON.stringify({
          identifiant,
          defi_hex: defi,
          pin_preuve_hex: preuve_empreinte(pinHash, defi),
          mot_de_passe_preuve_hex: preuve_empreinte(mdpHash, defi),
          code_invite: codeInvite,
          nouveau_sel_hex: nouveauSel,
          nouveau_pin_hash_hex: nouveauPin,
          nouveau_mdp_hash_hex: nouveauMdp,
          device_label: libelle_appareil(this.d.agent),
        }),
      });
    } catch {
      return { ok: false, erreur: MESSAGES_REJOINDRE.reseauConnexion, profil };
    }
    const c = await corps(r);
    const compte = objet(c.compte);
    if (!r.ok || c.ok !== true || !texte(c.token) || !compte) {
      return { ok: false, erreur: texte(c.erreur) || MESSAGES_REJOINDRE.connexionRefusee, profil };
    }
    this.jeton = texte(c.token);
    ecrire(this.d.session, CLE_JETON, this.jeton);
    this.compte = compte as CompteSession;
    this.structure = objet(c.structure);
    this.etag = '';
    this.enLigne = true;
    this.prevenir();
    await this.rafraichir();
    this.ouvrirSession();
    return { ok: true };
  }

  /**
   * Reprise au chargement de la page avec le jeton gardé dans l'onglet : la session reprend si
   * l'instantané répond avec un compte ; sinon le jeton est oublié et l'erreur rendue ('' sans erreur).
   */
  async reprendre(): Promise<{ repris: boolean; erreur: string }> {
    if (!this.jeton) return { repris: false, erreur: '' };
    let erreur = '';
    const fin = this.surFinSession((m) => (erreur = m));
    try {
      await this.rafraichir(true);
    } finally {
      fin();
    }
    if (this.jeton && this.compte) {
      this.ouvrirSession();
      return { repris: true, erreur: '' };
    }
    if (this.jeton) {
      effacer(this.d.session, CLE_JETON);
      this.jeton = null;
    }
    return { repris: false, erreur };
  }

  /**
   * Début d'une session (connexion ou reprise, instantané déjà lu) : ce que l'auteur avait laissé
   * lui revient. Un envoi forcé gardé (« ma version » choisie hors ligne) ne repart jamais sans
   * nouvelle confirmation : il redevient un conflit face à la version actuelle de l'appareil maître
   * (sans fiche là-bas, il n'y a plus rien à forcer et il repart simple). Ses conflits non résolus
   * sont présentés de nouveau.
   */
  private ouvrirSession(): void {
    const moi = this.auteurId();
    if (!moi) return;
    let change = false;
    this.file = this.file.flatMap((m): EntreeFileHorsLigne[] => {
      if (m.auteur_id !== moi || m.force !== true) return [m];
      change = true;
      const simple = { ...m, force: false };
      if (m.type !== 'upsert') return [simple];
      const courant = (this.tablesServeur[m.table] ?? []).find((f) => f.id === m.record.id);
      if (!courant) return [simple];
      this.conflits = [
        ...this.conflits.filter((c) => !(c.auteur_id === moi && c.id === String(m.record.id) && c.table === m.table)),
        { id: String(m.record.id), table: m.table, local: m.record, serveur: courant, source: 'wifi', auteur_id: moi },
      ];
      return [];
    });
    if (change) {
      this.stockerFile();
      this.stockerConflits();
      this.recomposer();
    }
    for (const conflit of this.conflitsActifs()) for (const f of [...this.nouveauxConflits]) f(conflit);
  }

  // ---------- Instantané ----------

  /** Lit l'instantané ; `reprise` : au démarrage, un refus se lit comme une fin silencieuse côté client. */
  async rafraichir(reprise = false): Promise<void> {
    if (!this.jeton) return;
    const jeton = this.jeton;
    const entetes = this.entetes();
    if (this.etag && this.compte) entetes['If-None-Match'] = this.etag;
    let r: ReponseHttp;
    try {
      r = await this.d.transport('/api/wifi/snapshot', { method: 'GET', headers: entetes });
    } catch {
      this.definirEnLigne(false);
      return;
    }
    // Une déconnexion survenue pendant la requête l'emporte sur sa réponse.
    if (this.jeton !== jeton) return;
    if (r.status === 304) {
      this.definirEnLigne(true);
      return;
    }
    if (r.status === 401 || r.status === 403) {
      const c = await corps(r);
      if (reprise && !this.compte) {
        this.terminer(texte(c.erreur));
        return;
      }
      this.terminer(texte(c.erreur) || MESSAGES_CLIENT.sessionFinie);
      return;
    }
    const c = await corps(r);
    if (!r.ok || c.ok !== true) {
      this.definirEnLigne(false);
      return;
    }
    if (this.jeton !== jeton) return;
    this.enLigne = true;
    const compte = objet(c.compte);
    if (compte) this.compte = compte as CompteSession;
    const structure = objet(c.structure);
    if (structure) this.structure = structure;
    if (typeof c.revision === 'number') this.revision = c.revision;
    const tables = objet(c.tables);
    if (tables) {
      const copie: Record<string, Fiche[]> = {};
      for (const [nom, liste] of Object.entries(tables)) if (Array.isArray(liste)) copie[nom] = liste as Fiche[];
      this.tablesServeur = copie;
      this.etag = r.headers.get('etag') ?? '';
    }
    this.recomposer();
  }

  // ---------- Mutations ----------

  /** Met la mutation en file au nom du compte connecté (remplace une entrée du même op_uuid). */
  private mettreEnFile(m: Mutation): void {
    const entree: EntreeFileHorsLigne = { ...m, auteur_id: this.auteurId(), auteur: String(this.compte?.identifiant ?? '') };
    const i = this.file.findIndex((e) => e.op_uuid === m.op_uuid);
    this.file = i >= 0 ? this.file.map((e, j) => (j === i ? entree : e)) : [...this.file, entree];
    this.stockerFile();
    this.recomposer();
  }

  private retirerDeFile(predicat: (m: EntreeFileHorsLigne) => boolean): void {
    const reste = this.file.filter((m) => !predicat(m));
    if (reste.length === this.file.length) return;
    this.file = reste;
    this.stockerFile();
  }

  private ajouterConflit(m: MutationUpsert, courant: Fiche, base?: Fiche): void {
    const id = String(m.record.id);
    const moi = this.auteurId();
    const conflit: ConflitGarde = { id, table: m.table, local: m.record, serveur: courant, source: 'wifi', auteur_id: moi, ...(base ? { base } : {}) };
    this.conflits = [...this.conflits.filter((c) => !(c.auteur_id === moi && c.id === id && c.table === m.table)), conflit];
    this.stockerConflits();
    for (const f of [...this.nouveauxConflits]) f(conflit);
  }

  /**
   * Envoie une mutation de l'espace de travail (force non) et traduit chaque réponse. `origine` : la
   * fiche d'où la saisie est partie, gardée avec un conflit pour la fusion champ par champ.
   */
  async envoyer(m: Mutation, origine?: Fiche): Promise<ReponseMutation> {
    if (!this.jeton) return { statut: 'refus', message: MESSAGES_CLIENT.sessionInactive };
    const envoi = { ...m, force: false, cree_le: m.cree_le ?? this.maintenant().toISOString() };
    let r: ReponseHttp;
    try {
      r = await this.poster('/api/wifi/mutate', envoi);
    } catch {
      this.enLigne = false;
      this.mettreEnFile(envoi);
      return { statut: 'horsligne', message: MESSAGES_CLIENT.horsLigne, fiche: m.type === 'upsert' ? m.record : undefined };
    }
    const c = await corps(r);
    if (r.status === 503) {
      // L'appareil maître n'a pas pu la rendre durable (disque plein…) : gardée ici, renvoyée plus tard.
      this.maitreSansEcriture = true;
      this.mettreEnFile(envoi);
      return { statut: 'horsligne', message: texte(c.erreur) || MESSAGES_CLIENT.horsLigne, fiche: m.type === 'upsert' ? m.record : undefined };
    }
    if (r.status === 401) {
      const message = texte(c.erreur) || MESSAGES_CLIENT.sessionRevoquee;
      this.terminer(message);
      return { statut: 'refus', message };
    }
    if (r.status === 403) return { statut: 'refus', message: texte(c.erreur) || MESSAGES_CLIENT.refusRole };
    if (r.status === 409) {
      const courant = objet(c.current);
      if (courant && m.type === 'upsert') {
        this.ajouterConflit(m, courant as Fiche, origine);
        this.prevenir();
        return { statut: 'conflit', message: MESSAGES_CLIENT.conflit };
      }
      return { statut: 'refus', message: texte(c.erreur) || MESSAGES_CLIENT.conflitSimple };
    }
    if (r.ok && c.ok === true) {
      this.maitreSansEcriture = false;
      this.definirEnLigne(true);
      await this.rafraichir();
      const fiche = objet(c.record) as Fiche | null;
      return { statut: 'ok', fiche: fiche ?? (m.type === 'upsert' ? m.record : undefined) };
    }
    return { statut: 'refus', message: texte(c.erreur) || MESSAGES_CLIENT.refusMaitre };
  }

  /** Rejoue la file dans l'ordre ; une panne réseau arrête le rejeu, la suite reste en file. */
  rejouer(): Promise<void> {
    if (!this.rejeu) {
      this.rejeu = this.rejouerFile().finally(() => {
        this.rejeu = null;
      });
    }
    return this.rejeu;
  }

  /**
   * Rejoue la file du compte connecté, dans l'ordre ; les entrées des autres comptes restent de côté.
   * Une panne réseau arrête tout (hors ligne). Un 503 (l'appareil maître répond mais ne peut pas
   * écrire) garde cette mutation et la suite, mais la vue continue d'être rafraîchie.
   */
  private async rejouerFile(): Promise<void> {
    if (!this.jeton) return;
    const moi = this.auteurId();
    const aRejouer = this.fileActive();
    if (aRejouer.length === 0) return;
    let panne = false;
    for (const m of aRejouer) {
      if (!this.jeton || this.auteurId() !== moi) return;
      let r: ReponseHttp;
      try {
        // Seul un forçage confirmé dans cette session est encore dans la file avec `force`.
        r = await this.poster('/api/wifi/mutate', { ...sans_auteur(m), force: m.force === true });
      } catch {
        panne = true;
        this.definirEnLigne(false);
        break;
      }
      const c = await corps(r);
      if (r.status === 401) {
        this.terminer(texte(c.erreur) || MESSAGES_CLIENT.sessionRevoquee);
        return;
      }
      this.enLigne = true;
      if (r.status === 503) {
        // Pas rendue durable par l'appareil maître : elle et la suite restent en file, dans l'ordre.
        this.maitreSansEcriture = true;
        break;
      }
      if (r.ok) this.maitreSansEcriture = false;
      const courant = objet(c.current);
      if (r.status === 409 && courant && m.type === 'upsert') this.ajouterConflit(m, courant as Fiche);
      this.retirerDeFile((e) => e.op_uuid === m.op_uuid);
    }
    this.stockerFile();
    if (!panne) await this.rafraichir();
    this.recomposer();
  }

  /** Toutes les 4 secondes et sur « Synchroniser » : rejeu si la file n'est pas vide, sinon lecture. */
  async tic(): Promise<void> {
    if (!this.jeton) return;
    if (this.fileActive().length > 0) await this.rejouer();
    else await this.rafraichir();
  }

  // ---------- Conflits ----------

  /** Les conflits du compte connecté. */
  conflitsEnAttente(): readonly ConflitWifi[] {
    return this.conflitsActifs();
  }

  /**
   * Le choix du dialogue pour la fiche désignée : résout son conflit en attente (le plus récent, donc
   * la dernière version locale) ; déjà résolu (conflit montré deux fois), seul l'instantané est relu.
   */
  async resoudreFiche(table: string, id: string, choix: 'local' | 'serveur', fiche?: Fiche): Promise<void> {
    const conflit = this.conflitsActifs().find((c) => c.table === table && c.id === id);
    if (conflit) await this.resoudre(conflit, choix, fiche);
    else await this.rafraichir();
  }

  /**
   * Résout un conflit Wi-Fi. « local » : la fiche locale repart forcée, sur la version du serveur ;
   * si l'appareil maître est injoignable, cet envoi forcé attend dans la file au lieu d'être perdu.
   * « serveur » : rien n'est envoyé. Dans les deux cas les upserts en file de la fiche partent.
   * `fiche` : ce qui part forcé au lieu de la fiche locale entière (la fusion champ par champ).
   */
  async resoudre(conflit: ConflitWifi, choix: 'local' | 'serveur', fiche?: Fiche): Promise<void> {
    const moi = this.auteurId();
    if (!moi) return;
    this.retirerDeFile((m) => this.aMoi(m) && m.type === 'upsert' && m.table === conflit.table && String(m.record?.id) === conflit.id);
    this.conflits = this.conflits.filter((c) => c !== conflit && !(c.auteur_id === moi && c.id === conflit.id && c.table === conflit.table));
    this.stockerConflits();
    if (choix === 'local' && this.jeton) {
      const force: MutationUpsert = {
        type: 'upsert',
        table: conflit.table,
        op_uuid: this.d.nouvelUuid(),
        record: fiche ?? conflit.local,
        base_version: version(fiche ?? conflit.serveur),
        cree_le: this.maintenant().toISOString(),
        force: true,
      };
      try {
        await this.poster('/api/wifi/mutate', force);
      } catch {
        // Confirmé maintenant par son auteur : il repartira forcé tant que dure cette session.
        this.enLigne = false;
        this.file = [...this.file, { ...force, auteur_id: moi, auteur: String(this.compte?.identifiant ?? '') }];
      }
    }
    this.stockerFile();
    await this.rafraichir();
    this.recomposer();
  }
}
