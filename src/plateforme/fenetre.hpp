#pragma once
// Fenêtre de bureau. Contrat d'abord, un fichier par système :
// - Linux (linux_fenetre.cpp) : une vue web intégrée (GTK 3 + WebKitGTK) ; la page vient de
//   `servir` par le schéma kaldra://app/, le pont de la page appelle `appeler` ;
// - Windows (windows_fenetre.cpp) : la fenêtre d'application de Microsoft Edge sur une adresse
//   déjà servie par l'hôte (voir hote/fenetre_edge.hpp, qui les assemble).
// La couche ne connaît ni le magasin ni les commandes : l'appelant les branche ici.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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

struct FichierPage {
  std::string octets;
  std::string type_contenu;
};

// Réponse du pont : la valeur (texte JSON) quand `ok`, sinon le message d'erreur rendu à la page.
struct ReponsePont {
  bool ok = false;
  std::string texte;
};

// Ce que la fenêtre demande à l'hôte.
struct AppelsFenetre {
  // Fichier de la page pour ce chemin ("/index.html") ; rien quand il n'existe pas.
  std::function<std::optional<FichierPage>(std::string_view chemin)> servir;
  // Message du pont tel que la page l'envoie (texte) ; appelé sur un fil à part, une écriture
  // lente ne fige pas la fenêtre.
  std::function<ReponsePont(std::string_view message)> appeler;
  // La fenêtre est fermée (avant que la boucle ne rende la main).
  std::function<void()> fermee;
};

// Sous Windows, un programme sans console lancé depuis une invite de commandes y
// écrit quand même ses messages ; ailleurs, rien à faire.
void relier_console_parente();

// Vrai quand ce système a la vue web intégrée (Linux) ; faux sous Windows, où la fenêtre est
// celle d'Edge sur la page servie par l'hôte.
[[nodiscard]] bool vue_web_integree();

// Linux : ouvre la fenêtre et tourne la boucle d'événements jusqu'à sa fermeture.
// Lève std::runtime_error quand la fenêtre ne peut pas être créée (pas d'affichage…).
int executer_fenetre(const ParametresFenetre& parametres, const AppelsFenetre& appels);

// Windows : `url` dans une fenêtre d'application de Microsoft Edge (--app : sans barre ni
// onglets) avec le profil `profil` ; `fermee` est appelée, sur un autre fil, à la fin de ce
// processus Edge. Rend le message d'erreur quand Edge ne démarre pas.
[[nodiscard]] bool fenetre_application_disponible(); // Edge est installé
std::optional<std::string> ouvrir_fenetre_application(const std::string& url, const std::filesystem::path& profil,
                                                      std::function<void()> fermee);
// Windows, sans Edge : `url` dans le navigateur par défaut, et une console qui tient l'hôte ;
// la fermer appelle `fermee` (Windows laisse quelques secondes).
void ouvrir_page_avec_console(const std::string& url, std::function<void()> fermee);
// Windows : un message à l'écran (lancé depuis le menu Démarrer, personne ne lit stderr).
void afficher_message(std::string_view titre, std::string_view texte);
// Fin immédiate du processus, sorties vidées, sans défaire la pile des fils qui servent encore.
[[noreturn]] void quitter_aussitot(int code);

} // namespace kaldra::plateforme
