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
#include "wifi/etat.hpp"
#include "wifi/http.hpp"
#include "wifi/outils.hpp"

namespace kaldra::wifi {

inline constexpr int CONNEXIONS_SERVIES_MAX = 64;
inline constexpr std::size_t CONNEXIONS_EN_LECTURE_MAX = 512;
inline constexpr std::size_t REQUETES_EN_ATTENTE_MAX = 512;
inline constexpr std::int64_t DELAI_LECTURE_MS = 5000;
inline constexpr int ATTENTE_SOCKET_MS = 30;

class Travailleurs;

class WifiRuntime {
 public:
  WifiRuntime();
  ~WifiRuntime();
  WifiRuntime(const WifiRuntime&) = delete;
  WifiRuntime& operator=(const WifiRuntime&) = delete;

  std::atomic<bool> en_marche{false};
  std::mutex verrou; // l'état partagé
  EtatServeur etat;

  const MagasinActifs* magasin = nullptr;
  std::function<std::int64_t()> horloge = maintenant_ms;

  // Démarrage et arrêt se suivent un à un ; la boucle d'acceptation signale sa fin.
  std::mutex verrou_commandes;
  std::mutex verrou_boucle;
  std::condition_variable fin_boucle;
  bool boucle_active = false;

  std::shared_ptr<Travailleurs> travailleurs;
};

// Commandes (lèvent ErreurCommande avec le texte français en cas d'échec).
std::string demarrer_serveur(const std::shared_ptr<WifiRuntime>& runtime, std::uint16_t port,
                             const std::string& snapshot_json);
void arreter_serveur(WifiRuntime& runtime);
std::string etat_serveur(WifiRuntime& runtime);
std::string maj_snapshot(WifiRuntime& runtime, const std::string& snapshot_json);

// Répond à une requête lue (sans écrire sur le réseau) ; les routes d'API
// prennent le verrou le temps de construire leur réponse.
Reponse traiter_requete(WifiRuntime& runtime, const RequeteHttp& requete, std::string_view corps,
                        const std::string& adresse_client);
Reponse fichier_statique(const MagasinActifs* magasin, const std::string& chemin);

// Adresse IPv4 annoncée (connexion UDP sans envoi) ; "127.0.0.1" à défaut.
std::string adresse_locale_annoncee();

} // namespace kaldra::wifi
