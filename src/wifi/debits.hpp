#pragma once
// Compteurs d'échecs et seaux à jetons du serveur local (bornes dans http/limites.hpp).
#include <cstdint>
#include <string>
#include <unordered_map>

#include "http/limites.hpp"

namespace kaldra::wifi {

// Compteur d'échecs en mémoire : 5 échecs de suite bloquent 30 s, puis le double
// à chaque nouvel échec, jusqu'à 15 minutes. Au-delà de 10 000 clés, les entrées
// qui ne bloquent rien sont oubliées.
class Limiteur {
 public:
  // Millisecondes de blocage restantes ; 0 quand la tentative est permise.
  [[nodiscard]] std::int64_t attente_ms(const std::string& cle, std::int64_t maintenant) const;
  void echec(const std::string& cle, std::int64_t maintenant);
  void succes(const std::string& cle);
  [[nodiscard]] std::size_t taille() const { return comptes_.size(); }

 private:
  struct Compte {
    int echecs = 0;
    std::int64_t dernier_ms = 0;
    std::int64_t bloque_jusqua_ms = 0;
  };
  std::unordered_map<std::string, Compte> comptes_;
};

// Seaux à jetons par clé (adresse, session, compte) : chaque tentative prend un jeton, le seau
// se remplit au débit donné jusqu'à sa rafale. Mémoire bornée : au-delà de `http::SEAUX_MAX` clés,
// les seaux pleins (qui ne retiennent rien) sont oubliés, puis tous s'il le faut.
class Seaux {
 public:
  Seaux(double rafale, double par_minute) : rafale_(rafale), par_ms_(par_minute / 60000.0) {}
  // Prend un jeton : 0 quand c'est permis, sinon les millisecondes avant le prochain jeton.
  std::int64_t prendre(const std::string& cle, std::int64_t maintenant);
  // Même réponse, sans rien prendre.
  [[nodiscard]] std::int64_t attente_ms(const std::string& cle, std::int64_t maintenant) const;
  [[nodiscard]] std::size_t taille() const { return seaux_.size(); }

 private:
  struct Seau {
    double jetons = 0;
    std::int64_t dernier_ms = 0;
  };
  [[nodiscard]] double jetons_a(const Seau& seau, std::int64_t maintenant) const;
  double rafale_;
  double par_ms_;
  std::unordered_map<std::string, Seau> seaux_;
};

} // namespace kaldra::wifi
