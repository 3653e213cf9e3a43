#pragma once
// WifiRuntime : drapeau de marche atomique et état partagé sous un seul verrou.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "hote/magasin.hpp"
#include "http/limites.hpp"
#include "http/serveur.hpp"
#include "wifi/etat.hpp"
#include "wifi/fichier_etat.hpp"
#include "wifi/file_mutations.hpp"
#include "wifi/http.hpp"
#include "wifi/outils.hpp"
#include "wifi/routes.hpp"
#include "wifi/sessions.hpp"
#include "wifi/vue.hpp"

namespace kaldra::wifi {

class WifiRuntime {
 public:
  WifiRuntime() = default;
  WifiRuntime(const WifiRuntime&) = delete;
  WifiRuntime& operator=(const WifiRuntime&) = delete;

  std::atomic<bool> en_marche{false};
  std::mutex verrou; // l'état partagé
  EtatServeur etat;

  const hote::MagasinActifs* magasin = nullptr;
  std::function<std::int64_t()> horloge = maintenant_ms;
  // Limites du front pour le prochain démarrage (les essais raccourcissent les délais).
  http::Limites limites;
  // Nom de la machine admis dans Host ; pris du système au démarrage s'il est vide.
  std::string nom_machine;

  // Démarrage et arrêt se suivent un à un ; la boucle d'acceptation signale sa fin.
  std::mutex verrou_commandes;
  std::mutex verrou_boucle;
  std::condition_variable fin_boucle;
  bool boucle_active = false;
};

// Exécute `action(etat, maintenant)` sous le verrou ; le fichier d'état, s'il
// faut l'écrire, l'est ensuite hors du verrou.
template <typename Action>
auto sous_verrou(WifiRuntime& rt, Action&& action) {
  std::optional<EcritureEtat> ecriture;
  auto resultat = [&] {
    std::lock_guard<std::mutex> garde(rt.verrou);
    const auto maintenant = rt.horloge();
    auto r = action(rt.etat, maintenant);
    ecriture = prendre_ecriture(rt.etat, maintenant);
    return r;
  }();
  if (ecriture) ecrire_sur_disque(*ecriture);
  return resultat;
}

// Commandes (lèvent hote::ErreurCommande avec le texte français en cas d'échec).
std::string demarrer_serveur(const std::shared_ptr<WifiRuntime>& runtime, std::uint16_t port,
                             const std::string& snapshot_json);
void arreter_serveur(WifiRuntime& runtime);
std::string etat_serveur(WifiRuntime& runtime);
std::string maj_snapshot(WifiRuntime& runtime, const std::string& snapshot_json);
// Parties nommées de l'instantané seulement ; révision augmentée si quelque chose change.
std::string maj_tables(WifiRuntime& runtime, const std::string& partiel_json);
std::string tirer(WifiRuntime& runtime);
// Mutations remises écrites par la page : elles quittent la file et le fichier d'état.
void acquitter(WifiRuntime& runtime, const json& op_uuids);
void revoquer(WifiRuntime& runtime, std::string_view jeton);

// Répond à une requête lue, corps compris (sans écrire sur le réseau), d'après la table des
// routes ; les routes d'API prennent le verrou le temps de construire leur réponse.
Reponse traiter_requete(WifiRuntime& runtime, const Requete& requete, const std::string& adresse_client);
// Décision sur la seule tête, d'après la même table : type JSON, session des routes qui en
// exigent une, plafond du corps de la route ; aucun corps lu pour les autres.
http::Examen examiner_requete(WifiRuntime& runtime, const Requete& requete);
// Fichier de la page ; à qui accepte gzip, les octets gzip du magasin tels quels.
Reponse fichier_statique(const hote::MagasinActifs* magasin, const std::string& chemin, bool accepte_gzip = false);

// Adresse IPv4 annoncée (connexion UDP sans envoi) ; "127.0.0.1" à défaut.
std::string adresse_locale_annoncee();

} // namespace kaldra::wifi
