// Le serveur local essayé comme le ferait un inconnu du Wi-Fi du salon, sur de
// vraies prises : noms d'hôte, rôles, corps non authentifiés, budget, clients
// lents, échecs de connexion, révocation pendant un premier accès, fichier d'état.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "connexion_essai.hpp"
#include "hote/commandes.hpp"
#include "reseau_essai.hpp"
#include "wifi/commandes_wifi.hpp"
#include "wifi/runtime.hpp"

using namespace kaldra;
using namespace kaldra::hote;
using namespace kaldra::wifi;
using namespace essai;

namespace {

// Stands in for the packaged front end with a single page, and answers nullopt for other paths.
// The page has a </head>, the place where the server inserts its marker. lire_gzip is left to the
// base class, so these tests exercise the plain reading path.
class MagasinEssai : public MagasinActifs {
 public:
  std::optional<Actif> lire(std::string_view chemin) const override {
    if (chemin == "/index.html") return Actif{"<html><head></head><body></body></html>", "text/html; charset=utf-8"};
    return std::nullopt;
  }
};

// The accounts differ mainly in how the role is written: exact lower case, capitalised, upper
// case, empty or unknown. Account c1 (awa) has a password hash and a pending first access, and the
// revocation test reaches it by index 0. The constant is shared, so a test that needs another
// state changes its own copy.
const json SNAPSHOT = json::parse(R"({
  "identifiant_paquet":"com.kaldra.front","structure":{"nomOrganisme":"Salon"},
  "comptes":[
    {"id":"c1","identifiant":"awa","role":"operateur","actif":true,"sel_hex":"s1",
     "pin_hash_hex":"p1","mot_de_passe_hash_hex":"m1","premier_acces":true},
    {"id":"c2","identifiant":"chef","role":"gestionnaire","actif":true,"pin_hash_hex":"p2"},
    {"id":"c3","identifiant":"lou","role":"Lecteur","actif":true,"pin_hash_hex":"p3"},
    {"id":"c4","identifiant":"vide","role":"","actif":true,"pin_hash_hex":"p4"},
    {"id":"c5","identifiant":"maj","role":"GESTIONNAIRE","actif":true,"pin_hash_hex":"p5"},
    {"id":"c6","identifiant":"autre","role":"admin","actif":true,"pin_hash_hex":"p6"},
    {"id":"c7","identifiant":"ope","role":"operateur","actif":true,"pin_hash_hex":"p7"}],
  "invitations":[],
  "tables":{"clients":[{"id":"r1","nom":"Mado","version_enregistrement":1}]},
  "tombstones":[]
})");

// Start of the test clock in milliseconds, 2023-11-14T22:13:20 UTC. Time read through horloge
// stands still until a test adds to it.
constexpr std::int64_t T = 1700000000000;

std::string requete(std::string_view methode, std::string_view chemin, const std::string& corps,
                    const std::string& jeton = "", std::string_view host = "127.0.0.1") {
  std::string r = std::string(methode) + " " + std::string(chemin) + " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n";
  if (!jeton.empty()) r += "Authorization: Bearer " + jeton + "\r\n";
  if (!corps.empty()) r += "Content-Type: application/json\r\n";
  return r + "Content-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps;
}

// Attend jusqu'à `limite_ms` que le pair écrive ou ferme ; vrai s'il l'a fait.
bool pair_a_parle(int fd, int limite_ms) {
  // poll also reports a hang-up or a socket error without being asked, so a closed connection
  // counts as an event. No byte is consumed: a later lire_tout still sees the whole answer. A
  // timeout gives 0 and a failed poll gives -1, both false.
  pollfd attente{fd, POLLIN, 0};
  return ::poll(&attente, 1, limite_ms) > 0;
}

class FrontWifi : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = std::filesystem::temp_directory_path() / ("kaldra-front-" + en_hex(octets_aleatoires(6)));
    ::setenv("LOCALAPPDATA", dossier.c_str(), 1);
    runtime = creer_wifi_runtime();
    runtime->horloge = [this] {
      if (horloge_en_panne.load()) throw std::runtime_error("horloge en panne");
      return horloge.load();
    };
    runtime->nom_machine = "salon-pc";
    // Délais courts : les essais durent des secondes, pas des minutes.
    runtime->limites.delai_tete_ms = 1500;
    runtime->limites.delai_silence_ms = 1000;
    runtime->limites.budget_corps_total = 1 << 20;
    enregistrer_commandes_wifi(registre, runtime, magasin);
    demarrer();
  }
  void demarrer() {
    std::random_device hasard;
    const auto statut = json::parse(
        registre
            .appeler("demarrer_serveur_wifi", {{"port", 20000 + hasard() % 12000}, {"snapshotJson", SNAPSHOT.dump()}})
            .get<std::string>());
    port = statut["port"].get<std::uint16_t>();
  }
  void TearDown() override {
    (void)registre.appeler("arreter_serveur_wifi", json::object());
    ::unsetenv("LOCALAPPDATA");
    std::filesystem::remove_all(dossier);
  }

  std::string appel(std::string_view methode, std::string_view chemin, const json& corps, const std::string& jeton = "",
                    const char* source = nullptr) {
    // Une connexion passe comme celle de la page : défi lu avec le sel, empreintes prouvées.
    if (chemin == "/api/wifi/login") return echange(port, requete(methode, chemin, prouver(corps, source).dump(), jeton), source);
    return echange(port, requete(methode, chemin, corps.dump(), jeton), source);
  }
  json prouver(const json& corps, const char* source) {
    const auto sel = echange(
        port, requete("GET", "/api/wifi/salt?identifiant=" + kaldra::essais::encoder_url(kaldra::essais::identifiant_de(corps)), "", ""),
        source);
    const auto defi = statut_de(sel) == 200 ? json::parse(corps_de(sel)).value("defi_hex", std::string()) : std::string();
    return kaldra::essais::corps_prouve(corps, defi);
  }
  std::string connexion(const std::string& identifiant, const std::string& pin, const char* source = nullptr) {
    const auto r = appel("POST", "/api/wifi/login", {{"identifiant", identifiant}, {"pin_hash_hex", pin}}, "", source);
    EXPECT_EQ(statut_de(r), 200) << r;
    return json::parse(corps_de(r)).value("token", "");
  }
  // Relance le serveur (autre port) avec d'autres délais de tête et de silence.
  void redemarrer_avec_delais(std::int64_t tete_ms, std::int64_t silence_ms) {
    (void)registre.appeler("arreter_serveur_wifi", json::object());
    runtime->limites.delai_tete_ms = tete_ms;
    runtime->limites.delai_silence_ms = silence_ms;
    demarrer();
  }
  std::filesystem::path fichier_etat() const { return dossier / "KALDRA" / "com.kaldra.front" / "wifi_state.json"; }

  std::atomic<std::int64_t> horloge{T};
  std::atomic<bool> horloge_en_panne{false}; // toute route qui lit l'heure échoue, verrou tenu
  MagasinEssai magasin;
  RegistreCommandes registre;
  std::shared_ptr<WifiRuntime> runtime;
  std::uint16_t port = 0;
  std::filesystem::path dossier;
};

TEST_F(FrontWifi, NomsDHoteAdmis) {
  const auto p = std::to_string(port);
  struct Cas {
    std::string host;
    int statut;
  };
  // The whole host must match once the port is removed, whatever the case. A known name used as a
  // prefix (salon-pc.evil, 127.0.0.1.nip.io) is refused, as are five numbers, an unclosed bracket
  // and a port that is not a number. An empty Host is refused too, whereas the slow-client test
  // gets 200 with no Host header at all.
  const std::vector<Cas> cas = {
      {"127.0.0.1:" + p, 200},
      {"192.168.1.20", 200},
      {"[::1]:" + p, 200},
      {"localhost", 200},
      {"LOCALHOST:" + p, 200},
      {"salon-pc", 200},
      {"Salon-PC.local:" + p, 200},
      {"evil.example", 421},
      {"salon-pc.evil", 421},
      {"salon-pc.local.evil", 421},
      {"127.0.0.1.nip.io", 421},
      {"1.2.3.4.5", 421},
      {"[::1", 421},
      {"localhost:abc", 421},
      {"", 421},
  };
  for (const auto& c : cas) {
    const auto r = echange(port, "GET /api/wifi/info HTTP/1.1\r\nHost: " + c.host + "\r\n\r\n");
    EXPECT_EQ(statut_de(r), c.statut) << c.host;
    if (c.statut == 421) {
      // Pins the reason phrase and the JSON type of the refusal, so that a client can parse this
      // error like the other API errors.
      EXPECT_TRUE(
          r.starts_with("HTTP/1.1 421 Misdirected Request\r\nContent-Type: application/json; charset=utf-8\r\n"));
      EXPECT_EQ(json::parse(corps_de(r))["ok"], false) << r;
    }
  }
  // Deux Host : ambigu, refusé ; la page aussi est protégée.
  EXPECT_EQ(statut_de(echange(port, "GET / HTTP/1.1\r\nHost: localhost\r\nHost: evil.example\r\n\r\n")), 421);
  // The path / goes through the same host check as the API, even though it serves a public page.
  EXPECT_EQ(statut_de(echange(port, "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n")), 421);
}

// Roles are compared exactly, and whatever is not recognised falls to the weakest rights instead
// of being corrected. GESTIONNAIRE in capitals therefore cannot write, while gestionnaire can
// write and delete.
TEST_F(FrontWifi, RolesInconnusOuMalEcritsSontLecteur) {
  struct Cas {
    const char* identifiant;
    const char* pin;
    int ecriture;
    int suppression;
  };
  // The two numbers are the expected statuses for a write and a deletion. The chef account comes
  // last because its deletion of r1 succeeds; the earlier accounts are thus refused on a record
  // that still exists.
  const Cas cas[] = {{"lou", "p3", 403, 403},   {"vide", "p4", 403, 403}, {"maj", "p5", 403, 403},
                     {"autre", "p6", 403, 403}, {"ope", "p7", 200, 403},  {"chef", "p2", 200, 200}};
  int n = 0;
  for (const auto& c : cas) {
    const auto jeton = connexion(c.identifiant, c.pin);
    // A number per account gives distinct operation and record identifiers (u1, d1, x1, then u2,
    // d2, x2), so no request can pass for a repeat of an earlier one.
    const auto op = std::to_string(++n);
    const auto ecrire =
        appel("POST", "/api/wifi/mutate",
              {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "u" + op}, {"record", {{"id", "x" + op}}}}, jeton);
    EXPECT_EQ(statut_de(ecrire), c.ecriture) << c.identifiant << corps_de(ecrire);
    const auto supprimer =
        appel("POST", "/api/wifi/mutate",
              {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "d" + op}, {"id", "r1"}}, jeton);
    EXPECT_EQ(statut_de(supprimer), c.suppression) << c.identifiant;
  }
}

TEST_F(FrontWifi, CorpsNonAuthentifieJamaisLu) {
  // Tête d'une mutation de 4 Mio sans jeton : le refus arrive sans attendre le corps,
  // alors que le client envoie encore un octet de temps en temps.
  const int fd = connecter(port);
  envoyer(fd, "POST /api/wifi/mutate HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 4194304\r\n\r\n{");
  bool repondu = false;
  for (int i = 0; i < 30 && !repondu; ++i) {
    repondu = pair_a_parle(fd, 500);
    if (!repondu) envoyer(fd, " ");
  }
  ASSERT_TRUE(repondu);
  const auto r = lire_tout(fd);
  ::close(fd);
  EXPECT_EQ(statut_de(r), 401) << r;
  EXPECT_EQ(json::parse(corps_de(r))["erreur"], "Jeton de session manquant.");

  // Petites routes : un corps de plus de 64 Kio est refusé sur sa seule tête.
  for (const char* route : {"/api/wifi/login", "/api/wifi/rejoindre"}) {
    const int c = connecter(port);
    envoyer(c, std::string("POST ") + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 1000000\r\n\r\n");
    EXPECT_EQ(statut_de(lire_tout(c)), 413) << route;
    ::close(c);
  }
}

TEST_F(FrontWifi, BudgetDesCorpsEnMemoire) {
  // Budget de 1 Mio : dix-sept mutations authentifiées de 60 Ko (sous le plafond d'une
  // fiche) en cours de lecture, une de plus est refusée (503) ; la première aboutit ensuite.
  const auto jeton = connexion("chef", "p2");
  const std::string corps = json{{"type", "upsert"},
                                 {"table", "clients"},
                                 {"op_uuid", "gros"},
                                 {"record", {{"id", "g"}, {"note", std::string(60000, 'x')}}}}
                                .dump();
  const auto tete = requete("POST", "/api/wifi/mutate", corps, jeton);
  const auto coupure = tete.size() - corps.size() + 10;
  std::vector<int> en_lecture;
  for (int i = 0; i < 17; ++i) {
    en_lecture.push_back(connecter(port));
    envoyer(en_lecture.back(), tete.substr(0, coupure));
  }
  // Le serveur a lu chaque tête et le début de chaque corps : la place des corps entiers est retenue.
  for (const int fd : en_lecture) ASSERT_TRUE(attendre_lecture_du_pair(fd));
  const int premier = en_lecture.front();
  ASSERT_FALSE(pair_a_parle(premier, 0)); // en lecture, rien encore
  const auto second = echange(port, tete, "127.0.0.5");
  EXPECT_EQ(statut_de(second), 503) << second;
  envoyer(premier, tete.substr(coupure));
  const auto r = lire_tout(premier);
  for (const int fd : en_lecture) ::close(fd);
  EXPECT_EQ(statut_de(r), 200) << r.substr(0, 200);
}

TEST_F(FrontWifi, ClientsLentsBornesParAdresseEtParDelai) {
  // Un octet toutes les 200 ms ne prolonge pas la tête au-delà de son délai (1,5 s ici).
  const int goutte = connecter(port, "127.0.0.6");
  envoyer(goutte, "GET / HTTP/1.1\r\n");
  bool ferme = false;
  for (int i = 0; i < 60 && !ferme; ++i) {
    ferme = pair_a_parle(goutte, 200);
    if (!ferme) envoyer(goutte, "a");
  }
  EXPECT_TRUE(ferme);
  EXPECT_EQ(lire_tout(goutte), ""); // fermée sans réponse
  ::close(goutte);

  // Délais de tête longs : seule la limite par adresse peut fermer une connexion lente.
  redemarrer_avec_delais(60'000, 60'000);
  // 40 connexions d'un même appareil qui n'envoient qu'un début de tête : au plus 32
  // restent ouvertes ; un autre appareil est servi.
  std::vector<int> lents;
  for (int i = 0; i < 40; ++i) {
    const int fd = connecter(port, "127.0.0.3");
    ASSERT_GE(fd, 0);
    envoyer(fd, "GET / HTTP/1.1\r\nX-Lent: ");
    lents.push_back(fd);
  }
  std::vector<bool> fermees(lents.size(), false);
  const auto compter_fermees = [&] {
    int n = 0;
    for (std::size_t i = 0; i < lents.size(); ++i) {
      char c = 0;
      if (!fermees[i] && pair_a_parle(lents[i], 0) && ::recv(lents[i], &c, 1, MSG_DONTWAIT) <= 0) fermees[i] = true;
      n += fermees[i] ? 1 : 0;
    }
    return n;
  };
  EXPECT_TRUE(attendre_que([&] { return compter_fermees() >= 8; })) << compter_fermees() << " fermées";
  EXPECT_EQ(statut_de(echange(port, "GET /api/wifi/info HTTP/1.1\r\n\r\n", "127.0.0.4")), 200);
  // Les 32 autres restent ouvertes tant que leur délai court.
  EXPECT_EQ(compter_fermees(), 8);
  for (const int fd : lents) ::close(fd);
}

TEST_F(FrontWifi, RouteEnEchecRepond500EtLeServeurContinue) {
  const auto jeton = connexion("chef", "p2");
  // Chaque route de l'API lit l'heure sous le verrou : elle échoue là, verrou tenu.
  horloge_en_panne = true;
  const std::string corps = R"({"erreur":"Erreur interne du serveur.","ok":false})";
  const std::string attendu = "HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json; charset=utf-8\r\n"
                              "Content-Length: " +
                              std::to_string(corps.size()) +
                              "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + corps;
  EXPECT_EQ(echange(port, "GET /api/wifi/info HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), attendu);
  EXPECT_EQ(echange(port, "GET /api/wifi/snapshot HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + jeton +
                              "\r\n\r\n"),
            attendu);
  // La page, servie sans le verrou, ne dépend pas de l'heure.
  EXPECT_EQ(statut_de(echange(port, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")), 200);

  // La panne passée : le serveur sert toujours, le verrou n'est pas resté pris, rien n'a été écrit.
  horloge_en_panne = false;
  EXPECT_EQ(statut_de(appel("GET", "/api/wifi/info", json::object())), 200);
  const auto vue = json::parse(corps_de(appel("GET", "/api/wifi/snapshot", json::object(), jeton)));
  EXPECT_EQ(vue["tables"]["clients"], SNAPSHOT["tables"]["clients"]);
  const auto ecrit = appel("POST", "/api/wifi/mutate",
                           {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "apres"}, {"record", {{"id", "p2"}}}},
                           jeton);
  EXPECT_EQ(statut_de(ecrit), 200) << ecrit;
  const auto tire = json::parse(registre.appeler("tirer_mutations_wifi", json::object()).get<std::string>());
  ASSERT_EQ(tire["mutations"].size(), 1u) << tire.dump();
  EXPECT_EQ(tire["mutations"][0]["op_uuid"], "apres");
}

TEST_F(FrontWifi, EchecsDeConnexionSansMemoireDurable) {
  // Identifiants démesurés : refusés sans être retenus, ni par identifiant ni autrement
  // qu'au compteur de l'adresse.
  for (int i = 0; i < 30; ++i) {
    // 60,000 characters plus the JSON around them stay under 65,536 bytes, so the request passes
    // the size check and reaches the login code.
    const auto r = appel("POST", "/api/wifi/login",
                         {{"identifiant", std::string(60000, static_cast<char>('a' + i % 26))}, {"pin_hash_hex", "x"}});
    // The first failures give 401; once the address is blocked the rest give 429.
    EXPECT_TRUE(statut_de(r) == 401 || statut_de(r) == 429) << r.substr(0, 60);
  }
  // Server threads change these counters under the same mutex. The guard ends with the test body,
  // before TearDown calls the stop command.
  std::lock_guard<std::mutex> garde(runtime->verrou);
  EXPECT_EQ(runtime->etat.limiteur_comptes.taille(), 0u);
  // All thirty attempts come from one address, so a single entry is the most that can exist.
  EXPECT_LE(runtime->etat.limiteur_adresses.taille(), 1u);
}

TEST_F(FrontWifi, InondationDeNomsInconnusNeLeveAucunBlocage) {
  const auto pin_faux = [&](const char* source) {
    return statut_de(appel("POST", "/api/wifi/login", {{"identifiant", "chef"}, {"pin_hash_hex", "faux"}}, "", source));
  };
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pin_faux("127.0.0.7"), 401);
  // 10 050 noms inventés depuis autant d'adresses.
  for (int i = 0; i < 10050; ++i) {
    const auto source =
        std::string("127.1.").append(std::to_string(i / 250)).append(".").append(std::to_string(i % 250 + 1));
    const auto r =
        appel("POST", "/api/wifi/login",
              {{"identifiant", std::string("x").append(std::to_string(i))}, {"pin_hash_hex", "y"}}, "", source.c_str());
    ASSERT_EQ(statut_de(r), 401) << i;
  }
  // Blocage par (compte, adresse) : les quatre échecs de .7 ne bloquent pas .8.
  const int attendus[] = {401, 401, 401, 401, 401, 429};
  for (const int statut : attendus) EXPECT_EQ(pin_faux("127.0.0.8"), statut);
  // Le blocage par adresse marche à côté : 5 noms inconnus puis 429, même pour un vrai compte.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(statut_de(appel("POST", "/api/wifi/login", {{"identifiant", std::string("z").append(std::to_string(i))}},
                              "", "127.0.0.9")),
              401);
  }
  EXPECT_EQ(
      statut_de(appel("POST", "/api/wifi/login", {{"identifiant", "ope"}, {"pin_hash_hex", "p7"}}, "", "127.0.0.9")),
      429);
}

TEST_F(FrontWifi, RevocationPendantUnPremierAcces) {
  // A first access signs in with the old secrets and replaces them in the same request: p1 and m1
  // become p9 and m9, with a new salt.
  const auto r = appel("POST", "/api/wifi/login",
                       {{"identifiant", "awa"},
                        {"pin_hash_hex", "p1"},
                        {"mot_de_passe_hash_hex", "m1"},
                        {"nouveau_sel_hex", "s9"},
                        {"nouveau_pin_hash_hex", "p9"},
                        {"nouveau_mdp_hash_hex", "m9"}});
  ASSERT_EQ(statut_de(r), 200) << r;
  const auto jeton = json::parse(corps_de(r))["token"].get<std::string>();
  // Le propriétaire, qui n'a pas encore tiré le premier accès, désactive le compte.
  auto desactive = SNAPSHOT;
  // This copy still carries p1, m1 and premier_acces true. The server has to take the owner's
  // deactivation from it without falling back to the old secrets.
  desactive["comptes"][0]["actif"] = false;
  (void)registre.appeler("maj_snapshot_wifi", {{"snapshotJson", desactive.dump()}});

  const auto vue = appel("GET", "/api/wifi/snapshot", json::object(), jeton);
  EXPECT_EQ(statut_de(vue), 401);
  EXPECT_EQ(json::parse(corps_de(vue))["erreur"], "Session révoquée par le Propriétaire.");
  // Writing is tried as well as reading, since both routes have to notice the revocation.
  const auto ecrit =
      appel("POST", "/api/wifi/mutate",
            {{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "o1"}, {"record", {{"id", "n"}}}}, jeton);
  EXPECT_EQ(statut_de(ecrit), 401);
  const auto nouvelle = appel("POST", "/api/wifi/login",
                              {{"identifiant", "awa"}, {"pin_hash_hex", "p9"}, {"mot_de_passe_hash_hex", "m9"}});
  // 403 and not 401: the new secrets are correct, but the account is disabled.
  EXPECT_EQ(statut_de(nouvelle), 403) << nouvelle;
  // Le tirage rend le compte tel que le propriétaire l'a voulu, avec les nouvelles empreintes.
  const auto tire = json::parse(registre.appeler("tirer_mutations_wifi", json::object()).get<std::string>());
  const auto& awa = tire["comptes_maj"][0];
  EXPECT_EQ(awa["actif"], false);
  EXPECT_EQ(awa["pin_hash_hex"], "p9");
  // The snapshot just published said true; the first access completed on the server wins over it.
  EXPECT_EQ(awa["premier_acces"], false);
  // Réactivé ensuite (nouvel instantané, empreintes tirées) : ses nouveaux secrets marchent.
  auto reactive = SNAPSHOT;
  // Plays the owner who has stored the account as pulled, so this snapshot carries the new hashes
  // itself.
  reactive["comptes"][0] = awa;
  reactive["comptes"][0]["actif"] = true;
  (void)registre.appeler("maj_snapshot_wifi", {{"snapshotJson", reactive.dump()}});
  EXPECT_EQ(statut_de(appel("POST", "/api/wifi/login",
                            {{"identifiant", "awa"}, {"pin_hash_hex", "p9"}, {"mot_de_passe_hash_hex", "m9"}})),
            200);
}

TEST_F(FrontWifi, FichierEcritSeulementQuandQuelqueChoseChange) {
  const auto lire = [&] {
    std::ifstream entree(fichier_etat());
    return std::string((std::istreambuf_iterator<char>(entree)), std::istreambuf_iterator<char>());
  };
  // Déconnexions sans jeton ou avec un jeton inconnu : rien n'est écrit.
  for (const char* jeton : {"", "inconnu"})
    EXPECT_EQ(statut_de(appel("POST", "/api/wifi/logout", json::object(), jeton)), 200);
  EXPECT_FALSE(std::filesystem::exists(fichier_etat()));

  const auto jeton = connexion("chef", "p2");
  const auto apres_connexion = lire();
  ASSERT_FALSE(apres_connexion.empty());
  std::filesystem::remove(fichier_etat());
  EXPECT_EQ(statut_de(appel("POST", "/api/wifi/logout", json::object(), "autre")), 200);
  EXPECT_FALSE(std::filesystem::exists(fichier_etat()));
  EXPECT_EQ(statut_de(appel("POST", "/api/wifi/logout", json::object(), jeton)), 200);
  EXPECT_TRUE(std::filesystem::exists(fichier_etat())); // une session s'est fermée
  std::filesystem::remove(fichier_etat());
  EXPECT_EQ(statut_de(appel("POST", "/api/wifi/logout", json::object(), jeton)), 200); // déjà fermée
  EXPECT_FALSE(std::filesystem::exists(fichier_etat()));

  // Les sessions finies depuis plus d'une heure sont oubliées, en mémoire et sur disque.
  for (int i = 0; i < 20; ++i) {
    // Une adresse par connexion : une seule adresse n'en ouvre que quelques-unes par minute.
    const auto source = std::string("127.0.4.").append(std::to_string(i + 1));
    (void)connexion("ope", "p7", source.c_str());
  }
  horloge += 2 * 3600 * 1000;
  (void)connexion("chef", "p2");
  const auto sur_disque = json::parse(lire());
  EXPECT_EQ(sur_disque["sessions"].size(), 1u);
}

TEST_F(FrontWifi, TablesNommeesRepubliees) {
  const auto jeton = connexion("chef", "p2");
  // The partial content travels as text inside the argument, so the invalid texts further down can
  // be passed through the same command.
  const auto publier = [&](const json& partiel) {
    return json::parse(registre.appeler("maj_tables_wifi", {{"partielJson", partiel.dump()}}).get<std::string>());
  };
  // json::array is explicit because nested braces holding a name and a value would otherwise be
  // read as an object.
  const json partiel = {{"tables", {{"stock", json::array({{{"id", "s1"}, {"nom", "Perruque"}}})}}}};
  const auto premiere = publier(partiel);
  EXPECT_EQ(premiere["change"], true);
  // Publishing identical content leaves the revision alone, so a client that watches the number
  // sees no false change.
  const auto seconde = publier(partiel);
  EXPECT_EQ(seconde["change"], false);
  EXPECT_EQ(seconde["revision"], premiere["revision"]);
  const auto vue = json::parse(corps_de(appel("GET", "/api/wifi/snapshot", json::object(), jeton)));
  EXPECT_EQ(vue["revision"], premiere["revision"]);
  EXPECT_EQ(vue["tables"]["stock"][0]["nom"], "Perruque");
  EXPECT_EQ(vue["tables"]["clients"], SNAPSHOT["tables"]["clients"]); // intacte
  // Valid JSON that is not an object is refused just like JSON that does not parse.
  EXPECT_THROW((void)registre.appeler("maj_tables_wifi", {{"partielJson", "[1]"}}), ErreurCommande);
  EXPECT_THROW((void)registre.appeler("maj_tables_wifi", {{"partielJson", "{"}}), ErreurCommande);

  // Par fiche : l'hôte dit qu'il l'a comprise ; une table jamais publiée est refusée avec son nom.
  const auto fiche = publier({{"fiches", {{"stock", {{"upsert", json::array({{{"id", "s2"}, {"nom", "Mèches"}}})}}}}}});
  EXPECT_EQ(fiche["change"], true);
  EXPECT_EQ(fiche["fiches"], true);
  // One accepted change raises the revision by exactly one.
  EXPECT_EQ(fiche["revision"], premiere["revision"].get<std::uint64_t>() + 1);
  const auto apres = json::parse(corps_de(appel("GET", "/api/wifi/snapshot", json::object(), jeton)));
  EXPECT_EQ(apres["tables"]["stock"].size(), 2u);
  try {
    (void)publier({{"fiches", {{"jamais", {{"delete", json::array({"x"})}}}}}});
    // Without this line the test would pass silently if the unknown table were accepted.
    ADD_FAILURE() << "table inconnue acceptée";
  } catch (const ErreurCommande& e) {
    // The message is compared in full because it has to name the faulty table; EXPECT_THROW would
    // check the type alone.
    EXPECT_STREQ(e.what(), "Tables JSON invalides : table inconnue « jamais » dans « fiches »");
  }
}

} // namespace
