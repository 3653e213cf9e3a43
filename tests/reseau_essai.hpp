#pragma once
// Essais sur de vraies prises en boucle locale : connexion depuis une adresse
// choisie, envoi, lecture jusqu'à la fermeture, statut et corps d'une réponse ;
// attente bornée d'un état de la connexion (octets lus par le serveur, réponse
// commencée) plutôt qu'une pause.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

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

// Vrai dès que `etat()` l'est, faux si `limite_ms` passe avant (l'état est relu toutes les 2 ms).
template <typename Etat>
bool attendre_que(Etat etat, int limite_ms = 10000) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(limite_ms);
  for (;;) {
    if (etat()) return true;
    if (std::chrono::steady_clock::now() >= fin) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Octets envoyés sur `fd` que le pair (le serveur, dans ce processus ou un autre) n'a pas encore lus :
// la file de réception de sa prise, lue dans /proc/net/tcp. Rien si sa prise n'y est pas.
inline std::optional<unsigned long> octets_non_lus_par_le_pair(int fd) {
  sockaddr_in local{};
  sockaddr_in distant{};
  socklen_t taille = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &taille) != 0) return std::nullopt;
  taille = sizeof distant;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&distant), &taille) != 0) return std::nullopt;
  // Le noyau écrit l'adresse telle qu'en mémoire (%08X de l'entier brut) et le port en hexadécimal.
  const auto extremite = [](const sockaddr_in& a) {
    char texte[16];
    std::snprintf(texte, sizeof texte, "%08X:%04X", static_cast<unsigned>(a.sin_addr.s_addr),
                  static_cast<unsigned>(ntohs(a.sin_port)));
    return std::string(texte);
  };
  const auto cote_pair = extremite(distant);
  const auto cote_essai = extremite(local);
  std::ifstream table("/proc/net/tcp");
  std::string ligne;
  std::getline(table, ligne); // en-tête
  while (std::getline(table, ligne)) {
    std::istringstream champs(ligne);
    std::string numero, sien, autre, etat, files;
    champs >> numero >> sien >> autre >> etat >> files;
    if (sien != cote_pair || autre != cote_essai) continue;
    const auto deux_points = files.find(':');
    if (deux_points == std::string::npos) return std::nullopt;
    return std::stoul(files.substr(deux_points + 1), nullptr, 16);
  }
  return std::nullopt;
}

// Attend (borné) que le serveur ait lu tout ce qui a été envoyé sur `fd` (ou fermé sa prise).
inline bool attendre_lecture_du_pair(int fd, int limite_ms = 10000) {
  return attendre_que(
      [&] {
        const auto reste = octets_non_lus_par_le_pair(fd);
        return !reste || *reste == 0;
      },
      limite_ms);
}

// Attend (borné) que des octets de la réponse soient arrivés sur `fd`, sans les lire.
inline bool attendre_debut_de_reponse(int fd, int limite_ms = 10000) {
  return attendre_que(
      [&] {
        int disponibles = 0;
        return ::ioctl(fd, FIONREAD, &disponibles) == 0 && disponibles > 0;
      },
      limite_ms);
}

inline std::string corps_de(const std::string& reponse) {
  const auto fin = reponse.find("\r\n\r\n");
  return fin == std::string::npos ? std::string() : reponse.substr(fin + 4);
}

inline int statut_de(const std::string& reponse) {
  return reponse.size() > 12 ? std::atoi(reponse.substr(9, 3).c_str()) : 0;
}

} // namespace essai
