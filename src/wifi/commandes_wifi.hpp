#pragma once
// Serveur du réseau local (« Wi-Fi ») : son état partagé et ses commandes.
#include <atomic>
#include <memory>

#include "hote/commandes.hpp"
#include "hote/magasin.hpp"

namespace kaldra::wifi {

class WifiRuntime;

// Crée l'état du serveur avec ses valeurs initiales (serveur arrêté).
std::shared_ptr<WifiRuntime> creer_wifi_runtime();

// Arrêt du serveur du réseau local, tenu par qui possède son runtime : à la destruction de la
// garde ou à `arreter()`, une seule fois. Détruite avant le magasin que le serveur sert.
class ArretServeurWifi {
 public:
  explicit ArretServeurWifi(std::shared_ptr<WifiRuntime> runtime) : runtime_(std::move(runtime)) {}
  ArretServeurWifi(const ArretServeurWifi&) = delete;
  ArretServeurWifi& operator=(const ArretServeurWifi&) = delete;
  ~ArretServeurWifi() { arreter(); }
  void arreter() noexcept;

 private:
  std::shared_ptr<WifiRuntime> runtime_;
  std::atomic<bool> arrete_{false};
};

// Enregistre demarrer_serveur_wifi, arreter_serveur_wifi, etat_serveur_wifi,
// maj_snapshot_wifi, maj_tables_wifi, tirer_mutations_wifi, acquitter_mutations_wifi et
// revoquer_session_wifi.
// Le magasin doit vivre aussi longtemps que le registre.
void enregistrer_commandes_wifi(hote::RegistreCommandes& registre, std::shared_ptr<WifiRuntime> runtime,
                                const hote::MagasinActifs& magasin);

} // namespace kaldra::wifi
