#pragma once
// Prises TCP de l'hôte (boucle locale seulement pour le mode navigateur).
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kaldra::plateforme {

class ErreurReseau : public std::runtime_error {
 public:
  ErreurReseau(const std::string& message, bool adresse_occupee)
      : std::runtime_error(message), adresse_occupee_(adresse_occupee) {}
  [[nodiscard]] bool adresse_occupee() const { return adresse_occupee_; }

 private:
  bool adresse_occupee_;
};

class Prise {
 public:
  Prise() = default;
  explicit Prise(int descripteur) : descripteur_(descripteur) {}
  Prise(const Prise&) = delete;
  Prise& operator=(const Prise&) = delete;
  Prise(Prise&& autre) noexcept : descripteur_(autre.descripteur_) { autre.descripteur_ = -1; }
  Prise& operator=(Prise&& autre) noexcept;
  ~Prise();
  [[nodiscard]] bool valide() const { return descripteur_ >= 0; }
  [[nodiscard]] int descripteur() const { return descripteur_; }

 private:
  int descripteur_ = -1;
};

// Écoute sur 127.0.0.1:port (0 = port choisi par le système).
[[nodiscard]] Prise ecouter_boucle_locale(std::uint16_t port);
[[nodiscard]] std::uint16_t port_local(const Prise& prise);
// Attend une connexion au plus `delai_ms` ; rien quand le délai passe.
[[nodiscard]] std::optional<Prise> accepter(const Prise& ecoute, int delai_ms);
// Lit ce qui arrive (au plus `maximum` octets) en attendant au plus `delai_ms`.
// Rien : délai dépassé ou erreur ; chaîne vide : fin de flux.
[[nodiscard]] std::optional<std::string> lire(const Prise& prise, std::size_t maximum, int delai_ms);
// Écrit tout ; faux si la connexion est tombée.
bool ecrire_tout(const Prise& prise, std::string_view donnees);

} // namespace kaldra::plateforme
