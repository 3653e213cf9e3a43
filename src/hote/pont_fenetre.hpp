#pragma once
// Le pont de la fenêtre de bureau, côté hôte : un message de la page (texte JSON
// {"commande":…,"args":{…}}) devient un appel du registre, et sa réponse ou son erreur
// le texte que la fenêtre rend à la page.
#include <string_view>

#include "hote/commandes.hpp"
#include "plateforme/fenetre.hpp"

namespace kaldra::hote {

[[nodiscard]] plateforme::ReponsePont repondre_au_pont(const RegistreCommandes& registre, std::string_view message);

} // namespace kaldra::hote
