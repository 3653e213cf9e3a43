#pragma once
// File des mutations acceptées des collaborateurs, tirée puis acquittée par la page
// du propriétaire (verrou tenu par l'appelant).
#include <cstdint>
#include <string>

#include "wifi/etat.hpp"

namespace kaldra::wifi {

// Rend la file : les mutations remises et pas encore acquittées, puis les nouvelles.
std::string tirer_mutations(EtatServeur& etat, std::int64_t maintenant);
// `op_uuids` : mutations remises que la page a écrites dans sa base ; elles quittent la file
// et le fichier d'état.
void acquitter_mutations(EtatServeur& etat, const json& op_uuids);
// Rejoue une entrée de la file (upsert ou delete) sur les tables.
void appliquer_entree_file(TablesPubliees& tables, const json& entree);
// Remises non acquittées puis acceptées non remises, dans l'ordre d'acceptation.
json file_en_attente(const EtatServeur& etat);

} // namespace kaldra::wifi
