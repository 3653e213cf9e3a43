// Serveur local sur de vraies prises (127.0.0.1) : octets exacts des réponses,
// lecteur de requêtes, parcours d'un collaborateur, redémarrage, limites.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "connexion_essai.hpp"
#include "reseau_essai.hpp"
#include "hote/commandes.hpp"
#include "wifi/commandes_wifi.hpp"
#include "wifi/runtime.hpp"

using namespace kaldra;
using namespace kaldra::hote;
using namespace kaldra::wifi;
using namespace essai;

namespace {

// Holds exactly one closing head tag, the point where the tests cut it to build the marked page
// they expect.
const std::string PAGE =
    "<!doctype html><html lang=\"fr\"><head><title>K</title></head><body><div id=\"root\"></div></body></html>";

// Store held in memory, with one page and one script. The running server queries this very object,
// so a test can change its content between two requests, and it must outlive the server.
class MagasinEssai : public MagasinActifs {
 public:
  // Acts on the plain page alone: lire_gzip goes on offering its version when this is false.
  bool avec_page = true;
  std::optional<Actif> lire(std::string_view chemin) const override {
    if (chemin == "/index.html" && avec_page) return Actif{PAGE, "text/html; charset=utf-8"};
    if (chemin == "/assets/app-1.js") return Actif{"console.log(1);", "application/javascript; charset=utf-8"};
    return std::nullopt;
  }
  // Octets rangés : le serveur les envoie sans les lire, une marque suffit.
  std::optional<ActifGzip> lire_gzip(std::string_view chemin) const override {
    // No expected answer contains these bytes. They are offered so that a server sending the
    // stored page, without the marker, would fail the comparison.
    if (chemin == "/index.html") return ActifGzip{"<gzip de la page>", "text/html; charset=utf-8"};
    if (chemin == "/assets/app-1.js") return ActifGzip{"<gzip du script>", "application/javascript; charset=utf-8"};
    return std::nullopt;
  }
};

// Builds a whole request as text. The length is taken from the serialised body in bytes, so
// accents count correctly, and an empty token leaves the Authorization line out. An empty object
// still travels as a two-byte body, even with GET.
std::string requete_json(std::string_view methode, std::string_view chemin, const json& corps,
                         const std::string& jeton = "") {
  const auto texte = corps.dump();
  std::string r = std::string(methode) + " " + std::string(chemin) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!jeton.empty()) r += "Authorization: Bearer " + jeton + "\r\n";
  r += "Content-Type: application/json\r\nContent-Length: " + std::to_string(texte.size()) + "\r\n\r\n" + texte;
  return r;
}

// Writes the expected header by hand instead of calling the server's own formatter, which would
// hide a mistake common to both. The order of the lines matters, since answers are compared byte
// for byte.
std::string entete(int statut, std::string_view raison_texte, std::string_view type, std::size_t longueur) {
  return "HTTP/1.1 " + std::to_string(statut) + " " + std::string(raison_texte) +
         "\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(longueur) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// Starting data that the tests count on: awa is at her first access and owns the active invitation
// 482913, patronne is the owner and has a PIN hash but no password, and client r1 is at version 1.
// A change here moves the expected values below.
const json SNAPSHOT = json::parse(R"({
  "identifiant_paquet":"com.kaldra.reseau","structure":{"nomOrganisme":"Salon Awa"},
  "comptes":[
    {"id":"c1","identifiant":"awa","nom_complet":"Awa","role":"operateur","actif":true,"sel_hex":"s1",
     "pin_hash_hex":"p1","mot_de_passe_hash_hex":"m1","premier_acces":true},
    {"id":"c0","identifiant":"patronne","role":"proprietaire","actif":true,"pin_hash_hex":"p0"}],
  "invitations":[{"code":"482913","statut":"active","collaborateur_id":"c1"}],
  "tables":{"clients":[{"id":"r1","nom":"Mado","version_enregistrement":1}]},
  "tombstones":[]
})");

// Sous la plage des ports éphémères, pour que les ports voisins ne soient pas pris par des clients.
std::uint16_t port_au_hasard() {
  // The result lies between 20000 and 31999, so even the ten ports that follow stay under 32768,
  // where the ephemeral range usually starts on Linux.
  std::random_device hasard;
  return static_cast<std::uint16_t>(20000 + hasard() % 12000);
}

// Gives each test its own running server, state folder and free port. The tests drive it from two
// sides: through the registry, as the owner's application does, and through real sockets, as a
// collaborator's device does.
class ServeurWifi : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six random bytes make a twelve-digit suffix, so two runs at the same time do not share their
    // state.
    dossier = std::filesystem::temp_directory_path() / ("kaldra-wifi-reseau-" + en_hex(octets_aleatoires(6)));
    ::setenv("LOCALAPPDATA", dossier.c_str(), 1);
    // Comes after the variable is set, so that whatever the start reads or writes under that path
    // lands in the temporary folder.
    demarrer();
  }
  // The server is stopped first: it must not be answering requests while its folder disappears.
  // Some tests have already stopped it, so the stop command has to accept being called again.
  void TearDown() override {
    (void)registre.appeler("arreter_serveur_wifi", json::object());
    ::unsetenv("LOCALAPPDATA");
    std::filesystem::remove_all(dossier);
  }

  // Starts a server on a brand new runtime and registry, which plays a freshly launched host.
  // Tests call it again halfway through, after stopping the previous server, and then find nothing
  // in memory from before; the folder on disk stays the same.
  void demarrer() {
    runtime = creer_wifi_runtime();
    // Délais courts : un client muet est fermé en une seconde, pas en cinq.
    runtime->limites.delai_tete_ms = 2000;
    // The limits are set before the start command, so that the first connection is already subject
    // to them.
    runtime->limites.delai_silence_ms = 1000;
    // An empty registry drops the commands tied to the previous runtime; otherwise a second call
    // would mix two hosts.
    registre = RegistreCommandes();
    enregistrer_commandes_wifi(registre, runtime, magasin);
    // Commands return their JSON as a string, hence the get followed by a parse here and in the
    // tests.
    const auto statut = json::parse(
        registre.appeler("demarrer_serveur_wifi", {{"port", port_au_hasard()}, {"snapshotJson", SNAPSHOT.dump()}})
            .get<std::string>());
    ASSERT_TRUE(statut["actif"].get<bool>());
    // The port asked for may be taken and another one used, so the real one is read back from the
    // status.
    port = statut["port"].get<std::uint16_t>();
  }

  // Sends one request over a new connection and returns the decoded body. A body that is not JSON
  // gives a discarded value instead of an exception, and the status is written only if the caller
  // passes a pointer.
  json api(std::string_view methode, std::string_view chemin, const json& corps, const std::string& jeton = "",
           int* statut = nullptr) {
    // Login is the one path whose body is rewritten first: a test passes plain hashes, and prouver
    // turns them into what the page would send.
    const auto r = echange(port, requete_json(methode, chemin, chemin == "/api/wifi/login" ? prouver(corps) : corps, jeton));
    if (statut != nullptr) *statut = statut_de(r);
    return json::parse(corps_de(r), nullptr, false);
  }

  // Une connexion passe comme celle de la page : défi lu avec le sel, empreintes prouvées.
  json prouver(const json& corps) {
    // The identifier goes into a query string, so it is percent-encoded. This makes every login
    // through api cost two connections, one for the salt and one for the login itself.
    const auto sel = echange(port, requete_json("GET", "/api/wifi/salt?identifiant=" +
                                                         kaldra::essais::encoder_url(kaldra::essais::identifiant_de(corps)),
                                                json::object(), ""));
    // Without a 200 or without the field, the challenge is empty and the login is still sent, so
    // the server's refusal remains visible to the test.
    const auto defi = statut_de(sel) == 200 ? json::parse(corps_de(sel)).value("defi_hex", std::string()) : std::string();
    return kaldra::essais::corps_prouve(corps, defi);
  }

  // First access of awa: her current hashes, the new ones that replace them and the invitation
  // code go in a single request. The capital in Awa is deliberate, since the account is stored in
  // lowercase. Returns the session token, or an empty text when the answer has none.
  std::string connexion_awa() {
    int statut = 0;
    const auto r = api("POST", "/api/wifi/login",
                       {{"identifiant", "Awa"},
                        {"pin_hash_hex", "p1"},
                        {"mot_de_passe_hash_hex", "m1"},
                        {"nouveau_sel_hex", "s9"},
                        {"nouveau_pin_hash_hex", "p9"},
                        {"nouveau_mdp_hash_hex", "m9"},
                        {"code_invite", "482913"},
                        {"device_label", "Téléphone d'Awa"}},
                       "", &statut);
    // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
    // value. Callers check the token's length instead.
    EXPECT_EQ(statut, 200) << r;
    return r.value("token", "");
  }

  // Declared first, therefore destroyed last, after the registry and runtime that may still refer
  // to it.
  MagasinEssai magasin;
  RegistreCommandes registre;
  std::shared_ptr<WifiRuntime> runtime;
  // Port of the server currently running. A test that restarts it must update this value before
  // using api again.
  std::uint16_t port = 0;
  std::filesystem::path dossier;
};

TEST_F(ServeurWifi, OctetsExactsDesReponses) {
  // The expected page is cut by hand around the closing head tag, without calling
  // inserer_marqueur.
  const std::string page = PAGE.substr(0, PAGE.find("</head>")) + "<meta name=\"kaldra-wifi-host\" content=\"1\" />" +
                           PAGE.substr(PAGE.find("</head>"));
  // The keys are in alphabetical order, as the JSON library writes them, and revision 2 is the
  // value after a single start.
  const std::string info =
      R"({"app_nom":"KALDRA","app_version":"1.2.0","mode_principal":true,"revision":2,"structure_nom":"Salon Awa"})";
  struct Cas {
    std::string requete;
    std::string attendu;
  };
  // Unknown paths such as /equipe return the page, since its own script handles those routes, but
  // a missing file under /assets is a 404. The encoded dots of %2e%2e do not lead back to the
  // script. HEAD announces the length GET would have, 15 for the script, and sends no body. A GET
  // on the login path is not an API call and receives the page.
  const std::vector<Cas> cas = {
      {"OPTIONS /api/wifi/mutate HTTP/1.1\r\n\r\n", entete(204, "No Content", "text/plain", 0)},
      {"DELETE /api/wifi/mutate HTTP/1.1\r\n\r\n",
       entete(405, "Method Not Allowed", "text/plain", 18) + "Method Not Allowed"},
      {"PUT /inconnu HTTP/1.1\r\n\r\n", entete(405, "Method Not Allowed", "text/plain", 18) + "Method Not Allowed"},
      {"GET /assets/absent.js HTTP/1.1\r\n\r\n", entete(404, "Not Found", "text/plain", 9) + "Not Found"},
      {"GET /%2e%2e/assets/app-1.js HTTP/1.1\r\n\r\n", entete(404, "Not Found", "text/plain", 9) + "Not Found"},
      {"GET /assets/app-1.js HTTP/1.1\r\n\r\n",
       entete(200, "OK", "application/javascript; charset=utf-8", 15) + "console.log(1);"},
      {"HEAD /assets/app-1.js HTTP/1.1\r\n\r\n", entete(200, "OK", "application/javascript; charset=utf-8", 15)},
      {"GET / HTTP/1.1\r\n\r\n", entete(200, "OK", "text/html; charset=utf-8", page.size()) + page},
      {"HEAD / HTTP/1.1\r\n\r\n", entete(200, "OK", "text/html; charset=utf-8", page.size())},
      {"GET /rejoindre-equipe?invite=482913 HTTP/1.1\r\n\r\n",
       entete(200, "OK", "text/html; charset=utf-8", page.size()) + page},
      {"GET /equipe HTTP/1.1\r\n\r\n", entete(200, "OK", "text/html; charset=utf-8", page.size()) + page},
      {"GET /api/wifi/login HTTP/1.1\r\n\r\n", entete(200, "OK", "text/html; charset=utf-8", page.size()) + page},
      {"GET /api/wifi/info HTTP/1.1\r\n\r\n", entete(200, "OK", "application/json; charset=utf-8", info.size()) + info},
  };
  for (const auto& c : cas) EXPECT_EQ(echange(port, c.requete), c.attendu) << c.requete;

  // The store changes while the server runs: the next request must see it, so the page cannot be
  // kept from an earlier answer.
  magasin.avec_page = false;
  EXPECT_EQ(echange(port, "GET / HTTP/1.1\r\n\r\n"),
            entete(404, "Not Found", "text/plain", 22) + "index.html introuvable");
  magasin.avec_page = true;
}

TEST_F(ServeurWifi, FichiersRangesEnvoyesEnGzip) {
  const std::string page = PAGE.substr(0, PAGE.find("</head>")) + "<meta name=\"kaldra-wifi-host\" content=\"1\" />" +
                           PAGE.substr(PAGE.find("</head>"));
  const std::string js = "application/javascript; charset=utf-8";
  // Expected header for stored bytes: the length is that of the compressed form, and Vary tells
  // caches that the answer depends on the encodings accepted.
  const auto gzip = [](std::string_view type, std::size_t longueur) {
    return "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " +
           std::to_string(longueur) +
           "\r\nContent-Encoding: gzip\r\nVary: Accept-Encoding\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  };
  struct Cas {
    std::string requete;
    std::string attendu;
  };
  // Compression is used when the client accepts gzip and the file can go out as stored. A weight
  // of q=0 is a refusal, and br alone does not count, so both get the 15 plain bytes instead of
  // the 16 stored ones. Asked for by its own name, /index.html comes back plain and without the
  // marker, although the store offers a gzip version.
  const std::vector<Cas> cas = {
      {"GET /assets/app-1.js HTTP/1.1\r\nAccept-Encoding: gzip, deflate\r\n\r\n", gzip(js, 16) + "<gzip du script>"},
      {"HEAD /assets/app-1.js HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n", gzip(js, 16)},
      {"GET /assets/app-1.js HTTP/1.1\r\nAccept-Encoding: gzip;q=0\r\n\r\n",
       entete(200, "OK", js, 15) + "console.log(1);"},
      {"GET /assets/app-1.js HTTP/1.1\r\nAccept-Encoding: br\r\n\r\n", entete(200, "OK", js, 15) + "console.log(1);"},
      {"GET /assets/absent.js HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n",
       entete(404, "Not Found", "text/plain", 9) + "Not Found"},
      {"GET /%2e%2e/assets/app-1.js HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n",
       entete(404, "Not Found", "text/plain", 9) + "Not Found"},
      // Le document reçoit sa marque : jamais les octets rangés.
      {"GET / HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n", entete(200, "OK", "text/html; charset=utf-8", page.size()) + page},
      {"GET /rejoindre-equipe HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n",
       entete(200, "OK", "text/html; charset=utf-8", page.size()) + page},
      {"GET /index.html HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n",
       entete(200, "OK", "text/html; charset=utf-8", PAGE.size()) + PAGE},
  };
  for (const auto& c : cas) EXPECT_EQ(echange(port, c.requete), c.attendu) << c.requete;
}

TEST_F(ServeurWifi, TetesRefuseesSansReponse) {
  // Tête de 65 537 octets sans ligne vide.
  {
    const int fd = connecter(port);
    // The 5 bytes of the opening and 65532 letters make 65537, one more than 65536, before the
    // line ending is counted.
    envoyer(fd, "GET /" + std::string(65532, 'a') + "\r\n");
    bool ferme = false;
    EXPECT_EQ(lire_tout(fd, &ferme), "");
    EXPECT_TRUE(ferme);
    ::close(fd);
  }
  // Première ligne d'un seul mot.
  EXPECT_EQ(echange(port, "GET\r\nHost: x\r\n\r\n"), "");
  // Client qui se tait : fermé sans réponse après le délai de lecture.
  {
    const int fd = connecter(port);
    // The line is finished but the blank line that ends the head never comes, so the server goes
    // on waiting until its one-second silence limit.
    envoyer(fd, "GET / HTTP/1.1\r\n");
    // Fermée par le serveur (et non par le délai de lecture de 10 s de l'essai), sans un octet.
    bool ferme = false;
    EXPECT_EQ(lire_tout(fd, &ferme), "");
    EXPECT_TRUE(ferme);
    ::close(fd);
    // Le même début de tête, complété à temps, est servi : c'est bien le silence qui a fermé.
    const int complete = connecter(port);
    envoyer(complete, "GET /api/wifi/info HTTP/1.1\r\n");
    // Without this wait both pieces could arrive in one read, and the pause between them would not
    // be tested.
    ASSERT_TRUE(attendre_lecture_du_pair(complete));
    envoyer(complete, "\r\n");
    EXPECT_EQ(statut_de(lire_tout(complete)), 200);
    ::close(complete);
  }
}

TEST_F(ServeurWifi, CorpsLusSelonLaLongueurAnnoncee) {
  // Corps en morceaux (chunked) : sans Content-Length il est vide, donc un objet vide.
  const std::string chunked =
      "POST /api/wifi/login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
      "1a\r\n{\"identifiant\":\"patronne\"}\r\n0\r\n\r\n";
  // The chunk does hold a known identifier, 1a in hexadecimal being its 26 bytes. The answer says
  // the identifier is unknown, which shows that the chunk was not read.
  EXPECT_EQ(json::parse(corps_de(echange(port, chunked)))["erreur"], "Identifiant introuvable sur l'appareil maître.");
  // Longueur non numérique : 0.
  EXPECT_EQ(statut_de(echange(port,
                              "POST /api/wifi/login HTTP/1.1\r\nContent-Length: 2x\r\n\r\n"
                              "{\"identifiant\":\"patronne\",\"pin_hash_hex\":\"p0\"}")),
            401);
  // Octets au-delà de la longueur ignorés ; corps en deux envois.
  const std::string corps = prouver({{"identifiant", "patronne"}, {"pin_hash_hex", "p0"}}).dump();
  const int fd = connecter(port);
  // Announces the full length but sends just ten bytes of the body, so the server has to keep
  // reading after the head.
  envoyer(fd, "POST /api/wifi/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" +
                  corps.substr(0, 10));
  ASSERT_TRUE(attendre_lecture_du_pair(fd)); // le début du corps est lu : le reste arrive dans une autre lecture
  // The seven extra bytes would make the JSON invalid if they were read as part of the body; the
  // 200 below shows they are not.
  envoyer(fd, corps.substr(10) + "GARBAGE");
  const auto reponse = lire_tout(fd);
  ::close(fd);
  EXPECT_EQ(statut_de(reponse), 200) << reponse;
  // Corps annoncé plus long qu'envoyé, puis fermeture : traité avec ce qui est arrivé.
  const int fd2 = connecter(port);
  // 17 bytes are sent out of 500 announced. Closing the sending side alone ends the wait for the
  // rest while leaving the client able to read the answer.
  envoyer(fd2, "POST /api/wifi/rejoindre HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"code\":\"482913\"}");
  ::shutdown(fd2, SHUT_WR);
  EXPECT_EQ(statut_de(lire_tout(fd2)), 200);
  ::close(fd2);
}

// Follows one collaborator from the salt to the revocation, and the steps depend on each other:
// the login needs the invitation, the writes need the token, and the owner's pull shows what those
// writes left.
TEST_F(ServeurWifi, ParcoursDuCollaborateur) {
  int statut = 0;
  // Decoded, the identifier is a space followed by AWA, and it must still find the account awa.
  auto sel = api("GET", "/api/wifi/salt?identifiant=%20AWA", json::object(), "", &statut);
  EXPECT_EQ(statut, 200);
  EXPECT_EQ(sel["premier_acces"], true);
  // Joining tells the device whose invitation it is; the same code is sent again by the login that
  // follows.
  auto rejoint = api("POST", "/api/wifi/rejoindre", {{"code", "482913"}, {"device_label", "x"}}, "", &statut);
  ASSERT_EQ(statut, 200) << rejoint;
  EXPECT_EQ(rejoint["identifiant"], "awa");

  const auto jeton = connexion_awa();
  ASSERT_EQ(jeton.size(), 64u);
  auto vue = api("GET", "/api/wifi/snapshot", json::object(), jeton, &statut);
  ASSERT_EQ(statut, 200);
  EXPECT_EQ(vue["tables"]["clients"][0]["nom"], "Mado");
  // The account comes with the view but without its PIN hash, which has no reason to reach the
  // device.
  EXPECT_FALSE(vue["compte"].contains("pin_hash_hex"));

  auto ecrit = api("POST", "/api/wifi/mutate",
                   {{"type", "upsert"},
                    {"table", "clients"},
                    {"op_uuid", "op-1"},
                    {"base_version", 1},
                    {"record", {{"id", "r1"}, {"nom", "Mado K"}}}},
                   jeton, &statut);
  ASSERT_EQ(statut, 200) << ecrit;
  // The write started from version 1, the one in the snapshot, so it is accepted and the server
  // moves the record to 2.
  EXPECT_EQ(ecrit["record"]["version_enregistrement"], 2);
  // Deuxième écriture depuis la même version : conflit.
  auto conflit = api("POST", "/api/wifi/mutate",
                     {{"type", "upsert"},
                      {"table", "clients"},
                      {"op_uuid", "op-2"},
                      {"base_version", 1},
                      {"record", {{"id", "r1"}, {"nom", "Autre"}}}},
                     jeton, &statut);
  EXPECT_EQ(statut, 409);
  // The refusal carries the record as it now stands, so the device can show it or start again from
  // it. The name is that of the first write: the second changed nothing.
  EXPECT_EQ(conflit["current"]["nom"], "Mado K");
  (void)api("POST", "/api/wifi/mutate", {{"type", "delete"}, {"table", "clients"}, {"op_uuid", "op-3"}, {"id", "r1"}},
            jeton, &statut);
  EXPECT_EQ(statut, 403); // opératrice : pas de suppression

  // Le propriétaire tire la file, voit la session et les nouveaux identifiants.
  const auto tirage = json::parse(registre.appeler("tirer_mutations_wifi", json::object()).get<std::string>());
  // Three writes were sent, but the conflict and the refused deletion leave nothing in the queue.
  ASSERT_EQ(tirage["mutations"].size(), 1u);
  EXPECT_EQ(tirage["mutations"][0]["utilisateur"], "awa");
  // The hash chosen at the first login goes back to the owner here, along with the invitation now
  // used up, so that the owner's own data can follow.
  EXPECT_EQ(tirage["comptes_maj"][0]["pin_hash_hex"], "p9");
  EXPECT_EQ(tirage["invitations_maj"][0]["statut"], "consommee");
  ASSERT_EQ(tirage["sessions"].size(), 1u);
  EXPECT_EQ(tirage["sessions"][0]["device_label"], "Téléphone d'Awa");

  // Republication puis révocation par le propriétaire.
  const auto maj =
      json::parse(registre.appeler("maj_snapshot_wifi", {{"snapshotJson", SNAPSHOT.dump()}}).get<std::string>());
  EXPECT_EQ(maj["ok"], true);
  // Text that is not JSON is refused with the command error, which the caller can catch like any
  // other.
  EXPECT_THROW(registre.appeler("maj_snapshot_wifi", {{"snapshotJson", "{pas du json"}}), ErreurCommande);
  (void)registre.appeler("revoquer_session_wifi", {{"token", jeton}});
  auto refuse = api("GET", "/api/wifi/snapshot", json::object(), jeton, &statut);
  EXPECT_EQ(statut, 401);
  // A revoked session gets its own message, so the device can tell its user why it was cut off.
  EXPECT_EQ(refuse["erreur"], "Session révoquée par le Propriétaire.");
  // Logging out with a revoked token still succeeds: the device can finish its cleanup without a
  // special case.
  EXPECT_EQ(api("POST", "/api/wifi/logout", json::object(), jeton, &statut), json({{"ok", true}}));
}

// Compares two kinds of restart: the same runtime, where the session is still in memory, and a new
// one, where only the state folder can bring it back.
TEST_F(ServeurWifi, SessionsApresRedemarrage) {
  const auto jeton = connexion_awa();
  (void)registre.appeler("arreter_serveur_wifi", json::object());
  const auto arrete = json::parse(registre.appeler("etat_serveur_wifi", json::object()).get<std::string>());
  EXPECT_EQ(arrete["actif"], false);
  // Once stopped, the status keeps the last port but gives no address, as nothing answers there.
  EXPECT_EQ(arrete["url_base"], "");
  EXPECT_EQ(arrete["port"], port);
  // This text is what echange returns when it cannot connect; it is not an answer from the server.
  EXPECT_EQ(echange(port, "GET /api/wifi/info HTTP/1.1\r\n\r\n"), "<connexion refusée>");

  // Même hôte, partage relancé : la session reste telle qu'en mémoire (jeton listé en clair).
  {
    const auto relance =
        json::parse(registre.appeler("demarrer_serveur_wifi", {{"port", port}, {"snapshotJson", SNAPSHOT.dump()}})
                        .get<std::string>());
    ASSERT_EQ(relance["sessions"].size(), 1u);
    EXPECT_EQ(relance["sessions"][0]["token"], jeton);
    // Read again because the restart may have landed on another port.
    port = relance["port"].get<std::uint16_t>();
    int statut = 0;
    api("GET", "/api/wifi/snapshot", json::object(), jeton, &statut);
    EXPECT_EQ(statut, 200);
    (void)registre.appeler("arreter_serveur_wifi", json::object());
  }

  // Nouvel hôte : nouvel état en mémoire, même fichier d'état.
  const auto ancien_port = port;
  demarrer();
  int statut = 0;
  api("GET", "/api/wifi/snapshot", json::object(), jeton, &statut);
  // The new runtime never saw this login, so accepting the token proves that the session was
  // reloaded.
  EXPECT_EQ(statut, 200);
  const auto etat = json::parse(registre.appeler("etat_serveur_wifi", json::object()).get<std::string>());
  ASSERT_EQ(etat["sessions"].size(), 1u);
  // After a reload the list shows the token's digest with a prefix, not the token. That listed
  // value must be enough to revoke the session, and the device's original token then gets 401.
  EXPECT_EQ(etat["sessions"][0]["token"], "sha256:" + sha256_hex(jeton));
  (void)registre.appeler("revoquer_session_wifi", {{"token", etat["sessions"][0]["token"]}});
  api("GET", "/api/wifi/snapshot", json::object(), jeton, &statut);
  EXPECT_EQ(statut, 401);
  (void)ancien_port;
}

TEST_F(ServeurWifi, ChoixDuPortEtDoubleDemarrage) {
  // Deuxième démarrage : même statut, l'instantané porté est appliqué.
  const auto premier = json::parse(registre.appeler("etat_serveur_wifi", json::object()).get<std::string>());
  auto snap = SNAPSHOT;
  snap["structure"]["nomOrganisme"] = "Salon Bis";
  // Port 1 is ignored because a server is already running: address and port stay the same, while
  // the new snapshot raises the revision by one.
  const auto second = json::parse(
      registre.appeler("demarrer_serveur_wifi", {{"port", 1}, {"snapshotJson", snap.dump()}}).get<std::string>());
  EXPECT_EQ(second["port"], premier["port"]);
  EXPECT_EQ(second["url_base"], premier["url_base"]);
  EXPECT_EQ(second["revision"], premier["revision"].get<int>() + 1);
  EXPECT_EQ(json::parse(corps_de(echange(port, "GET /api/wifi/info HTTP/1.1\r\n\r\n")))["structure_nom"], "Salon Bis");

  // Un autre serveur sur le même port demandé prend le suivant ; les dix pris, le système choisit.
  std::vector<std::shared_ptr<WifiRuntime>> autres;
  // Eleven servers: nine to fill the ports after the fixture's own, and two more to see what
  // happens once the ten are taken.
  std::vector<RegistreCommandes> registres(11);
  std::vector<std::uint16_t> ports;
  for (int i = 0; i < 11; ++i) {
    autres.push_back(creer_wifi_runtime());
    enregistrer_commandes_wifi(registres[i], autres.back(), magasin);
    const auto s = json::parse(
        registres[i].appeler("demarrer_serveur_wifi", {{"port", port}, {"snapshotJson", ""}}).get<std::string>());
    ports.push_back(s["port"].get<std::uint16_t>());
  }
  // With the fixture on 25000, these nine get 25001 to 25009 in order of start.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ports[i], port + i + 1);
  // The last two must fall outside the ten ports tried, in the same example outside 25000 to
  // 25009, and differ from each other.
  EXPECT_TRUE(ports[9] < port || ports[9] >= port + 10);
  EXPECT_TRUE(ports[10] < port || ports[10] >= port + 10);
  EXPECT_NE(ports[9], ports[10]);
  // Stopped here, while the runtimes and registries local to this test still exist.
  for (auto& r : registres) (void)r.appeler("arreter_serveur_wifi", json::object());
}

TEST_F(ServeurWifi, GardeDArretDuRuntime) {
  // La garde arrête le serveur qu'elle tient, une fois : à `arreter()` (fenêtre fermée), puis sans
  // rien refaire à sa destruction ; le port se libère et le statut le dit.
  {
    ArretServeurWifi garde(runtime);
    garde.arreter();
    EXPECT_FALSE(json::parse(registre.appeler("etat_serveur_wifi", json::object()).get<std::string>())["actif"]);
    EXPECT_EQ(echange(port, "GET /api/wifi/info HTTP/1.1\r\n\r\n"), "<connexion refusée>");
    // A second call must do nothing, and the destructor that runs at the closing brace makes a
    // third.
    garde.arreter();
  }
  // Redémarré puis laissé à la destruction de sa garde (fin de main) : arrêté aussi.
  demarrer();
  { ArretServeurWifi garde(runtime); }
  // No explicit stop this time: the destructor alone has to do it, on the new runtime that
  // demarrer has just created.
  EXPECT_FALSE(json::parse(registre.appeler("etat_serveur_wifi", json::object()).get<std::string>())["actif"]);
}

// Five wrong PINs are each answered 401; the sixth attempt carries the right hash and is still
// refused, so the limit comes before the credentials.
TEST_F(ServeurWifi, TentativesLimiteesSurLeReseau) {
  int statut = 0;
  for (int i = 0; i < 5; ++i) {
    api("POST", "/api/wifi/login", {{"identifiant", "patronne"}, {"pin_hash_hex", "000000"}}, "", &statut);
    EXPECT_EQ(statut, 401);
  }
  // Sent through echange and not api, to compare the whole answer, header included.
  const auto r =
      echange(port, requete_json("POST", "/api/wifi/login", {{"identifiant", "patronne"}, {"pin_hash_hex", "p0"}}));
  // The length is taken from this text in bytes, where the é counts for two.
  const std::string corps = R"({"erreur":"Trop de tentatives. Réessayez dans 30 secondes.","ok":false})";
  EXPECT_EQ(r, entete(429, "Too Many Requests", "application/json; charset=utf-8", corps.size()) + corps);
}

TEST_F(ServeurWifi, ClientsMuetsEtLecteurLent) {
  // Cent clients muets (d'un même appareil) n'empêchent pas de servir les autres.
  std::vector<int> muets;
  for (int i = 0; i < 100; ++i) muets.push_back(connecter(port));
  EXPECT_EQ(statut_de(echange(port, "GET /api/wifi/info HTTP/1.1\r\n\r\n", "127.0.0.2")), 200);
  for (const int fd : muets) ::close(fd);

  // Un client qui ne lit pas une grosse réponse ne retient pas le verrou.
  auto gros = SNAPSHOT;
  for (int i = 0; i < 20000; ++i) {
    // Twenty thousand records with a 400-letter name make over 8 MB, far more than the socket
    // buffers hold, so the server's write has to wait for the reader.
    gros["tables"]["clients"].push_back(
        {{"id", std::string(1, 'g').append(std::to_string(i))}, {"nom", std::string(400, 'x')}});
  }
  (void)registre.appeler("maj_snapshot_wifi", {{"snapshotJson", gros.dump()}});
  const auto jeton = connexion_awa();
  const int lent = connecter(port);
  // A fixed size of 256 KiB also stops the system from enlarging the buffer by itself and
  // absorbing more of the answer.
  int petit = 262144;
  ::setsockopt(lent, SOL_SOCKET, SO_RCVBUF, &petit, sizeof petit);
  envoyer(lent, "GET /api/wifi/snapshot HTTP/1.1\r\nAuthorization: Bearer " + jeton + "\r\n\r\n");
  // La réponse a commencé d'arriver (et bute sur la petite file de réception) quand l'autre demande part.
  ASSERT_TRUE(attendre_debut_de_reponse(lent));
  int statut = 0;
  api("GET", "/api/wifi/snapshot", json::object(), jeton, &statut);
  // If the lock were held during the blocked write, this second request would wait for a client
  // that is not reading.
  EXPECT_EQ(statut, 200);
  // Le lecteur lent reçoit ensuite sa réponse entière : l'écriture n'a pas expiré entre-temps.
  const auto reponse = lire_tout(lent);
  ::close(lent);
  const auto vue = json::parse(corps_de(reponse), nullptr, false);
  // A body cut short would not parse, so this catches a truncated answer and prints how many bytes
  // came.
  ASSERT_FALSE(vue.is_discarded()) << reponse.size();
  // The 20000 added records and r1 from the starting snapshot.
  EXPECT_EQ(vue["tables"]["clients"].size(), 20001u);
}

} // namespace
