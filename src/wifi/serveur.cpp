// Prise d'écoute, boucle d'acceptation et service des connexions.
// Une seule boucle lit les têtes et les corps de toutes les connexions en
// attente (poll, 30 ms au plus) : un client muet ne coûte qu'un descripteur.
// Une requête complète part vers un travailleur (64 au plus à la fois), qui
// construit la réponse (sous le verrou pour l'API), relâche le verrou, puis écrit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <thread>

#include "hote/commandes.hpp"
#include "wifi/runtime.hpp"

namespace kaldra::wifi {

namespace {

std::string erreur_systeme(int code) { return std::strerror(code); }

struct Tache {
  int fd = -1;
  RequeteHttp requete;
  std::string corps;
  std::string adresse;
};

void fermer(int fd) {
  if (fd >= 0) ::close(fd);
}

void envoyer_tout(int fd, std::string_view donnees, bool encore) {
  while (!donnees.empty()) {
    const auto n = ::send(fd, donnees.data(), donnees.size(), MSG_NOSIGNAL | (encore ? MSG_MORE : 0));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("écriture");
    }
    donnees.remove_prefix(static_cast<std::size_t>(n));
  }
}

void servir(WifiRuntime& rt, Tache& tache) {
  const int fd = tache.fd;
  const int drapeaux = ::fcntl(fd, F_GETFL);
  if (drapeaux >= 0) ::fcntl(fd, F_SETFL, drapeaux & ~O_NONBLOCK);
  timeval delai{DELAI_LECTURE_MS / 1000, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &delai, sizeof delai);
  Reponse reponse;
  try {
    reponse = traiter_requete(rt, tache.requete, tache.corps, tache.adresse);
  } catch (const std::exception&) {
    reponse = refus(500, "Erreur interne du serveur.");
  }
  try {
    std::string tete = entete_reponse(reponse);
    const bool sans_corps = tache.requete.methode == "HEAD";
    if (sans_corps || reponse.morceaux.empty()) {
      envoyer_tout(fd, tete, false);
    } else {
      // Petites réponses : un seul envoi.
      if (reponse.morceaux.size() == 1 && reponse.morceaux[0]->size() <= 16384) {
        tete += *reponse.morceaux[0];
        envoyer_tout(fd, tete, false);
      } else {
        envoyer_tout(fd, tete, true);
        for (std::size_t i = 0; i < reponse.morceaux.size(); ++i) {
          envoyer_tout(fd, *reponse.morceaux[i], i + 1 < reponse.morceaux.size());
        }
      }
    }
    // Fermeture propre : ce qui reste à lire ne doit pas provoquer de RST avant la réponse.
    ::shutdown(fd, SHUT_WR);
    char vidange[4096];
    ::fcntl(fd, F_SETFL, (drapeaux >= 0 ? drapeaux : 0) | O_NONBLOCK);
    for (int i = 0; i < 16 && ::recv(fd, vidange, sizeof vidange, 0) > 0; ++i) {
    }
  } catch (const std::exception&) {
    // Client parti ou délai dépassé : rien d'autre à faire.
  }
  fermer(fd);
}

} // namespace

// Réserve de fils de service : 64 au plus ; un fil inactif 5 s s'arrête.
class Travailleurs {
 public:
  // Faux quand 64 connexions sont déjà servies ou qu'aucun fil ne peut démarrer.
  bool soumettre(const std::shared_ptr<Travailleurs>& soi, const std::shared_ptr<WifiRuntime>& rt, Tache tache) {
    std::unique_lock<std::mutex> garde(verrou_);
    if (inactifs_ > file_.size()) {
      file_.push_back({rt, std::move(tache)});
      cv_.notify_one();
      return true;
    }
    if (fils_ < CONNEXIONS_SERVIES_MAX) {
      try {
        std::thread([soi] { soi->boucle(); }).detach();
        ++fils_;
      } catch (const std::exception&) {
        // Pas de nouveau fil : la tâche attend un fil existant, s'il y en a un.
      }
    }
    // Les 64 fils sont occupés : la requête attend son tour sans fil à elle,
    // dans une file bornée ; au-delà, la connexion est fermée aussitôt.
    if (fils_ == 0 || file_.size() >= REQUETES_EN_ATTENTE_MAX) return false;
    file_.push_back({rt, std::move(tache)});
    return true;
  }

 private:
  struct Travail {
    std::shared_ptr<WifiRuntime> rt;
    Tache tache;
  };

  void boucle() {
    std::unique_lock<std::mutex> garde(verrou_);
    for (;;) {
      ++inactifs_;
      const bool recu = cv_.wait_for(garde, std::chrono::seconds(5), [&] { return !file_.empty(); });
      --inactifs_;
      if (!recu) {
        --fils_;
        return;
      }
      Travail travail = std::move(file_.front());
      file_.pop_front();
      garde.unlock();
      servir(*travail.rt, travail.tache);
      travail.rt.reset();
      garde.lock();
    }
  }

  std::mutex verrou_;
  std::condition_variable cv_;
  std::deque<Travail> file_;
  std::size_t inactifs_ = 0;
  int fils_ = 0;
};

WifiRuntime::WifiRuntime() : travailleurs(std::make_shared<Travailleurs>()) {}
WifiRuntime::~WifiRuntime() = default;

namespace {

struct EnLecture {
  int fd = -1;
  std::string tampon;
  bool tete_lue = false;
  std::size_t debut_corps = 0;
  RequeteHttp requete;
  std::int64_t derniere_ms = 0;
  std::string adresse;
};

std::int64_t horloge_monotone_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

enum class Suite { attendre, servir, fermer };

// Lit ce qui est disponible ; dit si la requête est prête, incomplète ou à abandonner.
Suite lire_disponible(EnLecture& c) {
  char morceau[65536];
  for (;;) {
    std::size_t voulu = 4096;
    if (!c.tete_lue) {
      voulu = std::min<std::size_t>(4096, TAILLE_MAX_TETE - c.tampon.size());
    } else {
      const auto attendu = c.debut_corps + c.requete.longueur_contenu;
      if (c.tampon.size() >= attendu) return Suite::servir;
      voulu = std::min<std::size_t>(sizeof morceau, attendu - c.tampon.size());
    }
    const auto n = ::recv(c.fd, morceau, voulu, 0);
    if (n == 0) return c.tete_lue ? Suite::servir : Suite::fermer;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return Suite::attendre;
      return c.tete_lue ? Suite::servir : Suite::fermer;
    }
    const auto ancienne = c.tampon.size();
    c.tampon.append(morceau, static_cast<std::size_t>(n));
    if (!c.tete_lue) {
      const auto fin = c.tampon.find(FIN_TETE, ancienne >= 3 ? ancienne - 3 : 0);
      if (fin == std::string::npos) {
        if (c.tampon.size() >= TAILLE_MAX_TETE) return Suite::fermer;
        continue;
      }
      auto requete = analyser_tete(std::string_view(c.tampon).substr(0, fin));
      if (!requete) return Suite::fermer;
      c.requete = std::move(*requete);
      c.tete_lue = true;
      c.debut_corps = fin + FIN_TETE.size();
    }
  }
}

void remettre(const std::shared_ptr<WifiRuntime>& rt, EnLecture& c) {
  Tache tache;
  tache.fd = c.fd;
  const auto disponible = c.tampon.size() - std::min(c.tampon.size(), c.debut_corps);
  tache.corps = c.tampon.substr(c.debut_corps, std::min(disponible, c.requete.longueur_contenu));
  tache.requete = std::move(c.requete);
  tache.adresse = std::move(c.adresse);
  c.fd = -1;
  if (!rt->travailleurs->soumettre(rt->travailleurs, rt, std::move(tache))) fermer(tache.fd);
}

void boucle_acceptation(std::shared_ptr<WifiRuntime> rt, int ecoute) {
  std::list<EnLecture> en_lecture;
  std::vector<pollfd> attentes;
  std::vector<std::list<EnLecture>::iterator> correspondances;
  while (rt->en_marche.load()) {
    attentes.clear();
    correspondances.clear();
    attentes.push_back({ecoute, POLLIN, 0});
    for (auto it = en_lecture.begin(); it != en_lecture.end(); ++it) {
      attentes.push_back({it->fd, POLLIN, 0});
      correspondances.push_back(it);
    }
    const int pret = ::poll(attentes.data(), attentes.size(), ATTENTE_SOCKET_MS);
    if (pret < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const auto maintenant = horloge_monotone_ms();

    for (std::size_t i = 1; i < attentes.size(); ++i) {
      auto it = correspondances[i - 1];
      Suite suite = Suite::attendre;
      if (attentes[i].revents != 0) {
        suite = lire_disponible(*it);
        it->derniere_ms = maintenant;
      } else if (maintenant - it->derniere_ms > DELAI_LECTURE_MS) {
        // Client muet : une tête incomplète ferme sans réponse, un corps incomplet est servi tel quel.
        suite = it->tete_lue ? Suite::servir : Suite::fermer;
      }
      if (suite == Suite::servir) {
        remettre(rt, *it);
        en_lecture.erase(it);
      } else if (suite == Suite::fermer) {
        fermer(it->fd);
        en_lecture.erase(it);
      }
    }

    if (attentes[0].revents != 0) {
      for (int n = 0; n < 256; ++n) {
        sockaddr_in pair{};
        socklen_t taille = sizeof pair;
        const int fd = ::accept4(ecoute, reinterpret_cast<sockaddr*>(&pair), &taille, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
          }
          break;
        }
        if (en_lecture.size() >= CONNEXIONS_EN_LECTURE_MAX) {
          fermer(fd);
          continue;
        }
        char texte_adresse[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &pair.sin_addr, texte_adresse, sizeof texte_adresse);
        EnLecture c;
        c.fd = fd;
        c.adresse = texte_adresse;
        c.derniere_ms = maintenant;
        // La requête arrive souvent avec la connexion : on la lit tout de suite.
        const auto suite = lire_disponible(c);
        if (suite == Suite::servir) {
          remettre(rt, c);
        } else if (suite == Suite::fermer) {
          fermer(c.fd);
        } else {
          en_lecture.push_back(std::move(c));
        }
      }
    }
  }
  for (auto& c : en_lecture) fermer(c.fd);
  fermer(ecoute);
  {
    std::lock_guard<std::mutex> garde(rt->verrou_boucle);
    rt->boucle_active = false;
  }
  rt->fin_boucle.notify_all();
}

void attendre_fin_boucle(WifiRuntime& rt) {
  std::unique_lock<std::mutex> garde(rt.verrou_boucle);
  rt.fin_boucle.wait_for(garde, std::chrono::seconds(2), [&] { return !rt.boucle_active; });
}

int ouvrir_ecoute(std::uint16_t port, int& erreur) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    erreur = errno;
    return -1;
  }
  const int un = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &un, sizeof un);
  sockaddr_in adresse{};
  adresse.sin_family = AF_INET;
  adresse.sin_addr.s_addr = htonl(INADDR_ANY);
  adresse.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    erreur = errno;
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace

std::string adresse_locale_annoncee() {
  static constexpr const char* cibles[] = {"192.168.1.1", "192.168.0.1", "192.168.137.1", "192.168.43.1",
                                           "10.0.0.1",    "172.16.0.1",  "8.8.8.8"};
  for (const char* cible : cibles) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_in locale{};
    locale.sin_family = AF_INET;
    sockaddr_in distante{};
    distante.sin_family = AF_INET;
    distante.sin_port = htons(80);
    ::inet_pton(AF_INET, cible, &distante.sin_addr);
    // "connect" UDP : aucun paquet ne part, le système choisit seulement l'interface.
    socklen_t taille = sizeof locale;
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&locale), sizeof locale) == 0 &&
                    ::connect(fd, reinterpret_cast<sockaddr*>(&distante), sizeof distante) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&locale), &taille) == 0;
    ::close(fd);
    if (!ok || locale.sin_family != AF_INET) continue;
    const std::uint32_t a = ntohl(locale.sin_addr.s_addr);
    if (a == 0 || (a >> 24) == 127 || (a >> 16) == 0xa9fe) continue;
    char texte_adresse[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &locale.sin_addr, texte_adresse, sizeof texte_adresse);
    return texte_adresse;
  }
  return "127.0.0.1";
}

namespace {

// Analyse et prépare hors du verrou, échange sous le verrou, détruit l'ancien hors du verrou.
void publier_snapshot(WifiRuntime& rt, json valeur, bool restaurer) {
  auto prepare = preparer_snapshot(std::move(valeur));
  std::lock_guard<std::mutex> garde(rt.verrou);
  appliquer_snapshot(rt.etat, prepare);
  if (restaurer) restaurer_fichier_etat(rt.etat, rt.horloge());
}

} // namespace

std::string demarrer_serveur(const std::shared_ptr<WifiRuntime>& rt, std::uint16_t port_demande,
                             const std::string& snapshot_json) {
  std::lock_guard<std::mutex> commandes(rt->verrou_commandes);
  if (auto valeur = analyser_json(snapshot_json)) publier_snapshot(*rt, std::move(*valeur), true);
  if (rt->en_marche.load()) {
    std::lock_guard<std::mutex> garde(rt->verrou);
    return vers_texte(statut_serveur(rt->etat, true, rt->horloge()));
  }
  attendre_fin_boucle(*rt);

  const std::uint32_t p = port_demande == 0 ? 47820 : port_demande;
  const std::uint32_t borne = std::min<std::uint32_t>(p + 10, 65536);
  int erreur = 0;
  int ecoute = -1;
  for (std::uint32_t candidat = p; candidat < borne && ecoute < 0; ++candidat) {
    ecoute = ouvrir_ecoute(static_cast<std::uint16_t>(candidat), erreur);
  }
  if (ecoute < 0) ecoute = ouvrir_ecoute(0, erreur);
  if (ecoute < 0) throw ErreurCommande("Impossible d'ouvrir le port Wi-Fi local : " + erreur_systeme(erreur));

  sockaddr_in locale{};
  socklen_t taille = sizeof locale;
  if (::getsockname(ecoute, reinterpret_cast<sockaddr*>(&locale), &taille) != 0) {
    const int e = errno;
    ::close(ecoute);
    throw ErreurCommande("Adresse locale indisponible : " + erreur_systeme(e));
  }
  const int drapeaux = ::fcntl(ecoute, F_GETFL);
  if (drapeaux < 0 || ::fcntl(ecoute, F_SETFL, drapeaux | O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(ecoute);
    throw ErreurCommande("Configuration socket impossible : " + erreur_systeme(e));
  }
  const auto ip = adresse_locale_annoncee();
  {
    std::lock_guard<std::mutex> garde(rt->verrou);
    rt->etat.ip = ip;
    rt->etat.port = ntohs(locale.sin_port);
  }
  {
    std::lock_guard<std::mutex> garde(rt->verrou_boucle);
    rt->boucle_active = true;
  }
  rt->en_marche.store(true);
  try {
    std::thread(boucle_acceptation, rt, ecoute).detach();
  } catch (const std::exception& e) {
    rt->en_marche.store(false);
    {
      std::lock_guard<std::mutex> garde(rt->verrou_boucle);
      rt->boucle_active = false;
    }
    ::close(ecoute);
    throw ErreurCommande(std::string("Impossible d'ouvrir le port Wi-Fi local : ") + e.what());
  }
  std::lock_guard<std::mutex> garde(rt->verrou);
  return vers_texte(statut_serveur(rt->etat, true, rt->horloge()));
}

void arreter_serveur(WifiRuntime& rt) {
  std::lock_guard<std::mutex> commandes(rt.verrou_commandes);
  rt.en_marche.store(false);
  // La boucle ferme la prise d'écoute dans l'intervalle suivant ; on l'attend
  // pour qu'un redémarrage retrouve le même port.
  attendre_fin_boucle(rt);
}

std::string etat_serveur(WifiRuntime& rt) {
  std::lock_guard<std::mutex> garde(rt.verrou);
  return vers_texte(statut_serveur(rt.etat, rt.en_marche.load(), rt.horloge()));
}

std::string maj_snapshot(WifiRuntime& rt, const std::string& snapshot_json) {
  json valeur;
  if (imbrication_excessive(snapshot_json, PROFONDEUR_JSON_MAX)) {
    throw ErreurCommande("Snapshot JSON invalide : imbrication trop profonde");
  }
  try {
    valeur = json::parse(snapshot_json);
  } catch (const json::exception& e) {
    throw ErreurCommande(std::string("Snapshot JSON invalide : ") + e.what());
  }
  std::uint64_t revision = 0;
  {
    auto prepare = preparer_snapshot(std::move(valeur));
    {
      std::lock_guard<std::mutex> garde(rt.verrou);
      appliquer_snapshot(rt.etat, prepare);
      revision = rt.etat.revision;
    }
  }
  return vers_texte(json{{"ok", true}, {"revision", revision}});
}

} // namespace kaldra::wifi
