#pragma once
// Table des routes d'un serveur : chaque ligne dit la méthode, le chemin, le corps admis, si un
// jeton est exigé et qui répond. Les deux serveurs lisent leur table de la même façon, pour
// examiner une tête (avant la lecture du corps) puis pour répondre.
#include <cstddef>
#include <span>
#include <string_view>

namespace kaldra::http {

// `Traitement` : ce que le serveur appelle pour répondre (pointeur de fonction).
template <typename Traitement>
struct Route {
  std::string_view methode;
  // Chemin exact ; "*" : tout chemin ; "/préfixe/*" : tout ce qui est dessous, et ce chemin est
  // réservé à cette route (une autre méthode y reçoit 405 au lieu de passer aux suivantes).
  std::string_view chemin;
  std::size_t corps_max = 0; // octets de corps lus au plus (0 : aucun corps)
  // Jeton exigé (session du collaborateur, jeton du pont) : pour une route qui lit un corps,
  // vérifié sur la seule tête, avant toute lecture.
  bool session = false;
  Traitement traiter{};
};

namespace detail {
inline bool chemin_couvert(std::string_view motif, std::string_view chemin) {
  if (motif == "*") return true;
  if (motif.ends_with("/*")) return chemin.starts_with(motif.substr(0, motif.size() - 1));
  return motif == chemin;
}
} // namespace detail

// Première route de cette méthode dont le chemin couvre `chemin` ; rien quand la méthode n'est
// pas permise là (405).
template <typename Traitement>
const Route<Traitement>* trouver_route(std::span<const Route<Traitement>> table, std::string_view methode,
                                       std::string_view chemin) {
  for (const auto& route : table) {
    if (!detail::chemin_couvert(route.chemin, chemin)) continue;
    if (route.methode == methode) return &route;
    if (route.chemin != "*" && route.chemin.ends_with("/*")) return nullptr;
  }
  return nullptr;
}

// Le suffixe de `chemin` sous une route "/préfixe/*" (le nom de la commande du pont).
template <typename Traitement>
std::string_view sous_chemin(const Route<Traitement>& route, std::string_view chemin) {
  if (!route.chemin.ends_with("/*")) return {};
  return chemin.substr(route.chemin.size() - 1);
}

} // namespace kaldra::http
