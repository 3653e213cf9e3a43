// Fuzzer du front HTTP (tête, noms d'hôte, examen avant le corps, réponses) et
// des routes JSON du serveur local. Une entrée = les octets reçus d'un client :
// tête, puis corps.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "http/hote.hpp"
#include "http/serveur.hpp"
#include "wifi/runtime.hpp"

namespace {

using namespace kaldra;
using namespace kaldra::hote;
using namespace kaldra::wifi;

// In-memory store that knows exactly two paths, one page and one script; any other path gives
// nullopt, so a request can go through both outcomes without reading the disk.
class MagasinEssai : public MagasinActifs {
 public:
  std::optional<Actif> lire(std::string_view chemin) const override {
    if (chemin == "/index.html") return Actif{"<html><head><title>k</title></head><body></body></html>", "text/html"};
    if (chemin == "/assets/app.js") return Actif{"console.log(1)", "application/javascript"};
    return std::nullopt;
  }
};

// Uneven data for the routes: the third account is inactive, one invitation points to its account
// by id and the other by identifiant, and the table "bizarre" holds a number where "clients" holds
// a list.
const char* const SNAPSHOT = R"({
  "app_nom":"KALDRA","structure":{"nomOrganisme":"Salon"},
  "comptes":[
    {"id":"c1","identifiant":"awa","nom_complet":"Awa","role":"operateur","actif":true,
     "sel_hex":"00","pin_hash_hex":"p1","mot_de_passe_hash_hex":"m1","premier_acces":true},
    {"id":"c2","identifiant":"Chef","role":"gestionnaire","actif":true,"pin_hash_hex":"p2"},
    {"id":"c3","identifiant":"lea","role":"lecteur","actif":false,"pin_hash_hex":"p3"}],
  "invitations":[{"code":"123456","statut":"active","collaborateur_id":"c1","expire_le_ms":9999999999999},
                 {"code":"654321","statut":"annulee","identifiant":"awa"}],
  "tables":{"clients":[{"id":"r1","version_enregistrement":2,"cree_le":"x"}],"bizarre":5},
  "tombstones":[{"table":"clients","id":"r0"}]
})";

// The runtime keeps only the address of the store, so the store must outlive it; the caller passes
// a function-level static.
std::shared_ptr<WifiRuntime> nouveau_runtime(const MagasinActifs& magasin) {
  auto rt = std::make_shared<WifiRuntime>();
  rt->magasin = &magasin;
  // The clock never moves: the session below is created at this same instant and expires
  // 86,400,000 ms (24 hours) later, so it stays within its term for the whole run.
  rt->horloge = [] { return std::int64_t{1700000000000}; };
  auto prepare = preparer_snapshot(json::parse(SNAPSHOT));
  appliquer_snapshot(rt->etat, prepare);
  Session s;
  // Must be computed from the same text as the "token" of the record below.
  s.empreinte = sha256_hex("jeton-fuzz");
  s.fiche = {{"token", "jeton-fuzz"},         {"compte_id", "c2"},
             {"identifiant", "Chef"},         {"role", "gestionnaire"},
             {"cree_le_ms", 1700000000000},   {"derniere_activite_ms", 1700000000000},
             {"expire_le_ms", 1700086400000}, {"revoquee", false}};
  rt->etat.sessions.push_back(s);
  return rt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Aucun fichier d'état pendant le fuzzing.
  ::unsetenv("LOCALAPPDATA");
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  static const MagasinEssai magasin;
  static std::shared_ptr<WifiRuntime> rt;
  static int executions = 0;
  // State built up by earlier inputs is kept until the next rebuild, on the first call and then
  // after every 2000 further ones, so an abort may depend on inputs that came before.
  if (!rt || ++executions % 2000 == 0) rt = nouveau_runtime(magasin);

  const std::string_view entree(reinterpret_cast<const char*>(donnees), taille);
  const auto fin = entree.find(http::FIN_TETE);
  if (fin == std::string_view::npos || fin >= http::TAILLE_MAX_TETE) return 0;
  auto requete = http::analyser_requete(entree.substr(0, fin));
  if (!requete) return 0;
  // Liste des noms d'hôte : jamais d'arrêt, et un nom admis n'est jamais vide.
  if (const auto* host = requete->valeur("host")) {
    if (http::hote_autorise_reseau(*host, "salon-pc") && host->empty()) std::abort();
    (void)http::hote_autorise_boucle_locale(*host, 47819);
  }
  http::Reponse reponse;
  // The head alone is judged here; when this already yields a response, the body is never handed
  // over.
  const auto examen = examiner_requete(*rt, *requete);
  if (examen.reponse) {
    reponse = *examen.reponse;
  } else {
    if (examen.longueur_corps > http::TAILLE_MAX_CORPS) std::abort();
    const auto reste = entree.substr(fin + http::FIN_TETE.size());
    // If 10 bytes are announced and 4 follow, the body is those 4; bytes beyond the announced
    // length are dropped.
    requete->corps = std::string(reste.substr(0, std::min(reste.size(), examen.longueur_corps)));
    reponse = traiter_requete(*rt, *requete, "192.168.1.20");
  }
  const auto entete = entete_reponse(reponse);
  // The first blank line must be the last four bytes of the head: a header value carrying one
  // would be found earlier and abort.
  if (entete.find("\r\n\r\n") + 4 != entete.size()) std::abort();
  if (reponse.type.find("json") != std::string::npos && !json::accept(reponse.corps())) std::abort();
  // Le tirage vide la file : il doit toujours produire du JSON valide.
  if (taille % 7 == 0) {
    // Drawn for one input length in seven, so mutations can pile up in between.
    std::lock_guard<std::mutex> garde(rt->verrou);
    if (!json::accept(tirer_mutations(rt->etat, rt->horloge()))) std::abort();
  }
  return 0;
}
