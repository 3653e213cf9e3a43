#pragma once
// Mode navigateur : la page du propriétaire servie sur 127.0.0.1 à un navigateur
// du système, le pont de l'hôte passant par POST /__hote/<commande> avec un jeton.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "hote/commandes.hpp"
#include "hote/magasin.hpp"
#include "http/requete.hpp"
#include "http/serveur.hpp"

namespace kaldra::hote {

inline constexpr std::uint16_t PORT_PAR_DEFAUT = 47819;
inline constexpr std::string_view EN_TETE_JETON = "x-kaldra-jeton";

class ServeurNavigateur {
 public:
  ServeurNavigateur(const MagasinActifs& magasin, const RegistreCommandes& registre, std::string jeton,
                    std::string politique_contenu);
  // Décision sur la seule tête (forme, longueur, méthode, jeton du pont, plafond du corps) : un
  // refus part sans que le corps soit lu.
  [[nodiscard]] http::Examen examiner(const http::Requete& requete) const;
  // Réponse à une requête complète, d'après la table des routes (mode_navigateur.cpp).
  [[nodiscard]] http::Reponse traiter(const http::Requete& requete) const;
  // Réglages du front pour ce serveur (port d'écoute : pour la liste des noms d'hôte).
  [[nodiscard]] http::Reglages reglages(std::uint16_t port) const;

  // Réponses des routes.
  [[nodiscard]] http::Reponse appeler_commande(const http::Requete& requete) const;
  // Fichier de la page ; à qui accepte gzip, les octets rangés tels quels, sauf pour le
  // document (il reçoit le pont).
  [[nodiscard]] http::Reponse servir_fichier(const http::Requete& requete) const;

 private:
  const MagasinActifs& magasin_;
  const RegistreCommandes& registre_;
  std::string jeton_;
  std::string politique_contenu_;
};

// Le serveur vu par le front commun : examen de la tête, puis réponse.
class GestionnaireNavigateur : public http::Gestionnaire {
 public:
  explicit GestionnaireNavigateur(const ServeurNavigateur& serveur) : serveur_(serveur) {}
  http::Examen examiner(const http::Requete& requete, const std::string& adresse) override;
  http::Reponse repondre(http::Requete requete, const std::string& adresse) override;

 private:
  const ServeurNavigateur& serveur_;
};

// Code de sortie quand le port de la page est déjà pris.
inline constexpr int CODE_PORT_PRIS = 3;

struct OptionsNavigateur {
  std::uint16_t port = PORT_PAR_DEFAUT;
  bool ouvrir = true;
  // Remplace l'ouverture dans le navigateur par défaut (fenêtre Windows : Edge en
  // mode application) ; reçoit l'adresse avec son jeton.
  std::function<void(const std::string& url)> ouvrir_page;
};

// Écoute, imprime la ligne KALDRA_URL=… et sert jusqu'à la fin du processus.
// Rend un code de sortie non nul (message en français sur stderr) si le port est pris.
int executer_mode_navigateur(const MagasinActifs& magasin, const RegistreCommandes& registre,
                             std::string_view politique_contenu, OptionsNavigateur options);

} // namespace kaldra::hote
