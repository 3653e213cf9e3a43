#pragma once
// Corps de réponse en gzip (Content-Encoding: gzip). Chaque morceau du corps est
// compressé une fois pour toutes et les flux sont mis bout à bout : un gros texte
// partagé entre requêtes (une table de la vue) ne se recompresse pas par requête.
#include <optional>
#include <string>
#include <string_view>

#include "http/reponse.hpp"
#include "http/requete.hpp"

namespace kaldra::http {

// Remplace le corps par sa forme gzip et ajoute "Content-Encoding: gzip" et
// "Vary: Accept-Encoding" en tête des en-têtes de la réponse.
void compresser_corps(Reponse& reponse);

// Réponse 200 dont le corps est un flux gzip déjà fait (magasin embarqué), envoyé tel quel.
Reponse reponse_gzip_stockee(std::string_view type, std::string_view gzip);

// Vrai quand la valeur d'If-None-Match désigne `etag` ("\"12\"") : égalité faible
// (W/ ignoré), liste séparée par des virgules, ou "*".
bool etag_correspond(std::string_view si_aucune_correspondance, std::string_view etag);

} // namespace kaldra::http
