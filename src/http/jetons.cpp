/*
 * Turns system random bytes into hexadecimal tokens and compares a received token with the
 * expected one without stopping at the first difference.
 */
#include "http/jetons.hpp"

#include <span>

#include "plateforme/aleatoire.hpp"

namespace kaldra::http {

std::string octets_aleatoires(std::size_t n) {
  std::string sortie(n, '\0');
  plateforme::remplir_aleatoire(std::as_writable_bytes(std::span<char>(sortie.data(), sortie.size())));
  return sortie;
}

std::string en_hex(std::string_view octets) {
  static constexpr char chiffres[] = "0123456789abcdef";
  std::string sortie;
  sortie.reserve(octets.size() * 2);
  // unsigned char keeps c >> 4 between 0 and 15; the byte 0xAF gives "af".
  for (const unsigned char c : octets) {
    sortie.push_back(chiffres[c >> 4]);
    sortie.push_back(chiffres[c & 0x0f]);
  }
  return sortie;
}

std::string nouveau_jeton() { return en_hex(octets_aleatoires(32)); }

bool egal_temps_constant(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Differences pile up through OR, and volatile keeps the compiler from cutting the loop short.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

bool jetons_egaux(std::string_view attendu, std::string_view recu) {
  return !attendu.empty() && egal_temps_constant(attendu, recu);
}

} // namespace kaldra::http
