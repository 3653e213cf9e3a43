/*
 * Maps a path to an HTTP content type: isolates the extension of the last segment, lowercases it
 * and scans a small fixed table, where the first equal entry wins. A name without a dot and an
 * extension absent from the table both end as application/octet-stream.
 */
#include "http/types_contenu.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace kaldra::http {

std::string type_contenu_pour(std::string_view chemin) {
  // Seulement l'extension du dernier segment : "/a.b/c" n'a pas d'extension.
  const auto barre = chemin.rfind('/');
  const auto nom = barre == std::string_view::npos ? chemin : chemin.substr(barre + 1);
  // The last dot decides: "/js/app.min.JS" gives "JS", then "js", hence text/javascript. A name
  // ending in a dot gives an empty extension, which matches no entry.
  const auto point = nom.rfind('.');
  if (point == std::string_view::npos) return "application/octet-stream";
  std::string extension(nom.substr(point + 1));
  // The parameter is unsigned char because std::tolower has undefined behaviour on negative
  // values, which UTF-8 bytes above 127 can become as plain char.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"webp", "image/webp"},
      {"gif", "image/gif"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [ext, type] : types) {
    if (ext == extension) return std::string(type);
  }
  return "application/octet-stream";
}

} // namespace kaldra::http
