/*
 * Turns a response into the bytes sent to the client. The small builders make a Reponse with a
 * single chunk, entete_reponse lays out the head, and ecrire_reponse passes head and chunks to the
 * socket layer as a list of views, so the body is not joined first. The announced length and the
 * bytes sent come from the same chunk list, which keeps them in agreement.
 */
#include "http/reponse.hpp"

#include <nlohmann/json.hpp>

namespace kaldra::http {

std::size_t Reponse::taille_corps() const {
  std::size_t total = 0;
  for (const auto& m : morceaux) total += m->texte().size();
  return total;
}

std::string Reponse::corps() const {
  std::string sortie;
  sortie.reserve(taille_corps());
  for (const auto& m : morceaux) sortie += m->texte();
  return sortie;
}

Reponse reponse_texte(int statut, std::string_view type, std::string corps) {
  Reponse r;
  r.statut = statut;
  r.type = std::string(type);
  r.morceaux.push_back(std::make_shared<const Morceau>(std::move(corps)));
  return r;
}

Reponse refus_json(int statut, std::string_view erreur) {
  const nlohmann::json objet = {{"ok", false}, {"erreur", erreur}};
  // The replace handler swaps invalid UTF-8 for U+FFFD where the default would throw, so a
  // malformed message still yields a refusal.
  return reponse_texte(statut, "application/json; charset=utf-8",
                       objet.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string_view raison(int statut) {
  switch (statut) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 421:
      return "Misdirected Request";
    case 429:
      return "Too Many Requests";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    default:
      return "Internal Server Error";
  }
}

std::string entete_reponse(const Reponse& reponse, std::span<const std::string> communs) {
  std::string tete = "HTTP/1.1 ";
  tete += std::to_string(reponse.statut);
  tete += ' ';
  tete += raison(reponse.statut);
  // ecrire_reponse skips the chunks on this same 304 test, so the two conditions must change
  // together.
  if (reponse.statut != 304) {
    tete += "\r\nContent-Type: ";
    tete += reponse.type;
    tete += "\r\nContent-Length: ";
    tete += std::to_string(reponse.taille_corps());
  }
  for (const auto& e : reponse.en_tetes) tete.append("\r\n").append(e);
  for (const auto& e : communs) tete.append("\r\n").append(e);
  tete += "\r\n\r\n";
  return tete;
}

bool ecrire_reponse(const plateforme::Prise& prise, const Reponse& reponse, bool avec_corps,
                    std::span<const std::string> communs, int delai_ms) {
  const auto tete = entete_reponse(reponse, communs);
  // The views point into `tete` and into chunks held by `reponse`, so both must live until the
  // write returns. For HEAD no chunk is added, yet the head still states the full Content-Length.
  std::vector<std::string_view> morceaux{tete};
  if (avec_corps && reponse.statut != 304) {
    for (const auto& m : reponse.morceaux) morceaux.emplace_back(m->texte());
  }
  return plateforme::ecrire_morceaux(prise, morceaux, delai_ms);
}

} // namespace kaldra::http
