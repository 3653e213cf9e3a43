// Banc d'essai : aller-retour d'une requête /api/wifi/info sur 127.0.0.1, une
// connexion par requête comme les clients du serveur local. La boucle attend
// la prise d'écoute (poll, 30 ms au plus) : une connexion est prise dès son
// arrivée, sans attendre la fin d'un intervalle.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "hote/commandes.hpp"
#include "wifi/commandes_wifi.hpp"

namespace {

class MagasinVide : public kaldra::hote::MagasinActifs {
 public:
  std::optional<kaldra::hote::Actif> lire(std::string_view) const override { return std::nullopt; }
};

void AllerRetourInfo(benchmark::State& state) {
  MagasinVide magasin;
  kaldra::hote::RegistreCommandes registre;
  auto runtime = kaldra::wifi::creer_wifi_runtime();
  kaldra::wifi::enregistrer_commandes_wifi(registre, runtime, magasin);
  const auto statut = nlohmann::json::parse(
      registre.appeler("demarrer_serveur_wifi", {{"port", 47950}, {"snapshotJson", ""}}).get<std::string>());
  const auto port = statut["port"].get<std::uint16_t>();
  const std::string requete = "GET /api/wifi/info HTTP/1.1\r\nHost: x\r\n\r\n";
  char tampon[4096];
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      state.SkipWithError("connexion refusée");
      ::close(fd);
      break;
    }
    (void)::send(fd, requete.data(), requete.size(), 0);
    while (::recv(fd, tampon, sizeof tampon, 0) > 0) {
    }
    ::close(fd);
  }
  (void)registre.appeler("arreter_serveur_wifi", nlohmann::json::object());
}

} // namespace

BENCHMARK(AllerRetourInfo)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
