#include "hote/fenetre_edge.hpp"

#include <iostream>
#include <stdexcept>
#include <string>

#include "hote/mode_navigateur.hpp"

namespace kaldra::hote {

int executer_fenetre_edge(const plateforme::ParametresFenetre& parametres, const MagasinActifs& magasin,
                          const RegistreCommandes& registre, std::function<void()> fermee) {
  if (parametres.script_fumee) throw std::runtime_error("le test de fumée de la fenêtre n'existe pas sous Windows");
  // Fin de l'hôte quand la fenêtre se ferme : l'appelant arrête ce qui doit l'être (le serveur du
  // réseau local, dont l'état sur disque est déjà écrit à chaque requête), puis le processus finit
  // aussitôt, sans défaire la pile des fils qui servent encore.
  const auto fin = [fermee = std::move(fermee)] {
    try {
      if (fermee) fermee();
    } catch (...) { // NOLINT(bugprone-empty-catch) : on s'arrête de toute façon
    }
    plateforme::quitter_aussitot(0);
  };
  hote::OptionsNavigateur options;
  options.port = parametres.port_local;
  options.ouvrir_page = [&](const std::string& url) {
    if (!plateforme::fenetre_application_disponible()) {
      plateforme::ouvrir_page_avec_console(url, fin);
      return;
    }
    if (auto erreur = plateforme::ouvrir_fenetre_application(url, parametres.dossier_donnees, fin)) {
      std::cerr << "Microsoft Edge ne démarre pas (" << *erreur << ") : navigateur par défaut.\n";
      plateforme::ouvrir_page_avec_console(url, fin);
    }
  };
  const int code = hote::executer_mode_navigateur(magasin, registre, parametres.politique_contenu, options);
  if (code == hote::CODE_PORT_PRIS) {
    plateforme::afficher_message("KALDRA Lumessa Pro",
                                 "KALDRA Lumessa Pro est déjà ouvert sur cet ordinateur (ou son port 47819 est pris "
                                 "par un autre programme). Utilisez la fenêtre déjà ouverte.");
  }
  return code;
}

} // namespace kaldra::hote
