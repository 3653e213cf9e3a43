#pragma once
// Réponses HTTP/1.1 : ligne d'état, en-têtes dans un ordre fixe, corps fait de
// morceaux partagés (un gros texte construit une fois n'est pas recopié par requête).
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/reseau.hpp"

namespace kaldra::http {

// Texte partagé entre réponses, immuable.
class Morceau {
 public:
  explicit Morceau(std::string texte) : texte_(std::move(texte)) {}
  [[nodiscard]] const std::string& texte() const { return texte_; }

 private:
  std::string texte_;
};
using MorceauPartage = std::shared_ptr<const Morceau>;

struct Reponse {
  int statut = 200;
  std::string type;
  std::vector<MorceauPartage> morceaux;
  // En-têtes propres à cette réponse ("ETag: \"3\""), écrits après Content-Length.
  std::vector<std::string> en_tetes;

  [[nodiscard]] std::size_t taille_corps() const;
  [[nodiscard]] std::string corps() const;
};

Reponse reponse_texte(int statut, std::string_view type, std::string corps);
// Refus JSON {"ok":false,"erreur":…} (texte français).
Reponse refus_json(int statut, std::string_view erreur);

// Phrase de la ligne d'état ; "Internal Server Error" pour un code inconnu.
std::string_view raison(int statut);

// Ligne d'état, Content-Type, Content-Length (absents pour 304), en-têtes de la
// réponse, en-têtes communs du serveur, ligne vide.
std::string entete_reponse(const Reponse& reponse, std::span<const std::string> communs);
// Écrit la réponse entière (sans corps pour HEAD) ; faux si le pair est parti ou trop lent.
bool ecrire_reponse(const plateforme::Prise& prise, const Reponse& reponse, bool avec_corps,
                    std::span<const std::string> communs, int delai_ms);

} // namespace kaldra::http
