#pragma once
// Source aléatoire du système.
#include <cstddef>
#include <span>

namespace kaldra::plateforme {

// Lève std::runtime_error si la source du système ne répond pas.
void remplir_aleatoire(std::span<std::byte> tampon);

} // namespace kaldra::plateforme
