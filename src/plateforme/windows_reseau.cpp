// Prises TCP/UDP sous Windows (Winsock 2). Même contrat que linux_reseau.cpp.
// select() de Winsock prend des tableaux de prises : on en permet autant que le front en suit.
#define FD_SETSIZE 1024
#include <winsock2.h>
#include <ws2tcpip.h>

#include "plateforme/windows_texte.hpp" // après winsock2.h (qui doit précéder windows.h)

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include "plateforme/reseau.hpp"

namespace kaldra::plateforme {

namespace {

// Winsock se prépare une fois par processus, avant la première prise.
void preparer_winsock() {
  // Threads arriving during the first call wait here until WSAStartup has returned; later calls
  // pass straight through.
  static std::once_flag une_fois;
  std::call_once(une_fois, [] {
    WSADATA donnees{};
    ::WSAStartup(MAKEWORD(2, 2), &donnees);
  });
}

SOCKET prise_native(const Prise& prise) { return static_cast<SOCKET>(prise.natif()); }

std::string texte_erreur(int code) { return windows::message_systeme(static_cast<DWORD>(code)); }

// The error carries two texts, one prefixed with the name of the failed call and one from the
// system alone. The code comes in as a parameter, so callers read WSAGetLastError before another
// call can overwrite it.
ErreurReseau erreur_reseau(const char* appel, int code, bool occupee) {
  return ErreurReseau(std::string(appel) + " : " + texte_erreur(code), texte_erreur(code), occupee);
}

// Returns a bare SOCKET: until the caller wraps it in a Prise, the caller must close it.
SOCKET nouvelle_prise(int type, int protocole) {
  preparer_winsock();
  // Jamais héritée par les processus lancés (le navigateur de la fenêtre, par exemple).
  return ::WSASocketW(AF_INET, type, protocole, nullptr, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

// select() plutôt que WSAPoll : l'attente la plus éprouvée de Winsock (WSAPoll a longtemps
// omis de signaler certaines fins de connexion sous Windows).
timeval delai_select(int delai_ms) {
  // A negative delay becomes a poll without waiting. 2500 ms gives 2 s and 500000 µs.
  const int ms = delai_ms < 0 ? 0 : delai_ms;
  return timeval{ms / 1000, (ms % 1000) * 1000};
}

// Only POLLRDNORM waits for reading; another value waits for writing. True also covers a socket in
// error, so the caller's next recv or send reports it. A timeout and a failed select both give
// false.
bool attendre(SOCKET prise, short evenement, int delai_ms) {
  fd_set ensemble;
  FD_ZERO(&ensemble);
  FD_SET(prise, &ensemble);
  // Copied before the call, because select overwrites the sets it receives.
  fd_set erreurs = ensemble;
  auto delai = delai_select(delai_ms);
  const bool lecture = evenement == POLLRDNORM;
  return ::select(0, lecture ? &ensemble : nullptr, lecture ? nullptr : &ensemble, &erreurs, &delai) > 0;
}

bool non_bloquante(SOCKET prise, bool oui) {
  u_long mode = oui ? 1 : 0;
  return ::ioctlsocket(prise, FIONBIO, &mode) == 0;
}

// Monotonic, so that a change of the system clock neither shortens nor extends the deadlines
// computed from it.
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
  // Without this test, a self-move would close the socket and then lose its descriptor.
  if (this != &autre) {
    if (valide()) ::closesocket(static_cast<SOCKET>(descripteur_));
    descripteur_ = autre.descripteur_;
    // The source gives up ownership; otherwise both destructors would close the same descriptor.
    autre.descripteur_ = DESCRIPTEUR_INVALIDE;
  }
  return *this;
}

Prise::~Prise() {
  if (valide()) ::closesocket(static_cast<SOCKET>(descripteur_));
}

// The socket goes into a Prise as soon as it is known to be valid, so the exceptions thrown after
// bind or listen close it on the way out. With port 0 the system picks a free port, which
// lire_port_local can then read back.
Prise ecouter(Interface interface, std::uint16_t port) {
  const SOCKET natif = nouvelle_prise(SOCK_STREAM, IPPROTO_TCP);
  if (natif == INVALID_SOCKET) throw erreur_reseau("socket", ::WSAGetLastError(), false);
  Prise prise(static_cast<DescripteurNatif>(natif));
  // Sous Windows, SO_REUSEADDR laisserait un autre programme prendre le même port :
  // on demande l'inverse, l'usage exclusif.
  const BOOL oui = TRUE;
  ::setsockopt(natif, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&oui), sizeof oui);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_port = htons(port);
  adresse.sin_addr.s_addr = htonl(interface == Interface::boucle_locale ? INADDR_LOOPBACK : INADDR_ANY);
  if (::bind(natif, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
    const int code = ::WSAGetLastError();
    // WSAEACCES also counts as occupied: bind returns it when another socket holds the port for
    // exclusive use.
    throw erreur_reseau("bind", code, code == WSAEADDRINUSE || code == WSAEACCES);
  }
  if (::listen(natif, SOMAXCONN) != 0) {
    const int code = ::WSAGetLastError();
    throw erreur_reseau("listen", code, code == WSAEADDRINUSE);
  }
  return prise;
}

std::uint16_t lire_port_local(const Prise& prise) {
  sockaddr_in adresse{};
  int taille = sizeof adresse;
  if (::getsockname(prise_native(prise), reinterpret_cast<sockaddr*>(&adresse), &taille) != 0) {
    throw erreur_reseau("getsockname", ::WSAGetLastError(), false);
  }
  return ntohs(adresse.sin_port);
}

// Variant of lire_port_local that does not let a network error out: 0 stands for an unknown port.
std::uint16_t port_local(const Prise& prise) {
  try {
    return lire_port_local(prise);
  } catch (const ErreurReseau&) {
    return 0;
  }
}

void rendre_non_bloquante(const Prise& prise) {
  if (!non_bloquante(prise_native(prise), true)) throw erreur_reseau("ioctlsocket", ::WSAGetLastError(), false);
}

ResultatAccept accepter_client(const Prise& ecoute) {
  sockaddr_in pair{};
  int taille = sizeof pair;
  const SOCKET client = ::accept(prise_native(ecoute), reinterpret_cast<sockaddr*>(&pair), &taille);
  if (client == INVALID_SOCKET) {
    const int code = ::WSAGetLastError();
    // Nobody waiting, an interrupted call, or a client that left before being accepted: the
    // listening socket is still usable, so these are not reported as errors.
    const bool rien = code == WSAEWOULDBLOCK || code == WSAEINTR || code == WSAECONNRESET;
    return {rien ? EtatAccept::rien : EtatAccept::erreur, std::nullopt};
  }
  Prise prise(static_cast<DescripteurNatif>(client));
  // Une prise acceptée hérite du mode de l'écoute ; le contrat la veut non bloquante.
  non_bloquante(client, true);
  // The address text stays empty when the peer is not IPv4.
  return {EtatAccept::accepte, Accepte{std::move(prise), pair.sin_family == AF_INET ? texte_ipv4(pair) : std::string()}};
}

// Unlike accepter_client, this waits up to the delay and returns a blocking socket. An expired
// delay and a failed accept both give nullopt.
std::optional<Prise> accepter(const Prise& ecoute, int delai_ms) {
  if (!attendre(prise_native(ecoute), POLLRDNORM, delai_ms)) return std::nullopt;
  const SOCKET client = ::accept(prise_native(ecoute), nullptr, nullptr);
  if (client == INVALID_SOCKET) return std::nullopt;
  non_bloquante(client, false);
  return Prise(static_cast<DescripteurNatif>(client));
}

Lu recevoir(const Prise& prise, std::span<char> tampon) {
  // recv takes an int, so the size is capped at 2^30 to keep the conversion from overflowing.
  const int voulu = static_cast<int>(std::min<std::size_t>(tampon.size(), 1U << 30));
  const int n = ::recv(prise_native(prise), tampon.data(), voulu, 0);
  if (n > 0) return {EtatLecture::donnees, static_cast<std::size_t>(n)};
  if (n == 0) return {EtatLecture::fin, 0};
  const int code = ::WSAGetLastError();
  if (code == WSAEWOULDBLOCK || code == WSAEINTR) return {EtatLecture::rien, 0};
  return {EtatLecture::erreur, 0};
}

// Does a single recv, so the text may be shorter than maximum. An empty string means the peer has
// closed its side; nullopt means a timeout or an error.
std::optional<std::string> lire(const Prise& prise, std::size_t maximum, int delai_ms) {
  if (!attendre(prise_native(prise), POLLRDNORM, delai_ms)) return std::nullopt;
  std::string tampon(maximum, '\0');
  const int lu =
      ::recv(prise_native(prise), tampon.data(), static_cast<int>(std::min<std::size_t>(maximum, 1U << 30)), 0);
  if (lu < 0) return std::nullopt;
  tampon.resize(static_cast<std::size_t>(lu));
  return tampon;
}

int attendre_lisibles(std::span<Veille> veilles, int delai_ms) {
  // Au-delà de FD_SETSIZE prises, les suivantes attendent le tour d'après.
  const auto nombre = std::min<std::size_t>(veilles.size(), FD_SETSIZE);
  fd_set lisibles;
  FD_ZERO(&lisibles);
  for (std::size_t i = 0; i < nombre; ++i) FD_SET(prise_native(*veilles[i].prise), &lisibles);
  fd_set erreurs = lisibles;
  auto delai = delai_select(delai_ms);
  // Winsock's select fails when it is given no socket at all, so an empty list simply sleeps for
  // the delay.
  const int pret = nombre == 0 ? (::Sleep(static_cast<DWORD>(delai_ms)), 0)
                               : ::select(0, &lisibles, nullptr, &erreurs, &delai);
  for (std::size_t i = 0; i < veilles.size(); ++i) {
    const SOCKET s = prise_native(*veilles[i].prise);
    // Rewritten for each entry, including those past the limit, so no old value survives. The test
    // on pret matters: after a failed select the sets still hold their input and would mark the
    // sockets as readable.
    veilles[i].lisible = pret > 0 && i < nombre && (FD_ISSET(s, &lisibles) || FD_ISSET(s, &erreurs));
  }
  return pret == SOCKET_ERROR ? -1 : pret;
}

// One deadline covers all the pieces, but it is consulted only when a non-blocking socket refuses
// data. On false, part of the data may already have gone out.
bool ecrire_morceaux(const Prise& prise, std::span<const std::string_view> morceaux, int delai_ms) {
  const auto limite = maintenant_monotone_ms() + delai_ms;
  std::vector<WSABUF> vecteurs;
  vecteurs.reserve(morceaux.size());
  for (const auto m : morceaux) {
    // WSABUF compte en ULONG : un très gros morceau part en plusieurs tampons.
    for (std::size_t debut = 0; debut < m.size(); debut += 1U << 30) {
      const auto taille = std::min<std::size_t>(m.size() - debut, 1U << 30);
      // The const_cast only satisfies the WSABUF type: WSASend reads these bytes without changing
      // them.
      vecteurs.push_back({static_cast<ULONG>(taille), const_cast<char*>(m.data() + debut)});
    }
  }
  std::size_t premier = 0;
  while (premier < vecteurs.size()) {
    DWORD ecrit = 0;
    const auto nombre = static_cast<DWORD>(std::min<std::size_t>(vecteurs.size() - premier, 64));
    if (::WSASend(prise_native(prise), vecteurs.data() + premier, nombre, &ecrit, 0, nullptr, nullptr) != 0) {
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return false;
      const auto reste = limite - maintenant_monotone_ms();
      if (reste <= 0 || !attendre(prise_native(prise), POLLWRNORM, static_cast<int>(reste))) return false;
      // Nothing was consumed, so the same buffers are offered again.
      continue;
    }
    std::size_t n = ecrit;
    // Moves past what was sent. With buffers of 100 and 50 bytes and 120 sent, the first is
    // finished, and the second advances by 20 and keeps 30.
    while (n > 0 && premier < vecteurs.size()) {
      auto& v = vecteurs[premier];
      if (n >= v.len) {
        n -= v.len;
        ++premier;
      } else {
        v.buf += n;
        v.len -= static_cast<ULONG>(n);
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

// Announces the end of sending, then discards what the peer still sends: closing with unread input
// can reset the connection and lose the last reply. The socket stays open, in non-blocking mode,
// until its Prise is destroyed.
void terminer(const Prise& prise, std::size_t a_jeter, int delai_ms) {
  const SOCKET natif = prise_native(prise);
  ::shutdown(natif, SD_SEND);
  non_bloquante(natif, true);
  char vidange[16384];
  // Takes what has already arrived without waiting, at most 4 × 16384 = 65536 bytes. These do not
  // count towards a_jeter, so with a_jeter at 0 the function ends here.
  for (int i = 0; i < 4 && ::recv(natif, vidange, sizeof vidange, 0) > 0; ++i) {
  }
  const auto limite = maintenant_monotone_ms() + delai_ms;
  std::size_t jetes = 0;
  while (jetes < a_jeter) {
    const auto reste = limite - maintenant_monotone_ms();
    if (reste <= 0 || !attendre(natif, POLLRDNORM, static_cast<int>(reste))) return;
    const int n = ::recv(natif, vidange, sizeof vidange, 0);
    if (n <= 0) return;
    jetes += static_cast<std::size_t>(n);
  }
}

// The target must be a numeric IPv4 address: inet_pton rejects a host name, which gives nullopt.
// The steps are chained, so the first failure skips the rest, and the bare socket is closed once
// for all outcomes.
std::optional<std::string> adresse_sortante(std::string_view ipv4_cible, std::uint16_t port) {
  const SOCKET prise = nouvelle_prise(SOCK_DGRAM, IPPROTO_UDP);
  if (prise == INVALID_SOCKET) return std::nullopt;
  sockaddr_in locale{};
  locale.sin_family = AF_INET;
  sockaddr_in distante{};
  distante.sin_family = AF_INET;
  distante.sin_port = htons(port);
  // inet_pton needs a terminating zero, which a string_view does not guarantee.
  const std::string cible(ipv4_cible);
  int taille = sizeof locale;
  // "connect" UDP : rien ne part, le système choisit seulement l'interface de sortie.
  const bool ok = ::inet_pton(AF_INET, cible.c_str(), &distante.sin_addr) == 1 &&
                  ::bind(prise, reinterpret_cast<sockaddr*>(&locale), sizeof locale) == 0 &&
                  ::connect(prise, reinterpret_cast<sockaddr*>(&distante), sizeof distante) == 0 &&
                  ::getsockname(prise, reinterpret_cast<sockaddr*>(&locale), &taille) == 0;
  ::closesocket(prise);
  if (!ok || locale.sin_family != AF_INET) return std::nullopt;
  return texte_ipv4(locale);
}

std::string nom_machine() {
  wchar_t nom[MAX_COMPUTERNAME_LENGTH + 64] = {};
  // On input, the capacity in characters; on success, the length without the final zero, which is
  // why it can bound the view below.
  DWORD taille = static_cast<DWORD>(std::size(nom));
  // Le nom DNS de la machine (celui que résolvent les téléphones du salon).
  if (!::GetComputerNameExW(ComputerNameDnsHostname, nom, &taille)) return {};
  return windows::etroit(std::wstring_view(nom, taille));
}

} // namespace kaldra::plateforme
