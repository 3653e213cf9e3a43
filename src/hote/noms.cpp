#include "hote/noms.hpp"

#include <algorithm>

#include "http/texte.hpp"

namespace kaldra::hote {

namespace {

bool caractere_permis(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
         c == '-' || c == '.';
}

} // namespace

std::string nettoyer_nom(std::string_view nom, std::string_view defaut) {
  std::string propre;
  propre.reserve(nom.size());
  for (std::size_t i = 0; i < nom.size();) {
    char32_t point = 0;
    const auto n = http::decoder_point_utf8(nom, i, point);
    if (n == 1 && caractere_permis(nom[i])) {
      propre += nom[i];
    } else {
      propre += '_'; // un seul "_" par caractère, même s'il tient sur plusieurs octets
    }
    i += n == 0 ? 1 : n;
  }
  // Espaces et points aux bords, ensemble : ". ." ne laisse pas " ".
  const auto premier = propre.find_first_not_of(" .");
  if (premier == std::string::npos) return std::string(defaut);
  propre = propre.substr(premier, propre.find_last_not_of(" .") - premier + 1);
  if (propre.find("..") != std::string::npos) return std::string(defaut);
  return raccourcir_nom(propre, LONGUEUR_MAX_NOM);
}

std::string raccourcir_nom(std::string_view nom, std::size_t maximum) {
  if (nom.size() <= maximum) return std::string(nom);
  // L'extension (dès le dernier ".") reste entière ; la racine perd sa fin, puis
  // ses espaces et points de bord (sinon "racine ." + ".pdf" ferait "..").
  const auto point = nom.rfind('.');
  const auto extension = point == std::string_view::npos || point == 0 ? std::string_view() : nom.substr(point);
  if (extension.size() + 1 > maximum) return std::string(nom.substr(0, maximum));
  auto racine = std::string(nom.substr(0, std::min(nom.size() - extension.size(), maximum - extension.size())));
  const auto fin = racine.find_last_not_of(" .");
  racine.resize(fin == std::string::npos ? 0 : fin + 1);
  if (racine.empty()) racine = "document";
  return racine + std::string(extension);
}

} // namespace kaldra::hote
