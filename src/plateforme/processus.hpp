#pragma once
// Lancement de programmes par vecteur d'arguments (jamais par une chaîne de shell).
#include <optional>
#include <string>
#include <vector>

namespace kaldra::plateforme {

// Lance `arguments[0]` (cherché dans le PATH) sans attendre sa fin ; sa sortie
// standard est jetée. Rend le texte d'erreur du système quand le lancement échoue.
[[nodiscard]] std::optional<std::string> lancer_detache(const std::vector<std::string>& arguments);

// Commande qui ouvre un fichier ou un lien avec le programme par défaut
// (Linux : {"xdg-open", cible} ; Windows : {"", cible}, un programme vide que
// lancer_detache confie à l'association de Windows, ShellExecuteW).
[[nodiscard]] std::vector<std::string> commande_ouverture(const std::string& cible);

} // namespace kaldra::plateforme
