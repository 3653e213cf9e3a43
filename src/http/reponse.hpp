#pragma once
// Réponses HTTP/1.1 : ligne d'état, en-têtes dans un ordre fixe, corps fait de
// morceaux partagés (un gros texte construit une fois n'est pas recopié par requête).
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plateforme/reseau.hpp"

namespace kaldra::http {

// Un texte en flux deflate brut (sans en-tête), fini par un vidage synchrone :
// des flux ainsi faits se mettent bout à bout dans un même corps gzip.
class Morceau;
struct Deflate {
  std::shared_ptr<const Morceau> flux; // octets compressés, partagés comme tout morceau
  std::uint32_t crc = 0;               // CRC-32 du texte d'origine
};

// Texte partagé entre réponses, immuable. Sa forme compressée est faite à la
// première demande puis gardée : un morceau partagé n'est compressé qu'une fois.
class Morceau {
 public:
  explicit Morceau(std::string texte) : possede_(std::move(texte)), texte_(possede_) {}
  // Octets qui vivent autant que le programme (magasin embarqué) : ni copie ni libération.
  struct Statique {};
  Morceau(Statique, std::string_view octets) : texte_(octets) {}
  Morceau(const Morceau&) = delete;
  Morceau& operator=(const Morceau&) = delete;

  [[nodiscard]] std::string_view texte() const { return texte_; }
  [[nodiscard]] const Deflate& deflate() const; // gzip.cpp

 private:
  std::string possede_;
  std::string_view texte_;
  mutable std::once_flag compresse_une_fois_;
  mutable Deflate deflate_;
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
