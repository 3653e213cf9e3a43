// Tables publiées gardées en texte, fiche par fiche repérée dans le texte de la table.
#include "wifi/tables_publiees.hpp"

#include <unordered_set>

namespace kaldra::wifi {

namespace {

// Keeps each published table as one shared JSON text plus the byte range, id and op_uuid of every
// fiche in it. ConstructeurTable writes the text and the ranges together, then finir hands both to
// a TablePubliee and builds its index. Reading a fiche parses only its own range, while modifier
// writes a new text and swaps it in, leaving earlier holders of the old one undisturbed.
// Analyser_avec_tables feeds the same builder from parser events, so the fiches of a large table
// never stand together as a tree.
http::MorceauPartage morceau_de(std::string texte) {
  texte.shrink_to_fit();
  return std::make_shared<const http::Morceau>(std::move(texte));
}

} // namespace

// The text is set from the start because texte() dereferences morceau_ without testing it.
TablePubliee::TablePubliee() : morceau_(morceau_de("[]")) {}

bool TablePubliee::est_nulle() const { return !liste_ && texte() == "null"; }

void ConstructeurTable::ajouter(const json& fiche) {
  // Même texte que la liste entière écrite d'un coup : "[" fiche "," fiche … "]".
  ajouter_texte(vers_texte(fiche), texte(fiche, "id"), texte(fiche, "op_uuid"));
}

void ConstructeurTable::ajouter_texte(std::string_view texte_fiche, std::string id, std::string op) {
  // The size exceeds 1 once a fiche follows the "[". For example, {"id":"a"} is 10 bytes long and
  // takes the range 1 to 11; the comma goes at 11 and the next fiche starts at 12.
  if (texte_.size() > 1) texte_ += ',';
  TablePubliee::Ligne l;
  l.debut = texte_.size();
  texte_ += texte_fiche;
  l.fin = texte_.size();
  l.id = std::move(id);
  l.op = std::move(op);
  lignes_.push_back(std::move(l));
}

TablePubliee ConstructeurTable::finir() {
  TablePubliee t;
  texte_ += ']';
  t.morceau_ = morceau_de(std::move(texte_));
  t.lignes_ = std::move(lignes_);
  t.lignes_.shrink_to_fit();
  t.indexer();
  // The text and lines were moved out, so both are reset to the state of a new builder.
  // Analyser_avec_tables relies on this to build table after table with one object.
  texte_.clear();
  texte_.push_back('[');
  lignes_.clear();
  return t;
}

TablePubliee TablePubliee::depuis(const json& valeur) {
  if (!valeur.is_array()) {
    TablePubliee t;
    // Such a value has no lines: taille is 0, position finds nothing and modifier refuses to act.
    t.liste_ = false;
    t.morceau_ = morceau_de(vers_texte(valeur));
    return t;
  }
  ConstructeurTable c;
  for (const auto& fiche : valeur) c.ajouter(fiche);
  return c.finir();
}

void TablePubliee::indexer() {
  // Rebuilt from nothing, because one removal shifts the position of every later fiche.
  index_.clear();
  index_.reserve(lignes_.size());
  for (std::size_t i = 0; i < lignes_.size(); ++i) {
    if (!lignes_[i].id.empty()) index_.emplace(lignes_[i].id, i); // la première garde sa place
  }
}

std::optional<std::size_t> TablePubliee::position(std::string_view id) const {
  if (id.empty()) return std::nullopt;
  const auto it = index_.find(std::string(id));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

// The view points into the shared text, so it must not outlive that text, which modifier may
// replace. An index out of range throws.
std::string_view TablePubliee::texte_fiche(std::size_t i) const {
  const auto& l = lignes_.at(i);
  return texte().substr(l.debut, l.fin - l.debut);
}

json TablePubliee::fiche(std::size_t i) const { return json::parse(texte_fiche(i)); }

bool TablePubliee::modifier(const std::vector<std::pair<std::string_view, const json*>>& voulu) {
  if (!liste_ || voulu.empty()) return false;
  std::unordered_map<std::string_view, const json*> par_id;
  for (const auto& [id, fiche] : voulu) par_id[id] = fiche;
  // This view reads the text in place, so morceau_ may be replaced only after both loops are done.
  const auto ancien = texte();
  std::string nouveau = "[";
  nouveau.reserve(ancien.size() + 64);
  std::vector<Ligne> lignes;
  lignes.reserve(lignes_.size() + voulu.size());
  std::unordered_set<std::string_view> posees;
  bool change = false;
  const auto ecrire = [&](std::string_view texte_fiche, std::string id, std::string op) {
    if (nouveau.size() > 1) nouveau += ',';
    Ligne l;
    l.debut = nouveau.size();
    nouveau += texte_fiche;
    l.fin = nouveau.size();
    l.id = std::move(id);
    l.op = std::move(op);
    lignes.push_back(std::move(l));
  };
  // Walks the old fiches in order, so those kept hold their relative places. With ids a, b, a in
  // place, and a new a, a null b and a new c wanted, the result is the new a, the old second a,
  // then c.
  for (auto& l : lignes_) {
    const std::string_view en_place = ancien.substr(l.debut, l.fin - l.debut);
    // A fiche without an id can never be named by a change, so it is copied as it stands.
    const auto it = l.id.empty() ? par_id.end() : par_id.find(l.id);
    if (it == par_id.end()) {
      ecrire(en_place, std::move(l.id), std::move(l.op));
      continue;
    }
    // The id is not added to posees, so further fiches with the same id are dropped too.
    if (it->second == nullptr) {
      change = true;
      continue;
    }
    if (!posees.insert(it->first).second) {
      // Une seconde fiche du même `id` reste telle quelle.
      ecrire(en_place, std::move(l.id), std::move(l.op));
      continue;
    }
    const auto texte_pose = vers_texte(*it->second);
    // Texte égal, ou valeur égale écrite autrement (1 et 1.0) : la fiche en place reste.
    if (texte_pose == en_place || json::parse(en_place) == *it->second) {
      ecrire(en_place, std::move(l.id), std::move(l.op));
    } else {
      ecrire(texte_pose, std::move(l.id), wifi::texte(*it->second, "op_uuid"));
      change = true;
    }
  }
  for (const auto& [id, fiche] : voulu) {
    // An id already in posees was handled in the first loop, whether its fiche was replaced or
    // found equal; only ids new to the table are appended.
    if (fiche == nullptr || !posees.insert(id).second) continue;
    ecrire(vers_texte(*fiche), std::string(id), wifi::texte(*fiche, "op_uuid"));
    change = true;
  }
  // Needed even when nothing changed, since the loop moved the ids out of the old lines. The
  // ranges are then the same as before, and the index still holds.
  lignes_ = std::move(lignes);
  if (!change) return false; // mêmes fiches aux mêmes places : le texte en place reste partagé
  nouveau += ']';
  morceau_ = morceau_de(std::move(nouveau));
  indexer();
  return true;
}

json TablePubliee::en_json() const { return json::parse(texte()); }

TablesPubliees tables_depuis(const json& objet) {
  TablesPubliees tables;
  if (!objet.is_object()) return tables;
  for (const auto& [nom, valeur] : objet.items()) tables.emplace(nom, TablePubliee::depuis(valeur));
  return tables;
}

CommandeAnalysee analyser_avec_tables(std::string_view texte_json) {
  using Evenement = json::parse_event_t;
  CommandeAnalysee resultat;
  // Profondeurs : 1 pour les membres de l'objet, 2 pour les tables nommées, 3 pour leurs fiches.
  std::string membre;
  std::string table;
  bool dans_liste = false;
  ConstructeurTable en_cours;
  // Returning true keeps a value in the tree and false drops it. {"tables":{"t":[{"id":"a"}]}}
  // leaves {"tables":{"t":[]}} in valeur, while listes holds t with its one fiche.
  const json::parser_callback_t suivre = [&](int profondeur, Evenement evenement, json& valeur) {
    if (profondeur == 1 && evenement == Evenement::key) {
      membre = valeur.get<std::string>();
      if (membre == "tables") resultat.listes.clear(); // un second membre remplace le premier
      dans_liste = false;
      return true;
    }
    if (membre != "tables") return true;
    if (profondeur == 2) {
      if (evenement == Evenement::key) {
        table = valeur.get<std::string>();
        dans_liste = false;
      } else if (evenement == Evenement::array_start) {
        dans_liste = true;
      } else if (evenement == Evenement::array_end && dans_liste) {
        // If a table name comes twice as a list, the later list wins.
        resultat.listes.insert_or_assign(table, en_cours.finir());
        dans_liste = false;
      }
      return true;
    }
    // Start events are left out because the fiche is not complete yet. Deeper values have a
    // greater depth and pass through, so the fiche is whole when its end event arrives.
    if (profondeur == 3 && dans_liste &&
        (evenement == Evenement::object_end || evenement == Evenement::array_end || evenement == Evenement::value)) {
      en_cours.ajouter(valeur);
      return false; // la fiche est dans le texte de sa table, l'arbre ne la garde pas
    }
    return true;
  };
  resultat.valeur = json::parse(texte_json.begin(), texte_json.end(), suivre);
  // Sans objet `tables` en tête, les listes vues n'étaient pas des tables.
  const auto it = resultat.valeur.is_object() ? resultat.valeur.find("tables") : resultat.valeur.end();
  // The callback looks only at names and depths, so it also collects lists when the root or the
  // tables member is itself an array; they are discarded here.
  if (!resultat.valeur.is_object() || it == resultat.valeur.end() || !it->is_object()) resultat.listes.clear();
  return resultat;
}

// Parses every table in full, so the cost grows with the total size of the texts.
json tables_en_json(const TablesPubliees& tables) {
  json objet = json::object();
  for (const auto& [nom, table] : tables) objet[nom] = table.en_json();
  return objet;
}

} // namespace kaldra::wifi
