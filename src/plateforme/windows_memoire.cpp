#include "plateforme/memoire.hpp"

namespace kaldra::plateforme {

// Le tas de Windows rend de lui-même les gros blocs libérés.
void rendre_memoire_liberee() {}

// Le tas de Windows prend déjà les gros blocs hors du tas et les rend à leur libération.
void rendre_gros_blocs_des_leur_liberation() {}

} // namespace kaldra::plateforme
