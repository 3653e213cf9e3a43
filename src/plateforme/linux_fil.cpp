/*
 * Runs a function on a new thread with a chosen stack size and blocks until it ends, like an
 * ordinary call. lancer stores a thrown exception in the Tache, which lives on the caller's stack,
 * and executer_sur_fil rethrows it after the join.
 */
#include <pthread.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

#include "plateforme/fil.hpp"

namespace kaldra::plateforme {

namespace {
struct Tache {
  const std::function<void()>* travail;
  std::exception_ptr erreur;
};

void* lancer(void* donnee) {
  auto* tache = static_cast<Tache*>(donnee);
  // An exception leaving a thread's start routine would end the process, so it is carried back as
  // a pointer.
  try {
    (*tache->travail)();
  } catch (...) {
    tache->erreur = std::current_exception();
  }
  return nullptr;
}
} // namespace

void executer_sur_fil(std::size_t taille_pile, const std::function<void()>& travail) {
  pthread_attr_t attributs;
  pthread_attr_init(&attributs);
  int code = pthread_attr_setstacksize(&attributs, taille_pile);
  Tache tache{&travail, nullptr};
  pthread_t fil{};
  if (code == 0) code = pthread_create(&fil, &attributs, &lancer, &tache);
  pthread_attr_destroy(&attributs);
  if (code != 0) {
    throw std::runtime_error("création du fil impossible : " +
                             std::error_code(code, std::generic_category()).message());
  }
  pthread_join(fil, nullptr);
  if (tache.erreur) std::rethrow_exception(tache.erreur);
}

} // namespace kaldra::plateforme
