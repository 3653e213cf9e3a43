/*
 * Keeps a second copy of the page's tables in an SQLite file and serves it through the copie_*
 * commands. A lot of operations leads from one generation to the next and must start from the
 * stored generation and identity; it arrives whole through appliquer, or in parts through envoyer,
 * whose open transaction appliquer then commits. Content is read back or written after an
 * integrity check, which may run on its own thread. A damaged or foreign file is renamed, not
 * deleted, and the next lot can start a new one. verrou_ guards the connection and the open
 * sending, verrou_controle_ the check's result.
 */
#include "hote/copie_durable.hpp"

#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <system_error>
#include <vector>

#include <sqlite3.h>

#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"

namespace kaldra::hote {

namespace {

using json = nlohmann::json;

// Cause d'un échec SQLite, dite comme les autres échecs de disque de l'hôte.
std::string cause_sqlite(sqlite3* base, int code) {
  // The low byte is the primary code, the rest is detail: 778 (SQLITE_IOERR_WRITE) & 0xFF gives
  // 10, SQLITE_IOERR. Without the mask, extended codes would miss the comparisons below.
  const int primaire = code & 0xFF;
  if (primaire == SQLITE_FULL) return plateforme::description_erreur(std::make_error_code(std::errc::no_space_on_device));
  if (primaire == SQLITE_READONLY) {
    return plateforme::description_erreur(std::make_error_code(std::errc::read_only_file_system));
  }
  if (base != nullptr) {
    // For I/O and opening failures the system's own error says more than SQLite's general text, so
    // it wins when there is one.
    if (const int systeme = sqlite3_system_errno(base); systeme != 0 && (primaire == SQLITE_IOERR || primaire == SQLITE_CANTOPEN)) {
      return plateforme::description_erreur(std::error_code(systeme, std::system_category()));
    }
    return sqlite3_errmsg(base);
  }
  return sqlite3_errstr(code);
}

// Keeps the SQLite code beside the message, so that a catch can tell a damaged file (code_abimee)
// from other failures. It stays inside this file: the public methods turn it into ErreurCommande,
// with a reading or writing prefix.
class ErreurSqlite : public std::runtime_error {
 public:
  ErreurSqlite(sqlite3* base, int code) : std::runtime_error(cause_sqlite(base, code)), code_(code) {}
  [[nodiscard]] int code() const { return code_; }

 private:
  int code_;
};

// SQLITE_ROW and SQLITE_DONE are the two normal results of a step, so they pass like SQLITE_OK.
// The message is read from the connection here, before another call on it can replace it.
void verifier(sqlite3* base, int code) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) throw ErreurSqlite(base, code);
}

void executer(sqlite3* base, const std::string& sql) { verifier(base, sqlite3_exec(base, sql.c_str(), nullptr, nullptr, nullptr)); }

// Requête préparée, finalisée à la sortie de portée.
class Requete {
 public:
  Requete(sqlite3* base, const std::string& sql) : base_(base) {
    // If preparation throws, the destructor does not run, but SQLite leaves requete_ null in that
    // case, so there is nothing to finalize.
    verifier(base, sqlite3_prepare_v2(base, sql.c_str(), static_cast<int>(sql.size()), &requete_, nullptr));
  }
  ~Requete() { sqlite3_finalize(requete_); }
  Requete(const Requete&) = delete;
  Requete& operator=(const Requete&) = delete;

  Requete& lier(int position, std::string_view texte) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may vanish before the
    // step. The explicit size means the view needs no terminating zero.
    verifier(base_, sqlite3_bind_text64(requete_, position, texte.data(), texte.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
  }
  Requete& lier(int position, std::int64_t nombre) {
    verifier(base_, sqlite3_bind_int64(requete_, position, nombre));
    return *this;
  }
  // Vrai tant qu'une ligne est disponible.
  bool pas() {
    const int code = sqlite3_step(requete_);
    verifier(base_, code);
    return code == SQLITE_ROW;
  }
  // For statements whose rows are of no interest. If the step throws, the reset is skipped and the
  // destructor's finalize does the cleaning up.
  void executer_puis_remettre() {
    (void)pas();
    remettre();
  }
  // Makes the statement ready for new values: SQLite refuses to bind on a statement that has been
  // stepped and not reset.
  void remettre() {
    sqlite3_reset(requete_);
    sqlite3_clear_bindings(requete_);
  }
  [[nodiscard]] std::string texte(int colonne) const {
    const auto* octets = sqlite3_column_text(requete_, colonne);
    // The size is asked after the text, because sqlite3_column_text may convert the value and so
    // change its length. Copying by size keeps embedded zeros; an SQL NULL becomes an empty
    // string.
    return octets == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(octets),
                                                           static_cast<std::size_t>(sqlite3_column_bytes(requete_, colonne)));
  }
  [[nodiscard]] std::int64_t entier(int colonne) const { return sqlite3_column_int64(requete_, colonne); }

 private:
  sqlite3* base_;
  sqlite3_stmt* requete_ = nullptr;
};

// The quotes let a table bear an SQL keyword as its name, such as "order". Quotes inside the name
// are not doubled, so callers pass names that nom_table_valide accepts, which cannot contain one.
std::string identifiant_sql(std::string_view nom) { return "\"" + std::string(nom) + "\""; }

// Throws ErreurSqlite when copie_etat does not exist; ouvrir_si_besoin relies on this to recognise
// a file with another schema.
std::map<std::string, std::string> lire_etat(sqlite3* base) {
  std::map<std::string, std::string> etat;
  Requete r(base, "SELECT cle, valeur FROM copie_etat");
  while (r.pas()) etat[r.texte(0)] = r.texte(1);
  return etat;
}

// Outside a transaction this would commit on its own. Callers run it inside one, so that
// generation, identity and rows change together or not at all.
void ecrire_etat(sqlite3* base, std::string_view cle, std::string_view valeur) {
  Requete(base, "INSERT OR REPLACE INTO copie_etat(cle, valeur) VALUES(?, ?)").lier(1, cle).lier(2, valeur).executer_puis_remettre();
}

// The names are gathered completely and the query finalized before returning, so a caller may drop
// the tables it gets: SQLite refuses DROP TABLE while a read is pending. The filter leaves out
// copie_etat, which a rebuild must keep.
std::vector<std::string> tables_page(sqlite3* base) {
  std::vector<std::string> noms;
  Requete r(base, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  while (r.pas()) {
    auto nom = r.texte(0);
    if (nom_table_valide(nom)) noms.push_back(std::move(nom));
  }
  return noms;
}

// An absent entry, a text that does not start with a number and a number too large for 64 bits
// give the default alike, since std::stoll throws in the last two cases.
std::int64_t entier_ou(const std::map<std::string, std::string>& etat, const std::string& cle, std::int64_t defaut) {
  const auto trouve = etat.find(cle);
  if (trouve == etat.end()) return defaut;
  try {
    return std::stoll(trouve->second);
  } catch (const std::exception&) {
    return defaut;
  }
}

// UTC rather than local time, so names keep their order when the clock changes for summer. The
// result has 15 characters, well within the buffer.
std::string horodatage_fichier() {
  const auto maintenant = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
#ifdef _WIN32
  gmtime_s(&tm, &maintenant);
#else
  gmtime_r(&maintenant, &tm);
#endif
  char texte[32];
  std::strftime(texte, sizeof texte, "%Y%m%d-%H%M%S", &tm);
  return texte;
}

// Transaction SQLite annulée si elle n'est pas validée.
class Transaction {
 public:
  // IMMEDIATE takes the write lock at the start, so another writer makes the opening fail instead
  // of a statement halfway through. If BEGIN throws, the object was never built and no ROLLBACK
  // follows.
  explicit Transaction(sqlite3* base) : base_(base) { executer(base, "BEGIN IMMEDIATE"); }
  ~Transaction() {
    // The result is ignored because a destructor must not throw, and because SQLite may already
    // have rolled back by itself, for example after a full disk.
    if (!validee_) sqlite3_exec(base_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void valider() {
    // validee_ is set after COMMIT succeeds: if COMMIT throws, the destructor still rolls back.
    executer(base_, "COMMIT");
    validee_ = true;
  }

 private:
  sqlite3* base_;
  bool validee_ = false;
};

// Returns a reference into op, valid as long as op is. An index past the end is reported as
// malformed instead of being read.
const std::string& texte_operation(const json& op, std::size_t i) {
  if (i >= op.size() || !op[i].is_string()) throw ErreurCommande("Lot de la copie de sécurité invalide : opération mal formée");
  return op[i].get_ref<const std::string&>();
}

// NOTADB means the header is not SQLite's, CORRUPT that the inner structure is broken. Other
// codes, such as a locked file or a refused access, say nothing about the content and must not
// cause a setting aside.
bool code_abimee(int code) {
  const int primaire = code & 0xFF;
  return primaire == SQLITE_NOTADB || primaire == SQLITE_CORRUPT;
}

// integrity_check sur une connexion à lui (lecture seule) : "abimee" ou "" (intacte, absente, ou
// illisible pour une autre raison, que la connexion principale dira).
std::string controle_integrite(const std::filesystem::path& fichier) {
  std::error_code ignore;
  if (!std::filesystem::exists(fichier, ignore)) return {};
  sqlite3* base = nullptr;
  const auto chemin = plateforme::texte_utf8(fichier);
  std::string raison;
  // A connection of its own lets the check run on another thread while base_ is in use; NOMUTEX
  // fits because one thread uses this handle.
  const int code = sqlite3_open_v2(chemin.c_str(), &base, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (code != SQLITE_OK) {
    raison = code_abimee(code) ? "abimee" : "";
  } else {
    sqlite3_busy_timeout(base, 5000);
    sqlite3_extended_result_codes(base, 1);
    try {
      // On an intact file integrity_check returns a single row, "ok"; otherwise its rows describe
      // the problems. The first row is therefore enough to decide.
      Requete controle(base, "PRAGMA integrity_check");
      if (!controle.pas() || controle.texte(0) != "ok") raison = "abimee";
    } catch (const ErreurSqlite& e) {
      raison = code_abimee(e.code()) ? "abimee" : "";
    }
  }
  // Needed after a failed opening too, since SQLite usually hands back a handle even then. The
  // query above is finalized by now, its scope being closed.
  sqlite3_close_v2(base);
  return raison;
}

} // namespace

// The first variable found wins, in the order LOCALAPPDATA, XDG_DATA_HOME, HOME. With HOME alone,
// "com.kaldra.lumessa" gives HOME/.local/share/KALDRA/com.kaldra.lumessa. With none of the three
// there is no folder, and the result is empty.
std::optional<std::filesystem::path> dossier_etat_hote(std::string_view identifiant) {
  std::filesystem::path base;
  if (const auto local = plateforme::lire_variable("LOCALAPPDATA")) {
    base = plateforme::chemin_utf8(*local);
  } else if (const auto xdg = plateforme::lire_variable("XDG_DATA_HOME")) {
    base = plateforme::chemin_utf8(*xdg);
  } else if (const auto maison = plateforme::lire_variable("HOME")) {
    base = plateforme::chemin_utf8(*maison) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  std::string nom;
  for (const char c : identifiant) {
    const bool permis = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    // Works byte by byte: "a/b" becomes "a_b", and an accented letter stored on two UTF-8 bytes
    // becomes two underscores. Two identifiers can therefore end in the same folder.
    nom += permis ? c : '_';
  }
  return base / "KALDRA" / nom;
}

std::filesystem::path fichier_copie(const std::filesystem::path& dossier, std::string_view magasin) {
  return dossier / plateforme::chemin_utf8("copie-" + std::string(magasin) + ".sqlite3");
}

// Accepts 1 to 64 characters among a-z, 0-9 and underscore, starting with a letter. The prefix
// copie_ is kept for this file's own table and index, sqlite_ is reserved by SQLite. Names go
// straight into SQL text through identifiant_sql, so this rule is what keeps those statements well
// formed: "clients_2" passes, "2clients" and "Clients" do not.
bool nom_table_valide(std::string_view nom) {
  if (nom.empty() || nom.size() > 64 || nom.starts_with("copie_") || nom.starts_with("sqlite_")) return false;
  if (nom[0] < 'a' || nom[0] > 'z') return false;
  for (const char c : nom) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Touches no file: the connection opens at the first command that needs it, through
// ouvrir_si_besoin.
CopieDurable::CopieDurable(std::filesystem::path fichier, std::string magasin)
    : fichier_(std::move(fichier)), magasin_(std::move(magasin)) {}

CopieDurable::~CopieDurable() {
  // The thread uses this object's members, so it must end before they are destroyed; destroying a
  // joinable std::thread would also end the program. A long check therefore delays destruction.
  if (controle_.joinable()) controle_.join();
  fermer();
}

// Starts the check once; later calls return at once. The state becomes en_cours before the thread
// exists, so a command arriving in between waits for the result instead of starting a second
// check.
void CopieDurable::controler_en_arriere_plan() {
  {
    const std::lock_guard garde(verrou_controle_);
    if (controle_etat_ != Controle::non_lance) return;
    controle_etat_ = Controle::en_cours;
  }
  controle_ = std::thread([this] {
    auto raison = controle_integrite(fichier_);
    // The check itself ran without the lock; only the publication of its result holds it. This
    // thread does not take verrou_, so a command may wait for it while holding verrou_.
    const std::lock_guard garde(verrou_controle_);
    raison_controle_ = std::move(raison);
    controle_etat_ = Controle::fini;
    fin_controle_.notify_all();
  });
}

// Returns at once if the check was not started or has ended. The caller must not hold
// verrou_controle_, which is taken here.
void CopieDurable::attendre_controle() {
  std::unique_lock garde(verrou_controle_);
  fin_controle_.wait(garde, [this] { return controle_etat_ != Controle::en_cours; });
}

// Called with verrou_ held, before content is read back or written. Waits for a running check,
// takes the result of a finished one, or runs the check on the spot if none was started. Returns
// true only from the call that sets the damaged file aside; later calls return false at once,
// which is why callers must react to true immediately.
bool CopieDurable::exiger_integrite() {
  if (integrite_verifiee_) return false;
  std::string raison;
  {
    std::unique_lock garde(verrou_controle_);
    fin_controle_.wait(garde, [this] { return controle_etat_ != Controle::en_cours; });
    if (controle_etat_ == Controle::fini) {
      raison = raison_controle_;
    } else {
      // The check can take long on a large file, so the lock is released first. The enclosing
      // block then ends before the setting aside, which takes verrou_controle_ again through
      // attendre_controle.
      garde.unlock();
      raison = controle_integrite(fichier_);
    }
  }
  integrite_verifiee_ = true;
  if (raison.empty()) return false;
  (void)mettre_de_cote_verrou_tenu(raison);
  return true;
}

void CopieDurable::fermer() {
  // Une transaction d'envoi encore ouverte est annulée par la fermeture.
  envoi_.reset();
  if (base_ != nullptr) {
    sqlite3_close_v2(base_);
    base_ = nullptr;
  }
}

// Renames the file under a name that says why and when, for example copie-x.sqlite3 to
// copie-x-schema-, the UTC time, .sqlite3. The caller holds verrou_. Closing comes before the
// rename and cancels an open sending; base_ is null afterwards, so callers reopen if they need to
// go on.
std::string CopieDurable::mettre_de_cote_verrou_tenu(std::string_view raison) {
  // Le fil du contrôle lâche d'abord le fichier (Windows ne renomme pas un fichier ouvert).
  attendre_controle();
  fermer();
  auto souche = plateforme::texte_utf8(fichier_.stem());
  auto nom = souche + "-" + std::string(raison) + "-" + horodatage_fichier();
  auto cible = fichier_.parent_path() / plateforme::chemin_utf8(nom + ".sqlite3");
  // Two settings aside within the same second would give the same name; the second gets "-2", the
  // next "-3", so an earlier file is not replaced.
  for (int n = 2; std::filesystem::exists(cible); ++n) {
    cible = fichier_.parent_path() / plateforme::chemin_utf8(nom + "-" + std::to_string(n) + ".sqlite3");
  }
  std::error_code erreur;
  std::filesystem::rename(fichier_, cible, erreur);
  if (erreur) throw ErreurCommande(std::string(ERREUR_ECRITURE) + plateforme::description_erreur(erreur));
  // Les fichiers compagnons de SQLite suivent la base, sous le même nouveau nom.
  for (const char* suffixe : {"-wal", "-shm"}) {
    auto compagnon = fichier_;
    compagnon += suffixe;
    auto nouveau = cible;
    nouveau += suffixe;
    std::error_code ignore;
    // The -wal file may hold committed changes not yet moved into the base, so it must keep the
    // base's name. Left behind, it would also lie beside the next copy. A failure here is ignored
    // because the base itself has already moved.
    if (std::filesystem::exists(compagnon, ignore)) std::filesystem::rename(compagnon, nouveau, ignore);
  }
  // La place est libre : la prochaine copie sera neuve.
  forme_verifiee_ = true;
  integrite_verifiee_ = true;
  auto nom_final = plateforme::texte_utf8(cible.filename());
  // Kept for the page: etat() repeats it in its answers, and controle() gives it when that call
  // did the setting aside.
  mise_de_cote_ = json{{"raison", std::string(raison)}, {"fichier", nom_final}};
  return nom_final;
}

// Opens the connection if it is closed, with verrou_ held. With creer false and no file, it
// returns with base_ still null, which readers must take as an empty copy. After a setting aside
// it calls itself again: the old path is then free, so the second pass creates a new file or stops
// there.
void CopieDurable::ouvrir_si_besoin(bool creer) {
  if (base_ != nullptr) return;
  std::error_code ignore;
  const bool existe = std::filesystem::exists(fichier_, ignore);
  if (!existe && !creer) return;
  if (!existe) {
    std::error_code erreur;
    std::filesystem::create_directories(fichier_.parent_path(), erreur);
    if (erreur) throw ErreurCommande(std::string(ERREUR_ECRITURE) + plateforme::description_erreur(erreur));
  }
  const auto chemin = plateforme::texte_utf8(fichier_);
  const int drapeaux = SQLITE_OPEN_READWRITE | (existe ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
  int code = sqlite3_open_v2(chemin.c_str(), &base_, drapeaux, nullptr);
  if (code != SQLITE_OK) {
    // The cause is read before fermer(), which destroys the connection holding the message.
    const auto cause = cause_sqlite(base_, code);
    fermer();
    if (existe && (code & 0xFF) == SQLITE_NOTADB) {
      (void)mettre_de_cote_verrou_tenu("abimee");
      return ouvrir_si_besoin(creer);
    }
    throw ErreurCommande(std::string(existe ? ERREUR_LECTURE : ERREUR_ECRITURE) + cause);
  }
  // A lock held by another connection is waited for up to 5000 ms before SQLITE_BUSY is reported.
  sqlite3_busy_timeout(base_, 5000);
  sqlite3_extended_result_codes(base_, 1);
  try {
    if (existe && !forme_verifiee_) {
      // Une copie d'un autre schéma ou d'un autre magasin n'est jamais lue : mise de côté.
      std::string raison;
      std::map<std::string, std::string> etat;
      // SQLite reads the file at the first query rather than at opening, so damage often shows up
      // here. A missing copie_etat table is an ordinary SQL error and counts as another schema.
      try {
        etat = lire_etat(base_);
      } catch (const ErreurSqlite& e) {
        raison = code_abimee(e.code()) ? "abimee" : "schema";
      }
      // A schema entry that is absent or not a number counts as 0.
      if (raison.empty() && entier_ou(etat, "schema", 0) != SCHEMA_COPIE) raison = "schema";
      if (raison.empty() && etat["magasin"] != magasin_) raison = "etrangere";
      forme_verifiee_ = true;
      if (!raison.empty()) {
        (void)mettre_de_cote_verrou_tenu(raison);
        return ouvrir_si_besoin(creer);
      }
    }
    forme_verifiee_ = true;
    // A file created just now has nothing to check.
    if (!existe) integrite_verifiee_ = true;
    // Comes after the shape check because switching to WAL writes to the file, and a copy about to
    // be set aside should stay as it was found.
    executer(base_, "PRAGMA journal_mode=WAL");
    // Chaque validation attend que le journal WAL soit sur le disque.
    executer(base_, "PRAGMA synchronous=FULL");
    // The table and its five entries appear together. If the host stops before the commit, a file
    // left without copie_etat is set aside as "schema" at the next opening.
    if (!existe) {
      Transaction t(base_);
      executer(base_, "CREATE TABLE IF NOT EXISTS copie_etat(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL)");
      ecrire_etat(base_, "schema", std::to_string(SCHEMA_COPIE));
      ecrire_etat(base_, "magasin", magasin_);
      ecrire_etat(base_, "identite", "");
      ecrire_etat(base_, "generation", "0");
      // A new copy is complete, empty, at generation 0 and without identity: the state in which
      // exiger_suite_verrou_tenu accepts a first lot starting from 0, whatever its identity.
      ecrire_etat(base_, "complete", "1");
      t.valider();
    }
  } catch (const ErreurSqlite& e) {
    fermer();
    throw ErreurCommande(std::string(existe ? ERREUR_LECTURE : ERREUR_ECRITURE) + e.what());
  }
}

// Needs an open base_. The counts are taken from the tables, not stored. The journal's fingerprint
// is hash_courant of its latest entry by horodatage, then sequence, and stays "" for an empty
// journal.
json CopieDurable::lire_resume() {
  const auto etat = lire_etat(base_);
  json tables = json::object();
  json journal = {{"longueur", 0}, {"empreinte", ""}};
  for (const auto& nom : tables_page(base_)) {
    Requete compte(base_, "SELECT COUNT(*) FROM " + identifiant_sql(nom));
    (void)compte.pas();
    tables[nom] = compte.entier(0);
    if (nom == "journal") {
      journal["longueur"] = compte.entier(0);
      // The two sorted expressions are those of the index copie_journal_tete, which SQLite can
      // walk backwards for the descending order. Changing them here without changing the index
      // would bring back a full sort.
      Requete tete(base_,
                   "SELECT json_extract(valeur, '$.hash_courant') FROM journal ORDER BY json_extract(valeur, "
                   "'$.horodatage') DESC, json_extract(valeur, '$.sequence') DESC LIMIT 1");
      if (tete.pas()) journal["empreinte"] = tete.texte(0);
    }
  }
  return json{{"existe", true},
              {"complete", entier_ou(etat, "complete", 0) == 1},
              {"identite", etat.contains("identite") ? etat.at("identite") : ""},
              {"generation", entier_ou(etat, "generation", 0)},
              {"tables", std::move(tables)},
              {"journal", std::move(journal)}};
}

json CopieDurable::etat() {
  const std::lock_guard garde(verrou_);
  // Toute autre commande annule un envoi resté ouvert (page rechargée, lot abandonné) : rien n'en
  // est validé, et la lecture ne voit que ce que la copie a validé.
  abandonner_envoi_verrou_tenu();
  // Le contrôle d'intégrité en cours n'est pas attendu : l'état ne sert qu'à décider, et rien n'est
  // lu de la copie (reprise) ni écrit dedans avant la fin du contrôle. Une copie qui se révèle
  // abîmée en répondant l'attend, puis est mise de côté.
  bool en_cours = false;
  {
    const std::lock_guard garde_controle(verrou_controle_);
    en_cours = controle_etat_ == Controle::en_cours;
  }
  if (!en_cours) (void)exiger_integrite();
  // At most two rounds: if the first reading meets damage and the check confirms it, the file is
  // set aside and the second round finds no copy. Damage that the check does not confirm is
  // reported as a reading error.
  for (int essai = 0;; ++essai) {
    ouvrir_si_besoin(false);
    json resultat = {{"existe", false}, {"magasin", magasin_}};
    if (base_ != nullptr) {
      try {
        json resume = lire_resume();
        // Replaces the default "existe": false with the summary's true; without a file the default
        // stays.
        resultat.update(resume);
      } catch (const ErreurSqlite& e) {
        if (essai > 0 || !code_abimee(e.code())) throw ErreurCommande(std::string(ERREUR_LECTURE) + e.what());
        if (!exiger_integrite()) throw ErreurCommande(std::string(ERREUR_LECTURE) + e.what());
        continue;
      }
    }
    if (!mise_de_cote_.is_null()) resultat["mise_de_cote"] = mise_de_cote_;
    // La page demandera la fin du contrôle (copie_controle) pour dire tout de suite une copie abîmée.
    if (en_cours) resultat["controle_en_cours"] = true;
    return resultat;
  }
}

namespace {

// Opérations d'un lot vérifiées avant toute écriture.
void verifier_operations(const json& operations) {
  if (!operations.is_array()) throw ErreurCommande("Lot de la copie de sécurité invalide : operations attendues");
  for (const auto& op : operations) {
    if (!op.is_array() || op.empty()) throw ErreurCommande("Lot de la copie de sécurité invalide : opération mal formée");
    const auto& genre = texte_operation(op, 0);
    // Sizes include the kind and the table: "m" takes key and value, as in ["m", "clients", "42",
    // "{}"], four elements; "s" takes a key, three; "v" empties a table, two. Zero marks an
    // unknown kind.
    const std::size_t taille = genre == "m" ? 4 : genre == "s" ? 3 : genre == "v" ? 2 : 0;
    if (taille == 0 || op.size() != taille) throw ErreurCommande("Lot de la copie de sécurité invalide : opération inconnue");
    for (std::size_t i = 1; i < taille; ++i) (void)texte_operation(op, i);
    if (!nom_table_valide(op[1].get_ref<const std::string&>())) {
      throw ErreurCommande("Lot de la copie de sécurité invalide : table « " + op[1].get<std::string>() + " »");
    }
  }
}

// contains comes first because reading an absent key of a constant json object is undefined; on
// something other than an object it is simply false.
bool entier_present(const json& objet, const char* cle) { return objet.contains(cle) && objet[cle].is_number_integer(); }

// Générations et identité d'un lot ou d'un envoi : a > de, identité de 1 à 128 octets.
void verifier_generations(std::int64_t de, std::int64_t a, const std::string& identite) {
  if (identite.empty() || identite.size() > 128 || a <= de) {
    throw ErreurCommande("Lot de la copie de sécurité invalide : identite ou générations");
  }
}

} // namespace

// Does nothing without an open sending, so commands can call it freely. ROLLBACK's result is
// ignored because SQLite may already have ended the transaction after a serious error.
void CopieDurable::abandonner_envoi_verrou_tenu() {
  if (!envoi_) return;
  envoi_.reset();
  if (base_ != nullptr) sqlite3_exec(base_, "ROLLBACK", nullptr, nullptr, nullptr);
}

// Refuses a lot that does not continue the copy. At generation 7, a lot from 7 to 9 passes and one
// from 6 or 8 fails, as does another identity or an unfinished rebuild. An empty stored identity
// is accepted at generation 0 alone. Must run inside the write transaction, so that nothing
// changes between this check and the writing.
std::map<std::string, std::string> CopieDurable::exiger_suite_verrou_tenu(std::int64_t de, const std::string& identite) {
  auto etat = lire_etat(base_);
  const auto generation = entier_ou(etat, "generation", 0);
  const bool complete = entier_ou(etat, "complete", 0) == 1;
  const auto& stockee = etat["identite"];
  const bool meme_magasin = stockee == identite || (stockee.empty() && generation == 0);
  if (!complete || generation != de || !meme_magasin) {
    throw ErreurCommande(std::string(ERREUR_DISCONTINUE) + " (copie à la génération " + std::to_string(generation) +
                         (complete ? "" : ", incomplète") + ", lot parti de " + std::to_string(de) + ")");
  }
  return etat;
}

// Applies the operations in their order, so ["v", t] followed by "m" operations replaces the
// content of t. Needs an open transaction and checked operations. Queries are prepared once for
// each table and kind, then reused, which spares a large lot from parsing the same SQL for each
// row.
void CopieDurable::ranger_operations_verrou_tenu(const json& operations) {
  std::set<std::string> tables;
  for (const auto& nom : tables_page(base_)) tables.insert(nom);
  std::map<std::string, std::unique_ptr<Requete>> ranger;
  std::map<std::string, std::unique_ptr<Requete>> supprimer;
  const auto table_prete = [&](const std::string& nom) {
    // insert tells whether the name was new, so a table is created at its first use, even when
    // that use is a deletion, and not created twice in the same lot.
    if (tables.insert(nom).second) {
      executer(base_, "CREATE TABLE " + identifiant_sql(nom) + "(cle TEXT PRIMARY KEY, valeur TEXT NOT NULL)");
      // Tête du journal en une lecture d'index (contrôle de démarrage).
      if (nom == "journal") {
        executer(base_,
                 "CREATE INDEX copie_journal_tete ON journal(json_extract(valeur, '$.horodatage'), "
                 "json_extract(valeur, '$.sequence'))");
      }
    }
  };
  for (const auto& op : operations) {
    const auto& genre = op[0].get_ref<const std::string&>();
    const auto& table = op[1].get_ref<const std::string&>();
    table_prete(table);
    if (genre == "m") {
      auto& r = ranger[table];
      if (!r) r = std::make_unique<Requete>(base_, "INSERT OR REPLACE INTO " + identifiant_sql(table) + "(cle, valeur) VALUES(?, ?)");
      r->lier(1, op[2].get_ref<const std::string&>()).lier(2, op[3].get_ref<const std::string&>()).executer_puis_remettre();
    } else if (genre == "s") {
      auto& r = supprimer[table];
      if (!r) r = std::make_unique<Requete>(base_, "DELETE FROM " + identifiant_sql(table) + " WHERE cle = ?");
      r->lier(1, op[2].get_ref<const std::string&>()).executer_puis_remettre();
    } else {
      executer(base_, "DELETE FROM " + identifiant_sql(table));
    }
  }
}

// Stores one part of a lot too large for a single message. Rank 0 opens the transaction and the
// next parts add to it; nothing is durable until appliquer receives the last part. With ranks 0, 1
// and 2 accepted, the count returned is 3, which appliquer then expects as rangs.
json CopieDurable::envoyer(const json& envoi, const json& operations) {
  if (!envoi.is_object() || !envoi.contains("id") || !envoi["id"].is_string() || !entier_present(envoi, "rang") ||
      !entier_present(envoi, "de") || !entier_present(envoi, "a") || !envoi.contains("identite") || !envoi["identite"].is_string()) {
    throw ErreurCommande("Envoi de la copie de sécurité invalide : id, rang, de, a et identite attendus");
  }
  const auto& id = envoi["id"].get_ref<const std::string&>();
  const auto rang = envoi["rang"].get<std::int64_t>();
  const auto de = envoi["de"].get<std::int64_t>();
  const auto a = envoi["a"].get<std::int64_t>();
  const auto& identite = envoi["identite"].get_ref<const std::string&>();
  if (id.empty() || id.size() > 64 || rang < 0) throw ErreurCommande("Envoi de la copie de sécurité invalide : id ou rang");
  verifier_generations(de, a, identite);
  verifier_operations(operations);

  const std::lock_guard garde(verrou_);
  if (rang == 0) {
    abandonner_envoi_verrou_tenu();
    // The damaged copy is already set aside here, so the new one would start at generation 0 and
    // this lot could not follow it.
    if (exiger_integrite()) throw ErreurCommande(std::string(ERREUR_DISCONTINUE) + " (copie abîmée, mise de côté)");
    ouvrir_si_besoin(true);
    try {
      executer(base_, "BEGIN IMMEDIATE");
    } catch (const ErreurSqlite& e) {
      throw ErreurCommande(std::string(ERREUR_ECRITURE) + e.what());
    }
    // Set before the continuity check because abandonner_envoi_verrou_tenu rolls back only when
    // envoi_ exists; otherwise a refusal would leave the transaction open.
    envoi_ = Envoi{id, 0, de, a, identite};
    try {
      (void)exiger_suite_verrou_tenu(de, identite);
    } catch (...) {
      abandonner_envoi_verrou_tenu();
      throw;
    }
  } else if (!envoi_ || envoi_->id != id || envoi_->rangs != rang || envoi_->de != de || envoi_->a != a || envoi_->identite != identite) {
    // Hôte relancé, ou envoi annulé par une autre commande : la page envoie le lot entier.
    abandonner_envoi_verrou_tenu();
    // A repeated, skipped or foreign part cancels the whole sending, not just that part, since the
    // rows already stored would no longer form the announced lot.
    throw ErreurCommande(std::string(ERREUR_ENVOI));
  }
  try {
    ranger_operations_verrou_tenu(operations);
  } catch (const ErreurSqlite& e) {
    abandonner_envoi_verrou_tenu();
    throw ErreurCommande(std::string(ERREUR_ECRITURE) + e.what());
  }
  // The count after this part is also the rank expected next: rank 0 leaves 1, so rank 1 follows.
  envoi_->rangs += 1;
  return json{{"rangs", envoi_->rangs}};
}

json CopieDurable::abandonner_envoi(std::string_view id) {
  const std::lock_guard garde(verrou_);
  // A late request bearing another id leaves the current sending alone.
  if (envoi_ && envoi_->id == id) abandonner_envoi_verrou_tenu();
  return nullptr;
}

// Commits a lot in one of three ways: the end of a sending, which uses its open transaction; an
// ordinary lot, which must follow the stored generation; or a step of a rebuild. A rebuild goes
// "debut", "suite" as often as needed, then "fin", each in its own transaction, and the copy stays
// marked incomplete until "fin".
json CopieDurable::appliquer(const json& lot) {
  // Arguments vérifiés avant toute écriture.
  if (!lot.is_object() || !entier_present(lot, "de") || !entier_present(lot, "a") || !lot.contains("identite") ||
      !lot["identite"].is_string() || !lot.contains("operations") || !lot["operations"].is_array()) {
    throw ErreurCommande("Lot de la copie de sécurité invalide : de, a, identite et operations attendus");
  }
  const auto de = lot["de"].get<std::int64_t>();
  const auto a = lot["a"].get<std::int64_t>();
  const auto& identite = lot["identite"].get_ref<const std::string&>();
  std::string reconstruction;
  if (lot.contains("reconstruction")) {
    if (!lot["reconstruction"].is_string()) throw ErreurCommande("Lot de la copie de sécurité invalide : reconstruction");
    reconstruction = lot["reconstruction"].get<std::string>();
    if (reconstruction != "debut" && reconstruction != "suite" && reconstruction != "fin") {
      throw ErreurCommande("Lot de la copie de sécurité invalide : reconstruction");
    }
  }
  const json* envoi = nullptr;
  if (lot.contains("envoi")) {
    envoi = &lot["envoi"];
    // A sending cannot be combined with a rebuild: its transaction was opened on the condition
    // that the lot follows a complete copy.
    if (!envoi->is_object() || !envoi->contains("id") || !(*envoi)["id"].is_string() || !entier_present(*envoi, "rangs") ||
        !reconstruction.empty()) {
      throw ErreurCommande("Lot de la copie de sécurité invalide : envoi");
    }
  }
  verifier_generations(de, a, identite);
  const auto& operations = lot["operations"];
  verifier_operations(operations);

  const std::lock_guard garde(verrou_);
  if (envoi != nullptr) {
    // Fin d'un lot dont le début est déjà rangé dans la transaction ouverte par ses envois.
    if (!envoi_ || envoi_->id != (*envoi)["id"].get_ref<const std::string&>() || envoi_->rangs != (*envoi)["rangs"].get<std::int64_t>() ||
        envoi_->de != de || envoi_->a != a || envoi_->identite != identite) {
      abandonner_envoi_verrou_tenu();
      throw ErreurCommande(std::string(ERREUR_ENVOI));
    }
    try {
      const auto etat = lire_etat(base_);
      ranger_operations_verrou_tenu(operations);
      ecrire_etat(base_, "generation", std::to_string(a));
      // The first accepted lot gives its identity to a new copy; from then on other identities are
      // refused.
      if (etat.contains("identite") && etat.at("identite").empty()) ecrire_etat(base_, "identite", identite);
      executer(base_, "COMMIT");
      // Reset after COMMIT: if COMMIT throws, envoi_ is still there and the catch below can roll
      // back.
      envoi_.reset();
    } catch (const ErreurSqlite& e) {
      abandonner_envoi_verrou_tenu();
      throw ErreurCommande(std::string(ERREUR_ECRITURE) + e.what());
    }
    return json{{"generation", a}};
  }
  abandonner_envoi_verrou_tenu();
  // The check must run in both cases, so it stands on the left of &&. "debut" goes on because it
  // rebuilds everything and needs nothing from the lost copy.
  if (exiger_integrite() && reconstruction != "debut") {
    // Copie abîmée, mise de côté à l'instant : ce lot ne la suit plus, la page la refait.
    throw ErreurCommande(std::string(ERREUR_DISCONTINUE) + " (copie abîmée, mise de côté)");
  }
  ouvrir_si_besoin(true);
  try {
    Transaction t(base_);
    std::map<std::string, std::string> etat;
    if (reconstruction.empty()) {
      etat = exiger_suite_verrou_tenu(de, identite);
    } else {
      etat = lire_etat(base_);
      const bool complete = entier_ou(etat, "complete", 0) == 1;
      if (reconstruction == "debut") {
        // Dropping the tables also drops the journal's index; ranger_operations_verrou_tenu
        // creates both again on first use.
        for (const auto& nom : tables_page(base_)) executer(base_, "DROP TABLE " + identifiant_sql(nom));
        ecrire_etat(base_, "identite", identite);
        // While this is "0", ordinary lots are refused by exiger_suite_verrou_tenu, so an
        // interrupted rebuild cannot pass for a full copy.
        ecrire_etat(base_, "complete", "0");
      } else if (complete || etat["identite"] != identite) {
        // Thrown inside the transaction: the catch below handles ErreurSqlite alone, and the
        // destructor of t rolls back on the way out.
        throw ErreurCommande(std::string(ERREUR_DISCONTINUE) + " (reconstruction interrompue)");
      }
    }
    const auto generation = entier_ou(etat, "generation", 0);
    ranger_operations_verrou_tenu(operations);
    if (reconstruction.empty() || reconstruction == "fin") {
      ecrire_etat(base_, "generation", std::to_string(a));
      ecrire_etat(base_, "complete", "1");
      if (reconstruction.empty() && etat["identite"].empty()) ecrire_etat(base_, "identite", identite);
    }
    t.valider();
    // "debut" and "suite" return the generation from before the rebuild, since a is stored at
    // "fin". From 4 towards 9, they answer 4 and "fin" answers 9.
    return json{{"generation", reconstruction.empty() || reconstruction == "fin" ? a : generation}};
  } catch (const ErreurSqlite& e) {
    throw ErreurCommande(std::string(ERREUR_ECRITURE) + e.what());
  }
}

// Reads one page of a table in key order, starting after the key apres; dernier is to be passed as
// the next apres. An absent copy or table gives "[]" and fin true. A limit of zero, below zero or
// above LIMITE_LECTURE becomes LIMITE_LECTURE.
json CopieDurable::lire(std::string_view table, const std::string& apres, std::int64_t limite) {
  if (!nom_table_valide(table)) throw ErreurCommande("Table inconnue : « " + std::string(table) + " »");
  if (limite <= 0 || limite > LIMITE_LECTURE) limite = LIMITE_LECTURE;
  const std::lock_guard garde(verrou_);
  abandonner_envoi_verrou_tenu();
  if (exiger_integrite()) {
    // L'état lu plus tôt venait d'une copie qui se révèle abîmée : rien n'en est repris.
    throw ErreurCommande(std::string(ERREUR_LECTURE) + "la copie est abîmée, elle a été mise de côté");
  }
  ouvrir_si_besoin(false);
  std::string valeurs = "[";
  std::string dernier = apres;
  std::int64_t n = 0;
  if (base_ != nullptr) {
    try {
      bool existe = false;
      for (const auto& nom : tables_page(base_)) existe = existe || nom == table;
      if (existe) {
        Requete r(base_, "SELECT cle, valeur FROM " + identifiant_sql(table) + " WHERE cle > ? ORDER BY cle LIMIT ?");
        r.lier(1, apres).lier(2, limite);
        while (r.pas()) {
          if (n++ > 0) valeurs += ',';
          dernier = r.texte(0);
          // Stored texts are joined without being parsed, which spares a decoding and encoding of
          // each row. The result is a JSON array as long as the stored values are JSON themselves.
          valeurs += r.texte(1);
        }
      }
    } catch (const ErreurSqlite& e) {
      throw ErreurCommande(std::string(ERREUR_LECTURE) + e.what());
    }
  }
  valeurs += ']';
  // A full page cannot tell whether more follows: with 4 rows and a limit of 2, the pages hold 2,
  // 2 and 0 rows, and fin is true on the third.
  return json{{"valeurs", std::move(valeurs)}, {"dernier", dernier}, {"fin", n < limite}};
}

// Answers in the order of the keys asked for, with null for a key that is absent: for a and b,
// with b missing, [value of a, null]. Repeated keys get repeated answers. The generation read
// under the same lock tells the caller which state the values belong to.
json CopieDurable::lire_cles(std::string_view table, const json& cles) {
  if (!nom_table_valide(table)) throw ErreurCommande("Table inconnue : « " + std::string(table) + " »");
  if (!cles.is_array() || static_cast<std::int64_t>(cles.size()) > LIMITE_LECTURE) {
    throw ErreurCommande("Arguments invalides pour la commande copie_lire_cles");
  }
  for (const auto& c : cles) {
    if (!c.is_string()) throw ErreurCommande("Arguments invalides pour la commande copie_lire_cles");
  }
  const std::lock_guard garde(verrou_);
  abandonner_envoi_verrou_tenu();
  if (exiger_integrite()) throw ErreurCommande(std::string(ERREUR_LECTURE) + "la copie est abîmée, elle a été mise de côté");
  ouvrir_si_besoin(false);
  std::string valeurs = "[";
  std::int64_t generation = 0;
  try {
    bool existe = false;
    if (base_ != nullptr) {
      generation = entier_ou(lire_etat(base_), "generation", 0);
      for (const auto& nom : tables_page(base_)) existe = existe || nom == table;
    }
    std::unique_ptr<Requete> r;
    if (existe) r = std::make_unique<Requete>(base_, "SELECT valeur FROM " + identifiant_sql(table) + " WHERE cle = ?");
    for (std::size_t i = 0; i < cles.size(); ++i) {
      if (i > 0) valeurs += ',';
      if (r) {
        r->lier(1, cles[i].get_ref<const std::string&>());
        const bool trouve = r->pas();
        valeurs += trouve ? r->texte(0) : "null";
        // Must follow the copy of the text, which the reset makes invalid, and precede the next
        // lier, which SQLite would otherwise refuse.
        r->remettre();
      } else {
        valeurs += "null";
      }
    }
  } catch (const ErreurSqlite& e) {
    throw ErreurCommande(std::string(ERREUR_LECTURE) + e.what());
  }
  valeurs += ']';
  return json{{"valeurs", std::move(valeurs)}, {"generation", generation}};
}

// Answers without waiting while the check runs, so the page can ask again later. If no check was
// started, it runs here and the call lasts as long as it does.
json CopieDurable::controle() {
  {
    const std::lock_guard garde_controle(verrou_controle_);
    if (controle_etat_ == Controle::en_cours) return json{{"fini", false}};
  }
  // verrou_controle_ is released before verrou_ is taken. Elsewhere verrou_ comes first, and
  // taking them in the opposite order could block two commands on each other.
  const std::lock_guard garde(verrou_);
  const bool abimee = exiger_integrite();
  json resultat = {{"fini", true}, {"abimee", abimee}};
  if (abimee) resultat["mise_de_cote"] = mise_de_cote_;
  return resultat;
}

std::string CopieDurable::mettre_de_cote(std::string_view raison) {
  const std::lock_guard garde(verrou_);
  abandonner_envoi_verrou_tenu();
  ouvrir_si_besoin(false);
  // Empty when there is no file, and also when the opening itself has just set aside a copy of
  // another schema or store.
  if (base_ == nullptr) return {};
  return mettre_de_cote_verrou_tenu(raison);
}

// The lambdas share ownership of the copy, so it lives as long as the registered commands do. A
// null copie is allowed: the commands still exist, and each call answers with a clear error.
void enregistrer_commandes_copie(RegistreCommandes& registre, std::shared_ptr<CopieDurable> copie) {
  const auto disponible = [copie]() -> CopieDurable& {
    if (!copie) throw ErreurCommande("Copie de sécurité indisponible : aucun dossier de données pour l'application");
    return *copie;
  };
  registre.enregistrer({"copie_etat", {}, [disponible](const json&) -> json { return disponible().etat(); }});
  registre.enregistrer({"copie_appliquer", {"lot"}, [disponible](const json& arguments) -> json {
                          return disponible().appliquer(arguments.at("lot"));
                        }});
  registre.enregistrer({"copie_controle", {}, [disponible](const json&) -> json { return disponible().controle(); }});
  registre.enregistrer({"copie_envoyer", {"envoi", "operations"}, [disponible](const json& arguments) -> json {
                          return disponible().envoyer(arguments.at("envoi"), arguments.at("operations"));
                        }});
  registre.enregistrer({"copie_abandonner_envoi", {"id"}, [disponible](const json& arguments) -> json {
                          const auto& id = arguments.at("id");
                          if (!id.is_string()) throw ErreurCommande("Arguments invalides pour la commande copie_abandonner_envoi");
                          return disponible().abandonner_envoi(id.get<std::string>());
                        }});
  registre.enregistrer({"copie_lire", {"table", "apres", "limite"}, [disponible](const json& arguments) -> json {
                          const auto& table = arguments.at("table");
                          const auto& apres = arguments.at("apres");
                          const auto& limite = arguments.at("limite");
                          if (!table.is_string() || !apres.is_string() || !limite.is_number_integer()) {
                            throw ErreurCommande("Arguments invalides pour la commande copie_lire");
                          }
                          return disponible().lire(table.get<std::string>(), apres.get<std::string>(), limite.get<std::int64_t>());
                        }});
  registre.enregistrer({"copie_lire_cles", {"table", "cles"}, [disponible](const json& arguments) -> json {
                          const auto& table = arguments.at("table");
                          if (!table.is_string()) throw ErreurCommande("Arguments invalides pour la commande copie_lire_cles");
                          return disponible().lire_cles(table.get<std::string>(), arguments.at("cles"));
                        }});
  registre.enregistrer({"copie_mettre_de_cote", {"raison"}, [disponible](const json& arguments) -> json {
                          const auto& raison = arguments.at("raison");
                          // The reason becomes part of a file name, so it is limited to these four
                          // words.
                          if (!raison.is_string() ||
                              (raison != "abimee" && raison != "etrangere" && raison != "schema" && raison != "divergente")) {
                            throw ErreurCommande("Arguments invalides pour la commande copie_mettre_de_cote");
                          }
                          return disponible().mettre_de_cote(raison.get<std::string>());
                        }});
}

} // namespace kaldra::hote
