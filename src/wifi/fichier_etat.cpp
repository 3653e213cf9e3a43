// Fichier d'état du serveur local ("wifi_state.json") et son journal d'ajout ("wifi_state.log") :
// écriture complète hors du verrou, ligne par mutation, restauration au démarrage.
#include "wifi/fichier_etat.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <unordered_set>

#include "hote/noms.hpp"
#include "plateforme/fichiers.hpp"
#include "wifi/file_mutations.hpp"
#include "wifi/sessions.hpp"
#include "wifi/vue.hpp"

namespace kaldra::wifi {

namespace {

// Verrou des fichiers d'état (écritures complètes, mise de côté et effacement du journal) et, par
// fichier, numéro de la dernière écriture complète et de celle qui a mis le journal de côté.
std::mutex& verrou_disque() {
  static std::mutex verrou;
  return verrou;
}
std::map<std::filesystem::path, std::uint64_t>& derniers_ecrits() {
  static std::map<std::filesystem::path, std::uint64_t> derniers;
  return derniers;
}
std::map<std::filesystem::path, std::uint64_t>& mises_de_cote() {
  static std::map<std::filesystem::path, std::uint64_t> numeros;
  return numeros;
}

std::filesystem::path journal_de_cote(const std::filesystem::path& journal) {
  auto ancien = journal;
  ancien += ".ancien";
  return ancien;
}

} // namespace

std::optional<std::filesystem::path> chemin_journal_etat(const EtatServeur& etat) {
  auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return std::nullopt;
  chemin->replace_extension(".log");
  return chemin;
}

// Une ligne JSON numérotée au bout du journal, poussée sur le disque. Au-delà des bornes du
// journal, l'état entier sera réécrit (et le journal mis de côté puis effacé).
bool ajouter_au_journal(EtatServeur& etat, json ligne) {
  const auto chemin = chemin_journal_etat(etat);
  if (!chemin) return true; // sans dossier de base, rien n'est jamais gardé sur disque
  ligne["n"] = etat.journal_numero + 1;
  auto texte_ligne = vers_texte(ligne);
  texte_ligne += '\n';
  std::error_code ec;
  std::filesystem::create_directories(chemin->parent_path(), ec);
  if (ec) return false;
  const bool nouveau = !std::filesystem::exists(*chemin, ec);
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> flux(std::fopen(chemin->string().c_str(), "ab"), &std::fclose);
  if (!flux) return false;
  if (nouveau) {
    std::filesystem::permissions(*chemin, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  }
  const bool ok = std::fwrite(texte_ligne.data(), 1, texte_ligne.size(), flux.get()) == texte_ligne.size() &&
                  std::fflush(flux.get()) == 0 && plateforme::synchroniser_sur_disque(flux.get());
  if (!ok) return false;
  etat.journal_numero += 1;
  etat.journal_lignes += 1;
  etat.journal_octets += texte_ligne.size();
  if (etat.journal_lignes >= http::JOURNAL_MAX_LIGNES || etat.journal_octets >= http::JOURNAL_MAX_OCTETS) {
    etat.fichier_a_ecrire = true;
  }
  return true;
}

std::optional<std::filesystem::path> chemin_fichier_etat(const EtatServeur& etat) {
  std::filesystem::path base;
  if (const char* local = std::getenv("LOCALAPPDATA"); local != nullptr && *local != '\0') {
    base = local;
  } else if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
    base = xdg;
  } else if (const char* maison = std::getenv("HOME"); maison != nullptr && *maison != '\0') {
    base = std::filesystem::path(maison) / ".local" / "share";
  } else {
    return std::nullopt;
  }
  return base / "KALDRA" / hote::nettoyer_nom(etat.identifiant_paquet, "com.kaldra.app") / "wifi_state.json";
}

std::optional<EcritureEtat> prendre_ecriture(EtatServeur& etat, std::int64_t maintenant) {
  if (!etat.fichier_a_ecrire) return std::nullopt;
  etat.fichier_a_ecrire = false;
  elaguer_sessions(etat, maintenant);
  const auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return std::nullopt;
  json sessions = json::array();
  for (const auto& s : etat.sessions) {
    json fiche = s.fiche;
    fiche.erase("token"); // jamais en clair sur disque
    fiche["token_sha256"] = s.empreinte;
    sessions.push_back(std::move(fiche));
  }
  static std::atomic<std::uint64_t> numeros{0};
  const auto numero = ++numeros;
  // L'état entier dit tout jusqu'à la ligne `journal_jusqua` : le journal est mis de côté ici
  // (verrou tenu, aucune ligne ne s'y ajoute entre-temps) et effacé une fois cet état écrit.
  auto journal = *chemin;
  journal.replace_extension(".log");
  const auto ancien = journal_de_cote(journal);
  {
    const std::lock_guard<std::mutex> garde(verrou_disque());
    std::error_code ec;
    if (std::filesystem::exists(journal, ec) && !std::filesystem::exists(ancien, ec)) {
      std::filesystem::rename(journal, ancien, ec);
      if (!ec) mises_de_cote()[*chemin] = numero;
    }
  }
  etat.journal_lignes = 0;
  etat.journal_octets = 0;
  return EcritureEtat{
      *chemin,
      vers_texte(json{{"sessions", std::move(sessions)},
                      {"applied_op_uuids", etat.applied_op_uuids},
                      {"revision", etat.revision},
                      {"journal_jusqua", etat.journal_numero},
                      // Acceptées, pas encore tirées : sans elles, une coupure de l'hôte perdrait des
                      // mutations déjà confirmées au collaborateur (et refusées ensuite comme répétées).
                      {"mutations_en_attente", file_en_attente(etat)}}),
      numero, ancien};
}

bool ecrire_sur_disque(const EcritureEtat& ecriture) {
  const std::lock_guard<std::mutex> garde(verrou_disque());
  auto& dernier = derniers_ecrits()[ecriture.chemin];
  // Cet état, ou un plus récent, couvre le journal mis de côté au plus tard par cette écriture.
  const auto effacer_journal_ancien = [&] {
    const auto it = mises_de_cote().find(ecriture.chemin);
    if (it == mises_de_cote().end() || ecriture.numero < it->second || ecriture.journal_ancien.empty()) return;
    std::error_code ec;
    std::filesystem::remove(ecriture.journal_ancien, ec);
    mises_de_cote().erase(it);
  };
  if (ecriture.numero <= dernier) { // une écriture plus récente est déjà passée
    effacer_journal_ancien();
    return true;
  }
  std::error_code ec;
  std::filesystem::create_directories(ecriture.chemin.parent_path(), ec);
  if (ec) return false;
  // Écrit entier ou pas du tout : fichier voisin, puis renommage.
  auto temporaire = ecriture.chemin;
  temporaire += ".tmp";
  bool ok = false;
  {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> flux(std::fopen(temporaire.string().c_str(), "wb"),
                                                               &std::fclose);
    if (flux) {
      // Sessions (empreintes) : lisible du seul utilisateur.
      std::filesystem::permissions(temporaire, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                   ec);
      ok = std::fwrite(ecriture.contenu.data(), 1, ecriture.contenu.size(), flux.get()) == ecriture.contenu.size() &&
           std::fflush(flux.get()) == 0 && plateforme::synchroniser_sur_disque(flux.get());
    }
  }
  if (ok) std::filesystem::rename(temporaire, ecriture.chemin, ec);
  if (!ok || ec) {
    std::filesystem::remove(temporaire, ec);
    return false;
  }
  dernier = ecriture.numero;
  effacer_journal_ancien();
  return true;
}

bool ecrire_etat_anticipe(EtatServeur& etat, std::int64_t, const std::string& op_uuid, const json& entree) {
  // Une ligne par mutation : le coût ne suit plus la taille de l'état (la file, les sessions).
  return ajouter_au_journal(etat, {{"op_uuid", op_uuid}, {"revision", etat.revision + 1}, {"entree", entree}});
}

namespace {

// Lignes du journal mis de côté puis du journal courant, au-delà de `journal_jusqua` de l'état
// lu, repliées dans cet état : mutations ajoutées à la file et aux opérations appliquées,
// acquittées retirées. Une ligne illisible (coupure au milieu d'un ajout) est ignorée.
void replier_journal(json& valeur, const std::filesystem::path& chemin, EtatServeur& etat) {
  auto journal = chemin;
  journal.replace_extension(".log");
  std::uint64_t dernier = 0;
  if (const auto it = valeur.find("journal_jusqua"); it != valeur.end()) dernier = entier_non_negatif(*it).value_or(0);
  etat.journal_numero = std::max(etat.journal_numero, dernier);
  for (const auto& fichier : {journal_de_cote(journal), journal}) {
    std::ifstream entree(fichier, std::ios::binary);
    std::string ligne;
    while (entree && std::getline(entree, ligne)) {
      const auto lue = analyser_json(ligne);
      if (!lue || !lue->is_object()) continue;
      const auto n = membre_entier(*lue, "n").value_or(0);
      if (n <= dernier) continue;
      dernier = n;
      etat.journal_numero = std::max(etat.journal_numero, n);
      if (const auto it = lue->find("entree"); it != lue->end() && it->is_object()) {
        auto& file = valeur["mutations_en_attente"];
        if (!file.is_array()) file = json::array();
        file.push_back(*it);
        auto& ops = valeur["applied_op_uuids"];
        if (!ops.is_array()) ops = json::array();
        ops.push_back(texte(*lue, "op_uuid"));
        if (const auto r = membre_entier(*lue, "revision")) {
          valeur["revision"] = std::max(*r, membre_entier(valeur, "revision").value_or(0));
        }
      } else if (const auto ac = lue->find("acquittees"); ac != lue->end() && ac->is_array()) {
        std::unordered_set<std::string> faites;
        for (const auto& op : *ac) {
          if (op.is_string()) faites.insert(op.get<std::string>());
        }
        auto& file = valeur["mutations_en_attente"];
        if (file.is_array()) {
          file.erase(std::remove_if(file.begin(), file.end(),
                                    [&](const json& m) { return faites.count(texte(m, "op_uuid")) != 0; }),
                     file.end());
        }
        // Retirées de la mémoire aussi (remises puis acquittées avant un redémarrage du serveur).
      }
    }
  }
}

} // namespace

void restaurer_fichier_etat(EtatServeur& etat, std::int64_t maintenant) {
  const auto chemin = chemin_fichier_etat(etat);
  if (!chemin) return;
  std::optional<json> valeur;
  {
    std::ifstream entree(*chemin, std::ios::binary);
    std::stringstream tampon;
    if (entree) tampon << entree.rdbuf();
    valeur = analyser_json(tampon.str());
  }
  if (!valeur || !valeur->is_object()) valeur = json::object();
  replier_journal(*valeur, *chemin, etat);
  if (valeur->empty()) return;
  // Un arrêt garde tout en mémoire, et la mémoire fait foi : une session déjà
  // connue garde sa fiche (activité récente, marques, jeton en clair) au lieu de
  // la copie du fichier, plus ancienne ; le fichier n'apporte que ce qui manque.
  const auto gardee = [&](const json& fiche) {
    bool present = false;
    return !est_vrai(fiche, "revoquee") && membre_ms(fiche, "expire_le_ms", present) > maintenant;
  };
  if (const auto it = valeur->find("sessions"); it != valeur->end() && it->is_array()) {
    std::vector<Session> sessions;
    for (const auto& fiche : *it) {
      const auto& empreinte = texte(fiche, "token_sha256");
      if (!gardee(fiche) || empreinte.size() != 64 ||
          empreinte.find_first_not_of("0123456789abcdef") != std::string::npos) {
        continue;
      }
      const bool connue = std::any_of(etat.sessions.begin(), etat.sessions.end(),
                                      [&](const Session& s) { return s.empreinte == empreinte; });
      if (connue) continue;
      Session s;
      s.empreinte = empreinte;
      s.fiche = fiche;
      s.fiche.erase("token_sha256");
      s.fiche["token"] = "";
      sessions.push_back(std::move(s));
    }
    for (auto& s : etat.sessions) {
      if (gardee(s.fiche)) sessions.push_back(std::move(s));
    }
    etat.sessions = std::move(sessions);
  }
  if (const auto it = valeur->find("applied_op_uuids"); it != valeur->end() && it->is_array()) {
    // Les identifiants du fichier d'abord (plus anciens), puis ceux de la mémoire :
    // une opération appliquée depuis la dernière écriture réussie reste refusée au rejeu.
    const std::unordered_set<std::string_view> en_memoire(etat.applied_op_uuids.begin(), etat.applied_op_uuids.end());
    std::vector<std::string> ids;
    for (const auto& id : *it) {
      if (id.is_string() && en_memoire.count(id.get_ref<const std::string&>()) == 0) {
        ids.push_back(id.get<std::string>());
      }
    }
    ids.insert(ids.end(), std::make_move_iterator(etat.applied_op_uuids.begin()),
               std::make_move_iterator(etat.applied_op_uuids.end()));
    etat.applied_op_uuids = std::move(ids);
  }
  if (const auto it = valeur->find("revision"); it != valeur->end()) {
    if (const auto r = entier_non_negatif(*it)) etat.revision = std::max(etat.revision, *r);
  }
  if (const auto it = valeur->find("mutations_en_attente"); it != valeur->end() && it->is_array()) {
    // Celles du fichier d'abord (plus anciennes), sauf celles que la mémoire tient encore ;
    // reposées sur les tables de l'instantané, comme la file d'un instantané republié.
    std::unordered_set<std::string> en_memoire;
    for (const auto& m : etat.file_remise) en_memoire.insert(texte(m, "op_uuid"));
    for (const auto& m : etat.file_mutations) en_memoire.insert(texte(m, "op_uuid"));
    json file = json::array();
    for (const auto& m : *it) {
      if (!m.is_object() || texte(m, "op_uuid").empty() || en_memoire.count(texte(m, "op_uuid")) != 0) continue;
      appliquer_entree_file(etat.tables, m);
      invalider_table(etat, texte(m, "table"));
      const auto taille = vers_texte(m).size();
      if (etat.taille_en_attente.emplace(texte(m, "op_uuid"), taille).second) etat.octets_en_attente += taille;
      file.push_back(m);
    }
    for (auto& m : etat.file_mutations) file.push_back(std::move(m));
    etat.file_mutations = std::move(file);
  }
}

} // namespace kaldra::wifi
