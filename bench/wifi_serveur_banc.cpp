// Serveur local autonome pour les bancs d'essai réseau (wrk) : écoute sur le
// port donné, imprime "PORT=<n>", s'arrête seul après la durée donnée.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "hote/commandes.hpp"
#include "wifi/commandes_wifi.hpp"

namespace {

// Answers with one minimal page for /index.html and nothing for any other path, so the measured
// cost is that of the server and not of reading assets.
class MagasinBanc : public kaldra::hote::MagasinActifs {
 public:
  std::optional<kaldra::hote::Actif> lire(std::string_view chemin) const override {
    if (chemin == "/index.html")
      return kaldra::hote::Actif{"<html><head></head><body></body></html>", "text/html; charset=utf-8"};
    return std::nullopt;
  }
};

} // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so a mistyped duration ends the wait at once.
  const int port = argc > 1 ? std::atoi(argv[1]) : 47820;
  const int duree_s = argc > 2 ? std::atoi(argv[2]) : 60;
  MagasinBanc magasin;
  kaldra::hote::RegistreCommandes registre;
  auto runtime = kaldra::wifi::creer_wifi_runtime();
  kaldra::wifi::enregistrer_commandes_wifi(registre, runtime, magasin);
  // The command returns a JSON string whose content is itself JSON, hence the get and then the
  // parse.
  const auto statut =
      nlohmann::json::parse(registre
                                .appeler("demarrer_serveur_wifi",
                                         {{"port", port}, {"snapshotJson", R"({"structure":{"nomOrganisme":"Banc"}})"}})
                                .get<std::string>());
  // std::endl flushes the line, so a script reading it through a pipe gets the port before the
  // long wait starts.
  std::cout << "PORT=" << statut["port"] << std::endl;
  std::this_thread::sleep_for(std::chrono::seconds(duree_s));
  (void)registre.appeler("arreter_serveur_wifi", nlohmann::json::object());
  return 0;
}
