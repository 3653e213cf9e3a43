#pragma once
// Registre des commandes de l'hôte : la page appelle une commande par son nom
// avec un objet JSON d'arguments nommés ; l'hôte répond une valeur JSON
// (texte ou null) ou une seule erreur en français.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kaldra::hote {

// Erreur rendue à la page telle quelle (texte français).
class ErreurCommande : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Commande = std::function<nlohmann::json(const nlohmann::json& arguments)>;

struct DefinitionCommande {
  std::string nom;
  std::vector<std::string> arguments; // noms obligatoires, vérifiés avant l'exécution
  Commande executer;
};

class RegistreCommandes {
 public:
  void enregistrer(DefinitionCommande definition);
  // Refuse (ErreurCommande) une commande inconnue, des arguments qui ne sont pas
  // un objet ou un argument manquant, avant que rien ne s'exécute.
  [[nodiscard]] nlohmann::json appeler(std::string_view nom, const nlohmann::json& arguments) const;
  [[nodiscard]] std::vector<std::string> noms() const;

 private:
  std::map<std::string, DefinitionCommande, std::less<>> commandes_;
};

} // namespace kaldra::hote
