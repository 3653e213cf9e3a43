#pragma once
// Fenêtre de bureau avec sa vue web : la page servie depuis le magasin embarqué
// (kaldra://app/), le pont de l'hôte injecté dans la page.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "hote/commandes.hpp"
#include "hote/magasin.hpp"

namespace kaldra::plateforme {

struct ParametresFenetre {
  std::string titre;
  int largeur = 0;
  int hauteur = 0;
  int largeur_min = 0;
  int hauteur_min = 0;
  std::string document;                  // "index.html"
  std::string politique_contenu;         // en-tête Content-Security-Policy
  std::filesystem::path dossier_donnees; // profil persistant du moteur web
  // Windows : port fixe de la page servie sur 127.0.0.1 à la fenêtre d'Edge (l'origine,
  // donc les données de la page, en dépendent). Sans effet sous Linux.
  std::uint16_t port_local = 0;
  // Test de fumée : corps d'une fonction JavaScript asynchrone exécutée une fois la
  // page chargée ; son résultat (JSON) est écrit sur la sortie standard, puis on quitte.
  std::optional<std::string> script_fumee;
};

// Sous Windows, un programme sans console lancé depuis une invite de commandes y
// écrit quand même ses messages ; ailleurs, rien à faire.
void relier_console_parente();

// Ouvre la fenêtre et tourne la boucle d'événements jusqu'à sa fermeture.
// Lève std::runtime_error quand la fenêtre ne peut pas être créée (pas d'affichage…).
int executer_fenetre(const ParametresFenetre& parametres, const MagasinActifs& magasin,
                     const RegistreCommandes& registre);

} // namespace kaldra::plateforme
