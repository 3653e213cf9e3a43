#pragma once
// Source de hasard du système (getrandom sous Linux, BCryptGenRandom sous Windows).
// Seule porte vers le hasard : jetons de session, jeton du pont, sels.
#include <cstddef>
#include <span>

namespace kaldra::plateforme {

// Remplit tout le tampon ; lève std::runtime_error (texte français) si la source
// du système ne répond pas. Jamais de repli sur un générateur prévisible.
void remplir_aleatoire(std::span<std::byte> tampon);

} // namespace kaldra::plateforme
