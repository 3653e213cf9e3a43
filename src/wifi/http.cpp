/*
 * Builds what the local server sends back: the page document with a marker tag worked into it, the
 * response header with its shared lines, and JSON replies, refusals being JSON replies with a
 * fixed shape.
 */
#include "wifi/http.hpp"

#include "http/texte.hpp"

namespace kaldra::wifi {

std::string inserer_marqueur(std::string_view document_brut) {
  static constexpr std::string_view marqueur = "<meta name=\"kaldra-wifi-host\" content=\"1\" />";
  static constexpr std::string_view fin_tete = "</head>";
  const std::string document = http::utf8_assaini(document_brut);
  // The search is case-sensitive; a document without this closing tag gets the marker at its very
  // start.
  if (document.find(fin_tete) == std::string::npos) return std::string(marqueur) + document;
  std::string sortie;
  sortie.reserve(document.size() + marqueur.size());
  std::size_t position = 0;
  for (auto trouve = document.find(fin_tete); trouve != std::string::npos; trouve = document.find(fin_tete, position)) {
    sortie.append(document, position, trouve - position);
    sortie.append(marqueur);
    sortie.append(fin_tete);
    // Resuming after the tag just copied keeps any text from being copied twice, and every later
    // closing tag gets its own marker.
    position = trouve + fin_tete.size();
  }
  sortie.append(document, position);
  return sortie;
}

const std::vector<std::string>& en_tetes_communs() {
  static const std::vector<std::string> communs = {"Cache-Control: no-store", "Connection: close"};
  return communs;
}

std::string entete_reponse(const Reponse& reponse) { return http::entete_reponse(reponse, en_tetes_communs()); }

Reponse reponse_json(int statut, const json& objet) {
  return reponse_texte(statut, "application/json; charset=utf-8", vers_texte(objet));
}

Reponse refus(int statut, std::string_view erreur) {
  return reponse_json(statut, json{{"ok", false}, {"erreur", erreur}});
}

} // namespace kaldra::wifi
