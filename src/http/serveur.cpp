/*
 * Runs an HTTP server with one loop that reads and a set of threads that answer. servir accepts
 * sockets and feeds each through lire_disponible and examiner_tete until an Issue says to serve,
 * reply or close. Socket and request then move into a Tache queued in Service, where executer
 * writes the response and ends the connection. Connections being read belong to the loop thread
 * alone; the threads share the mutex-guarded queue and the atomic budget. Bytes reserved for a
 * body travel with the request, and whoever ends it must give them back once.
 */
#include "http/serveur.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace kaldra::http {

namespace {

std::int64_t monotone_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Octets de corps tenus en mémoire par toutes les connexions d'un serveur.
class Budget {
 public:
  explicit Budget(std::size_t maximum) : maximum_(maximum) {}
  bool reserver(std::size_t n) {
    auto utilise = utilise_.load();
    do {
      // Comparing with the room left avoids overflow in utilise + n: with a maximum of 100 and 70
      // in use, 40 is refused because it exceeds 30. A failed exchange reloads `utilise`, so the
      // test is made again on the fresh value.
      if (n > maximum_ - std::min(utilise, maximum_)) return false;
    } while (!utilise_.compare_exchange_weak(utilise, utilise + n));
    return true;
  }
  void rendre(std::size_t n) { utilise_.fetch_sub(n); }

 private:
  std::size_t maximum_;
  std::atomic<std::size_t> utilise_{0};
};

// Ce qu'une connexion en lecture sait d'elle-même.
struct Lecture {
  std::string adresse;
  std::string tampon;
  std::int64_t debut_ms = 0;
  std::int64_t derniere_ms = 0;
  std::int64_t echeance_corps_ms = 0;
  std::optional<Requete> tete;
  std::size_t debut_corps = 0;
  Examen examen;
  std::size_t reserve = 0; // octets retenus dans le budget
};

// attendre keeps the connection in the reading list, servir calls the handler, repondre sends a
// response already chosen, and fermer drops the connection without one.
enum class Suite { attendre, servir, repondre, fermer };

struct Issue {
  Suite suite = Suite::attendre;
  std::optional<Reponse> reponse;
};

Issue repondre_ou_fermer(const std::optional<Reponse>& reponse) {
  if (reponse) return {Suite::repondre, reponse};
  return {Suite::fermer, std::nullopt};
}

struct Contexte {
  Gestionnaire& gestionnaire;
  const Reglages& reglages;
  Budget& budget;
};

// Le client s'est tu, est parti ou a dépassé son délai.
Issue interrompue(const Lecture& l, const Contexte& ctx) {
  // The handler may have agreed to a short body when it examined the head; tache_de then passes on
  // whatever has arrived.
  if (l.tete && l.examen.servir_corps_incomplet) return {Suite::servir, std::nullopt};
  return repondre_ou_fermer(ctx.reglages.si_delai);
}

// The host is checked before the handler sees the request, and the budget is taken last, so the
// earlier exits have no reservation to undo.
Issue examiner_tete(Lecture& l, std::size_t fin, const Contexte& ctx, std::int64_t maintenant) {
  auto tete = analyser_requete(std::string_view(l.tampon).substr(0, fin));
  if (!tete) return repondre_ou_fermer(ctx.reglages.si_tete_invalide);
  const auto* host = tete->valeur("host");
  if (tete->nombre("host") > 1 ||
      (host != nullptr && ctx.reglages.hote_autorise && !ctx.reglages.hote_autorise(*host))) {
    // The head is kept even for a refusal, so that executer can recognise HEAD and leave out the
    // body.
    l.tete = std::move(tete);
    return {Suite::repondre, refus_hote()};
  }
  try {
    l.examen = ctx.gestionnaire.examiner(*tete, l.adresse);
  } catch (const std::exception&) {
    return {Suite::fermer, std::nullopt};
  }
  if (l.examen.fermer) return {Suite::fermer, std::nullopt};
  if (l.examen.reponse) {
    l.tete = std::move(tete);
    return {Suite::repondre, std::move(l.examen.reponse)};
  }
  const auto longueur = l.examen.longueur_corps;
  if (longueur > 0) {
    if (!ctx.budget.reserver(longueur)) {
      l.tete = std::move(tete);
      return {Suite::repondre, refus_serveur_plein()};
    }
    l.reserve = longueur;
  }
  l.tete = std::move(tete);
  // `fin` is where the blank-line sequence begins: with fin at 50, the body starts at 54. Body
  // bytes that came with the head are already in the buffer from there.
  l.debut_corps = fin + FIN_TETE.size();
  l.echeance_corps_ms = maintenant + ctx.reglages.limites.delai_corps_ms(longueur);
  return {};
}

// Lit tout ce qui est disponible sans attendre.
Issue lire_disponible(const plateforme::Prise& prise, Lecture& l, const Contexte& ctx, std::int64_t maintenant) {
  // One buffer serves all connections read on this thread, as its content is copied out at once.
  // TAILLE_LECTURE must not exceed its size, because head reads use it too.
  static thread_local std::vector<char> morceau(TAILLE_LECTURE_CORPS);
  const auto& limites = ctx.reglages.limites;
  for (;;) {
    std::size_t voulu = 0;
    if (!l.tete) {
      // The inner minimum keeps the unsigned subtraction from wrapping. Reaching zero means the
      // head limit is full and no terminator was found.
      voulu = std::min(TAILLE_LECTURE, limites.taille_max_tete - std::min(l.tampon.size(), limites.taille_max_tete));
      if (voulu == 0) return repondre_ou_fermer(ctx.reglages.si_tete_trop_grande);
    } else {
      const auto attendu = l.debut_corps + l.examen.longueur_corps;
      // A body of length zero is complete here on the turn after the head, with no further read.
      // The buffer may exceed the target when the head read brought extra bytes.
      if (l.tampon.size() >= attendu) return {Suite::servir, std::nullopt};
      voulu = std::min(morceau.size(), attendu - l.tampon.size());
    }
    const auto lu = plateforme::recevoir(prise, std::span<char>(morceau.data(), voulu));
    if (lu.etat == plateforme::EtatLecture::rien) return {};
    if (lu.etat != plateforme::EtatLecture::donnees) return interrompue(l, ctx);
    l.derniere_ms = maintenant;
    const auto ancienne = l.tampon.size();
    l.tampon.append(morceau.data(), lu.octets);
    if (l.tete) continue;
    // Stepping back three bytes finds a terminator split between two reads: if 10 bytes were held
    // and ended in "\r\n\r", the search starts at 7.
    const auto fin = l.tampon.find(FIN_TETE, ancienne >= 3 ? ancienne - 3 : 0);
    if (fin == std::string::npos) continue;
    auto issue = examiner_tete(l, fin, ctx, maintenant);
    if (issue.suite != Suite::attendre) return issue;
  }
}

Issue verifier_delais(const Lecture& l, const Contexte& ctx, std::int64_t maintenant) {
  const auto& limites = ctx.reglages.limites;
  const bool silence = maintenant - l.derniere_ms > limites.delai_silence_ms;
  // Silence is measured from the last read, but this limit is not extended by new data, so a
  // client sending one byte at a time still runs out. Once the head is parsed, the body deadline
  // replaces the head limit.
  const bool depasse = l.tete ? maintenant > l.echeance_corps_ms : maintenant - l.debut_ms > limites.delai_tete_ms;
  if (silence || depasse) return interrompue(l, ctx);
  return {};
}

// Travail d'un fil de service : une requête complète, ou une réponse déjà décidée.
struct Tache {
  plateforme::Prise prise;
  std::optional<Requete> requete;
  std::string adresse;
  std::optional<Reponse> reponse;
  std::size_t reserve = 0;
  std::size_t a_jeter = 0;
};

Tache tache_de(Lecture& l, Issue& issue) {
  Tache t;
  t.adresse = std::move(l.adresse);
  // The exchange leaves zero behind, so the duty to give the bytes back passes to the task and
  // cannot be carried out twice.
  t.reserve = std::exchange(l.reserve, 0);
  if (issue.suite == Suite::repondre) {
    t.reponse = std::move(issue.reponse);
    t.requete = std::move(l.tete);
    t.a_jeter = l.examen.corps_a_jeter;
  } else {
    const auto disponible = l.tampon.size() - std::min(l.tampon.size(), l.debut_corps);
    t.requete = std::move(l.tete);
    // Bytes beyond the announced length are dropped: with 64 bytes held, a body starting at 54 and
    // a length of 8, 10 are available and 8 are copied.
    if (t.requete) t.requete->corps = l.tampon.substr(l.debut_corps, std::min(disponible, l.examen.longueur_corps));
  }
  return t;
}

void executer(const plateforme::Prise& prise, Tache& t, Gestionnaire& gestionnaire, const Reglages& reglages,
              Budget& budget) {
  // Must be worked out before the request is moved into repondre below.
  const bool avec_corps = !(t.requete && t.requete->methode == "HEAD");
  Reponse reponse;
  if (t.reponse) {
    reponse = std::move(*t.reponse);
  } else {
    try {
      reponse = gestionnaire.repondre(std::move(*t.requete), t.adresse);
    } catch (const std::exception&) {
      reponse = refus_json(500, "Erreur interne du serveur.");
    }
  }
  // Given back before the write, so a client slow to read its answer does not hold budget that
  // other requests need.
  budget.rendre(std::exchange(t.reserve, 0));
  (void)ecrire_reponse(prise, reponse, avec_corps, reglages.en_tetes_communs,
                       static_cast<int>(reglages.limites.delai_ecriture_ms));
  plateforme::terminer(prise, t.a_jeter, DELAI_VIDANGE_MS);
}

// Fils de service : au plus N à la fois ; un fil inactif 5 s s'arrête.
class Service : public std::enable_shared_from_this<Service> {
 public:
  Service(std::shared_ptr<Gestionnaire> gestionnaire, std::shared_ptr<const Reglages> reglages)
      : gestionnaire_(std::move(gestionnaire)),
        reglages_(std::move(reglages)),
        budget_(reglages_->limites.budget_corps_total) {}

  Budget& budget() { return budget_; }
  Gestionnaire& gestionnaire() { return *gestionnaire_; }
  const Reglages& reglages() const { return *reglages_; }

  // Faux (et la connexion se ferme) quand tous les fils sont pris et la file pleine.
  void soumettre(Tache tache) {
    std::unique_lock<std::mutex> garde(verrou_);
    // Idle threads are compared with queued tasks because a notified thread still counts as idle
    // until it wakes. One idle thread and an empty queue start nothing; one idle thread and one
    // waiting task start another, within the limit.
    if (inactifs_ <= file_.size() && fils_ < reglages_->limites.fils_de_service) {
      try {
        // The captured shared_ptr keeps the Service alive after servir returns. The new thread
        // first blocks on verrou_, held here, so fils_ is raised before that thread can lower it.
        std::thread([soi = shared_from_this()] { soi->boucle(); }).detach();
        ++fils_;
      } catch (const std::exception&) {
        // Pas de nouveau fil : la tâche attend un fil existant, s'il y en a un.
      }
    }
    if (fils_ == 0 || file_.size() >= reglages_->limites.requetes_en_attente) {
      // executer will not run for this task, so its reservation is returned here.
      budget_.rendre(tache.reserve);
      return;
    }
    file_.push_back(std::move(tache));
    cv_.notify_one();
  }

 private:
  void boucle() {
    std::unique_lock<std::mutex> garde(verrou_);
    for (;;) {
      ++inactifs_;
      const bool recu =
          cv_.wait_for(garde, std::chrono::milliseconds(INACTIVITE_FIL_MS), [&] { return !file_.empty(); });
      --inactifs_;
      if (!recu) {
        // Lowered under the same lock as the failed wait, so soumettre cannot count on a thread
        // that is leaving.
        --fils_;
        return;
      }
      Tache tache = std::move(file_.front());
      file_.pop_front();
      garde.unlock();
      executer(tache.prise, tache, *gestionnaire_, *reglages_, budget_);
      // Emptied while the lock is released, so that freeing the socket and buffers does not hold
      // up soumettre or the other threads.
      tache = Tache{};
      garde.lock();
    }
  }

  std::shared_ptr<Gestionnaire> gestionnaire_;
  std::shared_ptr<const Reglages> reglages_;
  // Built from reglages_, since the constructor's parameter has been moved from by then; it must
  // stay declared after reglages_.
  Budget budget_;
  std::mutex verrou_;
  std::condition_variable cv_;
  std::deque<Tache> file_;
  std::size_t inactifs_ = 0;
  std::size_t fils_ = 0;
};

struct Connexion {
  plateforme::Prise prise;
  Lecture lecture;
};

} // namespace

Reponse refus_hote() { return refus_json(421, "Nom d'hôte non autorisé pour ce serveur."); }
Reponse refus_serveur_plein() { return refus_json(503, "Serveur occupé : réessayez dans un instant."); }

// Blocks until `en_marche` turns false, or returns at once if the listening socket cannot be made
// non-blocking. Tasks already submitted carry on in their detached threads after the return.
void servir(plateforme::Prise ecoute, std::shared_ptr<Gestionnaire> gestionnaire,
            std::shared_ptr<const Reglages> reglages, const std::atomic<bool>& en_marche) {
  try {
    plateforme::rendre_non_bloquante(ecoute); // l'acceptation ne doit jamais bloquer la boucle
  } catch (const plateforme::ErreurReseau&) {
    return;
  }
  const auto service = std::make_shared<Service>(std::move(gestionnaire), reglages);
  const Contexte ctx{service->gestionnaire(), *reglages, service->budget()};
  const auto& limites = reglages->limites;
  // A list, because `veilles` holds pointers to its sockets and `correspondances` its iterators:
  // erasing one node leaves the others valid.
  std::list<Connexion> en_lecture;
  std::map<std::string, std::size_t, std::less<>> par_adresse;
  std::vector<plateforme::Veille> veilles;
  std::vector<std::list<Connexion>::iterator> correspondances;

  const auto conclure = [&](Connexion& c, Issue& issue) {
    if (issue.suite == Suite::servir || issue.suite == Suite::repondre) {
      auto tache = tache_de(c.lecture, issue);
      tache.prise = std::move(c.prise);
      service->soumettre(std::move(tache));
    } else {
      service->budget().rendre(std::exchange(c.lecture.reserve, 0));
    }
  };

  while (en_marche.load()) {
    veilles.clear();
    correspondances.clear();
    // The listening socket takes index 0, so the connection watched at i is found at
    // correspondances[i - 1].
    veilles.push_back({&ecoute, false});
    for (auto it = en_lecture.begin(); it != en_lecture.end(); ++it) {
      veilles.push_back({&it->prise, false});
      correspondances.push_back(it);
    }
    // The wait is bounded so that deadlines and `en_marche` are looked at even without traffic.
    if (plateforme::attendre_lisibles(veilles, ATTENTE_BOUCLE_MS) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_APRES_ERREUR_MS));
    }
    const auto maintenant = monotone_ms();

    for (std::size_t i = 1; i < veilles.size(); ++i) {
      auto it = correspondances[i - 1];
      auto issue = veilles[i].lisible ? lire_disponible(it->prise, it->lecture, ctx, maintenant) : Issue{};
      if (issue.suite == Suite::attendre) issue = verifier_delais(it->lecture, ctx, maintenant);
      if (issue.suite == Suite::attendre) continue;
      const auto place = par_adresse.find(it->lecture.adresse);
      // The count must drop before conclure, which moves the address into the task.
      if (place != par_adresse.end() && --place->second == 0) par_adresse.erase(place);
      conclure(*it, issue);
      en_lecture.erase(it);
    }

    if (!veilles[0].lisible) continue;
    // The cap returns control to connections already being read, even during a long burst of
    // arrivals.
    for (int n = 0; n < 256; ++n) {
      auto accepte = plateforme::accepter_client(ecoute);
      if (accepte.etat == plateforme::EtatAccept::erreur) {
        std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_APRES_ERREUR_MS));
      }
      if (accepte.etat != plateforme::EtatAccept::accepte) break;
      // The lookup creates a zero entry for a new address. Paths below that do not keep the
      // connection erase it again, otherwise the map would grow with each address seen.
      auto& nombre = par_adresse[accepte.connexion->adresse];
      if (nombre >= limites.connexions_par_adresse || en_lecture.size() >= limites.connexions_en_lecture) {
        if (nombre == 0) par_adresse.erase(accepte.connexion->adresse);
        continue; // fermée aussitôt : cette adresse (ou le serveur) a assez de connexions en lecture
      }
      Connexion c{std::move(accepte.connexion->prise), {}};
      c.lecture.adresse = std::move(accepte.connexion->adresse);
      c.lecture.debut_ms = c.lecture.derniere_ms = maintenant;
      // La requête arrive souvent avec la connexion : elle est lue tout de suite.
      auto issue = lire_disponible(c.prise, c.lecture, ctx, maintenant);
      if (issue.suite == Suite::attendre) {
        ++nombre;
        en_lecture.push_back(std::move(c));
      } else {
        if (nombre == 0) par_adresse.erase(c.lecture.adresse);
        conclure(c, issue);
      }
    }
  }
  // Connections cut off by the stop hand back their reservations; service threads may still be
  // using the same budget.
  for (auto& c : en_lecture) service->budget().rendre(c.lecture.reserve);
}

} // namespace kaldra::http
