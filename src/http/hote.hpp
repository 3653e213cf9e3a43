#pragma once
// Liste des noms d'hôte acceptés (en-tête Host) : une page d'un autre site qui
// ferait pointer son nom sur cette machine (rebinding DNS) est refusée.
#include <cstdint>
#include <string_view>

namespace kaldra::http {

// Serveur du réseau local : adresses IP littérales (IPv4, IPv6 entre crochets),
// "localhost", le nom de la machine et ce nom suivi de ".local" (casse ignorée),
// avec ou sans port.
bool hote_autorise_reseau(std::string_view host, std::string_view nom_machine);
// Mode navigateur : "127.0.0.1:<port>" et "localhost:<port>" seulement.
bool hote_autorise_boucle_locale(std::string_view host, std::uint16_t port);

} // namespace kaldra::http
