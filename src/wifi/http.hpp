#pragma once
// Requêtes et réponses du serveur local, vues à travers le front commun (src/http/).
#include <string>
#include <string_view>
#include <vector>

#include "http/limites.hpp"
#include "http/reponse.hpp"
#include "http/requete.hpp"
#include "wifi/outils_json.hpp"

namespace kaldra::wifi {

using http::decoder_pourcent;
using http::FIN_TETE;
using http::parametre_requete;
using http::raison;
using http::Reponse;
using http::reponse_texte;
using http::Requete;
using http::TAILLE_MAX_CORPS;
using http::TAILLE_MAX_TETE;

// Le document de la page, marqué pour qu'elle se sache servie par le serveur local.
std::string inserer_marqueur(std::string_view document);

// En-têtes que toute réponse du serveur local porte après Content-Length.
const std::vector<std::string>& en_tetes_communs();
std::string entete_reponse(const Reponse& reponse);

// Réponses JSON des routes ; un refus porte {"ok":false,"erreur":…} (texte français).
Reponse reponse_json(int statut, const json& objet);
Reponse refus(int statut, std::string_view erreur);

} // namespace kaldra::wifi
