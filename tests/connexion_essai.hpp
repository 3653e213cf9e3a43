#pragma once
// Connexion d'un collaborateur comme la fait la page : le défi rendu avec le sel, puis chaque
// empreinte (PIN, mot de passe) prouvée par HMAC-SHA-256 sur ce défi au lieu d'être envoyée.
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wifi/outils.hpp"

namespace kaldra::essais {

// Paramètre de requête : tout octet hors lettres et chiffres ASCII en %XX.
inline std::string encoder_url(std::string_view texte) {
  std::string sortie;
  for (const unsigned char c : texte) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      sortie.push_back(static_cast<char>(c));
    } else {
      char tampon[4];
      std::snprintf(tampon, sizeof tampon, "%%%02X", c);
      sortie += tampon;
    }
  }
  return sortie;
}

inline std::string identifiant_de(const nlohmann::json& corps) {
  return corps.is_object() && corps.contains("identifiant") && corps["identifiant"].is_string()
             ? corps["identifiant"].get<std::string>()
             : std::string();
}

// Le corps d'une connexion avec ses empreintes en clair → le même avec le défi et les preuves.
inline nlohmann::json corps_prouve(nlohmann::json corps, const std::string& defi) {
  if (!corps.is_object()) return corps;
  const std::pair<const char*, const char*> paires[] = {{"pin_hash_hex", "pin_preuve_hex"},
                                                        {"mot_de_passe_hash_hex", "mot_de_passe_preuve_hex"}};
  for (const auto& [clair, preuve] : paires) {
    if (!corps.contains(clair)) continue;
    const auto valeur = corps[clair].is_string() ? corps[clair].get<std::string>() : std::string();
    corps.erase(clair);
    if (!valeur.empty()) corps[preuve] = wifi::hmac_sha256_hex(valeur, defi);
  }
  corps["defi_hex"] = defi;
  return corps;
}

} // namespace kaldra::essais
