#pragma once
// Routes du serveur local : chacune reçoit l'état, verrou tenu par l'appelant.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http/reponse.hpp"
#include "wifi/etat.hpp"
#include "wifi/http.hpp"

namespace kaldra::wifi {

Reponse route_info(const EtatServeur& etat);
Reponse route_salt(EtatServeur& etat, std::string_view requete, const std::string& adresse = "",
                   std::int64_t maintenant = 0);
Reponse route_rejoindre(EtatServeur& etat, const json& corps, const std::string& adresse, std::int64_t maintenant);
Reponse route_login(EtatServeur& etat, const json& corps, std::int64_t maintenant, const std::string& adresse = "");
Reponse route_logout(EtatServeur& etat, std::string_view jeton);
// Ce que le client dit de la vue qu'il tient déjà et des codages qu'il lit.
struct DemandeVue {
  bool accepte_gzip = false;
  std::optional<std::string> si_aucune_correspondance; // If-None-Match
};
// Vue des tables. Un client qui envoie Accept-Encoding: gzip ou If-None-Match
// reçoit le validateur (ETag: "<révision>") ; s'il tient déjà cette révision,
// 304 sans corps. La compression se fait hors du verrou (traiter_requete).
Reponse route_snapshot(EtatServeur& etat, std::string_view jeton, std::int64_t maintenant,
                       const DemandeVue& demande = {});
// `rendre_durable(op_uuid, entree_file)` : appelée une fois les contrôles passés, avant tout
// changement ; faux (fichier d'état impossible à écrire) → 503, rien n'est accepté.
using RendreDurable = std::function<bool(const std::string& op_uuid, const json& entree)>;
Reponse route_mutate(EtatServeur& etat, std::string_view jeton, const json& corps, std::int64_t maintenant,
                     const RendreDurable& rendre_durable = {});

} // namespace kaldra::wifi
