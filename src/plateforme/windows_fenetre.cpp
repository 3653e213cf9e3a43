// La fenêtre sous Windows : Microsoft Edge en mode application (--app : une fenêtre sans barre ni
// onglets) sur la page que l'hôte sert déjà à 127.0.0.1, avec un profil à nous. Sans Edge : le
// navigateur par défaut, et une console dont la fermeture arrête l'hôte. L'assemblage avec le
// serveur de la page est dans hote/fenetre_edge.cpp.
#include "plateforme/windows_processus.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "plateforme/environnement.hpp"
#include "plateforme/fenetre.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kaldra::plateforme {

namespace {

constexpr const wchar_t* CLE_APP_PATHS = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

bool fichier_existe(const std::filesystem::path& chemin) {
  const DWORD attributs = ::GetFileAttributesW(chemin.c_str());
  return attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::filesystem::path> valeur_app_paths(HKEY racine) {
  std::array<wchar_t, 2048> tampon{};
  DWORD taille = sizeof(wchar_t) * tampon.size();
  // RRF_RT_REG_SZ seul : une valeur REG_EXPAND_SZ (%ProgramFiles%…) est alors développée et
  // rendue comme REG_SZ (demander aussi RRF_RT_REG_EXPAND_SZ ferait échouer l'appel).
  if (::RegGetValueW(racine, CLE_APP_PATHS, nullptr, RRF_RT_REG_SZ, nullptr, tampon.data(), &taille) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring valeur(tampon.data());
  // Certaines installations rangent le chemin entre guillemets.
  if (valeur.size() >= 2 && valeur.front() == L'"' && valeur.back() == L'"')
    valeur = valeur.substr(1, valeur.size() - 2);
  return std::filesystem::path(valeur);
}

// msedge.exe : clé « App Paths » (utilisateur puis machine), puis les dossiers
// d'installation habituels.
std::optional<std::filesystem::path> trouver_edge() {
  for (const HKEY racine : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    if (auto chemin = valeur_app_paths(racine); chemin && fichier_existe(*chemin)) return chemin;
  }
  for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"}) {
    if (auto base = lire_variable(variable)) {
      auto chemin = chemin_utf8(*base) / "Microsoft" / "Edge" / "Application" / "msedge.exe";
      if (fichier_existe(chemin)) return chemin;
    }
  }
  return std::nullopt;
}

// Ce que la fermeture de la console appelle : le gestionnaire de Windows ne reçoit aucun
// contexte, d'où ce seul rappel gardé ici.
std::function<void()>& rappel_console() {
  static std::function<void()> rappel;
  return rappel;
}

// Sans Edge, fermer la console arrête l'hôte (Windows laisse quelques secondes).
BOOL WINAPI console_fermee(DWORD evenement) {
  if (evenement != CTRL_CLOSE_EVENT && evenement != CTRL_C_EVENT && evenement != CTRL_BREAK_EVENT &&
      evenement != CTRL_LOGOFF_EVENT && evenement != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  if (rappel_console()) rappel_console()();
  quitter_aussitot(0);
}

void ecrire_console(std::wstring_view texte) {
  const HANDLE sortie = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD ecrit = 0;
  ::WriteConsoleW(sortie, texte.data(), static_cast<DWORD>(texte.size()), &ecrit, nullptr);
}

} // namespace

void ouvrir_page_avec_console(const std::string& url, std::function<void()> fermee) {
  rappel_console() = std::move(fermee);
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  ::SetConsoleTitleW(L"KALDRA Lumessa Pro");
  ::SetConsoleCtrlHandler(&console_fermee, TRUE);
  ecrire_console(
      L"KALDRA Lumessa Pro est ouvert dans votre navigateur.\r\n"
      L"Gardez cette fenêtre ouverte pendant que vous travaillez ; fermez-la pour quitter.\r\n\r\n");
  ecrire_console(windows::large(url.substr(0, url.find('?'))) + L"\r\n");
  if (auto erreur = lancer_detache(commande_ouverture(url))) {
    ecrire_console(L"Ouverture du navigateur impossible (" + windows::large(*erreur) +
                   L") : ouvrez l'adresse ci-dessous.\r\n" + windows::large(url) + L"\r\n");
  }
}

void relier_console_parente() {
  // Programme sans console : lancé depuis une invite de commandes, ses messages
  // (KALDRA_URL=…, erreurs) vont quand même à cette invite. Des sorties déjà
  // redirigées (fichier, tube) restent telles quelles.
  const auto sans_sortie = [](DWORD quelle) {
    const HANDLE h = ::GetStdHandle(quelle);
    return h == nullptr || h == INVALID_HANDLE_VALUE;
  };
  if (!sans_sortie(STD_OUTPUT_HANDLE) && !sans_sortie(STD_ERROR_HANDLE)) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  FILE* flux = nullptr;
  if (sans_sortie(STD_OUTPUT_HANDLE) || _fileno(stdout) < 0) (void)::freopen_s(&flux, "CONOUT$", "w", stdout);
  if (sans_sortie(STD_ERROR_HANDLE) || _fileno(stderr) < 0) (void)::freopen_s(&flux, "CONOUT$", "w", stderr);
  std::ios::sync_with_stdio(true);
}

bool vue_web_integree() { return false; }

bool fenetre_application_disponible() { return trouver_edge().has_value(); }

int executer_fenetre(const ParametresFenetre&, const AppelsFenetre&) {
  throw std::runtime_error("la vue web intégrée n'existe pas sous Windows : fenêtre d'application d'Edge");
}

std::optional<std::string> ouvrir_fenetre_application(const std::string& url, const std::filesystem::path& profil,
                                                      std::function<void()> fermee) {
  const auto edge = trouver_edge();
  if (!edge) return "Microsoft Edge introuvable";
  std::error_code ignore;
  std::filesystem::create_directories(profil, ignore);
  PROCESS_INFORMATION infos{};
  const std::vector<std::string> arguments = {texte_utf8(*edge), "--app=" + url,
                                              "--user-data-dir=" + texte_utf8(profil), "--no-first-run"};
  if (auto erreur = windows::lancer(arguments, infos)) return erreur;
  ::CloseHandle(infos.hThread);
  // La fenêtre fermée (fin du processus Edge de notre profil), l'appelant est prévenu.
  std::thread([processus = infos.hProcess, fermee = std::move(fermee)] {
    ::WaitForSingleObject(processus, INFINITE);
    ::CloseHandle(processus);
    if (fermee) fermee();
  }).detach();
  return std::nullopt;
}

void afficher_message(std::string_view titre, std::string_view texte) {
  ::MessageBoxW(nullptr, windows::large(texte).c_str(), windows::large(titre).c_str(), MB_OK | MB_ICONINFORMATION);
}

void quitter_aussitot(int code) {
  std::cout.flush();
  std::cerr.flush();
  ::ExitProcess(static_cast<UINT>(code));
}

} // namespace kaldra::plateforme
