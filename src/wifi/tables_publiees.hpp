#pragma once
// Tables publiées par la page du propriétaire, gardées une seule fois : le texte JSON de chaque
// table (celui que la vue sert, sa forme gzip faite à la première demande), la place de chaque
// fiche dans ce texte, son `id` et son `op_uuid`, et un index id → position. Une fiche n'est
// analysée que lorsqu'une requête en a besoin.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "http/reponse.hpp"
#include "wifi/outils_json.hpp"

namespace kaldra::wifi {

class TablePubliee {
  friend class ConstructeurTable;

 public:
  TablePubliee(); // liste vide
  // Une liste est découpée fiche par fiche ; toute autre valeur est gardée telle quelle.
  static TablePubliee depuis(const json& valeur);

  [[nodiscard]] bool est_liste() const { return liste_; }
  [[nodiscard]] bool est_nulle() const;
  [[nodiscard]] const http::MorceauPartage& morceau() const { return morceau_; }
  [[nodiscard]] std::string_view texte() const { return morceau_->texte(); }
  [[nodiscard]] std::size_t taille() const { return lignes_.size(); }

  // Première fiche de cet `id` texte non vide.
  [[nodiscard]] std::optional<std::size_t> position(std::string_view id) const;
  [[nodiscard]] std::string_view texte_fiche(std::size_t i) const;
  [[nodiscard]] json fiche(std::size_t i) const;
  [[nodiscard]] const std::string& id(std::size_t i) const { return lignes_[i].id; }
  [[nodiscard]] const std::string& op_uuid(std::size_t i) const { return lignes_[i].op; }

  // Changements par `id`, en un passage : une fiche posée remplace la première de cet `id` (ou
  // s'ajoute à la fin, dans l'ordre donné), nullptr retire toutes celles de cet `id`. Les `id`
  // sont distincts. Rend vrai quand la table a changé (une fiche égale à celle en place n'y
  // change rien). Une valeur qui n'est pas une liste : rien n'est fait.
  bool modifier(const std::vector<std::pair<std::string_view, const json*>>& voulu);

  [[nodiscard]] json en_json() const;

 private:
  struct Ligne {
    std::size_t debut = 0;
    std::size_t fin = 0;
    std::string id;
    std::string op;
  };
  void indexer();

  bool liste_ = true;
  http::MorceauPartage morceau_;
  std::vector<Ligne> lignes_;
  std::unordered_map<std::string, std::size_t> index_;
};

// Table écrite fiche après fiche, sans garder les fiches analysées.
class ConstructeurTable {
 public:
  void ajouter(const json& fiche);
  // Une fiche déjà mise en texte (celui de `ajouter`), avec son `id` et son `op_uuid`.
  void ajouter_texte(std::string_view texte_fiche, std::string id, std::string op);
  TablePubliee finir();

 private:
  std::string texte_ = "[";
  std::vector<TablePubliee::Ligne> lignes_;
};

using TablesPubliees = std::map<std::string, TablePubliee, std::less<>>;

// Texte d'un instantané ou d'une publication partielle : chaque liste de `tables` est mise en texte
// fiche par fiche pendant l'analyse (l'arbre n'en garde que des listes vides), le reste est
// analysé comme d'habitude. Même refus qu'une analyse entière (json::exception).
struct CommandeAnalysee {
  json valeur;
  TablesPubliees listes;
};
CommandeAnalysee analyser_avec_tables(std::string_view texte);

TablesPubliees tables_depuis(const json& objet);
json tables_en_json(const TablesPubliees& tables);

} // namespace kaldra::wifi
