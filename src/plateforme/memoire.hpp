#pragma once
// Mémoire du processus.

namespace kaldra::plateforme {

// Rend au système la mémoire libérée que l'allocateur garde encore (après une grosse structure
// défaite) ; sans effet là où l'allocateur la rend de lui-même.
void rendre_memoire_liberee();

// Au démarrage : les gros blocs (plus d'un Mio : textes des tables partagées, commandes du pont)
// sont rendus au système dès leur libération, au lieu de rester dans le tas du processus.
void rendre_gros_blocs_des_leur_liberation();

} // namespace kaldra::plateforme
