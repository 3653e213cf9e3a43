// Prise d'écoute, boucle d'acceptation (le front commun de src/http/) et commandes.
#include <chrono>
#include <thread>

#include "hote/commandes.hpp"
#include "http/hote.hpp"
#include "plateforme/memoire.hpp"
#include "plateforme/reseau.hpp"
#include "wifi/runtime.hpp"

namespace kaldra::wifi {

namespace {

// Adapter that lets the HTTP front drive a WifiRuntime: the front first asks for a decision on the
// head alone, then hands over the complete request for an answer. It shares ownership of the
// runtime, so the runtime cannot disappear while a handler still refers to it.
class GestionnaireWifi : public http::Gestionnaire {
 public:
  explicit GestionnaireWifi(std::shared_ptr<WifiRuntime> rt) : rt_(std::move(rt)) {}
  http::Examen examiner(const Requete& requete, const std::string&) override { return examiner_requete(*rt_, requete); }
  Reponse repondre(Requete requete, const std::string& adresse) override {
    return traiter_requete(*rt_, requete, adresse);
  }

 private:
  std::shared_ptr<WifiRuntime> rt_;
};

// Built once as the accept loop starts, from copies of the limits and the machine name. Changing
// either field on a running server therefore has no effect until the next start.
std::shared_ptr<const http::Reglages> reglages_wifi(const WifiRuntime& rt) {
  auto reglages = std::make_shared<http::Reglages>();
  reglages->limites = rt.limites;
  const auto nom = rt.nom_machine.empty() ? plateforme::nom_machine() : rt.nom_machine;
  // The name is captured by value, so the predicate keeps working without reaching back into the
  // runtime.
  reglages->hote_autorise = [nom](std::string_view host) { return http::hote_autorise_reseau(host, nom); };
  reglages->en_tetes_communs = en_tetes_communs();
  // Tête illisible, trop grande ou trop lente : fermée sans réponse.
  return reglages;
}

// Body of the detached thread. `rt` is taken by value so that this thread keeps the runtime alive
// by itself, and `boucle_active` drops only once `http::servir` has returned.
void boucle_acceptation(std::shared_ptr<WifiRuntime> rt, plateforme::Prise ecoute) {
  http::servir(std::move(ecoute), std::make_shared<GestionnaireWifi>(rt), reglages_wifi(*rt), rt->en_marche);
  {
    // The flag changes under the mutex used by the waiter; otherwise the notification could fall
    // between its test and its sleep, and be lost.
    std::lock_guard<std::mutex> garde(rt->verrou_boucle);
    rt->boucle_active = false;
  }
  rt->fin_boucle.notify_all();
}

void attendre_fin_boucle(WifiRuntime& rt) {
  std::unique_lock<std::mutex> garde(rt.verrou_boucle);
  // The predicate returns at once if no loop is active and absorbs spurious wakeups. The wait is
  // bounded and its result ignored, so callers must not take a return as proof that the loop has
  // ended.
  rt.fin_boucle.wait_for(garde, std::chrono::milliseconds(http::ATTENTE_FIN_BOUCLE_MS),
                         [&] { return !rt.boucle_active; });
}

// Analyse et prépare hors du verrou, échange sous le verrou, détruit l'ancien hors du verrou.
void publier_snapshot(WifiRuntime& rt, CommandeAnalysee commande, bool restaurer) {
  auto prepare = preparer_snapshot(std::move(commande.valeur), std::move(commande.listes));
  sous_verrou(rt, [&](EtatServeur& etat, std::int64_t maintenant) {
    appliquer_snapshot(etat, prepare);
    // Done in the same lock hold as the exchange, so no request can see the new tables without the
    // restored state.
    if (restaurer) restaurer_fichier_etat(etat, maintenant);
    // `sous_verrou` stores the action's result in a variable, so the lambda has to return
    // something even when there is nothing to report.
    return 0;
  });
}

CommandeAnalysee analyser_commande(const std::string& texte, std::string_view libelle) {
  // Depth is measured on the raw text, before the parser sees it. Both failures come out as one
  // exception type, prefixed with the caller's label, as in "Tables JSON invalides : imbrication
  // trop profonde".
  if (imbrication_excessive(texte, http::PROFONDEUR_JSON_MAX)) {
    throw hote::ErreurCommande(std::string(libelle) + "imbrication trop profonde");
  }
  try {
    return analyser_avec_tables(texte);
  } catch (const json::exception& e) {
    throw hote::ErreurCommande(std::string(libelle) + e.what());
  }
}

} // namespace

std::string adresse_locale_annoncee() {
  static constexpr const char* cibles[] = {"192.168.1.1", "192.168.0.1", "192.168.137.1", "192.168.43.1",
                                           "10.0.0.1",    "172.16.0.1",  "8.8.8.8"};
  // Targets are tried in order and the first usable source address wins, so private networks take
  // precedence over the public target at the end.
  for (const char* cible : cibles) {
    const auto adresse = plateforme::adresse_sortante(cible, 80);
    if (!adresse) continue;
    // Ni 0.0.0.0, ni 127.0.0.0/8, ni 169.254.0.0/16.
    if (*adresse == "0.0.0.0" || adresse->starts_with("127.") || adresse->starts_with("169.254.")) continue;
    return *adresse;
  }
  return "127.0.0.1";
}

std::string demarrer_serveur(const std::shared_ptr<WifiRuntime>& rt, std::uint16_t port_demande,
                             const std::string& snapshot_json) {
  // Held to the end, waits included, so a start and a stop never overlap. The state lock is taken
  // only for short stretches inside it.
  std::lock_guard<std::mutex> commandes(rt->verrou_commandes);
  // Un instantané illisible est ignoré : le serveur démarre sur l'état qu'il a.
  if (!imbrication_excessive(snapshot_json, http::PROFONDEUR_JSON_MAX)) {
    std::optional<CommandeAnalysee> commande;
    try {
      commande = analyser_avec_tables(snapshot_json);
    } catch (const json::exception&) {
    }
    if (commande) {
      publier_snapshot(*rt, std::move(*commande), true);
      plateforme::rendre_memoire_liberee();
    }
  }
  // Already running: the snapshot above has still been published, but the requested port is
  // ignored and the current status returned.
  if (rt->en_marche.load()) {
    std::lock_guard<std::mutex> garde(rt->verrou);
    return vers_texte(statut_serveur(rt->etat, true, rt->horloge()));
  }
  attendre_fin_boucle(*rt);

  const std::uint32_t p = port_demande == 0 ? http::PORT_WIFI_PAR_DEFAUT : port_demande;
  // Exclusive bound, computed in 32 bits. From p = 65535 the bound is capped at 65536 and 65535 is
  // the only candidate; in 16 bits, 65536 would wrap to 0.
  const std::uint32_t borne = std::min<std::uint32_t>(p + http::PORTS_WIFI_ESSAYES, 65536);
  plateforme::Prise ecoute;
  std::string erreur;
  for (std::uint32_t candidat = p; candidat < borne && !ecoute.valide(); ++candidat) {
    try {
      ecoute = plateforme::ecouter(plateforme::Interface::toutes, static_cast<std::uint16_t>(candidat));
    } catch (const plateforme::ErreurReseau& e) {
      erreur = e.systeme();
    }
  }
  if (!ecoute.valide()) {
    try {
      // Port 0 lets the system pick a free port, which is why the real number is read back from
      // the socket below.
      ecoute = plateforme::ecouter(plateforme::Interface::toutes, 0);
    } catch (const plateforme::ErreurReseau& e) {
      throw hote::ErreurCommande("Impossible d'ouvrir le port Wi-Fi local : " + e.systeme());
    }
  }
  std::uint16_t port = 0;
  try {
    port = plateforme::lire_port_local(ecoute);
  } catch (const plateforme::ErreurReseau& e) {
    throw hote::ErreurCommande("Adresse locale indisponible : " + e.systeme());
  }
  try {
    plateforme::rendre_non_bloquante(ecoute);
  } catch (const plateforme::ErreurReseau& e) {
    throw hote::ErreurCommande("Configuration socket impossible : " + e.systeme());
  }
  // Probed before taking the state lock, so that status calls do not wait on network calls.
  const auto ip = adresse_locale_annoncee();
  {
    std::lock_guard<std::mutex> garde(rt->verrou);
    rt->etat.ip = ip;
    rt->etat.port = port;
  }
  {
    std::lock_guard<std::mutex> garde(rt->verrou_boucle);
    // Must precede the thread: a loop ending very early would clear the flag first, and setting it
    // afterwards would make the next wait run to its time limit.
    rt->boucle_active = true;
  }
  rt->en_marche.store(true);
  try {
    std::thread(boucle_acceptation, rt, std::move(ecoute)).detach();
  } catch (const std::exception& e) {
    // No thread exists, so both flags are rolled back; otherwise the next start would take the
    // already-running branch.
    rt->en_marche.store(false);
    {
      std::lock_guard<std::mutex> garde(rt->verrou_boucle);
      rt->boucle_active = false;
    }
    throw hote::ErreurCommande(std::string("Impossible d'ouvrir le port Wi-Fi local : ") + e.what());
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
  // Does not take the command lock, so the status stays available while a stop waits for the loop.
  std::lock_guard<std::mutex> garde(rt.verrou);
  return vers_texte(statut_serveur(rt.etat, rt.en_marche.load(), rt.horloge()));
}

std::string maj_snapshot(WifiRuntime& rt, const std::string& snapshot_json) {
  std::uint64_t revision = 0;
  {
    auto commande = analyser_commande(snapshot_json, "Snapshot JSON invalide : ");
    auto prepare = preparer_snapshot(std::move(commande.valeur), std::move(commande.listes));
    // The revision is read in the same lock hold as the exchange, so it is the one belonging to
    // this snapshot.
    revision = sous_verrou(rt, [&](EtatServeur& etat, std::int64_t) {
      appliquer_snapshot(etat, prepare);
      return etat.revision;
    });
  }
  // Les anciennes tables et l'analyse défaites : leur mémoire retourne au système.
  plateforme::rendre_memoire_liberee();
  return vers_texte(json{{"ok", true}, {"revision", revision}});
}

std::string maj_tables(WifiRuntime& rt, const std::string& partiel_json) {
  auto commande = analyser_commande(partiel_json, "Tables JSON invalides : ");
  if (!commande.valeur.is_object()) throw hote::ErreurCommande("Tables JSON invalides : objet attendu");
  auto prepare = preparer_partiel(std::move(commande.valeur), std::move(commande.listes));
  // Refused here, the state has not been touched.
  if (prepare.erreur) throw hote::ErreurCommande("Tables JSON invalides : " + *prepare.erreur);
  const auto [revision, change] = sous_verrou(rt, [&](EtatServeur& etat, std::int64_t) {
    const bool a_change = appliquer_partiel(etat, prepare);
    return std::pair{etat.revision, a_change};
  });
  // The first check passed, so an error here was set by `appliquer_partiel`. It is thrown only
  // once the lock is released and any pending state file write attempted.
  if (prepare.erreur) throw hote::ErreurCommande("Tables JSON invalides : " + *prepare.erreur);
  if (!prepare.tables_nommees.empty()) {
    // Des tables entières : les anciennes (dans `prepare`) et l'analyse défaites, leur mémoire
    // retourne au système ; une publication par fiche n'en laisse pas assez pour le demander.
    prepare = SnapshotPrepare{};
    commande = CommandeAnalysee{};
    plateforme::rendre_memoire_liberee();
  }
  // `fiches` : dit à la page que cet hôte applique la publication par fiche (un hôte plus
  // ancien ne le dit pas, et la page renvoie alors la table entière).
  return vers_texte(json{{"ok", true}, {"revision", revision}, {"change", change}, {"fiches", true}});
}

std::string tirer(WifiRuntime& rt) {
  // Goes through `sous_verrou` so that a state change caused by the handover reaches the disk when
  // a write is due.
  return sous_verrou(rt, [](EtatServeur& etat, std::int64_t maintenant) { return tirer_mutations(etat, maintenant); });
}

void acquitter(WifiRuntime& rt, const json& op_uuids) {
  sous_verrou(rt, [&](EtatServeur& etat, std::int64_t) {
    acquitter_mutations(etat, op_uuids);
    return 0;
  });
}

void revoquer(WifiRuntime& rt, std::string_view jeton) {
  sous_verrou(rt, [&](EtatServeur& etat, std::int64_t) {
    revoquer_session(etat, jeton);
    return 0;
  });
}

} // namespace kaldra::wifi
