#pragma once
// Exécution sur un fil dédié dont on choisit la taille de pile.
#include <cstddef>
#include <functional>

namespace kaldra::plateforme {

// Exécute `travail` sur un nouveau fil de `taille_pile` octets et attend sa fin ;
// une exception levée par `travail` est relancée ici.
void executer_sur_fil(std::size_t taille_pile, const std::function<void()>& travail);

} // namespace kaldra::plateforme
