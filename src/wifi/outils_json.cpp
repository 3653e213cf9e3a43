// Lecture tolérante des valeurs JSON reçues (membres, entiers, texte compact).
#include "wifi/outils_json.hpp"

#include "http/limites.hpp"

namespace kaldra::wifi {

// Gives the readers below a string that outlives the call, so they can return a reference even
// when there is no member to point to.
const std::string& texte_vide() {
  static const std::string vide;
  return vide;
}

// Membre texte d'un objet ; vide quand il manque ou n'est pas un texte.
const std::string& texte(const json& objet, std::string_view cle) {
  if (!objet.is_object()) return texte_vide();
  const auto it = objet.find(cle);
  if (it == objet.end() || !it->is_string()) return texte_vide();
  return it->get_ref<const std::string&>();
}

// Only the JSON boolean true counts; 1 or "true" gives false.
bool est_vrai(const json& objet, std::string_view cle) {
  if (!objet.is_object()) return false;
  const auto it = objet.find(cle);
  return it != objet.end() && it->is_boolean() && it->get<bool>();
}

// The unsigned case is tested first so that values above INT64_MAX survive. The signed case covers
// non-negative numbers stored as signed; a decimal such as 3.0 is refused.
std::optional<std::uint64_t> entier_non_negatif(const json& valeur) {
  if (valeur.is_number_unsigned()) return valeur.get<std::uint64_t>();
  if (valeur.is_number_integer() && valeur.get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(valeur.get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::uint64_t> membre_entier(const json& objet, std::string_view cle) {
  if (!objet.is_object()) return std::nullopt;
  const auto it = objet.find(cle);
  if (it == objet.end()) return std::nullopt;
  return entier_non_negatif(*it);
}

// Entier signé d'un membre (0 quand il manque ou n'est pas un entier).
std::int64_t membre_ms(const json& objet, std::string_view cle, bool& present) {
  // This flag lets the caller tell a real 0 from a missing or non-integer member.
  present = false;
  if (!objet.is_object()) return 0;
  const auto it = objet.find(cle);
  if (it == objet.end()) return 0;
  if (it->is_number_unsigned()) {
    present = true;
    const auto v = it->get<std::uint64_t>();
    // Larger values are capped, as a plain cast would turn them negative.
    return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
  }
  if (it->is_number_integer()) {
    present = true;
    return it->get<std::int64_t>();
  }
  return 0;
}

bool meme_id(const json& fiche, std::string_view id) {
  if (!fiche.is_object()) return false;
  const auto it = fiche.find("id");
  return it != fiche.end() && it->is_string() && it->get_ref<const std::string&>() == id;
}
// Invalid UTF-8 inside a string is replaced on output, where the default handler of the library
// would throw.
std::string vers_texte(const json& valeur) { return valeur.dump(-1, ' ', false, json::error_handler_t::replace); }

// Measures nesting on the raw text, before any tree is built. Brackets inside strings are ignored,
// and with a maximum of 1, "[[1]]" is reported at its second bracket.
bool imbrication_excessive(std::string_view texte_json, std::size_t maximum) {
  std::size_t profondeur = 0;
  bool dans_texte = false;
  for (std::size_t i = 0; i < texte_json.size(); ++i) {
    const char c = texte_json[i];
    if (dans_texte) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string.
        ++i;
      } else if (c == '"') {
        dans_texte = false;
      }
    } else if (c == '"') {
      dans_texte = true;
    } else if (c == '[' || c == '{') {
      if (++profondeur > maximum) return true;
    } else if ((c == ']' || c == '}') && profondeur > 0) {
      --profondeur;
    }
  }
  return false;
}

std::optional<json> analyser_json(std::string_view texte_json) {
  // Une imbrication démesurée ferait déborder la pile à la copie ou à l'écriture.
  if (imbrication_excessive(texte_json, http::PROFONDEUR_JSON_MAX)) return std::nullopt;
  // With exceptions turned off, a syntax error yields a discarded value, which the next line turns
  // into an empty result.
  json valeur = json::parse(texte_json.begin(), texte_json.end(), nullptr, false);
  if (valeur.is_discarded()) return std::nullopt;
  return valeur;
}

// An unreadable body becomes an empty object, but valid JSON of another kind, such as an array, is
// returned unchanged.
json analyser_corps(std::string_view corps) {
  auto valeur = analyser_json(corps);
  return valeur ? std::move(*valeur) : json::object();
}

} // namespace kaldra::wifi
