#include <malloc.h>

#include "plateforme/memoire.hpp"

namespace kaldra::plateforme {

// L'allocateur de la glibc garde les gros blocs libérés dans ses arènes (le seuil de mmap monte
// après chaque gros bloc rendu) : malloc_trim les rend, arène par arène.
void rendre_memoire_liberee() { malloc_trim(0); }

// Seuil de mmap fixé (il ne monte plus) : un bloc au-delà est pris hors du tas et rendu à sa
// libération.
void rendre_gros_blocs_des_leur_liberation() { mallopt(M_MMAP_THRESHOLD, 1 << 20); }

} // namespace kaldra::plateforme
