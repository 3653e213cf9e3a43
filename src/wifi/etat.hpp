#pragma once
// État partagé du serveur local et règles des routes : sessions des
// collaborateurs, instantané partagé, mutations et file pour la page du
// propriétaire. Toutes les fonctions ci-dessous supposent le verrou tenu par
// l'appelant, sauf preparer_snapshot (faite hors du verrou).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/reponse.hpp"
#include "wifi/http.hpp"
#include "wifi/outils.hpp"

namespace kaldra::wifi {

using json = nlohmann::json;

inline constexpr std::int64_t DUREE_SESSION_MS = 86400000;
inline constexpr std::int64_t INACTIVITE_MAX_MS = 300000;
inline constexpr std::size_t MAX_OPERATIONS_RETENUES = 1000;
inline constexpr std::size_t PROFONDEUR_JSON_MAX = 256;
// Un identifiant plus long ne désigne aucun compte : refusé sans rien retenir.
inline constexpr std::size_t LONGUEUR_MAX_IDENTIFIANT = 64;
// Une session finie (révoquée, expirée, inactive) reste connue ce temps après sa
// dernière activité, pour que le collaborateur lise pourquoi ; puis elle est oubliée.
inline constexpr std::int64_t RETENUE_SESSION_FINIE_MS = 3600000;
// Version annoncée par /api/wifi/info tant que la page n'a rien publié.
inline constexpr std::string_view VERSION_ANNONCEE_INITIALE = "1.2.0";

// Texte compact ; un texte UTF-8 invalide ne fait jamais échouer l'écriture.
std::string vers_texte(const json& valeur);
// Analyse tolérante : tout ce qui n'est pas du JSON (ou trop imbriqué) → nullopt.
std::optional<json> analyser_json(std::string_view texte);
// Corps d'une route : ce qui n'est pas du JSON compte comme un objet vide.
json analyser_corps(std::string_view corps);
bool imbrication_excessive(std::string_view texte, std::size_t maximum);

// Compteur d'échecs en mémoire : 5 échecs de suite bloquent 30 s, puis le double
// à chaque nouvel échec, jusqu'à 15 minutes. Au-delà de 10 000 clés, les entrées
// qui ne bloquent rien sont oubliées.
class Limiteur {
 public:
  // Millisecondes de blocage restantes ; 0 quand la tentative est permise.
  [[nodiscard]] std::int64_t attente_ms(const std::string& cle, std::int64_t maintenant) const;
  void echec(const std::string& cle, std::int64_t maintenant);
  void succes(const std::string& cle);
  [[nodiscard]] std::size_t taille() const { return comptes_.size(); }

 private:
  struct Compte {
    int echecs = 0;
    std::int64_t dernier_ms = 0;
    std::int64_t bloque_jusqua_ms = 0;
  };
  std::unordered_map<std::string, Compte> comptes_;
};

// Seaux à jetons par clé (adresse, session, compte) : chaque tentative prend un jeton, le seau
// se remplit au débit donné jusqu'à sa rafale. Mémoire bornée : au-delà de `http::SEAUX_MAX` clés,
// les seaux pleins (qui ne retiennent rien) sont oubliés, puis tous s'il le faut.
class Seaux {
 public:
  Seaux(double rafale, double par_minute) : rafale_(rafale), par_ms_(par_minute / 60000.0) {}
  // Prend un jeton : 0 quand c'est permis, sinon les millisecondes avant le prochain jeton.
  std::int64_t prendre(const std::string& cle, std::int64_t maintenant);
  // Même réponse, sans rien prendre.
  [[nodiscard]] std::int64_t attente_ms(const std::string& cle, std::int64_t maintenant) const;
  [[nodiscard]] std::size_t taille() const { return seaux_.size(); }

 private:
  struct Seau {
    double jetons = 0;
    std::int64_t dernier_ms = 0;
  };
  [[nodiscard]] double jetons_a(const Seau& seau, std::int64_t maintenant) const;
  double rafale_;
  double par_ms_;
  std::unordered_map<std::string, Seau> seaux_;
};

struct Session {
  json fiche;            // enregistrement de session ; "token" vide après une restauration
  std::string empreinte; // SHA-256 du jeton, en hexadécimal
};

struct EtatServeur {
  std::string app_nom = "KALDRA";
  std::string app_version = std::string(VERSION_ANNONCEE_INITIALE);
  std::string identifiant_paquet = "com.kaldra.app";
  json comptes = json::array();
  json invitations = json::array();
  json tombstones = json::array();
  std::vector<Session> sessions;
  json file_mutations = json::array();
  // Tirées par la page et pas encore acquittées (écrites dans sa base) : gardées dans le fichier
  // d'état et rendues de nouveau à chaque tirage jusqu'à l'acquittement.
  json file_remise = json::array();
  std::vector<std::string> applied_op_uuids;
  std::string ip = "127.0.0.1";
  json structure = json::object();
  json tables = json::object();
  std::uint64_t revision = 1;
  // Propre à cette vie de l'hôte : la révision repart du fichier d'état après une coupure et
  // peut désigner d'autres tables qu'avant ; le validateur de la vue porte donc aussi ce préfixe.
  std::string epoque = en_hex(octets_aleatoires(6));
  std::uint16_t port = 47820;
  bool comptes_modifies = false;
  bool invitations_modifies = false;

  // Échecs de connexion par compte réel (clé "id:" + identifiant) : seuls les
  // comptes existants y entrent, rien ne les en chasse.
  Limiteur limiteur_comptes;
  // Échecs par adresse : identifiants inconnus ("connexion:").
  Limiteur limiteur_adresses;
  // Débits (http/limites.hpp) : connexions et lectures du sel par adresse, jonctions par adresse
  // et pour tout le serveur, échecs sur un compte depuis une adresse inconnue de ce compte,
  // mutations par session (clé : empreinte du jeton).
  Seaux connexions_par_adresse{http::CONNEXIONS_RAFALE_PAR_ADRESSE, http::CONNEXIONS_PAR_MINUTE_PAR_ADRESSE};
  Seaux sels_par_adresse{http::SELS_RAFALE_PAR_ADRESSE, http::SELS_PAR_MINUTE_PAR_ADRESSE};
  Seaux jonctions_par_adresse{http::JONCTIONS_RAFALE_PAR_ADRESSE, http::JONCTIONS_PAR_MINUTE_PAR_ADRESSE};
  Seaux jonctions_totales{http::JONCTIONS_RAFALE_TOTALE, http::JONCTIONS_PAR_MINUTE_TOTALES};
  Seaux echecs_par_compte{http::ECHECS_RAFALE_PAR_COMPTE, http::ECHECS_PAR_MINUTE_PAR_COMPTE};
  Seaux mutations_par_session{http::MUTATIONS_RAFALE, http::MUTATIONS_PAR_SECONDE * 60};
  // Adresses d'où chaque compte (identifiant en minuscules) s'est connecté : adresse → instant.
  std::map<std::string, std::map<std::string, std::int64_t>, std::less<>> adresses_connues;

  // Octets JSON des mutations en attente (file + remises non acquittées), par op_uuid et en tout.
  std::unordered_map<std::string, std::size_t> taille_en_attente;
  std::size_t octets_en_attente = 0;

  // op_uuid que portent les fiches et pierres tombales publiées : refait après chaque instantané.
  std::unordered_set<std::string> ops_portes;
  bool ops_portes_a_jour = false;

  // Journal des mutations (fichier "wifi_state.log", ajout seul) : numéro de la dernière ligne,
  // lignes et octets écrits depuis la dernière réécriture complète de l'état.
  std::uint64_t journal_numero = 0;
  std::size_t journal_lignes = 0;
  std::size_t journal_octets = 0;

  // Premiers accès faits ici et pas encore tirés par la page : id du compte →
  // nouvelles empreintes. Un instantané du propriétaire les garde, compte par compte.
  std::map<std::string, json, std::less<>> premiers_acces;

  // Le fichier d'état doit être réécrit (une route ou une commande a changé
  // sessions, opérations appliquées ou révision).
  bool fichier_a_ecrire = false;

  // Vue des tables pour les collaborateurs : un texte par table, et la suite de
  // morceaux "tables" + "tombstones", refaits seulement après un changement.
  std::map<std::string, http::MorceauPartage, std::less<>> cache_tables;
  http::MorceauPartage cache_structure;
  http::MorceauPartage cache_structure_restreinte; // sans signature ni cachet
  http::MorceauPartage cache_tombstones;
  std::vector<http::MorceauPartage> cache_fragment;
};

// Instantané analysé et préparé hors du verrou ; après application il contient
// les anciennes valeurs, détruites hors du verrou elles aussi.
struct SnapshotPrepare {
  std::optional<std::string> app_nom, app_version, identifiant_paquet;
  std::optional<json> structure, comptes, invitations, tables, tombstones;
  std::map<std::string, http::MorceauPartage, std::less<>> tables_serialisees;
  http::MorceauPartage tombstones_serialises;
  // Mise à jour partielle : chaque table nommée est remplacée (rien = retirée),
  // les autres restent ; sans cela `tables` remplace toutes les tables.
  bool tables_partielles = false;
  std::map<std::string, std::optional<json>, std::less<>> tables_nommees;
  // Fiches nommées (`fiches`) : par table, fiches ajoutées ou remplacées par leur `id`,
  // identifiants retirés ; les autres fiches de la table ne sont ni envoyées ni touchées.
  struct FichesTable {
    std::vector<json> posees;
    std::vector<std::string> retirees;
  };
  std::map<std::string, FichesTable, std::less<>> fiches;
  // Texte partiel refusé (membre inconnu, `fiches` mal formé, table inconnue) : rien n'est appliqué.
  std::optional<std::string> erreur;
};

SnapshotPrepare preparer_snapshot(json valeur);
void appliquer_snapshot(EtatServeur& etat, SnapshotPrepare& prepare);
// Parties nommées seulement (maj_tables_wifi) : rend vrai quand une partie a changé ;
// la révision n'augmente qu'alors. Un membre inconnu ou un `fiches` mal formé est refusé
// dès la préparation (`erreur`), une table de `fiches` absente de l'état à l'application
// (`erreur` aussi, rien n'a changé) : l'appelant renvoie alors la table entière.
SnapshotPrepare preparer_partiel(json valeur);
bool appliquer_partiel(EtatServeur& etat, SnapshotPrepare& prepare);

// Session non révoquée, pas expirée, active depuis moins de 5 minutes.
bool session_active(const json& fiche, std::int64_t maintenant);
json sessions_actives(const EtatServeur& etat, std::int64_t maintenant);
json statut_serveur(const EtatServeur& etat, bool actif, std::int64_t maintenant);
// Rend la file : les mutations remises et pas encore acquittées, puis les nouvelles.
std::string tirer_mutations(EtatServeur& etat, std::int64_t maintenant);
// `op_uuids` : mutations remises que la page a écrites dans sa base ; elles quittent la file
// et le fichier d'état.
void acquitter_mutations(EtatServeur& etat, const json& op_uuids);
void revoquer_session(EtatServeur& etat, std::string_view jeton);
// Outils partagés avec les routes.
const std::string& texte(const json& objet, std::string_view cle);
bool est_vrai(const json& objet, std::string_view cle);
std::optional<std::uint64_t> entier_non_negatif(const json& valeur);
std::optional<std::uint64_t> membre_entier(const json& objet, std::string_view cle);
json* compte_par_id(json& comptes, std::string_view id);
json* compte_par_identifiant(json& comptes, const std::string& identifiant_minuscule);
bool meme_id(const json& fiche, std::string_view id);
void invalider_table(EtatServeur& etat, std::string_view table);
void invalider_tombstones(EtatServeur& etat);
void retirer_tombstones(EtatServeur& etat, std::string_view table, std::string_view id);
const std::vector<http::MorceauPartage>& fragment_vue(EtatServeur& etat);

Reponse reponse_json(int statut, const json& objet);
Reponse refus(int statut, std::string_view erreur);

// Routes (routes.cpp), verrou tenu par l'appelant.
Reponse route_info(const EtatServeur& etat);
Reponse route_salt(EtatServeur& etat, std::string_view requete, const std::string& adresse = "",
                   std::int64_t maintenant = 0);
Reponse route_rejoindre(EtatServeur& etat, const json& corps, const std::string& adresse, std::int64_t maintenant);
Reponse route_login(EtatServeur& etat, const json& corps, std::int64_t maintenant, const std::string& adresse = "");
Reponse route_logout(EtatServeur& etat, std::string_view jeton);
// Ce que le client dit de la vue qu'il tient déjà et des codages qu'il lit.
struct DemandeVue {
  bool accepte_gzip = false;
  std::optional<std::string> si_aucune_correspondance; // If-None-Match
};
// Vue des tables. Un client qui envoie Accept-Encoding: gzip ou If-None-Match
// reçoit le validateur (ETag: "<révision>") ; s'il tient déjà cette révision,
// 304 sans corps. La compression se fait hors du verrou (traiter_requete).
Reponse route_snapshot(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant,
                       const DemandeVue& demande = {});
// `rendre_durable(op_uuid, entree_file)` : appelée une fois les contrôles passés, avant tout
// changement ; faux (fichier d'état impossible à écrire) → 503, rien n'est accepté.
using RendreDurable = std::function<bool(const std::string& op_uuid, const json& entree)>;
Reponse route_mutate(EtatServeur& etat, std::string_view jeton, const json& corps, std::int64_t maintenant,
                     const RendreDurable& rendre_durable = {});
// Validateur de la vue : "<époque>-<révision>".
std::string validateur_vue(const EtatServeur& etat);

// Rôle d'un compte pour les droits : le mot exact d'un rôle connu, sinon "lecteur".
std::string role_effectif(const json& compte);
// Vue publique d'un compte : sans ses empreintes.
json vue_publique(json compte);

// Validation d'une session : position et copie du compte, ou refus (401).
struct Validation {
  std::optional<std::size_t> position;
  json compte;
  std::string erreur;
};
Validation valider_session(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant);

// Fichier d'état "wifi_state.json" : dossier de base LOCALAPPDATA, sinon
// XDG_DATA_HOME, sinon ~/.local/share ; puis "KALDRA" et l'identifiant nettoyé.
std::optional<std::filesystem::path> chemin_fichier_etat(const EtatServeur& etat);
// Écriture en deux temps : le contenu est pris sous le verrou (seulement quand
// `fichier_a_ecrire` est levé ; les sessions finies depuis longtemps sont alors
// oubliées), le disque est écrit hors du verrou. Deux écritures ne se croisent
// pas et une plus ancienne n'écrase jamais une plus récente.
struct EcritureEtat {
  std::filesystem::path chemin;
  std::string contenu;
  std::uint64_t numero = 0;
  // Journal mis de côté par cette écriture (ou une plus ancienne) : effacé une fois l'état écrit.
  std::filesystem::path journal_ancien;
};
std::optional<EcritureEtat> prendre_ecriture(EtatServeur& etat, std::int64_t maintenant);
// Vrai quand le fichier est écrit (ou qu'une écriture plus récente l'a déjà été).
bool ecrire_sur_disque(const EcritureEtat& ecriture);
// Écrit tout de suite, verrou tenu, la mutation dans le journal d'ajout (une ligne, poussée sur
// le disque) ; faux quand le disque le refuse (l'état en mémoire n'a pas changé).
bool ecrire_etat_anticipe(EtatServeur& etat, std::int64_t maintenant, const std::string& op_uuid, const json& entree);
// Ajoute une ligne numérotée au journal, poussée sur le disque ; faux quand le disque la refuse.
bool ajouter_au_journal(EtatServeur& etat, json ligne);
// Chemin du journal d'ajout, à côté du fichier d'état.
std::optional<std::filesystem::path> chemin_journal_etat(const EtatServeur& etat);
// Structure publiée à ce rôle : sans les images de signature et de cachet pour les rôles qui ne
// produisent pas de documents signés.
bool role_signe_documents(std::string_view role);
json structure_pour_role(const json& structure, std::string_view role);
// Les deux à la suite (appelant seul maître de l'état : essais, démarrage).
void ecrire_fichier_etat(EtatServeur& etat, std::int64_t maintenant);
void restaurer_fichier_etat(EtatServeur& etat, std::int64_t maintenant);
// Oublie les sessions finies dont la dernière activité date de plus d'une heure.
void elaguer_sessions(EtatServeur& etat, std::int64_t maintenant);

} // namespace kaldra::wifi
