#pragma once
// Variables d'environnement et dossiers du système.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kaldra::plateforme {

// Rien quand la variable est absente ou vide.
[[nodiscard]] std::optional<std::string> lire_variable(std::string_view nom);
[[nodiscard]] std::filesystem::path dossier_temporaire();
// Dossier des données de l'application (profil du moteur web) :
// $XDG_DATA_HOME/kaldra-lumessa, sinon ~/.local/share/kaldra-lumessa.
[[nodiscard]] std::filesystem::path dossier_donnees_application();

} // namespace kaldra::plateforme
