#pragma once
// Essais sur de vraies prises en boucle locale : connexion depuis une adresse
// choisie, envoi, lecture jusqu'à la fermeture, statut et corps d'une réponse.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <string_view>

namespace essai {

// Connexion à 127.0.0.1:port depuis l'adresse locale `source` (toute adresse de
// 127.0.0.0/8 sert : autant de « clients » distincts que voulu).
inline int connecter(std::uint16_t port, const char* source = nullptr) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (source != nullptr) {
    sockaddr_in locale{};
    locale.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &locale.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&locale), sizeof locale) != 0) {
      ::close(fd);
      return -1;
    }
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  timeval delai{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &delai, sizeof delai);
  return fd;
}

inline void envoyer(int fd, std::string_view donnees) {
  while (!donnees.empty()) {
    const auto n = ::send(fd, donnees.data(), donnees.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    donnees.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Tout ce que le serveur envoie jusqu'à la fermeture ; `ferme` dit s'il a fermé (et non un délai).
inline std::string lire_tout(int fd, bool* ferme = nullptr) {
  std::string recu;
  char tampon[65536];
  for (;;) {
    const auto n = ::recv(fd, tampon, sizeof tampon, 0);
    if (n > 0) {
      recu.append(tampon, static_cast<std::size_t>(n));
      continue;
    }
    if (ferme != nullptr) *ferme = n == 0 || errno == ECONNRESET;
    return recu;
  }
}

inline std::string echange(std::uint16_t port, std::string_view requete, const char* source = nullptr) {
  const int fd = connecter(port, source);
  if (fd < 0) return "<connexion refusée>";
  envoyer(fd, requete);
  auto recu = lire_tout(fd);
  ::close(fd);
  return recu;
}

inline std::string corps_de(const std::string& reponse) {
  const auto fin = reponse.find("\r\n\r\n");
  return fin == std::string::npos ? std::string() : reponse.substr(fin + 4);
}

inline int statut_de(const std::string& reponse) {
  return reponse.size() > 12 ? std::atoi(reponse.substr(9, 3).c_str()) : 0;
}

} // namespace essai
