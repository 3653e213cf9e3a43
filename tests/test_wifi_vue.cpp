// Vue des collaborateurs (/api/wifi/snapshot) sur de vraies prises : validateur,
// 304 après la validation de la session, corps gzip fait une fois par révision,
// et les octets d'avant pour le client qui ne demande rien de cela.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "connexion_essai.hpp"
#include "hote/commandes.hpp"
#include "gzip_essai.hpp"
#include "http/gzip.hpp"
#include "reseau_essai.hpp"
#include "wifi/commandes_wifi.hpp"
#include "wifi/runtime.hpp"

using namespace kaldra;
using namespace kaldra::hote;
using namespace kaldra::wifi;
using namespace essai;

namespace {

// The commands need a store to be registered, but these tests only call the API, so each lookup
// can answer that nothing exists.
class MagasinVide : public MagasinActifs {
 public:
  std::optional<Actif> lire(std::string_view) const override { return std::nullopt; }
};

// The tables are empty here because the fixture publishes them once the server runs. The single
// account must stay active, and its pin_hash_hex must match the one used to log in during SetUp.
const json SNAPSHOT = json::parse(R"({
  "identifiant_paquet":"com.kaldra.vue","structure":{"nomOrganisme":"Salon"},
  "comptes":[{"id":"c2","identifiant":"chef","role":"gestionnaire","actif":true,"pin_hash_hex":"p2"}],
  "invitations":[],"tables":{},"tombstones":[]
})");

// Tables assez grandes pour être compressées (et une assez petite pour ne pas l'être).
json tables_du_salon(int clients) {
  // The content depends only on the count, so two calls with the same number give equal tables.
  // One test relies on this to change a single name. For i = 7 the row has id "c7" and a telephone
  // ending in 1007.
  json liste = json::array();
  for (int i = 0; i < clients; ++i) {
    const auto n = std::to_string(i);
    liste.push_back({{"id", std::string("c").append(n)},
                     {"nom", std::string("Cliente n°").append(n)},
                     {"telephone", std::string("+33 6 00 00 ").append(std::to_string(1000 + i))},
                     {"version_enregistrement", 1}});
  }
  return {{"clients", liste}, {"rdv", json::array({{{"id", "r1"}, {"heure", "09:30"}}})}};
}

struct Recue {
  int statut = 0;
  std::string tete;
  std::string corps;
};

// Cuts at the first blank line, so a compressed body that happens to hold the same four bytes is
// left whole. The separator stays in the head, which lets tests compare it to the last byte.
// Without a separator, everything goes into the head and the body is empty.
Recue decouper(const std::string& brut) {
  const auto fin = brut.find("\r\n\r\n");
  if (fin == std::string::npos) return {statut_de(brut), brut, ""};
  return {statut_de(brut), brut.substr(0, fin + 4), brut.substr(fin + 4)};
}

// Each test gets its own state folder, a running server, 400 published clients and a logged-in
// session. The order in SetUp matters: the environment variable comes before the runtime, the
// start before the publication, and the challenge before the login that proves the PIN on it.
class VueWifi : public ::testing::Test {
 protected:
  void SetUp() override {
    // A random suffix keeps simultaneous runs from sharing a state folder.
    dossier = std::filesystem::temp_directory_path() / ("kaldra-vue-" + en_hex(octets_aleatoires(6)));
    ::setenv("LOCALAPPDATA", dossier.c_str(), 1);
    runtime = creer_wifi_runtime();
    runtime->nom_machine = "salon-pc";
    enregistrer_commandes_wifi(registre, runtime, magasin);
    std::random_device hasard;
    // The port falls between 20000 and 31999, which lowers the chance of a clash between runs. The
    // command returns JSON text inside a JSON value, hence the string extraction before parsing.
    const auto statut = json::parse(
        registre
            .appeler("demarrer_serveur_wifi", {{"port", 20000 + hasard() % 12000}, {"snapshotJson", SNAPSHOT.dump()}})
            .get<std::string>());
    port = statut["port"].get<std::uint16_t>();
    publier({{"tables", tables_du_salon(400)}});
    // Connexion comme la page : défi lu avec le sel, empreinte du PIN prouvée sur lui.
    const auto sel = echange(port, "GET /api/wifi/salt?identifiant=chef HTTP/1.1\r\n\r\n");
    const auto defi = json::parse(corps_de(sel)).value("defi_hex", std::string());
    const std::string corps = kaldra::essais::corps_prouve({{"identifiant", "chef"}, {"pin_hash_hex", "p2"}}, defi).dump();
    const auto r = echange(
        port, "POST /api/wifi/login HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps);
    jeton = json::parse(corps_de(r)).value("token", "");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // token. The raw response is printed to show why the login failed.
    ASSERT_FALSE(jeton.empty()) << r;
  }
  void TearDown() override {
    (void)registre.appeler("arreter_serveur_wifi", json::object());
    ::unsetenv("LOCALAPPDATA");
    // Comes after the server stop, so the folder isn't removed under a running host.
    std::filesystem::remove_all(dossier);
  }

  // Sends only the tables given, and those left out keep their content.
  std::uint64_t publier(const json& partiel) {
    const auto r = registre.appeler("maj_tables_wifi", {{"partielJson", partiel.dump()}});
    return json::parse(r.get<std::string>())["revision"].get<std::uint64_t>();
  }
  // Each header in en_tetes must end with its own CRLF, because only the closing blank line is
  // added here. An empty token leaves out the Authorization header altogether, which is how the
  // case without a session is made.
  Recue vue(const std::string& en_tetes, const std::string& avec_jeton) {
    std::string requete = "GET /api/wifi/snapshot HTTP/1.1\r\nHost: salon-pc:" + std::to_string(port) + "\r\n";
    if (!avec_jeton.empty()) requete += "Authorization: Bearer " + avec_jeton + "\r\n";
    return decouper(echange(port, requete + en_tetes + "\r\n"));
  }
  // Reads the state under the lock because the server is running at the same time. The value comes
  // back without quotes, so callers add them to form an ETag.
  std::string validateur() {
    std::lock_guard<std::mutex> garde(runtime->verrou);
    return validateur_vue(runtime->etat);
  }
  std::uint64_t revision() {
    std::lock_guard<std::mutex> garde(runtime->verrou);
    return runtime->etat.revision;
  }

  // Declared first and therefore destroyed last, after the registry and the runtime that were set
  // up with it.
  MagasinVide magasin;
  RegistreCommandes registre;
  std::shared_ptr<WifiRuntime> runtime;
  // Read by vue on each call, so assigning it redirects later requests to another host.
  std::uint16_t port = 0;
  std::string jeton;
  std::filesystem::path dossier;
};

TEST_F(VueWifi, ValidateurEtCompressionSelonLaDemande) {
  const auto rev = validateur();
  const auto etag = "\"" + rev + "\"";
  // This uncompressed answer is the reference: each later 200 body must equal it, directly or once
  // decompressed.
  const auto simple = vue("", jeton);
  ASSERT_EQ(simple.statut, 200);
  // Client qui ne demande rien : les en-têtes d'avant, sans validateur.
  EXPECT_EQ(simple.tete, "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                             std::to_string(simple.corps.size()) +
                             "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n");
  ASSERT_EQ(json::parse(simple.corps)["tables"]["clients"].size(), 400u);

  const std::string pas_modifie =
      "HTTP/1.1 304 Not Modified\r\nETag: " + etag + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  struct Cas {
    std::string en_tetes;
    int statut;
    bool gzip;
    // Tells whether an ETag is expected. It is false when the request neither accepts gzip nor
    // sends If-None-Match; gzip;q=0 is a refusal and so counts as not asking.
    bool validateur;
  };
  // The validator must match whole and quoted: for "abc", the cases sending "abc0" or a bare abc
  // get a 200, while the weak form, a list containing it and the star get a 304.
  const std::vector<Cas> cas = {
      {"Accept-Encoding: gzip, deflate, br\r\n", 200, true, true},
      {"Accept-Encoding: br;q=1.0, GZIP;q=0.5\r\n", 200, true, true},
      {"Accept-Encoding: gzip;q=0\r\n", 200, false, false},
      {"Accept-Encoding: identity\r\n", 200, false, false},
      {"If-None-Match: " + etag + "\r\n", 304, false, true},
      {"If-None-Match: W/" + etag + "\r\n", 304, false, true},
      {"If-None-Match: \"0\", " + etag + "\r\n", 304, false, true},
      {"If-None-Match: *\r\n", 304, false, true},
      {"If-None-Match: " + etag + "\r\nAccept-Encoding: gzip\r\n", 304, false, true},
      {"If-None-Match: \"" + rev + "0\"\r\n", 200, false, true},
      {"If-None-Match: " + rev + "\r\n", 200, false, true}, // sans guillemets : autre validateur
      {"If-None-Match: \"" + rev + "0\"\r\nAccept-Encoding: gzip\r\n", 200, true, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.en_tetes);
    const auto r = vue(c.en_tetes, jeton);
    ASSERT_EQ(r.statut, c.statut) << r.tete;
    if (c.statut == 304) {
      EXPECT_EQ(r.tete, pas_modifie);
      EXPECT_EQ(r.corps, "");
      // A 304 has no body to decompress, so the gzip flag is not looked at, even for the case that
      // also accepts gzip.
      continue;
    }
    // The head is compared as one string, so header order counts too. Content-Length is that of
    // the bytes sent, compressed or not.
    std::string attendue = "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                           std::to_string(r.corps.size()) + "\r\n";
    if (c.gzip) attendue += "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n";
    if (c.validateur) attendue += "ETag: " + etag + "\r\n";
    EXPECT_EQ(r.tete, attendue + "Cache-Control: no-store\r\nConnection: close\r\n\r\n");
    if (c.gzip) {
      EXPECT_LT(r.corps.size(), simple.corps.size() / 4);
      const auto clair = essai::decompresser(r.corps);
      ASSERT_TRUE(clair.has_value());
      EXPECT_EQ(*clair, simple.corps);
    } else {
      EXPECT_EQ(r.corps, simple.corps);
    }
  }
}

TEST_F(VueWifi, SessionValideeAvantLeValidateur) {
  const auto etag = "\"" + validateur() + "\"";
  // The validator is the current one, so a server that compared it before checking the session
  // would answer 304 instead of 401.
  const auto inm = "If-None-Match: " + etag + "\r\nAccept-Encoding: gzip\r\n";
  EXPECT_EQ(vue(inm, "").statut, 401);
  EXPECT_EQ(vue(inm, "jeton-invente").statut, 401);
  // Shows the token works before it is revoked, so the 401 that follows can only come from the
  // revocation.
  ASSERT_EQ(vue(inm, jeton).statut, 304);
  (void)registre.appeler("revoquer_session_wifi", {{"token", jeton}});
  const auto r = vue(inm, jeton);
  EXPECT_EQ(r.statut, 401);
  EXPECT_EQ(json::parse(r.corps)["erreur"], "Session révoquée par le Propriétaire.");
  EXPECT_EQ(r.tete.find("ETag"), std::string::npos);
}

TEST_F(VueWifi, ChangementDeRevisionRendLaVueEntiere) {
  const auto avant = "\"" + validateur() + "\"";
  const auto inm = "If-None-Match: " + avant + "\r\nAccept-Encoding: gzip\r\n";
  ASSERT_EQ(vue(inm, jeton).statut, 304);
  // Une écriture d'un collaborateur, puis une republication du propriétaire.
  const std::string mutation = R"({"type":"upsert","table":"rdv","op_uuid":"op-1","record":{"id":"r2"}})";
  const auto m = echange(port, "POST /api/wifi/mutate HTTP/1.1\r\nAuthorization: Bearer " + jeton +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(mutation.size()) + "\r\n\r\n" + mutation);
  ASSERT_EQ(statut_de(m), 200) << m;
  auto r = vue(inm, jeton);
  ASSERT_EQ(r.statut, 200);
  auto clair = essai::decompresser(r.corps);
  ASSERT_TRUE(clair.has_value());
  // Two rows: r1 from the fixture and r2 from the mutation.
  EXPECT_EQ(json::parse(*clair)["tables"]["rdv"].size(), 2u);
  const auto apres_mutation = "\"" + validateur() + "\"";
  EXPECT_NE(r.tete.find("ETag: " + apres_mutation + "\r\n"), std::string::npos);

  auto tables = tables_du_salon(400);
  tables["clients"][7]["nom"] = "Cliente renommée";
  publier({{"tables", {{"clients", tables["clients"]}}}});
  r = vue("If-None-Match: " + apres_mutation + "\r\nAccept-Encoding: gzip\r\n", jeton);
  ASSERT_EQ(r.statut, 200);
  clair = essai::decompresser(r.corps);
  ASSERT_TRUE(clair.has_value());
  EXPECT_EQ(json::parse(*clair)["tables"]["clients"][7]["nom"], "Cliente renommée");
  // Only clients was republished, so the row written by the collaborator must still be there.
  EXPECT_EQ(json::parse(*clair)["tables"]["rdv"].size(), 2u);
  // Republier les mêmes tables ne change pas la révision : toujours 304.
  publier({{"tables", {{"clients", tables["clients"]}}}});
  EXPECT_EQ(vue("If-None-Match: \"" + validateur() + "\"\r\n", jeton).statut, 304);
}

// Vue compressée telle qu'un client la reçoit : la même révision donne les mêmes octets, et une table
// changée donne la vue nouvelle entière (les autres tables intactes). Que chaque table ne soit
// compressée qu'une fois par révision se mesure au banc (bench/wifi_snapshot.cpp, VueGzip…).
TEST_F(VueWifi, VueCompresseeStableParRevisionEtEntiereApresUnChangement) {
  const auto gzip = [&] { return vue("Accept-Encoding: gzip\r\n", jeton); };
  const auto premiere = gzip();
  const auto seconde = gzip();
  ASSERT_EQ(premiere.statut, 200);
  ASSERT_EQ(seconde.statut, 200);
  EXPECT_EQ(seconde.corps, premiere.corps);
  const auto clair = essai::decompresser(premiere.corps);
  ASSERT_TRUE(clair.has_value());
  // Equal bytes alone would not show that the content is right, so the result is also checked
  // against the plain view.
  EXPECT_EQ(*clair, vue("", jeton).corps);

  publier({{"tables", {{"rdv", json::array({{{"id", "r9"}}})}}}});
  const auto apres = gzip();
  ASSERT_EQ(apres.statut, 200);
  const auto nouvelle = essai::decompresser(apres.corps);
  ASSERT_TRUE(nouvelle.has_value());
  EXPECT_EQ(*nouvelle, vue("", jeton).corps);
  const auto lue = json::parse(*nouvelle);
  EXPECT_EQ(lue["tables"]["rdv"], json::parse(R"([{"id":"r9"}])"));
  // The clients table was not republished and must come out identical to the one in the first
  // view.
  EXPECT_EQ(lue["tables"]["clients"], json::parse(*clair)["tables"]["clients"]);
}

// Hôte relancé (coupure) : la révision repart du fichier d'état et peut retrouver le même nombre
// avec d'autres tables. Un téléphone resté hors ligne pendant la relance renvoie son ancien
// validateur : il doit recevoir les nouvelles tables, pas un 304.
TEST_F(VueWifi, HoteRelanceNeValidePasUneVueDUneAutreVie) {
  const auto ancien = "If-None-Match: \"" + validateur() + "\"\r\n";
  const auto meme_revision = revision();
  ASSERT_EQ(vue(ancien, jeton).statut, 304);
  (void)registre.appeler("arreter_serveur_wifi", json::object());

  // Nouvelle vie de l'hôte sur le même fichier d'état (la session du téléphone y est).
  RegistreCommandes registre2;
  // LOCALAPPDATA has not changed, so this second runtime finds the state left by the first,
  // including the session behind the token.
  auto runtime2 = creer_wifi_runtime();
  runtime2->nom_machine = "salon-pc";
  enregistrer_commandes_wifi(registre2, runtime2, magasin);
  auto autre = SNAPSHOT;
  autre["tables"] = {{"clients", json::array({{{"id", "nouvelle"}}})}};
  const auto statut = json::parse(
      registre2.appeler("demarrer_serveur_wifi", {{"port", port}, {"snapshotJson", autre.dump()}}).get<std::string>());
  port = statut["port"].get<std::uint16_t>();
  {
    std::lock_guard<std::mutex> garde(runtime2->verrou);
    // Set after the start, so that the start cannot replace it. With equal numbers, a validator
    // built on the revision alone would match and give a 304.
    runtime2->etat.revision = meme_revision; // même nombre, autres tables
  }
  // The answer is kept and the second host stopped before any assertion, because a failing ASSERT
  // leaves the test at once and TearDown only stops the first host.
  const auto r = vue(ancien, jeton);
  (void)registre2.appeler("arreter_serveur_wifi", json::object());
  ASSERT_EQ(r.statut, 200) << r.tete;
  EXPECT_EQ(json::parse(r.corps)["tables"]["clients"][0]["id"], "nouvelle");
}

} // namespace
