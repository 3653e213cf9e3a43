// Source aléatoire du système sous Windows : BCryptGenRandom (générateur préféré du système).
#include "plateforme/windows_texte.hpp"

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "plateforme/aleatoire.hpp"

namespace kaldra::plateforme {

void remplir_aleatoire(std::span<std::byte> tampon) {
  std::size_t rempli = 0;
  while (rempli < tampon.size()) {
    // A chunk is at most 1 GiB, so the size_t remainder fits the ULONG length: 2.5 GiB takes three
    // calls of 1, 1 and 0.5 GiB.
    const auto morceau = static_cast<ULONG>(std::min<std::size_t>(tampon.size() - rempli, 1U << 30));
    const NTSTATUS etat = ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(tampon.data() + rempli), morceau,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    // A negative NTSTATUS is an error. Chunks already written stay in tampon, so after the
    // exception it may be only partly filled.
    if (etat < 0) throw std::runtime_error("source aléatoire : BCryptGenRandom a échoué (" + std::to_string(etat) + ")");
    rempli += morceau;
  }
}

} // namespace kaldra::plateforme
