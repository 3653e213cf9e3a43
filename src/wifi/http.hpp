#pragma once
// Front HTTP/1.1 du serveur local : lecture de la tête, décodages, réponses.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldra::wifi {

inline constexpr std::size_t TAILLE_MAX_TETE = 65536;
inline constexpr std::size_t TAILLE_MAX_CORPS = 4194304;
inline constexpr std::string_view FIN_TETE = "\r\n\r\n";

struct RequeteHttp {
  std::string methode;
  std::string cible;
  std::string chemin;  // décodé
  std::string requete; // brute, après le premier "?"
  std::string jeton;   // porteur ("Bearer ..."), vide sinon
  std::size_t longueur_contenu = 0;
};

// `%XX` devient l'octet, "+" un espace ; résultat en UTF-8 assaini.
std::string decoder_pourcent(std::string_view texte);
// Valeur décodée du premier paramètre `nom` de la requête ; vide s'il manque.
std::string parametre_requete(std::string_view requete, std::string_view nom);
// Nombre décimal non signé avec "+" facultatif, plafonné à 4 Mio ; autre chose donne 0.
std::size_t lire_longueur_contenu(std::string_view valeur);
// Tête complète (sans la ligne vide finale) → requête ; rien quand la première
// ligne a moins de deux mots.
std::optional<RequeteHttp> analyser_tete(std::string_view tete);

std::string type_par_extension(std::string_view nom);
std::string inserer_marqueur(std::string_view document);
std::string_view raison(int statut);

// Réponse : le corps peut être fait de morceaux partagés (la vue des tables,
// construite une fois par révision, n'est pas recopiée à chaque requête).
struct Reponse {
  int statut = 200;
  std::string type;
  std::vector<std::shared_ptr<const std::string>> morceaux;

  [[nodiscard]] std::size_t taille_corps() const;
  [[nodiscard]] std::string corps() const;
};

Reponse reponse_texte(int statut, std::string_view type, std::string corps);
std::string entete_reponse(const Reponse& reponse);

} // namespace kaldra::wifi
