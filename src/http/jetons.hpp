#pragma once
// Jetons : tirage dans la source de hasard du système et comparaison sans fuite par la durée.
#include <cstddef>
#include <string>
#include <string_view>

namespace kaldra::http {

// `n` octets de la source de hasard du système ; lève std::runtime_error si elle manque.
std::string octets_aleatoires(std::size_t n);
std::string en_hex(std::string_view octets);
// 32 octets du système en hexadécimal minuscule (64 caractères).
std::string nouveau_jeton();

// Longueur d'abord, puis chaque octet examiné (la durée ne dit pas où est la différence).
bool egal_temps_constant(std::string_view a, std::string_view b);
// Jeton reçu comparé au jeton attendu ; un jeton attendu vide ne laisse rien passer.
bool jetons_egaux(std::string_view attendu, std::string_view recu);

} // namespace kaldra::http
