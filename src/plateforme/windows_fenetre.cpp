// La fenêtre sous Windows : la page du mode navigateur (127.0.0.1, port fixe, jeton)
// dans Microsoft Edge en mode application (--app : une fenêtre sans barre ni onglets),
// avec un profil à nous sous %LOCALAPPDATA%\KALDRA\navigateur. L'hôte vit tant que
// ce processus Edge vit. Sans Edge : le navigateur par défaut, et une console dont
// la fermeture arrête l'hôte.
#include "plateforme/windows_processus.hpp"

#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include "hote/mode_navigateur.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fenetre.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/processus.hpp"

namespace kaldra::plateforme {

namespace {

constexpr const wchar_t* kCleAppPaths = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

bool fichier_existe(const std::filesystem::path& chemin) {
  const DWORD attributs = ::GetFileAttributesW(chemin.c_str());
  return attributs != INVALID_FILE_ATTRIBUTES && (attributs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<std::filesystem::path> valeur_app_paths(HKEY racine) {
  std::array<wchar_t, 2048> tampon{};
  DWORD taille = sizeof(wchar_t) * tampon.size();
  // RRF_RT_REG_SZ seul : une valeur REG_EXPAND_SZ (%ProgramFiles%…) est alors développée et
  // rendue comme REG_SZ (demander aussi RRF_RT_REG_EXPAND_SZ ferait échouer l'appel).
  if (::RegGetValueW(racine, kCleAppPaths, nullptr, RRF_RT_REG_SZ, nullptr, tampon.data(), &taille) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring valeur(tampon.data());
  // Certaines installations rangent le chemin entre guillemets.
  if (valeur.size() >= 2 && valeur.front() == L'"' && valeur.back() == L'"') valeur = valeur.substr(1, valeur.size() - 2);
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

// Fin de l'hôte quand la fenêtre se ferme : le serveur du réseau local s'arrête (son
// état sur disque est déjà écrit à chaque requête), puis le processus finit aussitôt,
// sans défaire la pile des fils qui servent encore.
const RegistreCommandes* g_registre = nullptr;

[[noreturn]] void arreter_hote() {
  try {
    if (g_registre != nullptr) (void)g_registre->appeler("arreter_serveur_wifi", nlohmann::json::object());
  } catch (...) { // NOLINT(bugprone-empty-catch) : on s'arrête de toute façon
  }
  std::cout.flush();
  std::cerr.flush();
  ::ExitProcess(0);
}

// Sans Edge, fermer la console arrête l'hôte (Windows laisse quelques secondes).
BOOL WINAPI console_fermee(DWORD evenement) {
  if (evenement != CTRL_CLOSE_EVENT && evenement != CTRL_C_EVENT && evenement != CTRL_BREAK_EVENT &&
      evenement != CTRL_LOGOFF_EVENT && evenement != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  arreter_hote();
}

void ecrire_console(std::wstring_view texte) {
  const HANDLE sortie = ::GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD ecrit = 0;
  ::WriteConsoleW(sortie, texte.data(), static_cast<DWORD>(texte.size()), &ecrit, nullptr);
}

// Sans Edge : la page dans le navigateur par défaut, et une console qui tient l'hôte.
void ouvrir_sans_edge(const std::string& url) {
  if (::GetConsoleWindow() == nullptr) ::AllocConsole();
  ::SetConsoleTitleW(L"KALDRA Lumessa Pro");
  ::SetConsoleCtrlHandler(&console_fermee, TRUE);
  ecrire_console(L"KALDRA Lumessa Pro est ouvert dans votre navigateur.\r\n"
                 L"Gardez cette fenêtre ouverte pendant que vous travaillez ; fermez-la pour quitter.\r\n\r\n");
  ecrire_console(windows::large(url.substr(0, url.find('?'))) + L"\r\n");
  if (auto erreur = lancer_detache(commande_ouverture(url))) {
    ecrire_console(L"Ouverture du navigateur impossible (" + windows::large(*erreur) +
                   L") : ouvrez l'adresse ci-dessous.\r\n" + windows::large(url) + L"\r\n");
  }
}

} // namespace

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

int executer_fenetre(const ParametresFenetre& parametres, const MagasinActifs& magasin,
                     const RegistreCommandes& registre) {
  if (parametres.script_fumee) throw std::runtime_error("le test de fumée de la fenêtre n'existe pas sous Windows");
  g_registre = &registre;
  const auto edge = trouver_edge();

  navigateur::OptionsNavigateur options;
  options.port = parametres.port_local;
  options.ouvrir_page = [&](const std::string& url) {
    if (!edge) {
      ouvrir_sans_edge(url);
      return;
    }
    std::error_code ignore;
    std::filesystem::create_directories(parametres.dossier_donnees, ignore);
    PROCESS_INFORMATION infos{};
    const std::vector<std::string> arguments = {
        texte_utf8(*edge), "--app=" + url, "--user-data-dir=" + texte_utf8(parametres.dossier_donnees),
        "--no-first-run"};
    if (auto erreur = windows::lancer(arguments, infos)) {
      std::cerr << "Microsoft Edge ne démarre pas (" << *erreur << ") : navigateur par défaut.\n";
      ouvrir_sans_edge(url);
      return;
    }
    ::CloseHandle(infos.hThread);
    // La fenêtre fermée (fin du processus Edge de notre profil), l'hôte s'arrête.
    std::thread([processus = infos.hProcess] {
      ::WaitForSingleObject(processus, INFINITE);
      arreter_hote();
    }).detach();
  };
  const int code = navigateur::executer_mode_navigateur(magasin, registre, parametres.politique_contenu, options);
  if (code == navigateur::CODE_PORT_PRIS) {
    // Lancé depuis le menu Démarrer, personne ne lit la sortie d'erreur : on le dit à l'écran.
    ::MessageBoxW(nullptr,
                  L"KALDRA Lumessa Pro est déjà ouvert sur cet ordinateur (ou son port 47819 est pris par un autre "
                  L"programme). Utilisez la fenêtre déjà ouverte.",
                  L"KALDRA Lumessa Pro", MB_OK | MB_ICONINFORMATION);
  }
  return code;
}

} // namespace kaldra::plateforme
