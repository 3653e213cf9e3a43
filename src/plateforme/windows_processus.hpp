#pragma once
// Aides internes à la couche Windows pour les processus (windows_*.cpp seulement).
#include "plateforme/windows_texte.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldra::plateforme::windows {

// Un argument cité pour que CommandLineToArgvW (et la plupart des programmes) le
// relise tel quel : espaces, guillemets et "\" compris.
[[nodiscard]] std::wstring citer_argument(std::wstring_view argument);
[[nodiscard]] std::wstring ligne_de_commande(const std::vector<std::string>& arguments);
// Lance sans console ni poignée héritée ; `infos` reçoit les poignées (à fermer).
// Rend le texte d'erreur du système, ou rien.
[[nodiscard]] std::optional<std::string> lancer(const std::vector<std::string>& arguments,
                                                PROCESS_INFORMATION& infos);

} // namespace kaldra::plateforme::windows
