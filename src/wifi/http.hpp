#pragma once
// Requêtes et réponses du serveur local, vues à travers le front commun (src/http/).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/limites.hpp"
#include "http/reponse.hpp"
#include "http/tete.hpp"

namespace kaldra::wifi {

using http::decoder_pourcent;
using http::FIN_TETE;
using http::parametre_requete;
using http::raison;
using http::Reponse;
using http::reponse_texte;
using http::TAILLE_MAX_CORPS;
using http::TAILLE_MAX_TETE;

// Ce que les routes du serveur local lisent d'une tête.
struct RequeteHttp {
  std::string methode;
  std::string cible;
  std::string chemin;  // décodé
  std::string requete; // brute, après le premier "?"
  std::string jeton;   // porteur ("Bearer ..."), vide sinon
  std::size_t longueur_contenu = 0;
  std::string type_contenu; // Content-Type tel qu'envoyé, vide sans en-tête
  bool accepte_gzip = false;
  std::optional<std::string> si_aucune_correspondance; // If-None-Match
};

RequeteHttp requete_wifi(const http::Tete& tete);
// Nombre décimal non signé avec "+" facultatif, plafonné à 4 Mio ; autre chose donne 0.
std::size_t lire_longueur_contenu(std::string_view valeur);
// Tête complète (sans la ligne vide finale) → requête ; rien quand la première
// ligne a moins de deux mots.
std::optional<RequeteHttp> analyser_tete(std::string_view tete);

std::string type_par_extension(std::string_view nom);
std::string inserer_marqueur(std::string_view document);

// En-têtes que toute réponse du serveur local porte après Content-Length.
const std::vector<std::string>& en_tetes_communs();
std::string entete_reponse(const Reponse& reponse);

} // namespace kaldra::wifi
