#pragma once
// Prises TCP/UDP de l'hôte, seule porte vers les sockets du système.
//
// Contrat commun à toutes les implantations (linux_reseau.cpp, windows_reseau.cpp) :
// - IPv4 seulement ; les adresses sont des textes ("192.168.1.20").
// - Aucune fonction ne lève sauf celles qui le disent (ErreurReseau, avec le texte
//   du système dans systeme()).
// - Une prise acceptée par accepter_client() est non bloquante ; les lectures et
//   écritures attendent elles-mêmes avec un délai (jamais d'attente sans fin).
// - Écrire vers un pair parti ne tue pas le processus (pas de SIGPIPE).
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kaldra::plateforme {

// Poignée native (int sous POSIX, SOCKET sous Windows) rangée dans un entier assez large.
using DescripteurNatif = std::intptr_t;
inline constexpr DescripteurNatif DESCRIPTEUR_INVALIDE = -1;

class ErreurReseau : public std::runtime_error {
 public:
  ErreurReseau(const std::string& message, std::string systeme, bool adresse_occupee)
      : std::runtime_error(message), systeme_(std::move(systeme)), adresse_occupee_(adresse_occupee) {}
  // Texte de l'erreur du système seul ("Address already in use").
  [[nodiscard]] const std::string& systeme() const { return systeme_; }
  [[nodiscard]] bool adresse_occupee() const { return adresse_occupee_; }

 private:
  std::string systeme_;
  bool adresse_occupee_;
};

// Prise possédée : fermée à la destruction.
class Prise {
 public:
  Prise() = default;
  explicit Prise(DescripteurNatif descripteur) : descripteur_(descripteur) {}
  Prise(const Prise&) = delete;
  Prise& operator=(const Prise&) = delete;
  Prise(Prise&& autre) noexcept : descripteur_(autre.descripteur_) { autre.descripteur_ = DESCRIPTEUR_INVALIDE; }
  Prise& operator=(Prise&& autre) noexcept;
  ~Prise();
  [[nodiscard]] bool valide() const { return descripteur_ != DESCRIPTEUR_INVALIDE; }
  [[nodiscard]] DescripteurNatif natif() const { return descripteur_; }

 private:
  DescripteurNatif descripteur_ = DESCRIPTEUR_INVALIDE;
};

enum class Interface { boucle_locale, toutes };

// Écoute TCP sur 127.0.0.1 ou 0.0.0.0 au port donné (0 = choisi par le système),
// adresse réutilisable, non héritée par les processus enfants. Lève ErreurReseau.
[[nodiscard]] Prise ecouter(Interface interface, std::uint16_t port);
[[nodiscard]] inline Prise ecouter_boucle_locale(std::uint16_t port) { return ecouter(Interface::boucle_locale, port); }
// Port local d'une prise ; lève ErreurReseau quand le système ne le donne pas.
[[nodiscard]] std::uint16_t lire_port_local(const Prise& prise);
// Même chose, 0 en cas d'échec.
[[nodiscard]] std::uint16_t port_local(const Prise& prise);
// Lève ErreurReseau en cas d'échec.
void rendre_non_bloquante(const Prise& prise);

// Connexion acceptée : prise non bloquante et adresse IPv4 du pair.
struct Accepte {
  Prise prise;
  std::string adresse;
};
enum class EtatAccept { accepte, rien, erreur };
struct ResultatAccept {
  EtatAccept etat = EtatAccept::rien;
  std::optional<Accepte> connexion;
};
// Sans attendre : "rien" quand aucune connexion n'attend, "erreur" pour tout autre échec.
[[nodiscard]] ResultatAccept accepter_client(const Prise& ecoute);
// Attend une connexion au plus `delai_ms` ; rien quand le délai passe. Prise bloquante.
[[nodiscard]] std::optional<Prise> accepter(const Prise& ecoute, int delai_ms);

// Lecture sans attente.
enum class EtatLecture { donnees, fin, rien, erreur };
struct Lu {
  EtatLecture etat = EtatLecture::rien;
  std::size_t octets = 0;
};
[[nodiscard]] Lu recevoir(const Prise& prise, std::span<char> tampon);
// Lit ce qui arrive (au plus `maximum` octets) en attendant au plus `delai_ms`.
// Rien : délai dépassé ou erreur ; chaîne vide : fin de flux.
[[nodiscard]] std::optional<std::string> lire(const Prise& prise, std::size_t maximum, int delai_ms);

// Attend qu'au moins une prise ait de quoi lire (données, fin ou erreur) ou que
// le délai passe ; marque `lisible`. Rend le nombre de prises prêtes, -1 en cas d'erreur.
struct Veille {
  const Prise* prise = nullptr;
  bool lisible = false;
};
int attendre_lisibles(std::span<Veille> veilles, int delai_ms);

// Écrit tout, en attendant au plus `delai_ms` au total ; faux si la connexion
// est tombée ou si le délai passe. Les morceaux partent en une suite (écriture groupée).
bool ecrire_tout(const Prise& prise, std::string_view donnees, int delai_ms = 10'000);
bool ecrire_morceaux(const Prise& prise, std::span<const std::string_view> morceaux, int delai_ms);
// Fin propre d'une réponse : plus d'écriture, puis ce que le pair a déjà envoyé est
// lu et jeté (sans cela, une fermeture avec des octets non lus ferait partir un RST
// qui peut effacer la réponse chez le pair). Avec `a_jeter`, attend aussi jusqu'à
// ce nombre d'octets encore en route, `delai_ms` au plus.
void terminer(const Prise& prise, std::size_t a_jeter = 0, int delai_ms = 0);

// Adresse locale IPv4 que le système choisirait pour joindre `ipv4_cible:port`
// (prise UDP "connectée" : rien n'est envoyé). Rien en cas d'échec.
[[nodiscard]] std::optional<std::string> adresse_sortante(std::string_view ipv4_cible, std::uint16_t port);
// Nom de la machine ("salon-pc") ; vide s'il est inconnu.
[[nodiscard]] std::string nom_machine();

} // namespace kaldra::plateforme
