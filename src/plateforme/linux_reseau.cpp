#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "plateforme/reseau.hpp"

namespace kaldra::plateforme {

namespace {
std::string texte_erreur(int code) { return std::error_code(code, std::generic_category()).message(); }

bool attendre(int descripteur, short evenement, int delai_ms) {
  pollfd attente{descripteur, evenement, 0};
  for (;;) {
    const int pret = ::poll(&attente, 1, delai_ms);
    if (pret < 0 && errno == EINTR) continue;
    return pret > 0;
  }
}
} // namespace

Prise& Prise::operator=(Prise&& autre) noexcept {
  if (this != &autre) {
    if (descripteur_ >= 0) ::close(descripteur_);
    descripteur_ = autre.descripteur_;
    autre.descripteur_ = -1;
  }
  return *this;
}

Prise::~Prise() {
  if (descripteur_ >= 0) ::close(descripteur_);
}

Prise ecouter_boucle_locale(std::uint16_t port) {
  Prise prise(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!prise.valide()) throw ErreurReseau("socket : " + texte_erreur(errno), false);
  const int oui = 1;
  ::setsockopt(prise.descripteur(), SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(port);
  adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(prise.descripteur(), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
    const int code = errno;
    throw ErreurReseau("bind : " + texte_erreur(code), code == EADDRINUSE || code == EACCES);
  }
  if (::listen(prise.descripteur(), 64) != 0) {
    const int code = errno;
    throw ErreurReseau("listen : " + texte_erreur(code), code == EADDRINUSE);
  }
  return prise;
}

std::uint16_t port_local(const Prise& prise) {
  sockaddr_in adresse{};
  socklen_t taille = sizeof adresse;
  if (::getsockname(prise.descripteur(), reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) return 0;
  return ntohs(adresse.sin_port);
}

std::optional<Prise> accepter(const Prise& ecoute, int delai_ms) {
  if (!attendre(ecoute.descripteur(), POLLIN, delai_ms)) return std::nullopt;
  const int client = ::accept4(ecoute.descripteur(), nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return std::nullopt;
  return Prise(client);
}

std::optional<std::string> lire(const Prise& prise, std::size_t maximum, int delai_ms) {
  if (!attendre(prise.descripteur(), POLLIN, delai_ms)) return std::nullopt;
  std::string tampon(maximum, '\0');
  for (;;) {
    const auto lu = ::recv(prise.descripteur(), tampon.data(), maximum, 0);
    if (lu < 0 && errno == EINTR) continue;
    if (lu < 0) return std::nullopt;
    tampon.resize(static_cast<std::size_t>(lu));
    return tampon;
  }
}

bool ecrire_tout(const Prise& prise, std::string_view donnees) {
  while (!donnees.empty()) {
    if (!attendre(prise.descripteur(), POLLOUT, 10'000)) return false;
    const auto ecrit = ::send(prise.descripteur(), donnees.data(), donnees.size(), MSG_NOSIGNAL);
    if (ecrit < 0 && errno == EINTR) continue;
    if (ecrit <= 0) return false;
    donnees.remove_prefix(static_cast<std::size_t>(ecrit));
  }
  return true;
}

} // namespace kaldra::plateforme
