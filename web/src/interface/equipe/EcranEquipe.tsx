// Écran « Équipe & Wi-Fi » : partage local (en tête), création des collaborateurs et de leur
// invitation de 15 minutes, invitation affichée (lien, message, QR code, WhatsApp), vérification
// d'un code, table des comptes, paquets de synchronisation.
import { useMemo, useState } from 'preact/hooks';
import { CHOIX_ROLES_COLLABORATEUR, libelle_role } from '../../donnees/roles';
import type { Compte } from '../../donnees/comptes';
import {
  MESSAGE_INVITATION_COPIEE,
  MESSAGE_LIEN_COPIE,
  NOM_WIFI_DEFAUT,
  message_bascule,
  message_creation,
  message_nouvelle_invitation,
  message_role,
} from '../../comptes/equipe';
import {
  basculer_compte,
  changer_role,
  creer_collaborateur,
  inviter_collaborateur,
  RefusEquipe,
  valider_code_saisi,
} from '../../comptes/equipe-ecritures';
import { message_invitation, type Invitation } from '../../comptes/invitations';
import { filtrer_pin } from '../../comptes/assistant';
import { NOM_APPLICATION } from '../../donnees/application';
import { ouvrir_whats_app } from '../../documents/fichiers';
import { generer_qr_svg_data_url } from '../../documents/qr';
import { useCoquille } from '../coquille/contexte';
import { Icone } from '../coquille/Icone';
import '../champs/champs.css';
import { coller_numero_rogne } from '../champs/EditeurChamp';
import { numero_whatsapp, pays_par_code } from '../../donnees/pays';
import { CartePartage } from './CartePartage';
import { PaquetsSync } from './PaquetsSync';
import './equipe.css';

function texte_erreur(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

async function copier(texte: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(texte);
    return true;
  } catch {
    return false;
  }
}

/** Saisie de six chiffres au plus : le reste disparaît pendant la frappe. */
function chiffres_seulement(definir: (v: string) => void) {
  return (e: { currentTarget: HTMLInputElement }) => {
    const net = filtrer_pin(e.currentTarget.value);
    e.currentTarget.value = net;
    definir(net);
  };
}

function Champ(p: { id: string; libelle: string; children: preact.ComponentChildren }) {
  return (
    <div class="kaldra-champ">
      <label class="kaldra-champ-label" for={p.id}>
        {p.libelle}
      </label>
      {p.children}
    </div>
  );
}

function LigneCode({ code }: { code: string }) {
  return (
    <p>
      Code d'invitation 15 minutes : <strong data-testid="code-invitation-genere">{code}</strong>
    </p>
  );
}

/** Le partage ne tourne pas : un lien d'invitation mènerait nulle part (ou à 127.0.0.1). */
const MESSAGE_INVITATION_SANS_PARTAGE =
  "Activez le partage Wi-Fi local ci-dessus : le lien, le QR Code et le message d'invitation s'afficheront dès que le serveur tournera.";

function BlocInvitation({ invitation, nomWifi }: { invitation: Invitation; nomWifi: string }) {
  const c = useCoquille();
  if (!c.partage.actif || !c.partage.url_base) {
    return (
      <section class="kaldra-card kaldra-equipe-invitation" data-testid="bloc-invitation" aria-label="Invitation affichée">
        <div class="kaldra-equipe-invitation-texte">
          <LigneCode code={invitation.code} />
          <p class="kaldra-alert-info" role="status" data-testid="invitation-sans-partage">
            {MESSAGE_INVITATION_SANS_PARTAGE}
          </p>
        </div>
      </section>
    );
  }
  return <BlocInvitationPartage invitation={invitation} nomWifi={nomWifi} />;
}

function BlocInvitationPartage({ invitation, nomWifi }: { invitation: Invitation; nomWifi: string }) {
  const c = useCoquille();
  const proprietaire = c.comptes.find((x) => x.role === 'proprietaire') ?? c.compte;
  const message = message_invitation(NOM_APPLICATION, invitation, nomWifi, proprietaire?.nom_complet ?? '');
  const qr = useMemo(() => generer_qr_svg_data_url(invitation.lien_local, 200), [invitation.lien_local]);
  return (
    <section class="kaldra-card kaldra-equipe-invitation" data-testid="bloc-invitation" aria-label="Invitation affichée">
      <div class="kaldra-equipe-invitation-texte">
        <LigneCode code={invitation.code} />
        <p class="kaldra-equipe-lien">
          Lien exact : <span data-testid="lien-invitation-genere">{invitation.lien_local}</span>
        </p>
        <pre class="kaldra-equipe-message">{message}</pre>
        <div class="kaldra-actions">
          <button
            type="button"
            class="kaldra-btn"
            onClick={async () => {
              if (await copier(invitation.lien_local)) c.definirMessageEquipe(MESSAGE_LIEN_COPIE);
            }}
          >
            <Icone nom="copier" taille={16} />
            Copier le lien
          </button>
          <button
            type="button"
            class="kaldra-btn"
            onClick={async () => {
              if (await copier(message)) c.definirMessageEquipe(MESSAGE_INVITATION_COPIEE);
            }}
          >
            <Icone nom="copier" taille={16} />
            Copier l'invitation
          </button>
          <button
            type="button"
            class="kaldra-btn primaire"
            onClick={async () => c.definirMessageEquipe((await ouvrir_whats_app(message, numero_whatsapp(invitation.telephone_whatsapp, pays_par_code(c.structure.paysCode).indicatif))).message)}
          >
            <Icone nom="partage" taille={16} />
            Envoyer sur WhatsApp
          </button>
        </div>
      </div>
      <figure class="kaldra-equipe-qr">
        <img src={qr} width={176} height={176} alt={`QR Code invitation ${invitation.code}`} data-testid="qr-invitation-wifi" />
        <figcaption>Scanner pour rejoindre</figcaption>
      </figure>
    </section>
  );
}

/** Choix du nouveau rôle d'un collaborateur, dans sa ligne. */
function ChoixRole({ compte, enCours, enregistrer, annuler }: { compte: Compte; enCours: boolean; enregistrer(role: string): void; annuler(): void }) {
  const [role, setRole] = useState<string>(compte.role);
  return (
    <span class="kaldra-equipe-choix-role">
      <select aria-label={'Nouveau rôle de ' + compte.identifiant} data-testid={`select-role-${compte.identifiant}`} value={role} onChange={(e) => setRole(e.currentTarget.value)}>
        {CHOIX_ROLES_COLLABORATEUR.map((r) => (
          <option key={r.role} value={r.role}>
            {r.texte}
          </option>
        ))}
      </select>
      <button type="button" class="kaldra-btn primaire" disabled={enCours} data-testid={`btn-enregistrer-role-${compte.identifiant}`} onClick={() => enregistrer(role)}>
        Enregistrer
      </button>
      <button type="button" class="kaldra-btn" onClick={annuler}>
        Annuler
      </button>
    </span>
  );
}

function TableComptes({
  enCours,
  inviter,
  basculer,
  changerRole,
}: {
  enCours: boolean;
  inviter(c: Compte): void;
  basculer(c: Compte): void;
  changerRole(c: Compte, role: string): Promise<void>;
}) {
  const c = useCoquille();
  const [roleOuvert, setRoleOuvert] = useState<string | null>(null);
  return (
    <div class="kaldra-table-wrap">
      <table class="kaldra-table kaldra-equipe-comptes" data-testid="table-comptes-equipe">
        <thead>
          <tr>
            <th>Identifiant</th>
            <th>Nom</th>
            <th>Rôle</th>
            <th>Premier accès</th>
            <th>Statut</th>
            <th>Actions</th>
          </tr>
        </thead>
        <tbody>
          {c.comptes.map((compte) => {
            const maitre = compte.role === 'proprietaire';
            return (
              <tr key={compte.id} data-identifiant={compte.identifiant}>
                <td>{compte.identifiant}</td>
                <td>{compte.nom_complet}</td>
                <td>{libelle_role(compte.role)}</td>
                <td>
                  {maitre ? (
                    '—'
                  ) : compte.premier_acces ? (
                    <span class="kaldra-badge orange">À personnaliser</span>
                  ) : (
                    <span class="kaldra-badge vert">Personnalisé</span>
                  )}
                </td>
                <td>{compte.actif ? <span class="kaldra-badge vert">Actif</span> : <span class="kaldra-badge rouge">Révoqué</span>}</td>
                <td class="kaldra-equipe-actions">
                  {maitre ? (
                    'Maître'
                  ) : roleOuvert === compte.id ? (
                    <ChoixRole
                      compte={compte}
                      enCours={enCours}
                      annuler={() => setRoleOuvert(null)}
                      enregistrer={(role) => void changerRole(compte, role).then(() => setRoleOuvert(null))}
                    />
                  ) : (
                    <>
                      {compte.actif ? (
                        <button type="button" class="kaldra-btn" disabled={enCours} data-testid={`btn-inviter-${compte.identifiant}`} onClick={() => inviter(compte)}>
                          Inviter (15 min)
                        </button>
                      ) : null}
                      <button
                        type="button"
                        class={compte.actif ? 'kaldra-btn destructif' : 'kaldra-btn'}
                        disabled={enCours}
                        data-testid={`btn-basculer-${compte.identifiant}`}
                        onClick={() => basculer(compte)}
                      >
                        {compte.actif ? 'Révoquer' : 'Réactiver'}
                      </button>
                      <button type="button" class="kaldra-btn" disabled={enCours} data-testid={`btn-role-${compte.identifiant}`} onClick={() => setRoleOuvert(compte.id)}>
                        Changer le rôle
                      </button>
                    </>
                  )}
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

/** Ce que l'on saisit pour créer un collaborateur (et le nom du Wi-Fi montré avec son invitation). */
interface SaisieCollaborateur {
  nom: string;
  identifiant: string;
  motDePasse: string;
  pin: string;
  role: string;
  whatsapp: string;
  nomWifi: string;
}

/** Les champs du collaborateur à créer. */
function GrilleCollaborateur(p: { s: SaisieCollaborateur; set: { [C in keyof SaisieCollaborateur]: (v: string) => void } }) {
  return (
    <div class="kaldra-equipe-grille">
      <Champ id="collab-nom" libelle="Nom complet *">
        <input id="collab-nom" data-testid="collab-nom" value={p.s.nom} autocomplete="off" onInput={(e) => p.set.nom(e.currentTarget.value)} />
      </Champ>
      <Champ id="collab-id" libelle="Identifiant *">
        <input
          id="collab-id"
          data-testid="collab-id"
          value={p.s.identifiant}
          autocomplete="off"
          autocapitalize="none"
          onInput={(e) => p.set.identifiant(e.currentTarget.value)}
        />
      </Champ>
      <Champ id="collab-mdp" libelle="Mot de passe *">
        <input
          id="collab-mdp"
          data-testid="collab-mdp"
          type="password"
          placeholder="6 caractères min."
          autocomplete="new-password"
          value={p.s.motDePasse}
          onInput={(e) => p.set.motDePasse(e.currentTarget.value)}
        />
      </Champ>
      <Champ id="collab-pin" libelle="PIN (6 chiffres) *">
        <input
          id="collab-pin"
          data-testid="collab-pin"
          type="password"
          inputMode="numeric"
          autocomplete="new-password"
          value={p.s.pin}
          onInput={chiffres_seulement(p.set.pin)}
        />
      </Champ>
      <Champ id="collab-role" libelle="Rôle">
        <select id="collab-role" data-testid="collab-role" value={p.s.role} onChange={(e) => p.set.role(e.currentTarget.value)}>
          {CHOIX_ROLES_COLLABORATEUR.map((r) => (
            <option key={r.role} value={r.role}>
              {r.texte}
            </option>
          ))}
        </select>
      </Champ>
      <Champ id="collab-whatsapp" libelle="N° WhatsApp">
        <input id="collab-whatsapp" type="tel" value={p.s.whatsapp} onInput={(e) => p.set.whatsapp(e.currentTarget.value)} onPaste={(e) => coller_numero_rogne(e, p.set.whatsapp)} />
      </Champ>
      <Champ id="collab-wifi" libelle="Nom Wi-Fi">
        <input id="collab-wifi" value={p.s.nomWifi} onInput={(e) => p.set.nomWifi(e.currentTarget.value)} />
      </Champ>
    </div>
  );
}

/** Validation à la main d'un code d'invitation communiqué par un collaborateur. */
function FormulaireCodeEquipe(p: { code: string; enCours: boolean; surCode(v: string): void; valider(e: Event): void }) {
  return (
    <form class="kaldra-card kaldra-equipe-code" onSubmit={p.valider}>
      <h3>Vérifier un code d'invitation (15 minutes)</h3>
      <div class="kaldra-equipe-ligne-code">
        <input
          data-testid="input-rejoindre-code"
          aria-label="Code d'invitation"
          inputMode="numeric"
          placeholder="Code à 6 chiffres"
          autocomplete="off"
          value={p.code}
          onInput={chiffres_seulement(p.surCode)}
        />
        <button type="submit" class="kaldra-btn" data-testid="btn-valider-code" disabled={p.enCours}>
          <Icone nom="check" taille={16} />
          Valider l'invitation
        </button>
      </div>
    </form>
  );
}

export function EcranEquipe() {
  const c = useCoquille();
  const [nom, setNom] = useState('');
  const [identifiant, setIdentifiant] = useState('');
  const [motDePasse, setMotDePasse] = useState('');
  const [pin, setPin] = useState('');
  const [role, setRole] = useState<string>('operateur');
  const [whatsapp, setWhatsapp] = useState(c.prefixeWhatsapp);
  const [nomWifi, setNomWifi] = useState(NOM_WIFI_DEFAUT);
  const [codeSaisi, setCodeSaisi] = useState('');
  const [enCours, setEnCours] = useState(false);
  const auteur = { ...c.acteur, identifiant: c.acteur.identifiant || 'proprietaire' };

  const operation = async (travail: () => Promise<void>) => {
    setEnCours(true);
    try {
      await travail();
    } catch (e) {
      c.definirMessageEquipe(e instanceof RefusEquipe ? e.message : texte_erreur(e));
    } finally {
      setEnCours(false);
    }
  };

  const creer = (e: Event) => {
    e.preventDefault();
    void operation(async () => {
      const r = await creer_collaborateur(
        { nomComplet: nom, identifiant, motDePasse, pin, role, telephoneWhatsapp: whatsapp },
        c.baseInvitation,
        auteur,
      );
      c.definirInvitations(r.invitations);
      c.definirInvitationAffichee(r.invitation);
      setNom('');
      setIdentifiant('');
      setMotDePasse('');
      setPin('');
      await c.relireComptes();
      c.republierPartage();
      c.definirMessageEquipe(message_creation(r.invitation.code));
    });
  };

  const inviter = (compte: Compte) =>
    void operation(async () => {
      const r = await inviter_collaborateur(compte, c.baseInvitation, auteur);
      c.definirInvitations(r.invitations);
      c.definirInvitationAffichee(r.invitation);
      c.republierPartage();
      c.definirMessageEquipe(message_nouvelle_invitation(compte.nom_complet, r.invitation.code));
    });

  const basculer = (compte: Compte) =>
    void operation(async () => {
      const maj = await basculer_compte(compte.id, auteur);
      await c.relireComptes();
      c.republierPartage();
      c.definirMessageEquipe(message_bascule(maj.identifiant, maj.actif));
    });

  // Le compte rangé et publié : les sessions de ce collaborateur prennent le nouveau rôle au cycle suivant.
  const changerRole = (compte: Compte, role: string) =>
    operation(async () => {
      const maj = await changer_role(compte.id, role, auteur);
      if (!maj) return;
      await c.relireComptes();
      c.republierPartage();
      c.definirMessageEquipe(message_role(maj.identifiant, maj.role));
    });

  const valider = (e: Event) => {
    e.preventDefault();
    void operation(async () => {
      const r = await valider_code_saisi(codeSaisi, auteur);
      if (r.accepte) {
        c.definirInvitations(r.liste);
        setCodeSaisi('');
      }
      c.definirMessageEquipe(r.message);
    });
  };

  return (
    <section class="kaldra-equipe" data-testid="ecran-equipe" aria-labelledby="titre-equipe">
      <h2 id="titre-equipe" class="kaldra-equipe-titre">
        Équipe & Wi-Fi local
      </h2>
      <CartePartage />

      <form class="kaldra-card kaldra-equipe-creation" onSubmit={creer}>
        <h3>Créer un collaborateur & générer son invitation (15 min)</h3>
        <GrilleCollaborateur
          s={{ nom, identifiant, motDePasse, pin, role, whatsapp, nomWifi }}
          set={{ nom: setNom, identifiant: setIdentifiant, motDePasse: setMotDePasse, pin: setPin, role: setRole, whatsapp: setWhatsapp, nomWifi: setNomWifi }}
        />
        <div class="kaldra-actions">
          <button type="submit" class="kaldra-btn primaire" data-testid="btn-creer-collab" disabled={enCours}>
            <Icone nom="ajouter" taille={16} />
            Créer le collaborateur
          </button>
        </div>
      </form>

      {c.invitationAffichee ? <BlocInvitation invitation={c.invitationAffichee} nomWifi={nomWifi} /> : null}

      <FormulaireCodeEquipe code={codeSaisi} enCours={enCours} surCode={setCodeSaisi} valider={valider} />

      <section class="kaldra-card" aria-labelledby="titre-comptes-equipe">
        <h3 id="titre-comptes-equipe">Comptes de l'équipe</h3>
        <TableComptes enCours={enCours} inviter={inviter} basculer={basculer} changerRole={changerRole} />
      </section>

      <PaquetsSync />

    </section>
  );
}
