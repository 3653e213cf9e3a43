/*
 * Turns one JSON message from the desktop window into a registry call, and converts the exceptions
 * it may raise into reply text for the page.
 */
#include "hote/pont_fenetre.hpp"

#include <exception>
#include <string>

namespace kaldra::hote {

plateforme::ReponsePont repondre_au_pont(const RegistreCommandes& registre, std::string_view message) {
  plateforme::ReponsePont reponse;
  try {
    const auto appel = nlohmann::json::parse(message);
    // `at` throws on a missing key and `get_ref` on a non-text name; both end in the malformed
    // call reply.
    const auto& commande = appel.at("commande").get_ref<const std::string&>();
    const auto valeur = registre.appeler(commande, appel.at("args"));
    reponse.texte = valeur.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    reponse.ok = true;
  } catch (const ErreurCommande& e) {
    reponse.texte = e.what();
  } catch (const nlohmann::json::exception&) {
    reponse.texte = "Appel du pont de l'hôte mal formé";
  } catch (const std::exception& e) {
    reponse.texte = std::string("Erreur interne de l'hôte : ") + e.what();
  }
  return reponse;
}

} // namespace kaldra::hote
