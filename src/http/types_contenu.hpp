#pragma once
// Type de contenu HTTP d'un actif, d'après son extension.
#include <string>
#include <string_view>

namespace kaldra::http {

// "application/octet-stream" quand l'extension est inconnue.
[[nodiscard]] std::string type_contenu_pour(std::string_view chemin);

} // namespace kaldra::http
