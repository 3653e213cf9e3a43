// Lecture d'une table de la copie durable pour la vue partagée (connexion en lecture seule).
#include "hote/copie_publication.hpp"

#include <map>
#include <string>

#include <sqlite3.h>

#include "hote/commandes.hpp"
#include "hote/copie_durable.hpp"
#include "plateforme/fichiers.hpp"

namespace kaldra::hote {

namespace {

// Connexion en lecture seule, fermée à la sortie de portée.
class Lecture {
 public:
  // A failed open throws here, before any query can run. NOMUTEX means SQLite does not serialise
  // calls on this connection, so one Lecture must stay with one thread at a time. The busy timeout
  // makes SQLite retry for up to 5 seconds when a lock is held, instead of failing at once.
  explicit Lecture(const std::filesystem::path& fichier) {
    const auto chemin = plateforme::texte_utf8(fichier);
    const int code = sqlite3_open_v2(chemin.c_str(), &base_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) echouer(code);
    sqlite3_busy_timeout(base_, 5000);
    sqlite3_extended_result_codes(base_, 1);
  }
  // The statement is finalised before COMMIT so that no read is still pending, then the
  // transaction ends and releases its snapshot, and the connection closes last. This also runs
  // when a check or the callback throws.
  ~Lecture() {
    if (requete_ != nullptr) sqlite3_finalize(requete_);
    if (transaction_) sqlite3_exec(base_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close_v2(base_);
  }
  Lecture(const Lecture&) = delete;
  Lecture& operator=(const Lecture&) = delete;

  // Une seule lecture cohérente pour tout ce qui suit (l'instantané du journal WAL est pris à la
  // première requête et gardé jusqu'à la fin).
  void commencer() {
    // A plain BEGIN is deferred, so the snapshot waits for the first SELECT. The flag is set only
    // after success, which keeps the destructor from committing a transaction that never started.
    verifier(sqlite3_exec(base_, "BEGIN", nullptr, nullptr, nullptr));
    transaction_ = true;
  }
  void preparer(const std::string& sql) {
    if (requete_ != nullptr) sqlite3_finalize(requete_);
    requete_ = nullptr;
    verifier(sqlite3_prepare_v2(base_, sql.c_str(), static_cast<int>(sql.size()), &requete_, nullptr));
  }
  // Positions start at 1, unlike the column numbers of colonne. SQLITE_TRANSIENT makes SQLite take
  // its own copy, so the text need not outlive the call.
  void lier(int position, std::string_view texte) {
    verifier(sqlite3_bind_text64(requete_, position, texte.data(), texte.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  }
  bool pas() {
    const int code = sqlite3_step(requete_);
    if (code != SQLITE_ROW && code != SQLITE_DONE) echouer(code);
    return code == SQLITE_ROW;
  }
  // The view points into SQLite's memory and dies at the next pas or preparer; copy it to keep it.
  // The text is fetched before its length because that call may convert the value. NULL gives an
  // empty view.
  [[nodiscard]] std::string_view colonne(int i) const {
    const auto* octets = sqlite3_column_text(requete_, i);
    if (octets == nullptr) return {};
    return {reinterpret_cast<const char*>(octets), static_cast<std::size_t>(sqlite3_column_bytes(requete_, i))};
  }

 private:
  void verifier(int code) {
    if (code != SQLITE_OK) echouer(code);
  }
  [[noreturn]] void echouer(int code) {
    const std::string cause = base_ != nullptr ? sqlite3_errmsg(base_) : sqlite3_errstr(code);
    throw ErreurCommande(std::string(ERREUR_LECTURE) + cause);
  }

  sqlite3* base_ = nullptr;
  sqlite3_stmt* requete_ = nullptr;
  bool transaction_ = false;
};

[[noreturn]] void non_conforme(const std::string& raison) {
  throw ErreurCommande(std::string(ERREUR_COPIE_NON_CONFORME) + raison);
}

} // namespace

// Every check precedes the first callback, but a SQLite error midway can still throw after some
// rows were delivered. The view given to rappel is valid only during that call.
void parcourir_table_copie(const std::filesystem::path& fichier, std::string_view identite, std::int64_t generation,
                           std::string_view table, const std::function<void(std::string_view valeur)>& rappel) {
  if (!nom_table_valide(table)) throw ErreurCommande("Table inconnue : « " + std::string(table) + " »");
  if (identite.empty()) non_conforme("identité du magasin manquante");
  std::error_code ignore;
  if (!std::filesystem::exists(fichier, ignore)) non_conforme("aucune copie");
  Lecture lecture(fichier);
  lecture.commencer();
  std::map<std::string, std::string, std::less<>> etat;
  lecture.preparer("SELECT cle, valeur FROM copie_etat");
  while (lecture.pas()) etat.emplace(std::string(lecture.colonne(0)), std::string(lecture.colonne(1)));
  // A missing key reads as an empty string and so fails the comparisons below; this is why an
  // empty identite is refused earlier. Values compare as text: stored "41" against a requested 42
  // is refused.
  const auto valeur = [&](std::string_view cle) {
    const auto it = etat.find(cle);
    return it == etat.end() ? std::string() : it->second;
  };
  if (valeur("schema") != std::to_string(SCHEMA_COPIE)) non_conforme("autre schéma");
  if (valeur("complete") != "1") non_conforme("copie incomplète");
  if (valeur("identite") != identite) non_conforme("autre magasin");
  if (valeur("generation") != std::to_string(generation)) {
    non_conforme("copie à la génération " + valeur("generation") + ", base à " + std::to_string(generation));
  }
  lecture.preparer("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  lecture.lier(1, table);
  // Preparing a SELECT on a table that does not exist would be an error, hence this lookup first.
  if (!lecture.pas()) return; // table jamais écrite : vide dans la base comme dans la copie
  // Le nom est vérifié (minuscules, chiffres, « _ ») : il peut entrer dans la requête.
  lecture.preparer("SELECT valeur FROM \"" + std::string(table) + "\" ORDER BY cle");
  while (lecture.pas()) rappel(lecture.colonne(0));
}

} // namespace kaldra::hote
