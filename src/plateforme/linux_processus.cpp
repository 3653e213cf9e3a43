#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <system_error>
#include <thread>

#include "plateforme/processus.hpp"

extern char** environ;

namespace kaldra::plateforme {

std::optional<std::string> lancer_detache(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::string("aucun programme à lancer");
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // La sortie standard de l'hôte porte la ligne KALDRA_URL : le programme lancé n'y écrit pas.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int code = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) return std::error_code(code, std::generic_category()).message();
  // On n'attend pas le programme, mais on le ramasse pour ne pas laisser de zombie.
  std::thread([pid] {
    int etat = 0;
    while (waitpid(pid, &etat, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return std::nullopt;
}

std::vector<std::string> commande_ouverture(const std::string& cible) { return {"xdg-open", cible}; }

} // namespace kaldra::plateforme
