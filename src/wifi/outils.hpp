#pragma once
// Outils du serveur local : temps, hasard du système, empreintes, textes.
#include <cstdint>
#include <string>
#include <string_view>

namespace kaldra::wifi {

// Millisecondes depuis 1970 (0 pour une horloge antérieure).
std::int64_t maintenant_ms();
// "AAAA-MM-JJTHH:MM:SS.mmmZ" en UTC.
std::string horodatage_iso(std::int64_t ms);

// Octets tirés de la source de hasard du système ; lève std::runtime_error en cas d'échec.
std::string octets_aleatoires(std::size_t n);
std::string en_hex(std::string_view octets);
// Jeton de session : 32 octets du système en hexadécimal minuscule (64 caractères).
std::string nouveau_jeton();

// SHA-256 : 32 octets bruts, ou 64 caractères hexadécimaux.
std::string sha256(std::string_view donnees);
std::string sha256_hex(std::string_view donnees);

// Égalité sans fuite par la durée : longueur d'abord, puis chaque octet examiné.
bool egal_temps_constant(std::string_view a, std::string_view b);

// Texte UTF-8 valide : chaque séquence invalide devient U+FFFD.
std::string utf8_assaini(std::string_view octets);
// Minuscules Unicode (texte UTF-8 valide attendu).
std::string minuscules_unicode(std::string_view texte);
// Les n premiers caractères (points de code) d'un texte UTF-8 valide.
std::string prefixe_caracteres(std::string_view texte, std::size_t n);
std::string rogner(std::string_view texte);

// Nettoyage d'un nom de fichier ou de dossier : tout caractère hors lettres et
// chiffres ASCII, espace, "_", "-" et "." devient "_" ; espaces et points aux
// bords retirés ; un résultat vide ou contenant ".." donne `defaut`.
std::string nettoyer_nom(std::string_view nom, std::string_view defaut);

} // namespace kaldra::wifi
