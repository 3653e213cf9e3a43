// Provisoire : les commandes existent et répondent une erreur claire tant que le
// serveur n'est pas livré.
#include "wifi/commandes_wifi.hpp"

namespace kaldra::wifi {

class WifiRuntime {};

std::shared_ptr<WifiRuntime> creer_wifi_runtime() { return std::make_shared<WifiRuntime>(); }

void enregistrer_commandes_wifi(RegistreCommandes& registre, std::shared_ptr<WifiRuntime> /*runtime*/,
                                const MagasinActifs& /*magasin*/) {
  const auto indisponible = [](const nlohmann::json&) -> nlohmann::json {
    throw ErreurCommande("Serveur Wi-Fi : fonction pas encore disponible");
  };
  registre.enregistrer({"demarrer_serveur_wifi", {"port", "snapshotJson"}, indisponible});
  registre.enregistrer({"arreter_serveur_wifi", {}, indisponible});
  registre.enregistrer({"etat_serveur_wifi", {}, indisponible});
  registre.enregistrer({"maj_snapshot_wifi", {"snapshotJson"}, indisponible});
  registre.enregistrer({"tirer_mutations_wifi", {}, indisponible});
  registre.enregistrer({"revoquer_session_wifi", {"token"}, indisponible});
}

} // namespace kaldra::wifi
