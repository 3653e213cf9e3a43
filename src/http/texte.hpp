#pragma once
// Petits outils de texte du front HTTP.
#include <string>
#include <string_view>

namespace kaldra::http {

// Point de code UTF-8 qui commence en `i` : sa longueur en octets, 0 quand la
// séquence est invalide (forme trop longue, demi-codet, au-delà de U+10FFFF).
std::size_t decoder_point_utf8(std::string_view s, std::size_t i, char32_t& point);
// Texte UTF-8 valide : chaque séquence invalide devient U+FFFD.
std::string utf8_assaini(std::string_view octets);
// Blancs ASCII (espace, tabulation, fins de ligne) retirés aux deux bouts.
std::string rogner(std::string_view texte);
std::string minuscules_ascii(std::string_view texte);
// Égalité sans tenir compte de la casse ASCII.
bool egal_ci(std::string_view a, std::string_view b);

} // namespace kaldra::http
