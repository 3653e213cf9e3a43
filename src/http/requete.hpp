#pragma once
// Requête HTTP/1.1 telle que les deux serveurs la lisent : ligne de requête et en-têtes lus avec
// tolérance (chaque serveur ajoute ses propres exigences), les valeurs que les routes consultent
// décodées une seule fois, puis le corps.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/limites.hpp"

namespace kaldra::http {

inline constexpr std::string_view FIN_TETE = "\r\n\r\n";

struct EnTete {
  std::string nom;    // rogné, en minuscules ASCII
  std::string valeur; // rognée
};

// Longueur de corps annoncée (Content-Length), lue une fois.
struct LongueurAnnoncee {
  bool presente = false;    // au moins un en-tête Content-Length
  bool stricte = false;     // la dernière valeur est faite de 1 à 12 chiffres, sans signe
  std::uint64_t octets = 0; // dernière valeur ("+" admis devant) ; 0 quand ce n'est pas un nombre
};

struct Requete {
  std::string methode;
  std::string cible;
  std::string version;     // troisième mot de la ligne de requête, vide s'il manque
  std::string chemin;      // cible jusqu'au premier "?", décodée (%XX, "+")
  std::string chemin_brut; // cible jusqu'au premier "?" ou "#", telle qu'envoyée
  std::string requete;     // après le premier "?", brute
  std::vector<EnTete> en_tetes;
  // Lignes non vides sans ":", ou dont le nom est vide ou contient un blanc.
  std::size_t lignes_douteuses = 0;

  LongueurAnnoncee longueur;
  std::string jeton;        // du dernier « Authorization: Bearer <jeton> », rogné ; vide sinon
  std::string type_contenu; // dernier Content-Type tel qu'envoyé, vide sans en-tête
  bool accepte_gzip = false;
  std::optional<std::string> si_aucune_correspondance; // dernier If-None-Match

  std::string corps; // posé par le front une fois le corps lu

  // Valeur du dernier en-tête de ce nom (en minuscules), rien s'il manque.
  [[nodiscard]] const std::string* valeur(std::string_view nom) const;
  [[nodiscard]] std::size_t nombre(std::string_view nom) const;
  // Octets de corps annoncés, plafonnés (une valeur illisible compte pour 0).
  [[nodiscard]] std::size_t longueur_contenu(std::size_t plafond = TAILLE_MAX_CORPS) const;
};

// Tête reçue (sans la ligne vide finale), décodée en UTF-8 assaini. Les lignes finissent à "\n"
// (un "\r" avant est retiré) ; la première, coupée aux blancs, donne méthode, cible et version.
// Rien quand elle a moins de deux mots.
std::optional<Requete> analyser_requete(std::string_view tete);
// Forme stricte : HTTP/1.x, cible absolue, en-têtes bien formés, aucun en-tête répété avec deux
// valeurs différentes (deux Content-Length, deux jetons : requête ambiguë).
bool forme_stricte(const Requete& requete);

// "%XX" devient l'octet, "+" un espace ; "%" sans deux chiffres hexadécimaux reste.
// Résultat en UTF-8 assaini.
std::string decoder_pourcent(std::string_view texte);
// Valeur décodée du premier paramètre `nom` d'une requête "a=1&b=2" ; vide s'il manque.
std::string parametre_requete(std::string_view requete, std::string_view nom);

} // namespace kaldra::http
