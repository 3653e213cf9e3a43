#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <vector>

#include "plateforme/reseau.hpp"

namespace kaldra::plateforme {

namespace {

std::string texte_erreur(int code) { return std::error_code(code, std::generic_category()).message(); }

int fd(const Prise& prise) { return static_cast<int>(prise.natif()); }

bool attendre(int descripteur, short evenement, int delai_ms) {
  pollfd attente{descripteur, evenement, 0};
  for (;;) {
    const int pret = ::poll(&attente, 1, delai_ms);
    if (pret < 0 && errno == EINTR) continue;
    // A timeout and a poll failure both give false. POLLHUP and POLLERR count as ready, so the
    // call that follows reveals the real state.
    return pret > 0;
  }
}

std::int64_t maintenant_monotone_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string texte_ipv4(const sockaddr_in& adresse) {
  char texte[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &adresse.sin_addr, texte, sizeof texte);
  return texte;
}

} // namespace

Prise& Prise::operator=(Prise&& autre) noexcept {
  if (this != &autre) {
    if (valide()) ::close(static_cast<int>(descripteur_));
    descripteur_ = autre.descripteur_;
    autre.descripteur_ = DESCRIPTEUR_INVALIDE;
  }
  return *this;
}

Prise::~Prise() {
  if (valide()) ::close(static_cast<int>(descripteur_));
}

Prise ecouter(Interface interface, std::uint16_t port) {
  Prise prise(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!prise.valide()) {
    // errno is saved first because building the message strings may overwrite it.
    const int code = errno;
    throw ErreurReseau("socket : " + texte_erreur(code), texte_erreur(code), false);
  }
  const int oui = 1;
  ::setsockopt(fd(prise), SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(port);
  adresse.sin_addr.s_addr = htonl(interface == Interface::boucle_locale ? INADDR_LOOPBACK : INADDR_ANY);
  if (::bind(fd(prise), reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
    const int code = errno;
    // EACCES also sets adresse_occupee, so a port the process may not bind is reported like a busy
    // one.
    throw ErreurReseau("bind : " + texte_erreur(code), texte_erreur(code), code == EADDRINUSE || code == EACCES);
  }
  if (::listen(fd(prise), SOMAXCONN) != 0) {
    const int code = errno;
    throw ErreurReseau("listen : " + texte_erreur(code), texte_erreur(code), code == EADDRINUSE);
  }
  return prise;
}

std::uint16_t lire_port_local(const Prise& prise) {
  sockaddr_in adresse{};
  socklen_t taille = sizeof adresse;
  if (::getsockname(fd(prise), reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) {
    const int code = errno;
    throw ErreurReseau("getsockname : " + texte_erreur(code), texte_erreur(code), false);
  }
  return ntohs(adresse.sin_port);
}

std::uint16_t port_local(const Prise& prise) {
  try {
    return lire_port_local(prise);
  } catch (const ErreurReseau&) {
    return 0;
  }
}

void rendre_non_bloquante(const Prise& prise) {
  const int drapeaux = ::fcntl(fd(prise), F_GETFL);
  if (drapeaux < 0 || ::fcntl(fd(prise), F_SETFL, drapeaux | O_NONBLOCK) != 0) {
    const int code = errno;
    throw ErreurReseau("fcntl : " + texte_erreur(code), texte_erreur(code), false);
  }
}

ResultatAccept accepter_client(const Prise& ecoute) {
  sockaddr_in pair{};
  socklen_t taille = sizeof pair;
  // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so it is requested
  // here.
  const int client = ::accept4(fd(ecoute), reinterpret_cast<sockaddr*>(&pair), &taille, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (client < 0) {
    // ECONNABORTED means the peer gave up before the accept: the listener still works, so it
    // counts as nothing to accept.
    const bool rien = errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED;
    return {rien ? EtatAccept::rien : EtatAccept::erreur, std::nullopt};
  }
  return {EtatAccept::accepte, Accepte{Prise(client), pair.sin_family == AF_INET ? texte_ipv4(pair) : std::string()}};
}

std::optional<Prise> accepter(const Prise& ecoute, int delai_ms) {
  if (!attendre(fd(ecoute), POLLIN, delai_ms)) return std::nullopt;
  const int client = ::accept4(fd(ecoute), nullptr, nullptr, SOCK_CLOEXEC);
  if (client < 0) return std::nullopt;
  return Prise(client);
}

Lu recevoir(const Prise& prise, std::span<char> tampon) {
  for (;;) {
    // tampon must not be empty: a recv of zero bytes returns 0, which would be taken for the end
    // of the stream.
    const auto n = ::recv(fd(prise), tampon.data(), tampon.size(), 0);
    if (n > 0) return {EtatLecture::donnees, static_cast<std::size_t>(n)};
    if (n == 0) return {EtatLecture::fin, 0};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {EtatLecture::rien, 0};
    return {EtatLecture::erreur, 0};
  }
}

std::optional<std::string> lire(const Prise& prise, std::size_t maximum, int delai_ms) {
  if (!attendre(fd(prise), POLLIN, delai_ms)) return std::nullopt;
  std::string tampon(maximum, '\0');
  for (;;) {
    const auto lu = ::recv(fd(prise), tampon.data(), maximum, 0);
    if (lu < 0 && errno == EINTR) continue;
    if (lu < 0) return std::nullopt;
    tampon.resize(static_cast<std::size_t>(lu));
    return tampon;
  }
}

int attendre_lisibles(std::span<Veille> veilles, int delai_ms) {
  std::vector<pollfd> attentes;
  attentes.reserve(veilles.size());
  for (const auto& v : veilles) attentes.push_back({fd(*v.prise), POLLIN, 0});
  int pret = 0;
  do {
    pret = ::poll(attentes.data(), attentes.size(), delai_ms);
  } while (pret < 0 && errno == EINTR);
  // On timeout or error each lisible is reset to false, so no flag survives from an earlier call.
  // attentes[i] matches veilles[i] by index.
  for (std::size_t i = 0; i < veilles.size(); ++i) veilles[i].lisible = pret > 0 && attentes[i].revents != 0;
  return pret;
}

bool ecrire_morceaux(const Prise& prise, std::span<const std::string_view> morceaux, int delai_ms) {
  // One deadline covers the whole call, and each wait gets only what is left: with delai_ms at
  // 1000 and 400 ms gone, the next poll waits at most 600 ms.
  const auto limite = maintenant_monotone_ms() + delai_ms;
  std::vector<iovec> vecteurs;
  vecteurs.reserve(morceaux.size());
  for (const auto m : morceaux) {
    // Empty pieces are left out: a batch made only of them would send 0 bytes and premier would
    // never advance.
    if (!m.empty()) vecteurs.push_back({const_cast<char*>(m.data()), m.size()});
  }
  std::size_t premier = 0;
  while (premier < vecteurs.size()) {
    msghdr message{};
    message.msg_iov = vecteurs.data() + premier;
    message.msg_iovlen = std::min<std::size_t>(vecteurs.size() - premier, 64);
    const auto ecrit = ::sendmsg(fd(prise), &message, MSG_NOSIGNAL);
    if (ecrit < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      const auto reste = limite - maintenant_monotone_ms();
      if (reste <= 0 || !attendre(fd(prise), POLLOUT, static_cast<int>(reste))) return false;
      continue;
    }
    auto n = static_cast<std::size_t>(ecrit);
    // A send may stop in the middle of a piece. With pieces of 100 and 50 bytes and n = 120, the
    // first is passed over, then the second moves forward by 20 and keeps 30 to send.
    while (n > 0 && premier < vecteurs.size()) {
      auto& v = vecteurs[premier];
      if (n >= v.iov_len) {
        n -= v.iov_len;
        ++premier;
      } else {
        v.iov_base = static_cast<char*>(v.iov_base) + n;
        v.iov_len -= n;
        n = 0;
      }
    }
  }
  return true;
}

bool ecrire_tout(const Prise& prise, std::string_view donnees, int delai_ms) {
  const std::string_view morceaux[] = {donnees};
  return ecrire_morceaux(prise, morceaux, delai_ms);
}

void terminer(const Prise& prise, std::size_t a_jeter, int delai_ms) {
  ::shutdown(fd(prise), SHUT_WR);
  // Non-blocking mode keeps the drain below from hanging on a silent peer; it stays set on the
  // prise afterwards.
  const int drapeaux = ::fcntl(fd(prise), F_GETFL);
  if (drapeaux >= 0) ::fcntl(fd(prise), F_SETFL, drapeaux | O_NONBLOCK);
  char vidange[16384];
  // At most four reads, so 65,536 bytes, stopping as soon as nothing is queued. These bytes do not
  // count towards jetes.
  for (int i = 0; i < 4 && ::recv(fd(prise), vidange, sizeof vidange, 0) > 0; ++i) {
  }
  const auto limite = maintenant_monotone_ms() + delai_ms;
  std::size_t jetes = 0;
  while (jetes < a_jeter) {
    const auto reste = limite - maintenant_monotone_ms();
    if (reste <= 0 || !attendre(fd(prise), POLLIN, static_cast<int>(reste))) return;
    const auto n = ::recv(fd(prise), vidange, sizeof vidange, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    jetes += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> adresse_sortante(std::string_view ipv4_cible, std::uint16_t port) {
  const int prise = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (prise < 0) return std::nullopt;
  sockaddr_in locale{};
  locale.sin_family = AF_INET;
  sockaddr_in distante{};
  distante.sin_family = AF_INET;
  distante.sin_port = htons(port);
  const std::string cible(ipv4_cible);
  socklen_t taille = sizeof locale;
  const bool ok = ::inet_pton(AF_INET, cible.c_str(), &distante.sin_addr) == 1 &&
                  ::bind(prise, reinterpret_cast<sockaddr*>(&locale), sizeof locale) == 0 &&
                  ::connect(prise, reinterpret_cast<sockaddr*>(&distante), sizeof distante) == 0 &&
                  ::getsockname(prise, reinterpret_cast<sockaddr*>(&locale), &taille) == 0;
  ::close(prise);
  if (!ok || locale.sin_family != AF_INET) return std::nullopt;
  return texte_ipv4(locale);
}

std::string nom_machine() {
  char nom[256] = {};
  // The last byte is held back so that nom stays null-terminated even if the name is truncated.
  if (::gethostname(nom, sizeof nom - 1) != 0) return {};
  return nom;
}

} // namespace kaldra::plateforme
