#pragma once
// Contexte de l'application : configuration fixée à la construction et magasin embarqué.
#include <memory>
#include <string_view>

#include "hote/magasin.hpp"
#include "version.hpp"

namespace kaldra::hote {

struct Configuration {
  std::string_view nom_produit = "KALDRA Lumessa Pro";
  std::string_view identifiant = "com.kaldra.lumessa";
  std::string_view version = VERSION_PRODUIT;
  std::string_view libelle_fenetre = "main";
  std::string_view document_depart = "index.html";
  std::string_view titre = "KALDRA Lumessa Pro";
  int largeur = 1200;
  int hauteur = 800;
  int largeur_min = 360;
  int hauteur_min = 560;
  // Politique de contenu des documents de la fenêtre (le pont passe par le moteur
  // web ou par 'self' : aucune autre origine n'est nécessaire).
  std::string_view politique_contenu =
      "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:; img-src 'self' data: blob:; "
      "font-src 'self' data:; connect-src 'self' http://127.0.0.1:* http://localhost:*";
};

struct Contexte {
  Configuration configuration;
  std::unique_ptr<MagasinActifs> magasin;
};

// Construit le contexte ; lève std::runtime_error si le magasin est inutilisable.
[[nodiscard]] Contexte construire_contexte();

} // namespace kaldra::hote
