// Le front HTTP commun aux deux serveurs : lecture de la tête (chemin, requête, en-têtes lus une
// fois), forme stricte, décodages, table des routes, types de contenu.
#include <gtest/gtest.h>

#include <string>

#include "http/requete.hpp"
#include "http/routes.hpp"
#include "http/types_contenu.hpp"

using namespace kaldra::http;

namespace {

// Longueur annoncée telle que le serveur local la lit (plafonnée au corps de l'API).
std::size_t longueur_de(const std::string& valeur) {
  // 9999 is not an expected value in any case of the table, so a head that fails to parse shows up
  // as a failure instead of passing for a length of 0.
  const auto r = analyser_requete("POST / HTTP/1.1\r\nContent-Length: " + valeur);
  return r ? r->longueur_contenu() : 9999;
}

} // namespace

TEST(HttpDecodage, PourcentEtPlus) {
  struct Cas {
    const char* entree;
    const char* attendu;
  };
  // Decoding is a single pass and leaves an incomplete escape as it is. In "%%41" the first "%" is
  // not followed by two hexadecimal digits and stays, then "%41" becomes "A", which gives "%A". A
  // "+" becomes a space.
  const Cas cas[] = {
      {"/a%20b", "/a b"}, {"a+b", "a b"},           {"%2e%2E", ".."},        {"100%", "100%"}, // "%" en fin de texte
      {"%4", "%4"},                                                          // un seul caractère après "%"
      {"%zz", "%zz"},                                                        // non hexadécimal
      {"%4g1", "%4g1"},   {"%C3%A9t%C3%A9", "été"}, {"%FF", "\xEF\xBF\xBD"}, // octet invalide en UTF-8 → U+FFFD
      {"%%41", "%A"},
  };
  for (const auto& c : cas) EXPECT_EQ(decoder_pourcent(c.entree), c.attendu) << c.entree;
}

TEST(HttpDecodage, ParametresDeRequete) {
  // The value is decoded but not trimmed, so "%20" leaves a leading space. When a name is
  // repeated, the first value wins; a name must match in full; and only the first "=" separates
  // name from value, as "b=x=y" shows. An absent parameter and one without a value both give an
  // empty string.
  EXPECT_EQ(parametre_requete("identifiant=%20Awa+B&x=1", "identifiant"), " Awa B");
  EXPECT_EQ(parametre_requete("x=1&identifiant=a&identifiant=b", "identifiant"), "a");
  EXPECT_EQ(parametre_requete("identifiantx=1", "identifiant"), "");
  EXPECT_EQ(parametre_requete("", "identifiant"), "");
  EXPECT_EQ(parametre_requete("identifiant", "identifiant"), "");
  EXPECT_EQ(parametre_requete("a=1&b=x=y", "b"), "x=y");
}

TEST(HttpRequete, LongueurDeContenu) {
  struct Cas {
    const char* valeur;
    std::size_t attendu;
  };
  // An unreadable length counts as 0, while one leading "+" is accepted. The cap is 4194304, or 4
  // x 1024 x 1024: 4194305 is brought back to it, and a number too large for 64 bits must reach
  // the cap too instead of wrapping around.
  const Cas cas[] = {{"12", 12},
                     {"+12", 12},
                     {"", 0},
                     {"+", 0},
                     {"-1", 0},
                     {"12a", 0},
                     {"1 2", 0},
                     {"0x10", 0},
                     {"10000000", 4194304},
                     {"4194304", 4194304},
                     {"4194305", 4194304},
                     {"99999999999999999999999999", 4194304}};
  for (const auto& c : cas) EXPECT_EQ(longueur_de(c.valeur), c.attendu) << c.valeur;
}

TEST(HttpRequete, LigneDeRequeteEtEntetes) {
  // Lenient reading: the line without a colon is skipped, spaces around names and values are
  // dropped, and a bare line feed ends a line as well as CR LF does. Of two bearer tokens, the
  // last one wins.
  const auto r = analyser_requete(
      "POST /api/wifi/login?x=%41 HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\n"
      "ligne sans deux-points\r\n"
      "  CONTENT-Length :  +42 \r\n"
      "Authorization: Bearer premier\n"
      "authorization: bearer    dernier   ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->methode, "POST");
  EXPECT_EQ(r->chemin, "/api/wifi/login");
  EXPECT_EQ(r->requete, "x=%41"); // la requête reste brute
  EXPECT_EQ(r->longueur_contenu(), 42u);
  EXPECT_EQ(r->jeton, "dernier");
}

TEST(HttpRequete, JetonPorteur) {
  struct Cas {
    const char* entete;
    const char* jeton;
  };
  // The scheme must be written "Bearer" or "bearer" and be followed by a space, so "Bearerabc"
  // gives no token. A refused header leaves the token empty but does not make the request invalid.
  const Cas cas[] = {
      {"Authorization: Basic YWJjOmRlZg==", ""}, {"Authorization: Bearer ", ""},    // valeur rognée trop courte
      {"Authorization: Bearer x", "x"},          {"Authorization: BEARER abc", ""}, // seules deux écritures du schéma
      {"Authorization: bearer  abc  ", "abc"},   {"Authorization: Bearerabc", ""},
  };
  for (const auto& c : cas) {
    const auto r = analyser_requete(std::string("GET / HTTP/1.1\r\n") + c.entete);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->jeton, c.jeton) << c.entete;
  }
}

TEST(HttpRequete, PremiereLigneIncomplete) {
  EXPECT_FALSE(analyser_requete("GET"));
  EXPECT_FALSE(analyser_requete(""));
  EXPECT_FALSE(analyser_requete("   \r\nHost: x"));
  // A method and a target are enough here; the version may be missing. Decoding does not resolve
  // "..", so code that uses chemin must not take it for a normalised path.
  const auto r = analyser_requete("GET /%2e%2e/secret");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->chemin, "/../secret");
  EXPECT_EQ(r->longueur_contenu(), 0u);
}

TEST(HttpTypes, ParExtension) {
  struct Cas {
    const char* nom;
    const char* type;
  };
  // Bare names work as well as paths. "js" without a dot is a name and not an extension, so it
  // gets the default type.
  const Cas cas[] = {{"index.HTML", "text/html; charset=utf-8"},
                     {"a.js", "text/javascript; charset=utf-8"},
                     {"a.mjs", "text/javascript; charset=utf-8"},
                     {"x.Css", "text/css; charset=utf-8"},
                     {"i.svg", "image/svg+xml"},
                     {"l.png", "image/png"},
                     {"p.JPG", "image/jpeg"},
                     {"p.jpeg", "image/jpeg"},
                     {"d.json", "application/json"},
                     {"f.woff2", "font/woff2"},
                     {"favicon.ico", "image/x-icon"},
                     {"archive.zip", "application/octet-stream"},
                     {"js", "application/octet-stream"}};
  for (const auto& c : cas) EXPECT_EQ(type_contenu_pour(c.nom), c.type) << c.nom;
}

TEST(HttpRequete, UneLectureDeuxFormes) {
  struct Cas {
    const char* tete;
    bool stricte;
    const char* chemin;
    const char* chemin_brut;
    bool longueur_stricte;
  };
  // The two flags are independent: the head can be strict while its length is not, as with "+5" or
  // 13 digits. The two paths differ as well: for "/a%20b#frag", chemin is decoded and keeps the
  // fragment, while chemin_brut stays encoded and stops before it.
  const Cas cas[] = {
      {"POST /__hote/ecrire?x=1 HTTP/1.1\r\nContent-Length: 5", true, "/__hote/ecrire", "/__hote/ecrire", true},
      {"GET /a%20b#frag HTTP/1.1", true, "/a b#frag", "/a%20b", false},
      {"POST / HTTP/1.1\r\nContent-Length: +5", true, "/", "/", false},
      {"POST / HTTP/1.1\r\nContent-Length: 1234567890123", true, "/", "/", false}, // 13 chiffres
      {"GET / HTTP/1.0", true, "/", "/", false},
      {"GET / HTTP/2", false, "/", "/", false},
      {"GET * HTTP/1.1", false, "*", "*", false},
      {"GET / HTTP/1.1\r\nA: 1\r\na: 1", true, "/", "/", false}, // répété, même valeur
      {"GET / HTTP/1.1\r\nA: 1\r\na: 2", false, "/", "/", false},
  };
  for (const auto& c : cas) {
    const auto r = analyser_requete(c.tete);
    ASSERT_TRUE(r) << c.tete;
    EXPECT_EQ(forme_stricte(*r), c.stricte) << c.tete;
    EXPECT_EQ(r->chemin, c.chemin) << c.tete;
    EXPECT_EQ(r->chemin_brut, c.chemin_brut) << c.tete;
    // This flag is also false when there is no Content-Length at all, so false alone does not mean
    // that the header is malformed. The field presente tells the two apart.
    EXPECT_EQ(r->longueur.stricte, c.longueur_stricte) << c.tete;
  }
  const auto grande = analyser_requete("POST / HTTP/1.1\r\nContent-Length: 999999999999");
  ASSERT_TRUE(grande);
  EXPECT_EQ(grande->longueur.octets, 999999999999u); // lu en entier, plafonné par qui le lit
  EXPECT_EQ(grande->longueur_contenu(), TAILLE_MAX_CORPS);
  EXPECT_FALSE(analyser_requete("GET / HTTP/1.1")->longueur.presente);
}

TEST(HttpRequete, ValeursLuesUneFois) {
  // "GZIP" is recognised in any case, in second place and with a weight of 0.5. For If-None-Match
  // the last line wins, and the value keeps its quotes.
  const auto r = analyser_requete(
      "GET /api?a=1 HTTP/1.1\r\nAccept-Encoding: br, GZIP;q=0.5\r\nIf-None-Match: \"1\"\r\n"
      "If-None-Match: \"2\"\r\nContent-Type: application/json\r\nAuthorization: Bearer a\r\n"
      "Authorization: Basic b");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->accepte_gzip);
  EXPECT_EQ(r->si_aucune_correspondance, "\"2\"");
  EXPECT_EQ(r->type_contenu, "application/json");
  EXPECT_EQ(r->jeton, "a"); // un autre schéma ne chasse pas le jeton porteur
  EXPECT_EQ(r->requete, "a=1");
  EXPECT_FALSE(analyser_requete("GET / HTTP/1.1\r\nAccept-Encoding: gzip;q=0")->accepte_gzip);
  // An absent header gives an empty optional, not an empty string.
  EXPECT_FALSE(analyser_requete("GET / HTTP/1.1")->si_aucune_correspondance);
}

TEST(HttpRoutes, MethodeCheminEtCheminsReserves) {
  using Route = kaldra::http::Route<int>;
  // The fourth field reserves the paths under a pattern for its own method. Without it, GET
  // "/pont/x" would fall through to the GET "*" route and be treated as an ordinary path instead
  // of having no route.
  constexpr Route table[] = {
      {"POST", "/api/login", 1024, false, 1},
      {"POST", "/pont/*", 0, true, 2},
      {"GET", "*", 0, false, 3},
      {"HEAD", "*", 0, false, 4},
  };
  struct Cas {
    const char* methode;
    const char* chemin;
    int attendu; // 0 : 405
  };
  // "/pont/" is covered by the pattern even with nothing after the slash, but "/pont" is not and
  // goes to the general route. The method is compared with its case, and a trailing slash makes a
  // different path.
  const Cas cas[] = {
      {"POST", "/api/login", 1}, {"GET", "/api/login", 3}, // un chemin exact ne réserve rien
      {"PUT", "/api/login", 0},  {"POST", "/pont/x", 2},     {"POST", "/pont/", 2},
      {"GET", "/pont/x", 0},     {"HEAD", "/pont/x", 0}, // tout le dessous de "/pont/" est réservé
      {"GET", "/pont", 3},       {"HEAD", "/a.js", 4},       {"DELETE", "/a.js", 0},
      {"post", "/api/login", 0}, {"POST", "/api/login/", 0},
  };
  for (const auto& c : cas) {
    const auto* route = trouver_route(std::span<const Route>(table), c.methode, c.chemin);
    // A null route is turned into 0, so no route in the table may use 0 as its own value.
    EXPECT_EQ(route == nullptr ? 0 : route->traiter, c.attendu) << c.methode << " " << c.chemin;
  }
  // Only the part matched by "*" is returned, without the fixed prefix "/pont/".
  EXPECT_EQ(sous_chemin(table[1], "/pont/lire_x"), "lire_x");
}
