/*
 * Reads environment variables and derives the application's folders from them, without creating
 * any. An empty variable counts as absent, so an empty XDG_DATA_HOME falls through to HOME, then
 * to the temporary folder.
 */
#include <cstdlib>
#include <system_error>

#include "plateforme/environnement.hpp"

namespace kaldra::plateforme {

std::optional<std::string> lire_variable(std::string_view nom) {
  // The copy supplies the terminating NUL that getenv needs and a string_view does not promise.
  const char* valeur = std::getenv(std::string(nom).c_str());
  if (valeur == nullptr || *valeur == '\0') return std::nullopt;
  return std::string(valeur);
}

std::filesystem::path dossier_temporaire() {
  std::error_code erreur;
  auto chemin = std::filesystem::temp_directory_path(erreur);
  return erreur ? std::filesystem::path("/tmp") : chemin;
}

std::filesystem::path dossier_donnees_application() {
  if (auto xdg = lire_variable("XDG_DATA_HOME")) return std::filesystem::path(*xdg) / "kaldra-lumessa";
  if (auto maison = lire_variable("HOME")) {
    return std::filesystem::path(*maison) / ".local" / "share" / "kaldra-lumessa";
  }
  return dossier_temporaire() / "kaldra-lumessa";
}

} // namespace kaldra::plateforme
