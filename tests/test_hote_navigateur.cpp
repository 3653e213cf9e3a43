// Mode navigateur : lecture des requêtes, jeton du pont, service de la page.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "hote/mode_navigateur.hpp"
#include "http/jetons.hpp"
#include "http/serveur.hpp"
#include "reseau_essai.hpp"

using namespace kaldra;
using namespace kaldra::hote;

namespace {

// The two readings return different text for the same path, so a response reveals whether it came
// from lire or from lire_gzip.
class MagasinMemoire final : public MagasinActifs {
 public:
  std::optional<Actif> lire(std::string_view chemin) const override {
    const auto trouve = fichiers.find(std::string(chemin));
    if (trouve == fichiers.end()) return std::nullopt;
    return trouve->second;
  }
  std::map<std::string, Actif> fichiers = {
      {"/index.html",
       {"<html><head><title>t</title></head><body><div id=\"root\"></div></body></html>", "text/html; charset=utf-8"}},
      {"/assets/a.js", {"console.log(1)", "text/javascript; charset=utf-8"}},
  };
  // Octets rangés : le serveur les envoie sans les lire, une marque suffit.
  std::optional<ActifGzip> lire_gzip(std::string_view chemin) const override {
    // The page has a stored form too, so a test that never sees it in a response proves that the
    // server chose not to send it.
    if (chemin == "/index.html") return ActifGzip{"<gzip de la page>", "text/html; charset=utf-8"};
    if (chemin == "/assets/a.js") return ActifGzip{"<gzip du script>", "text/javascript; charset=utf-8"};
    return std::nullopt;
  }
};

// Same length and alphabet as a generated token, so the refusals below come from the value and not
// from an unusual shape.
const std::string kJeton(64, 'a');

// Requête telle que le front la remet au serveur (tête lue, corps compris).
http::Requete requete(std::string methode, std::string chemin, std::vector<http::EnTete> en_tetes = {},
                      std::string corps = "") {
  http::Requete r;
  r.methode = std::move(methode);
  // The target, the decoded path and the raw path are all the same text here, which holds only for
  // test paths without a query or percent escapes. The parameter is moved last, once both copies
  // are made.
  r.cible = chemin;
  r.chemin = chemin;
  r.chemin_brut = std::move(chemin);
  r.en_tetes = std::move(en_tetes);
  r.corps = std::move(corps);
  return r;
}

// Tête lue puis jugée comme le mode navigateur la juge : rien quand elle n'a pas la forme stricte.
std::optional<http::Requete> analyser_stricte(std::string_view tete) {
  auto r = http::analyser_requete(tete);
  // Parsing alone is lenient and accepts, for instance, a first line without an HTTP version. The
  // second check is what rejects such a head, so both are needed.
  if (!r || !http::forme_stricte(*r)) return std::nullopt;
  return r;
}

// Concaténation sans « littéral + std::string » (faux positif -Wrestrict de g++ 12).
std::string joindre(std::initializer_list<std::string_view> parties) {
  std::string texte;
  for (const auto partie : parties) texte.append(partie);
  return texte;
}

// Member order matters: serveur is built from magasin and registre, so they must be declared
// before it. The command is registered in the constructor body, after the server exists, and the
// server must still see it.
struct Banc {
  MagasinMemoire magasin;
  RegistreCommandes registre;
  // Atomic because the tests on real connections run the command on the server's thread while the
  // test thread reads the count.
  std::atomic<int> executions{0};
  ServeurNavigateur serveur{magasin, registre, kJeton, "default-src 'self'"};
  Banc() {
    // The lambda captures this, so a Banc must stay where it was built. Its atomic member already
    // prevents copying and moving.
    registre.enregistrer({"ecrire", {"valeur"}, [this](const nlohmann::json& a) -> nlohmann::json {
                            // Counted before the possible throw, so a command that fails still
                            // counts as executed.
                            ++executions;
                            if (a.at("valeur") == "erreur") throw ErreurCommande("Échec voulu");
                            return a.at("valeur");
                          }});
  }
  // Calls traiter directly, without a socket, so no Content-Length is needed. A nullopt token
  // leaves the header out, while an empty string sends the header with an empty value; the two
  // cases are tested separately.
  http::Reponse poster(std::string commande, std::optional<std::string> jeton, std::string corps) {
    auto r = requete("POST", joindre({"/__hote/", commande}), {}, std::move(corps));
    if (jeton) r.en_tetes.push_back({"x-kaldra-jeton", *jeton});
    return serveur.traiter(r);
  }
};

TEST(JetonsEgaux, TableDeCas) {
  EXPECT_TRUE(http::jetons_egaux(kJeton, kJeton));
  EXPECT_FALSE(http::jetons_egaux(kJeton, ""));
  EXPECT_FALSE(http::jetons_egaux(kJeton, kJeton.substr(0, 63)));
  EXPECT_FALSE(http::jetons_egaux(kJeton, kJeton + "a"));
  // The only difference is in the last character, then in the first one on the next line. A
  // comparison that skipped either end would accept one of them.
  EXPECT_FALSE(http::jetons_egaux(kJeton, std::string(63, 'a') + "b"));
  EXPECT_FALSE(http::jetons_egaux(kJeton, joindre({"b", std::string(63, 'a')})));
  EXPECT_FALSE(http::jetons_egaux("", "")); // pas de jeton attendu : rien ne passe
}

TEST(NouveauJeton, SoixanteQuatreHexadecimauxDifferentsAChaqueFois) {
  const auto a = http::nouveau_jeton();
  const auto b = http::nouveau_jeton();
  // 64 hexadecimal digits stand for 32 bytes. Two equal draws are so unlikely that equality would
  // mean the source is not random.
  EXPECT_EQ(a.size(), 64U);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
}

TEST(PontNavigateur, SansLeBonJetonRienNeSExecute) {
  Banc banc;
  // In order: no header, empty value, right length with wrong content, first character missing,
  // and the right token followed by extra text. The last one would pass if only the beginning were
  // compared.
  const std::vector<std::optional<std::string>> mauvais = {std::nullopt, "", std::string(64, 'b'), kJeton.substr(1),
                                                           kJeton + " x"};
  for (const auto& jeton : mauvais) {
    const auto reponse = banc.poster("ecrire", jeton, R"({"valeur":"x"})");
    EXPECT_EQ(reponse.statut, 403) << jeton.value_or("(absent)");
    // The refusal keeps the JSON shape of the other bridge answers, so the page can read "ok"
    // without looking at the status first.
    EXPECT_EQ(nlohmann::json::parse(reponse.corps()).at("ok"), false);
  }
  // Même une commande inconnue ou un corps illisible : le jeton est vérifié d'abord.
  EXPECT_EQ(banc.poster("inconnue", std::nullopt, "{").statut, 403);
  EXPECT_EQ(banc.executions.load(), 0);
}

TEST(PontNavigateur, AvecLeJetonValeurOuErreur) {
  Banc banc;
  struct Cas {
    std::string commande;
    std::string corps;
    int statut;
    nlohmann::json attendu;
  };
  // A command that fails, lacks an argument or does not exist still answers 200, with "ok" at
  // false and a message. Only a body that is not valid JSON gives 400.
  const std::vector<Cas> cas = {
      {"ecrire", R"({"valeur":"Été"})", 200, {{"ok", true}, {"valeur", "Été"}}},
      {"ecrire", R"({"valeur":null})", 200, {{"ok", true}, {"valeur", nullptr}}},
      {"ecrire", R"({"valeur":"erreur"})", 200, {{"ok", false}, {"erreur", "Échec voulu"}}},
      {"ecrire", R"({})", 200, {{"ok", false}, {"erreur", "Argument manquant pour la commande ecrire : valeur"}}},
      {"inconnue", R"({})", 200, {{"ok", false}, {"erreur", "Commande inconnue : inconnue"}}},
      {"ecrire", R"({"valeur":)", 400, {{"ok", false}, {"erreur", "Arguments JSON invalides"}}},
  };
  for (const auto& c : cas) {
    const auto reponse = banc.poster(c.commande, kJeton, c.corps);
    EXPECT_EQ(reponse.statut, c.statut) << c.corps;
    EXPECT_EQ(nlohmann::json::parse(reponse.corps()), c.attendu) << c.corps;
  }
  // The accented value, the null and the voluntary error reach the command. The missing argument,
  // the unknown name and the broken JSON are stopped before it, hence 3 and not 6.
  EXPECT_EQ(banc.executions.load(), 3);
}

TEST(PontNavigateur, MethodesEtChemins) {
  Banc banc;
  // The token is correct, so the 405 can only come from the method.
  const auto get = requete("GET", "/__hote/ecrire", {{"x-kaldra-jeton", kJeton}});
  EXPECT_EQ(banc.serveur.traiter(get).statut, 405);
  EXPECT_EQ(banc.executions.load(), 0);

  const auto racine = banc.serveur.traiter(requete("GET", "/"));
  const auto page = racine.corps();
  EXPECT_EQ(racine.statut, 200);
  EXPECT_EQ(racine.type, "text/html; charset=utf-8");
  // Le pont est inséré dans la tête, avant tout script de la page.
  const auto pont = page.find("__KALDRA_HOTE__");
  ASSERT_NE(pont, std::string::npos);
  EXPECT_LT(pont, page.find("</head>"));
  // The page contains this name but not the token itself, as the next check shows.
  EXPECT_NE(page.find("kaldra-hote-jeton"), std::string::npos);
  EXPECT_EQ(page.find(kJeton), std::string::npos) << "le jeton n'est jamais écrit dans la page";
  // "/" and "/index.html" must give the same document, bridge included.
  EXPECT_EQ(banc.serveur.traiter(requete("GET", "/index.html")).corps(), page);

  const auto script = banc.serveur.traiter(requete("GET", "/assets/a.js"));
  EXPECT_EQ(script.corps(), "console.log(1)");
  EXPECT_EQ(script.corps().find("__KALDRA_HOTE__"), std::string::npos);
  EXPECT_EQ(banc.serveur.traiter(requete("GET", "/absent.js")).statut, 404);
  EXPECT_EQ(banc.serveur.traiter(requete("DELETE", "/index.html")).statut, 405);

  // Réponse écrite par le front, avec les en-têtes communs de ce serveur.
  const auto communs = banc.serveur.reglages(0).en_tetes_communs;
  const auto texte = http::entete_reponse(script, communs) + script.corps();
  EXPECT_TRUE(texte.starts_with("HTTP/1.1 200 OK\r\n"));
  // "console.log(1)" is 14 bytes long.
  EXPECT_NE(texte.find("\r\nContent-Length: 14\r\n"), std::string::npos);
  EXPECT_NE(texte.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_NE(texte.find("\r\nContent-Security-Policy: default-src 'self'\r\n"), std::string::npos);
  // The head supplies its own blank line, so adding the body directly after it gives a complete
  // response.
  EXPECT_TRUE(texte.ends_with("\r\n\r\nconsole.log(1)"));
  EXPECT_TRUE(http::entete_reponse(script, communs).ends_with("\r\n\r\n"));
}

TEST(AnalyseEntete, RequetesValidesEtInvalides) {
  // The head ends without a final line break and must still be read to its last header. The token
  // has two spaces before it and one after, which are trimmed, and the header is found by its
  // lower-case name.
  const auto bonne = analyser_stricte(
      "POST /__hote/ecrire?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Kaldra-Jeton:  abc \r\nContent-Length: 5");
  ASSERT_TRUE(bonne);
  EXPECT_EQ(bonne->methode, "POST");
  EXPECT_EQ(bonne->chemin_brut, "/__hote/ecrire");
  EXPECT_EQ(*bonne->valeur("x-kaldra-jeton"), "abc");
  EXPECT_EQ(*bonne->valeur("content-length"), "5");

  // The last two cases repeat a header with different values. Names are compared without regard to
  // case, so "X-Kaldra-Jeton" and "x-kaldra-jeton" are the same header, and keeping one of the two
  // values would be an arbitrary choice.
  for (const std::string mauvaise :
       {"", "GET", "GET /", "GET / FTP/1.0", "GET index.html HTTP/1.1", "GET / HTTP/1.1\r\nSans-deux-points",
        "GET / HTTP/1.1\r\n: vide", "GET / HTTP/1.1\r\nNom espace: x",
        "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2",
        "POST / HTTP/1.1\r\nX-Kaldra-Jeton: a\r\nx-kaldra-jeton: b"}) {
    EXPECT_FALSE(analyser_stricte(mauvaise)) << mauvaise;
  }
}

} // namespace

// Connexions réelles en boucle locale : limites de la tête et du corps, refus avant
// lecture du corps, requête arrivée en plusieurs morceaux.
namespace {

class ConnexionReelle : public ::testing::Test {
 protected:
  // Envoie les morceaux sur une vraie connexion servie par le front (http::servir) et rend
  // la réponse complète (jusqu'à la fermeture par le serveur).
  std::string echanger(const std::vector<std::string>& morceaux) {
    // Port 0 lets the system choose a free port. It is read back because the settings need the
    // real number to judge the Host header.
    auto ecoute = plateforme::ecouter_boucle_locale(0);
    const auto port = plateforme::port_local(ecoute);
    std::atomic<bool> en_marche{true};
    auto reglages = std::make_shared<const http::Reglages>(banc_.serveur.reglages(port));
    // The lambda is mutable so that the listening socket can be moved on into servir. Everything
    // else is captured by reference, including the settings and the running flag, so the thread
    // must be joined before this method returns.
    std::thread serveur([&, ecoute = std::move(ecoute)]() mutable {
      http::servir(std::move(ecoute), std::make_shared<GestionnaireNavigateur>(banc_.serveur), reglages, en_marche);
    });
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(port);
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    const plateforme::Prise prise(client);
    for (const auto& morceau : morceaux) {
      (void)plateforme::ecrire_tout(prise, morceau);
      // Chaque morceau lu par le serveur avant le suivant : la requête arrive bien en plusieurs lectures.
      EXPECT_TRUE(essai::attendre_lecture_du_pair(client));
    }
    std::string reponse;
    // An empty read means the server closed the connection. An empty optional ends the loop too,
    // and the caller then judges whatever has arrived so far.
    while (auto lu = plateforme::lire(prise, 65536, 5000)) {
      if (lu->empty()) break;
      reponse += *lu;
    }
    // Cleared only once the response has been read, so that the server is not told to stop while
    // the exchange is still going on. The join then ends the use of the local variables.
    en_marche = false;
    serveur.join();
    return reponse;
  }
  // GoogleTest builds a new fixture for each test, so the execution count starts at 0. Within one
  // test, successive calls to echanger share this bench, and its count adds up.
  Banc banc_;
};

TEST_F(ConnexionReelle, RequeteEnPlusieursMorceaux) {
  const std::string corps = R"({"valeur":"ok"})";
  const auto longueur = std::to_string(corps.size());
  const std::string_view jeton = kJeton;
  // The cuts fall in awkward places: inside the token value, between the two line breaks that end
  // the head, and after 5 of the 15 body bytes. The end of the head must therefore be found across
  // two reads.
  const auto reponse = echanger({joindre({"POST /__hote/ecrire HTTP/1.1\r\nX-Kaldra-Jeton: ", jeton.substr(0, 10)}),
                                 joindre({jeton.substr(10), "\r\nContent-Length: ", longueur, "\r\n"}),
                                 joindre({"\r\n", corps.substr(0, 5)}), corps.substr(5)});
  EXPECT_TRUE(reponse.starts_with("HTTP/1.1 200 ")) << reponse;
  EXPECT_TRUE(reponse.ends_with(R"({"ok":true,"valeur":"ok"})")) << reponse;
  EXPECT_EQ(banc_.executions.load(), 1);
}

TEST_F(ConnexionReelle, RefusSansLireLeCorps) {
  // Un corps annoncé (1 Mo, sous la limite) qui n'arrive jamais : 403 tout de suite,
  // et non 408 après avoir attendu le corps.
  const auto reponse = echanger({"POST /__hote/ecrire HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n{"});
  EXPECT_TRUE(reponse.starts_with("HTTP/1.1 403 ")) << reponse;
  EXPECT_EQ(banc_.executions.load(), 0);
}

TEST_F(ConnexionReelle, LimitesEtFormesRefusees) {
  const auto jeton = joindre({"X-Kaldra-Jeton: ", kJeton, "\r\n"});
  // One byte over the limit is the smallest length that must be refused. The body is never sent,
  // so the 413 must come from the announced length.
  const auto trop = std::to_string(http::TAILLE_MAX_CORPS_PONT + 1);
  // The header value alone is longer than the limit for the whole head, so the case holds whatever
  // the other lines add.
  const std::string longue(http::TAILLE_MAX_TETE_PONT + 10, 'a');
  struct Cas {
    std::string requete;
    std::string statut;
  };
  // The POST cases carry the right token, so their status comes from the form of the request and
  // not from a 403. A missing length gives 411, an unreadable one 400, and chunked transfer 501.
  // Requests without a Host header pass the host check, which is why the earlier cases can omit
  // it.
  const std::vector<Cas> cas = {
      {joindre({"GET / HTTP/1.1\r\nX-Long: ", longue, "\r\n\r\n"}), "431"},
      {joindre({"POST /__hote/ecrire HTTP/1.1\r\n", jeton, "Content-Length: ", trop, "\r\n\r\n"}), "413"},
      {joindre({"POST /__hote/ecrire HTTP/1.1\r\n", jeton, "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n"}), "501"},
      {joindre({"POST /__hote/ecrire HTTP/1.1\r\n", jeton, "\r\n"}), "411"},
      {joindre({"POST /__hote/ecrire HTTP/1.1\r\n", jeton, "Content-Length: -1\r\n\r\n"}), "400"},
      {"BONJOUR\r\n\r\n", "400"},
      // GET et HEAD n'ont pas de corps : refusés sans attendre les 64 Mio annoncés.
      {"GET / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n", "400"},
      {"HEAD / HTTP/1.1\r\nContent-Length: 1\r\n\r\n", "400"},
      // Noms d'hôte : la boucle locale et son port seulement.
      {"GET / HTTP/1.1\r\nHost: evil.example:47819\r\n\r\n", "421"},
      {"GET / HTTP/1.1\r\nHost: 192.168.1.2\r\n\r\n", "421"},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n", "421"},
      {joindre({"POST /__hote/ecrire HTTP/1.1\r\nHost: rebind.example\r\n", jeton, "Content-Length: 2\r\n\r\n{}"}),
       "421"},
  };
  for (const auto& c : cas) {
    // Each case starts its own server on a new port, so a refused connection cannot disturb the
    // next case.
    const auto reponse = echanger({c.requete});
    EXPECT_TRUE(reponse.starts_with(joindre({"HTTP/1.1 ", c.statut, " "})))
        << c.statut << " attendu, reçu : " << reponse.substr(0, 40);
  }
  EXPECT_EQ(banc_.executions.load(), 0);
}

TEST_F(ConnexionReelle, FichiersRangesEnvoyesEnGzip) {
  struct Cas {
    std::string requete;
    bool gzip;
    std::string corps; // fin attendue de la réponse
  };
  // Stored bytes are sent only when the client accepts gzip, and "q=0" is an explicit refusal.
  // Errors stay in plain JSON even when gzip is accepted. The HEAD response must end at the blank
  // line, which shows that no body follows.
  const std::vector<Cas> cas = {
      {"GET /assets/a.js HTTP/1.1\r\nAccept-Encoding: gzip, br\r\n\r\n", true, "<gzip du script>"},
      {"HEAD /assets/a.js HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n", true, "\r\n\r\n"},
      {"GET /assets/a.js HTTP/1.1\r\n\r\n", false, "\r\n\r\nconsole.log(1)"},
      {"GET /assets/a.js HTTP/1.1\r\nAccept-Encoding: gzip;q=0\r\n\r\n", false, "\r\n\r\nconsole.log(1)"},
      {"GET /assets/absent.js HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n", false,
       R"({"erreur":"Introuvable","ok":false})"},
      // Le document reçoit le pont : jamais les octets rangés.
      {"GET / HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n", false, "</body></html>"},
      {"GET /index.html HTTP/1.1\r\nAccept-Encoding: gzip\r\n\r\n", false, "</body></html>"},
      {"POST /assets/a.js HTTP/1.1\r\nAccept-Encoding: gzip\r\nContent-Length: 0\r\n\r\n", false,
       R"({"erreur":"Méthode non autorisée","ok":false})"},
  };
  for (const auto& c : cas) {
    const auto reponse = echanger({c.requete});
    EXPECT_TRUE(reponse.ends_with(c.corps)) << c.requete << reponse;
    // The search covers both headers at once, so they must be adjacent and in this order. Vary
    // tells caches that the response depends on Accept-Encoding.
    const bool gzip = reponse.find("\r\nContent-Encoding: gzip\r\nVary: Accept-Encoding\r\n") != std::string::npos;
    EXPECT_EQ(gzip, c.gzip) << c.requete << reponse;
    if (c.gzip) {
      // "<gzip du script>" is 16 bytes, against 14 for the plain script. HEAD announces the same
      // length as GET although it sends no body.
      EXPECT_NE(reponse.find("Content-Length: 16\r\n"), std::string::npos) << reponse;
    }
    // The space in "GET / " limits the match to the root; without it, the requests for "/assets/"
    // would match too and have no bridge to find.
    if (c.requete.starts_with("GET /index") || c.requete.starts_with("GET / ")) {
      EXPECT_NE(reponse.find("__KALDRA_HOTE__"), std::string::npos);
    }
  }
}

TEST(ServeurNavigateurComplet, ConnexionsMuettesNeBloquentPasLaPage) {
  // Le vrai front : 100 connexions muettes (toutes de 127.0.0.1), puis la page est servie.
  Banc banc;
  auto ecoute = plateforme::ecouter_boucle_locale(0);
  const auto port = plateforme::port_local(ecoute);
  std::atomic<bool> en_marche{true};
  auto reglages = std::make_shared<const http::Reglages>(banc.serveur.reglages(port));
  std::thread boucle([&, ecoute = std::move(ecoute)]() mutable {
    http::servir(std::move(ecoute), std::make_shared<GestionnaireNavigateur>(banc.serveur), reglages, en_marche);
  });
  // Returning the Prise hands the open connection to the caller, which decides how long it lives.
  const auto connecter = [port] {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_port = htons(port);
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse), 0);
    return plateforme::Prise(fd);
  };
  // The vector keeps the 100 connections open until the end of the test. As temporaries they would
  // be gone before the page is requested, and nothing would be tested.
  std::vector<plateforme::Prise> muettes;
  for (int i = 0; i < 100; ++i) muettes.push_back(connecter());
  const auto page = connecter();
  // The Host header carries the port really in use, because another port would be answered with
  // 421.
  const auto hote = joindre({"GET / HTTP/1.1\r\nHost: 127.0.0.1:", std::to_string(port), "\r\n\r\n"});
  ASSERT_TRUE(plateforme::ecrire_tout(page, hote));
  std::string reponse;
  while (auto lu = plateforme::lire(page, 65536, 5000)) {
    if (lu->empty()) break;
    reponse += *lu;
  }
  EXPECT_TRUE(reponse.starts_with("HTTP/1.1 200 OK\r\n")) << reponse.substr(0, 80);
  EXPECT_NE(reponse.find("__KALDRA_HOTE__"), std::string::npos);
  en_marche = false;
  // The silent connections are still open at this point, so servir must be able to return without
  // waiting for those clients to speak or leave.
  boucle.join();
}

} // namespace
