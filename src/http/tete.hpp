#pragma once
// Tête d'une requête HTTP/1.1 : ligne de requête et en-têtes, lus avec tolérance
// (chaque serveur ajoute ses propres exigences), et les décodages courants.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kaldra::http {

inline constexpr std::string_view FIN_TETE = "\r\n\r\n";

struct EnTete {
  std::string nom;    // rogné, en minuscules ASCII
  std::string valeur; // rognée
};

struct Tete {
  std::string methode;
  std::string cible;
  std::string version; // troisième mot de la ligne de requête, vide s'il manque
  std::vector<EnTete> en_tetes;
  // Lignes non vides sans ":", ou dont le nom est vide ou contient un blanc.
  std::size_t lignes_douteuses = 0;

  // Valeur du dernier en-tête de ce nom (en minuscules), rien s'il manque.
  [[nodiscard]] const std::string* valeur(std::string_view nom) const;
  [[nodiscard]] std::size_t nombre(std::string_view nom) const;
};

// Tête reçue (sans la ligne vide finale), décodée en UTF-8 assaini. Les lignes
// finissent à "\n" (un "\r" avant est retiré) ; la première, coupée aux blancs,
// donne méthode, cible et version. Rien quand elle a moins de deux mots.
std::optional<Tete> analyser_tete(std::string_view tete);

// "%XX" devient l'octet, "+" un espace ; "%" sans deux chiffres hexadécimaux reste.
// Résultat en UTF-8 assaini.
std::string decoder_pourcent(std::string_view texte);
// Valeur décodée du premier paramètre `nom` d'une requête "a=1&b=2" ; vide s'il manque.
std::string parametre_requete(std::string_view requete, std::string_view nom);
// Décimal non signé avec "+" facultatif, plafonné à `plafond` ; autre chose donne 0.
std::size_t lire_longueur_contenu(std::string_view valeur, std::size_t plafond);
// Jeton d'un en-tête "Authorization: Bearer <jeton>" (schéma "Bearer " ou "bearer "),
// rogné ; vide autrement.
std::string jeton_porteur(std::string_view valeur_authorization);
// Vrai quand le client accepte le codage `codage` ("gzip") dans Accept-Encoding
// (et ne l'exclut pas par q=0).
bool accepte_codage(const Tete& tete, std::string_view codage);

} // namespace kaldra::http
