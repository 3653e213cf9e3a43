#pragma once
// Tables de la vue partagée faites par l'hôte depuis la copie durable qu'il tient de la base de la
// page, au lieu d'un texte de chaque table envoyé par la page : la page ne nomme que les tables,
// l'identité de son magasin et la génération de sa base. Même texte, fiche pour fiche, que celui que
// la page enverrait (ses fiches hors formation, dans l'ordre de ses clés, remises en texte par
// l'hôte comme à la réception d'une table).
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "hote/commandes.hpp"
#include "wifi/tables_publiees.hpp"

namespace kaldra::wifi {

class WifiRuntime;

// Appelle `rappel(valeur)` pour chaque enregistrement de `table` (texte JSON) de la copie de ce
// magasin à cette génération ; lève hote::ErreurCommande quand la copie ne peut pas servir.
using LecteurCopie = std::function<void(std::string_view identite, std::int64_t generation, std::string_view table,
                                        const std::function<void(std::string_view valeur)>& rappel)>;

// La table publiée faite de ces enregistrements : fiches de formation (`est_formation` vrai) retirées,
// dans l'ordre des clés de la page (`id` : les nombres avant les textes, les textes comparés comme
// la page, par unités UTF-16). Lève hote::ErreurCommande sur un enregistrement illisible.
TablePubliee table_depuis_copie(const std::function<void(const std::function<void(std::string_view)>&)>& parcourir);

// publier_tables_copie_wifi {tables: [noms], identite, generation} : chaque table nommée est
// remplacée (comme par maj_tables_wifi), toutes ou aucune. Sans copie (`lecteur` vide), la commande
// répond une erreur et la page envoie ses tables elle-même.
void enregistrer_publication_copie(hote::RegistreCommandes& registre, std::shared_ptr<WifiRuntime> runtime,
                                   LecteurCopie lecteur);

} // namespace kaldra::wifi
