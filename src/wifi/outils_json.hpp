#pragma once
// Lecture tolérante des valeurs JSON reçues : un membre absent ou d'un autre type
// vaut une valeur vide, jamais une exception.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kaldra::wifi {

using json = nlohmann::json;

// Texte compact ; un texte UTF-8 invalide ne fait jamais échouer l'écriture.
std::string vers_texte(const json& valeur);
// Analyse tolérante : tout ce qui n'est pas du JSON (ou trop imbriqué) → nullopt.
std::optional<json> analyser_json(std::string_view texte);
// Corps d'une route : ce qui n'est pas du JSON compte comme un objet vide.
json analyser_corps(std::string_view corps);
bool imbrication_excessive(std::string_view texte, std::size_t maximum);
// Membres d'un objet ; vide, faux ou rien quand le membre manque ou n'a pas ce type.
const std::string& texte_vide();
const std::string& texte(const json& objet, std::string_view cle);
bool est_vrai(const json& objet, std::string_view cle);
std::optional<std::uint64_t> entier_non_negatif(const json& valeur);
std::optional<std::uint64_t> membre_entier(const json& objet, std::string_view cle);
// Entier signé d'un membre (0 quand il manque ou n'est pas un entier ; `present` le dit).
std::int64_t membre_ms(const json& objet, std::string_view cle, bool& present);
// La fiche porte cet `id` texte.
bool meme_id(const json& fiche, std::string_view id);

} // namespace kaldra::wifi
