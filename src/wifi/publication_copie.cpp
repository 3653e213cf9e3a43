// Tables de la vue partagée faites depuis la copie durable de l'hôte.
#include "wifi/publication_copie.hpp"

#include <algorithm>
#include <atomic>
#include <numeric>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "http/limites.hpp"
#include "plateforme/memoire.hpp"
#include "wifi/runtime.hpp"

namespace kaldra::wifi {

namespace {

constexpr std::string_view LIBELLE = "Tables de la copie illisibles : ";
// Fils qui font les tables : la moitié de quinze cœurs serait plus rapide, mais chaque fil tient une
// table neuve en mémoire ; deux suffisent à rester bien sous le budget du démarrage.
constexpr std::size_t FILS = 2;

// Deux textes UTF-8 dans l'ordre de leurs unités UTF-16 (celui des clés de la page) : l'ordre des
// octets, sauf que les caractères U+E000 à U+FFFF (premier octet EE ou EF) viennent après ceux hors
// du plan de base (F0 à F4), écrits en UTF-16 par des paires de substitution D800 à DFFF.
bool avant_utf16(std::string_view a, std::string_view b) {
  const auto n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    if (x >= 0xEE && y >= 0xEE) {
      const auto rang = [](unsigned char c) { return c >= 0xF0 ? c - 0xF0 : c - 0xEE + 5; };
      return rang(x) < rang(y);
    }
    return x < y;
  }
  return a.size() < b.size();
}

// Clé d'une fiche dans la base de la page (son `id`) : un nombre vient avant tout texte.
struct Cle {
  bool est_nombre = false;
  double nombre = 0;
  std::string texte;
};

Cle cle_de(const json& fiche) {
  const auto it = fiche.find("id");
  if (it == fiche.end()) return {};
  if (it->is_number()) return {true, it->get<double>(), {}};
  if (it->is_string()) return {false, 0, it->get<std::string>()};
  return {false, 0, vers_texte(*it)};
}

bool avant(const Cle& a, const Cle& b) {
  if (a.est_nombre != b.est_nombre) return a.est_nombre;
  if (a.est_nombre) return a.nombre < b.nombre;
  return avant_utf16(a.texte, b.texte);
}

std::vector<std::string> noms_tables(const json& tables) {
  if (!tables.is_array() || tables.empty()) {
    throw hote::ErreurCommande("Arguments invalides pour la commande publier_tables_copie_wifi : tables");
  }
  // Chaque nom est vérifié par le lecteur de la copie.
  std::vector<std::string> noms;
  std::set<std::string, std::less<>> vus;
  for (const auto& t : tables) {
    if (!t.is_string() || !vus.insert(t.get<std::string>()).second) {
      throw hote::ErreurCommande("Arguments invalides pour la commande publier_tables_copie_wifi : tables");
    }
    noms.push_back(t.get<std::string>());
  }
  return noms;
}

} // namespace

TablePubliee table_depuis_copie(const std::function<void(const std::function<void(std::string_view)>&)>& parcourir) {
  ConstructeurTable constructeur;
  std::vector<Cle> cles;
  bool en_ordre = true;
  parcourir([&](std::string_view valeur) {
    // Comme une table reçue de la page, où chaque fiche est à la profondeur 3.
    if (imbrication_excessive(valeur, http::PROFONDEUR_JSON_MAX - 3)) {
      throw hote::ErreurCommande(std::string(LIBELLE) + "imbrication trop profonde");
    }
    json fiche;
    try {
      fiche = json::parse(valeur);
    } catch (const json::exception& e) {
      throw hote::ErreurCommande(std::string(LIBELLE) + e.what());
    }
    if (!fiche.is_object()) throw hote::ErreurCommande(std::string(LIBELLE) + "fiche qui n'est pas un objet");
    // Les fiches de formation ne quittent jamais l'appareil.
    if (const auto f = fiche.find("est_formation"); f != fiche.end() && f->is_boolean() && f->get<bool>()) return;
    auto cle = cle_de(fiche);
    if (!cles.empty() && avant(cle, cles.back())) en_ordre = false;
    cles.push_back(std::move(cle));
    constructeur.ajouter(fiche);
  });
  auto table = constructeur.finir();
  if (en_ordre) return table;
  // La copie range ses clés dans l'ordre des octets ; la page, dans celui de ses clés.
  std::vector<std::size_t> ordre(cles.size());
  std::iota(ordre.begin(), ordre.end(), std::size_t{0});
  std::stable_sort(ordre.begin(), ordre.end(), [&](std::size_t a, std::size_t b) { return avant(cles[a], cles[b]); });
  ConstructeurTable trie;
  for (const auto i : ordre) trie.ajouter_texte(table.texte_fiche(i), table.id(i), table.op_uuid(i));
  return trie.finir();
}

void enregistrer_publication_copie(hote::RegistreCommandes& registre, std::shared_ptr<WifiRuntime> runtime,
                                   LecteurCopie lecteur) {
  registre.enregistrer(
      {"publier_tables_copie_wifi", {"tables", "identite", "generation"}, [runtime, lecteur](const json& a) -> json {
         if (!lecteur) throw hote::ErreurCommande("Copie de sécurité indisponible : aucun dossier de données pour l'application");
         const auto noms = noms_tables(a.at("tables"));
         const auto& identite = a.at("identite");
         const auto& generation = a.at("generation");
         if (!identite.is_string() || !generation.is_number_integer() || generation.get<std::int64_t>() < 0) {
           throw hote::ErreurCommande("Arguments invalides pour la commande publier_tables_copie_wifi : identite, generation");
         }
         const auto id = identite.get<std::string>();
         const auto g = generation.get<std::int64_t>();
         // Deux fils se partagent les tables : chacun lit la copie sur sa connexion, analyse et remet en
         // texte les fiches d'une table, puis de la suivante. Une table faite égale à celle que la vue
         // sert déjà (page rouverte pendant le partage) est lâchée aussitôt : au plus deux tables
         // neuves en mémoire à côté des tables servies, sauf celles qui changent.
         std::vector<std::optional<TablePubliee>> faites(noms.size());
         std::vector<std::exception_ptr> erreurs(noms.size());
         std::atomic<std::size_t> suivante{0};
         const auto travailler = [&] {
           for (auto i = suivante.fetch_add(1); i < noms.size(); i = suivante.fetch_add(1)) {
             try {
               auto table = table_depuis_copie(
                   [&](const std::function<void(std::string_view)>& rappel) { lecteur(id, g, noms[i], rappel); });
               http::MorceauPartage servie;
               {
                 const std::lock_guard garde(runtime->verrou);
                 const auto it = runtime->etat.tables.find(noms[i]);
                 if (it != runtime->etat.tables.end()) servie = it->second.morceau();
               }
               if (!servie || servie->texte() != table.texte()) faites[i] = std::move(table);
             } catch (...) {
               erreurs[i] = std::current_exception();
             }
           }
         };
         {
           std::vector<std::thread> fils;
           for (std::size_t n = 1; n < std::min<std::size_t>(FILS, noms.size()); ++n) {
             try {
               fils.emplace_back(travailler);
             } catch (const std::system_error&) {
               break; // pas de fil de plus : celui-ci fait le reste
             }
           }
           travailler();
           for (auto& f : fils) f.join();
         }
         // Toutes ou aucune : la première erreur remonte.
         for (const auto& e : erreurs) {
           if (e) std::rethrow_exception(e);
         }
         SnapshotPrepare prepare;
         prepare.tables_partielles = true;
         for (std::size_t i = 0; i < noms.size(); ++i) {
           if (faites[i]) prepare.tables_nommees[noms[i]] = std::move(faites[i]);
         }
         const auto [revision, change] = sous_verrou(*runtime, [&](EtatServeur& etat, std::int64_t) {
           const bool a_change = appliquer_partiel(etat, prepare);
           return std::pair{etat.revision, a_change};
         });
         // Les anciennes tables (dans `prepare`) défaites hors du verrou, leur mémoire rendue au système.
         prepare = SnapshotPrepare{};
         plateforme::rendre_memoire_liberee();
         return json(vers_texte(json{{"ok", true}, {"revision", revision}, {"change", change}}));
       }});
}

} // namespace kaldra::wifi
