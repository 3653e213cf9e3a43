#pragma once
// Front HTTP/1.1 commun aux deux serveurs de l'hôte (réseau local, mode navigateur).
//
// Une requête par connexion. Un seul fil lit les têtes et les corps de toutes les
// connexions (attente de 30 ms au plus sur les prises) ; chaque requête complète
// part vers un fil de service, qui construit la réponse puis l'écrit.
// Ce que le front garantit à tout serveur, avant que la route ne voie la requête :
// - tête bornée en taille et arrivée en entier dans un délai absolu ;
// - corps lu seulement après l'examen de la tête (authentification, plafond de la
//   route), dans un délai qui suit sa taille, et sous un budget global d'octets ;
// - au plus N connexions en lecture par adresse de client ;
// - nom d'hôte (Host) admis par la liste du serveur, sinon 421.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/limites.hpp"
#include "http/reponse.hpp"
#include "http/requete.hpp"
#include "plateforme/reseau.hpp"

namespace kaldra::http {

// Décision prise sur la seule tête.
struct Examen {
  std::optional<Reponse> reponse; // répondre tout de suite : le corps n'est pas lu…
  std::size_t corps_a_jeter = 0;  // … mais, la réponse partie, jeté (sans le garder) pour
                                  // que le client lise la réponse au lieu d'une coupure
  bool fermer = false;            // fermer sans répondre
  std::size_t longueur_corps = 0; // octets de corps à lire (déjà plafonnés par la route)
  // Corps interrompu (délai, fermeture) : servir ce qui est arrivé, sinon la
  // réponse de délai du serveur.
  bool servir_corps_incomplet = false;
};

class Gestionnaire {
 public:
  virtual ~Gestionnaire() = default;
  // Tête lue et nom d'hôte admis (corps encore vide) ; appelé par le fil de lecture : rester bref.
  virtual Examen examiner(const Requete& requete, const std::string& adresse) = 0;
  // Requête complète, corps compris ; appelé sur un fil de service.
  virtual Reponse repondre(Requete requete, const std::string& adresse) = 0;
};

struct Reglages {
  Limites limites;
  // Nom d'hôte admis ? (valeur de Host ; une requête sans Host est admise :
  // un navigateur en envoie toujours un.) Vide : tout nom est admis.
  std::function<bool(std::string_view)> hote_autorise;
  // En-têtes écrits après ceux de chaque réponse ("Cache-Control: no-store", …).
  std::vector<std::string> en_tetes_communs;
  // Réponses du front lui-même ; rien = fermer sans répondre.
  std::optional<Reponse> si_tete_invalide;
  std::optional<Reponse> si_tete_trop_grande;
  std::optional<Reponse> si_delai;
};

// Réponses du front (JSON {"ok":false,"erreur":…}).
Reponse refus_hote();          // 421
Reponse refus_serveur_plein(); // 503

// Sert jusqu'à ce que `en_marche` passe à faux (vu dans les 30 ms), puis ferme
// l'écoute et les connexions encore en lecture ; les requêtes en cours finissent.
void servir(plateforme::Prise ecoute, std::shared_ptr<Gestionnaire> gestionnaire,
            std::shared_ptr<const Reglages> reglages, const std::atomic<bool>& en_marche);

} // namespace kaldra::http
