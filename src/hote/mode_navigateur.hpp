#pragma once
// Mode navigateur : la page du propriétaire servie sur 127.0.0.1 à un navigateur
// du système, le pont de l'hôte passant par POST /__hote/<commande> avec un jeton.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hote/commandes.hpp"
#include "hote/magasin.hpp"
#include "http/serveur.hpp"
#include "plateforme/reseau.hpp"

namespace kaldra::navigateur {

inline constexpr std::uint16_t kPortParDefaut = 47819;
inline constexpr std::size_t kTailleMaxEntete = 16 * 1024;
// Une sauvegarde chiffrée de 5 × 20 000 fiches fait ~180 Mo, ~240 Mo en Base64 ; le jeton est vérifié
// avant la lecture du corps (pont local seulement).
inline constexpr std::size_t kTailleMaxCorps = 512 * 1024 * 1024;
inline constexpr std::string_view kEnteteJeton = "x-kaldra-jeton";

struct RequeteHttp {
  std::string methode;
  std::string chemin;                          // sans la requête "?..."
  std::map<std::string, std::string> en_tetes; // noms en minuscules
  std::string corps;
};

struct ReponseHttp {
  int statut = 200;
  std::string type_contenu;
  std::string corps;
};

// Analyse la tête (jusqu'à la ligne vide exclue). Rien si elle est mal formée.
[[nodiscard]] std::optional<RequeteHttp> analyser_entete(std::string_view tete);
// Version stricte d'une tête lue par le front : HTTP/1.x, cible absolue, en-têtes
// bien formés, pas de doublon contradictoire.
[[nodiscard]] std::optional<RequeteHttp> requete_stricte(const http::Tete& tete);
// Comparaison en temps constant ; un jeton attendu vide ne laisse rien passer.
[[nodiscard]] bool jetons_egaux(std::string_view attendu, std::string_view recu);
// Insère le script du pont juste avant "</head>".
[[nodiscard]] std::string inserer_pont(std::string_view html);
[[nodiscard]] std::string nouveau_jeton(); // 32 octets aléatoires en hexadécimal

class ServeurNavigateur {
 public:
  ServeurNavigateur(const MagasinActifs& magasin, const RegistreCommandes& registre, std::string jeton,
                    std::string politique_contenu);
  [[nodiscard]] ReponseHttp traiter(const RequeteHttp& requete) const;
  // Fichier de la page tel qu'il est rangé (gzip), pour un client qui l'accepte ;
  // rien pour le document (il reçoit le pont) et pour ce qui n'est pas un fichier.
  [[nodiscard]] std::optional<http::Reponse> fichier_gzip(const RequeteHttp& requete) const;
  // Refus décidé sur la seule tête (méthode, jeton du pont) : le corps n'est alors
  // même pas lu.
  [[nodiscard]] std::optional<ReponseHttp> refus_avant_corps(const RequeteHttp& requete) const;
  // Réponse complète (ligne d'état, en-têtes, corps) prête à écrire.
  [[nodiscard]] std::string serialiser(const ReponseHttp& reponse, bool avec_corps) const;
  // Réglages du front pour ce serveur (port d'écoute : pour la liste des noms d'hôte).
  [[nodiscard]] http::Reglages reglages(std::uint16_t port) const;

 private:
  [[nodiscard]] ReponseHttp appeler_commande(std::string_view commande, const RequeteHttp& requete) const;
  const MagasinActifs& magasin_;
  const RegistreCommandes& registre_;
  std::string jeton_;
  std::string politique_contenu_;
};

// Lit une requête sur la connexion, y répond, puis rend la main (la connexion se ferme).
void servir_connexion(const plateforme::Prise& prise, const ServeurNavigateur& serveur);

// Le serveur vu par le front commun : examen de la tête, puis réponse.
class GestionnaireNavigateur : public http::Gestionnaire {
 public:
  explicit GestionnaireNavigateur(const ServeurNavigateur& serveur) : serveur_(serveur) {}
  http::Examen examiner(const http::Tete& tete, const std::string& adresse) override;
  http::Reponse repondre(const http::Tete& tete, std::string corps, const std::string& adresse) override;

 private:
  const ServeurNavigateur& serveur_;
};

// Code de sortie quand le port de la page est déjà pris.
inline constexpr int kCodePortPris = 3;

struct OptionsNavigateur {
  std::uint16_t port = kPortParDefaut;
  bool ouvrir = true;
  // Remplace l'ouverture dans le navigateur par défaut (fenêtre Windows : Edge en
  // mode application) ; reçoit l'adresse avec son jeton.
  std::function<void(const std::string& url)> ouvrir_page;
};

// Écoute, imprime la ligne KALDRA_URL=… et sert jusqu'à la fin du processus.
// Rend un code de sortie non nul (message en français sur stderr) si le port est pris.
int executer_mode_navigateur(const MagasinActifs& magasin, const RegistreCommandes& registre,
                             std::string_view politique_contenu, OptionsNavigateur options);

} // namespace kaldra::navigateur
