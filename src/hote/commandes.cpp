/*
 * Keeps commands in a map by name and runs one after checking, in order, the name, the argument
 * object and the required names.
 */
#include "hote/commandes.hpp"

namespace kaldra::hote {

void RegistreCommandes::enregistrer(DefinitionCommande definition) {
  auto nom = definition.nom;
  // Registering a name again replaces the earlier command.
  commandes_.insert_or_assign(std::move(nom), std::move(definition));
}

nlohmann::json RegistreCommandes::appeler(std::string_view nom, const nlohmann::json& arguments) const {
  const auto trouve = commandes_.find(nom);
  if (trouve == commandes_.end()) {
    throw ErreurCommande("Commande inconnue : " + std::string(nom));
  }
  if (!arguments.is_object()) {
    throw ErreurCommande("Arguments invalides pour la commande " + std::string(nom));
  }
  for (const auto& argument : trouve->second.arguments) {
    // Only presence is checked: a null value passes, and types are left to the command.
    if (!arguments.contains(argument)) {
      throw ErreurCommande("Argument manquant pour la commande " + std::string(nom) + " : " + argument);
    }
  }
  return trouve->second.executer(arguments);
}

std::vector<std::string> RegistreCommandes::noms() const {
  std::vector<std::string> resultat;
  resultat.reserve(commandes_.size());
  // The map is sorted, so names come out in byte order.
  for (const auto& [nom, definition] : commandes_) resultat.push_back(nom);
  return resultat;
}

} // namespace kaldra::hote
