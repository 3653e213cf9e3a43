// Variables d'environnement et dossiers sous Windows (textes UTF-8, API en UTF-16).
#include "plateforme/windows_texte.hpp"

#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"

namespace kaldra::plateforme {

std::optional<std::string> lire_variable(std::string_view nom) {
  const auto nom_large = windows::large(nom);
  std::wstring valeur(256, L'\0');
  for (;;) {
    const DWORD n = ::GetEnvironmentVariableW(nom_large.c_str(), valeur.data(), static_cast<DWORD>(valeur.size()));
    if (n == 0) return std::nullopt; // absente, ou vide
    if (n < valeur.size()) {
      valeur.resize(n);
      return windows::etroit(valeur);
    }
    valeur.assign(n, L'\0'); // n compte alors le zéro final
  }
}

std::filesystem::path dossier_temporaire() {
  wchar_t tampon[MAX_PATH + 2] = {};
  const DWORD n = ::GetTempPathW(MAX_PATH + 1, tampon);
  if (n == 0 || n > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(tampon, n));
}

// %LOCALAPPDATA%\KALDRA\navigateur : le profil du navigateur de la fenêtre (ses
// données : la base de la page), stable d'un lancement à l'autre.
std::filesystem::path dossier_donnees_application() {
  std::filesystem::path base;
  if (auto local = lire_variable("LOCALAPPDATA")) {
    base = chemin_utf8(*local);
  } else if (auto profil = lire_variable("USERPROFILE")) {
    base = chemin_utf8(*profil) / "AppData" / "Local";
  } else {
    base = dossier_temporaire();
  }
  return base / "KALDRA" / "navigateur";
}

} // namespace kaldra::plateforme
