#pragma once
// État partagé du serveur local et règles des routes : sessions des
// collaborateurs, instantané partagé, mutations et file pour la page du
// propriétaire. Toutes les fonctions ci-dessous supposent le verrou tenu par
// l'appelant, sauf preparer_snapshot (faite hors du verrou).
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "wifi/http.hpp"

namespace kaldra::wifi {

using json = nlohmann::json;

inline constexpr std::int64_t DUREE_SESSION_MS = 86400000;
inline constexpr std::int64_t INACTIVITE_MAX_MS = 300000;
inline constexpr std::size_t MAX_OPERATIONS_RETENUES = 1000;
inline constexpr std::size_t PROFONDEUR_JSON_MAX = 256;

// Texte compact ; un texte UTF-8 invalide ne fait jamais échouer l'écriture.
std::string vers_texte(const json& valeur);
// Analyse tolérante : tout ce qui n'est pas du JSON (ou trop imbriqué) → nullopt.
std::optional<json> analyser_json(std::string_view texte);
// Corps d'une route : ce qui n'est pas du JSON compte comme un objet vide.
json analyser_corps(std::string_view corps);
bool imbrication_excessive(std::string_view texte, std::size_t maximum);

// Compteur d'échecs en mémoire (connexions par identifiant, codes d'invitation
// par adresse) : 5 échecs de suite bloquent 30 s, puis le double à chaque
// nouvel échec, jusqu'à 15 minutes.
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

struct Session {
  json fiche;            // enregistrement de session ; "token" vide après une restauration
  std::string empreinte; // SHA-256 du jeton, en hexadécimal
};

struct EtatServeur {
  std::string app_nom = "KALDRA";
  std::string app_version = "1.2.0";
  std::string identifiant_paquet = "com.kaldra.app";
  json comptes = json::array();
  json invitations = json::array();
  json tombstones = json::array();
  std::vector<Session> sessions;
  json file_mutations = json::array();
  std::vector<std::string> applied_op_uuids;
  std::string ip = "127.0.0.1";
  json structure = json::object();
  json tables = json::object();
  std::uint64_t revision = 1;
  std::uint16_t port = 47820;
  bool comptes_modifies = false;
  bool invitations_modifies = false;

  Limiteur limiteur;

  // Vue des tables pour les collaborateurs : un texte par table, et la suite de
  // morceaux "tables" + "tombstones", refaits seulement après un changement.
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> cache_tables;
  std::shared_ptr<const std::string> cache_tombstones;
  std::vector<std::shared_ptr<const std::string>> cache_fragment;
};

// Instantané analysé et préparé hors du verrou ; après application il contient
// les anciennes valeurs, détruites hors du verrou elles aussi.
struct SnapshotPrepare {
  std::optional<std::string> app_nom, app_version, identifiant_paquet;
  std::optional<json> structure, comptes, invitations, tables, tombstones;
  std::map<std::string, std::shared_ptr<const std::string>, std::less<>> tables_serialisees;
  std::shared_ptr<const std::string> tombstones_serialises;
};

SnapshotPrepare preparer_snapshot(json valeur);
void appliquer_snapshot(EtatServeur& etat, SnapshotPrepare& prepare);

json sessions_actives(const EtatServeur& etat, std::int64_t maintenant);
json statut_serveur(const EtatServeur& etat, bool actif, std::int64_t maintenant);
std::string tirer_mutations(EtatServeur& etat, std::int64_t maintenant);
void revoquer_session(EtatServeur& etat, std::string_view jeton);

Reponse reponse_json(int statut, const json& objet);
Reponse refus(int statut, std::string_view erreur);

Reponse route_info(const EtatServeur& etat);
Reponse route_salt(EtatServeur& etat, std::string_view requete);
Reponse route_rejoindre(EtatServeur& etat, const json& corps, const std::string& adresse, std::int64_t maintenant);
Reponse route_login(EtatServeur& etat, const json& corps, std::int64_t maintenant);
Reponse route_logout(EtatServeur& etat, std::string_view jeton);
Reponse route_snapshot(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant);
Reponse route_mutate(EtatServeur& etat, std::string_view jeton, const json& corps, std::int64_t maintenant);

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
void ecrire_fichier_etat(const EtatServeur& etat);
void restaurer_fichier_etat(EtatServeur& etat, std::int64_t maintenant);

} // namespace kaldra::wifi
