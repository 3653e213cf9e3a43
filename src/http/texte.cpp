/*
 * Validates UTF-8 and offers trimming and case folding limited to ASCII. decoder_point_utf8 is the
 * one judge of validity: utf8_assaini walks the text with it through longueur_point, advancing by
 * the returned length and taking 0 as a byte to replace.
 */
#include "http/texte.hpp"

#include <algorithm>

namespace kaldra::http {

namespace {

std::size_t longueur_point(std::string_view s, std::size_t i) {
  char32_t point = 0;
  return decoder_point_utf8(s, i, point);
}

char minuscule(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

} // namespace

// Requires i < s.size(). point may hold a partial value when 0 is returned. For E2 82 AC it goes
// from 0x2 to 0x82 to 0x20AC, with length 3.
std::size_t decoder_point_utf8(std::string_view s, std::size_t i, char32_t& point) {
  const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = octet(i);
  if (c < 0x80) {
    point = c;
    return 1;
  }
  std::size_t longueur = 0;
  char32_t minimum = 0;
  if (c >= 0xc2 && c <= 0xdf) {
    longueur = 2;
    point = c & 0x1f;
    minimum = 0x80;
  } else if (c >= 0xe0 && c <= 0xef) {
    longueur = 3;
    point = c & 0x0f;
    minimum = 0x800;
  } else if (c >= 0xf0 && c <= 0xf4) {
    longueur = 4;
    point = c & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (i + longueur > s.size()) return 0;
  for (std::size_t k = 1; k < longueur; ++k) {
    const unsigned char suite = octet(i + k);
    if ((suite & 0xc0) != 0x80) return 0;
    point = (point << 6) | (suite & 0x3f);
  }
  // The minimum catches overlong forms that the first byte lets through: E0 80 80 decodes to 0,
  // but three bytes must give at least 0x800.
  if (point < minimum || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return 0;
  return longueur;
}

std::string utf8_assaini(std::string_view octets) {
  std::size_t i = 0;
  while (i < octets.size()) {
    const auto n = longueur_point(octets, i);
    if (n == 0) break;
    i += n;
  }
  if (i == octets.size()) return std::string(octets); // cas courant : déjà valide
  std::string sortie(octets.substr(0, i));
  sortie.reserve(octets.size() + 8);
  while (i < octets.size()) {
    const auto n = longueur_point(octets, i);
    if (n == 0) {
      // One U+FFFD per rejected byte, and decoding resumes at the next byte: a truncated E2 82
      // yields two.
      sortie += "\xEF\xBF\xBD";
      ++i;
    } else {
      sortie.append(octets.substr(i, n));
      i += n;
    }
  }
  return sortie;
}

std::string rogner(std::string_view texte) {
  constexpr std::string_view blancs = " \t\r\n\v\f";
  const auto debut = texte.find_first_not_of(blancs);
  if (debut == std::string_view::npos) return {};
  const auto fin = texte.find_last_not_of(blancs);
  return std::string(texte.substr(debut, fin - debut + 1));
}

std::string minuscules_ascii(std::string_view texte) {
  std::string sortie(texte);
  std::transform(sortie.begin(), sortie.end(), sortie.begin(), minuscule);
  return sortie;
}

bool egal_ci(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return minuscule(x) == minuscule(y); });
}

} // namespace kaldra::http
