/*
 * Fills the buffer from getrandom, looping because one call may return fewer bytes than asked. An
 * interrupted call is retried, other errors throw, and an empty buffer makes no call.
 */
#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "plateforme/aleatoire.hpp"

namespace kaldra::plateforme {

void remplir_aleatoire(std::span<std::byte> tampon) {
  std::size_t rempli = 0;
  while (rempli < tampon.size()) {
    const auto lu = getrandom(tampon.data() + rempli, tampon.size() - rempli, 0);
    if (lu < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("source aléatoire : " + std::error_code(errno, std::generic_category()).message());
    }
    rempli += static_cast<std::size_t>(lu);
  }
}

} // namespace kaldra::plateforme
