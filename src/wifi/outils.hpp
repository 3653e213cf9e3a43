#pragma once
// Outils du serveur local : temps, hasard du système, empreintes, textes.
#include <cstdint>
#include <string>
#include <string_view>

#include "http/jetons.hpp"
#include "http/texte.hpp"

namespace kaldra::wifi {

// Hasard, jetons, comparaison et textes : ceux du front HTTP.
using http::egal_temps_constant;
using http::en_hex;
using http::nouveau_jeton;
using http::octets_aleatoires;
using http::rogner;
using http::utf8_assaini;

// Millisecondes depuis 1970 (0 pour une horloge antérieure).
std::int64_t maintenant_ms();
// "AAAA-MM-JJTHH:MM:SS.mmmZ" en UTC.
std::string horodatage_iso(std::int64_t ms);

// SHA-256 : 32 octets bruts, ou 64 caractères hexadécimaux.
std::string sha256(std::string_view donnees);
std::string sha256_hex(std::string_view donnees);
// HMAC-SHA-256 (RFC 2104) de `message` sous `cle`, en 64 caractères hexadécimaux minuscules.
std::string hmac_sha256_hex(std::string_view cle, std::string_view message);

// Minuscules Unicode (texte UTF-8 valide attendu).
std::string minuscules_unicode(std::string_view texte);
// Les n premiers caractères (points de code) d'un texte UTF-8 valide.
std::string prefixe_caracteres(std::string_view texte, std::size_t n);

} // namespace kaldra::wifi
