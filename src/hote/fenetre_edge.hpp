#pragma once
// La fenêtre là où le système n'a pas de vue web intégrée (Windows) : la page du mode navigateur
// (127.0.0.1, port fixe, jeton) ouverte dans la fenêtre d'application de Microsoft Edge ; l'hôte
// vit tant que cette fenêtre vit. Sans Edge : le navigateur par défaut et une console qui tient
// l'hôte.
#include <functional>

#include "hote/commandes.hpp"
#include "hote/magasin.hpp"
#include "plateforme/fenetre.hpp"

namespace kaldra::hote {

// Sert la page et ouvre la fenêtre ; `fermee` est appelée quand la fenêtre (ou la console) se
// ferme, puis le processus finit aussitôt. Rend le code de sortie du mode navigateur quand il ne
// démarre pas (port pris : message à l'écran).
int executer_fenetre_edge(const plateforme::ParametresFenetre& parametres, const MagasinActifs& magasin,
                          const RegistreCommandes& registre, std::function<void()> fermee);

} // namespace kaldra::hote
