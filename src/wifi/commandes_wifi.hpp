#pragma once
// Serveur du réseau local (« Wi-Fi ») : son état partagé et ses commandes.
#include <memory>

#include "hote/commandes.hpp"
#include "hote/magasin.hpp"

namespace kaldra::wifi {

class WifiRuntime;

// Crée l'état du serveur avec ses valeurs initiales (serveur arrêté).
std::shared_ptr<WifiRuntime> creer_wifi_runtime();

// Enregistre demarrer_serveur_wifi, arreter_serveur_wifi, etat_serveur_wifi,
// maj_snapshot_wifi, maj_tables_wifi, tirer_mutations_wifi, acquitter_mutations_wifi et
// revoquer_session_wifi.
// Le magasin doit vivre aussi longtemps que le registre.
void enregistrer_commandes_wifi(RegistreCommandes& registre, std::shared_ptr<WifiRuntime> runtime,
                                const MagasinActifs& magasin);

} // namespace kaldra::wifi
