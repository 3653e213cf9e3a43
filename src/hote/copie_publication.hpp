#pragma once
// Lecture d'une table de la copie durable pour la vue partagée : sur une connexion à elle, en lecture
// seule, à côté de celle de CopieDurable (journal WAL : une lecture ne bloque ni n'attend les
// écritures). La copie n'est lue que si elle dit exactement ce que dit la base de la page : complète,
// de la même identité de magasin et à la même génération, vérifiées dans la même lecture cohérente
// que les enregistrements.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace kaldra::hote {

// Début du texte d'erreur d'une copie qui ne peut pas servir (absente, incomplète, d'un autre
// magasin, à une autre génération) ; la page fait alors la vue depuis sa base.
inline constexpr std::string_view ERREUR_COPIE_NON_CONFORME = "Copie de sécurité inutilisable pour le partage : ";

// Appelle `rappel(valeur)` pour chaque enregistrement de `table` (texte JSON tel que la page l'a
// rangé), par clé croissante dans l'ordre des octets. Lève
// ErreurCommande (ERREUR_COPIE_NON_CONFORME, ou l'erreur de lecture de SQLite) sans rien appeler
// quand la copie ne correspond pas à `identite` et `generation`. Une table jamais écrite est vide.
void parcourir_table_copie(const std::filesystem::path& fichier, std::string_view identite, std::int64_t generation,
                           std::string_view table, const std::function<void(std::string_view valeur)>& rappel);

} // namespace kaldra::hote
