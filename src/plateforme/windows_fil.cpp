// Fil à pile choisie sous Windows (_beginthreadex : le C++ y est initialisé).
#include "plateforme/windows_texte.hpp"

#include <process.h>

#include <exception>
#include <stdexcept>

#include "plateforme/fil.hpp"

namespace kaldra::plateforme {

namespace {
struct Tache {
  const std::function<void()>* travail;
  std::exception_ptr erreur;
};

unsigned __stdcall lancer(void* donnee) {
  auto* tache = static_cast<Tache*>(donnee);
  try {
    (*tache->travail)();
  } catch (...) {
    tache->erreur = std::current_exception();
  }
  return 0;
}
} // namespace

void executer_sur_fil(std::size_t taille_pile, const std::function<void()>& travail) {
  Tache tache{&travail, nullptr};
  // Réservation de la pile entière ; les pages ne sont engagées qu'à l'usage.
  const auto poignee = ::_beginthreadex(nullptr, static_cast<unsigned>(taille_pile), &lancer, &tache,
                                        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (poignee == 0) {
    throw std::runtime_error("création du fil impossible : " + windows::message_systeme(::GetLastError()));
  }
  const auto fil = reinterpret_cast<HANDLE>(poignee);
  ::WaitForSingleObject(fil, INFINITE);
  ::CloseHandle(fil);
  if (tache.erreur) std::rethrow_exception(tache.erreur);
}

} // namespace kaldra::plateforme
