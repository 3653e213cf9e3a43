// Lancement de programmes sous Windows : CreateProcessW avec une ligne de commande
// dont chaque argument est cité selon les règles de CommandLineToArgvW (jamais de
// cmd.exe), et ShellExecuteW pour ouvrir un fichier ou un lien avec l'application
// par défaut.
#include "plateforme/windows_texte.hpp"

#include <shellapi.h>

#include "plateforme/processus.hpp"
#include "plateforme/windows_processus.hpp"

namespace kaldra::plateforme {

namespace windows {

std::wstring citer_argument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring sortie = L"\"";
  std::size_t barres = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++barres;
      continue;
    }
    // Des "\" suivis d'un guillemet se doublent, et le guillemet s'échappe.
    sortie.append(c == L'"' ? barres * 2 + 1 : barres, L'\\');
    barres = 0;
    sortie += c;
  }
  sortie.append(barres * 2, L'\\'); // avant le guillemet final
  sortie += L'"';
  return sortie;
}

std::wstring ligne_de_commande(const std::vector<std::string>& arguments) {
  std::wstring ligne;
  for (const auto& a : arguments) {
    if (!ligne.empty()) ligne += L' ';
    ligne += citer_argument(large(a));
  }
  return ligne;
}

std::optional<std::string> lancer(const std::vector<std::string>& arguments, PROCESS_INFORMATION& infos) {
  if (arguments.empty()) return std::string("aucun programme à lancer");
  auto ligne = ligne_de_commande(arguments);
  const auto programme = large(arguments[0]);
  STARTUPINFOW demarrage{};
  demarrage.cb = sizeof demarrage;
  // Aucune poignée héritée (prises d'écoute comprises) ; pas de console pour l'enfant.
  // Un nom sans chemin est cherché par le système (dossier du programme, système, PATH).
  const bool chemin_complet = programme.find_first_of(L"\\/") != std::wstring::npos;
  if (!::CreateProcessW(chemin_complet ? programme.c_str() : nullptr, ligne.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &demarrage, &infos)) {
    return message_systeme(::GetLastError());
  }
  return std::nullopt;
}

} // namespace windows

std::optional<std::string> lancer_detache(const std::vector<std::string>& arguments) {
  if (arguments.size() == 2 && arguments[0].empty()) {
    // Programme par défaut du fichier ou du lien : l'association de Windows, sans shell.
    const auto cible = windows::large(arguments[1]);
    const auto resultat = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", cible.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (resultat <= 32) return windows::message_systeme(::GetLastError());
    return std::nullopt;
  }
  PROCESS_INFORMATION infos{};
  if (auto erreur = windows::lancer(arguments, infos)) return erreur;
  ::CloseHandle(infos.hThread);
  ::CloseHandle(infos.hProcess);
  return std::nullopt;
}

std::vector<std::string> commande_ouverture(const std::string& cible) { return {"", cible}; }

} // namespace kaldra::plateforme
