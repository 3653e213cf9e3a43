// Front HTTP du serveur local : décodages, tête, types, marqueur, format des réponses.
#include <gtest/gtest.h>

#include "wifi/http.hpp"
#include "wifi/outils.hpp"

using namespace kaldra::wifi;

// Decoding never fails: a sequence that is not a percent sign followed by two hexadecimal digits
// stays as it is written.
TEST(WifiDecodage, PourcentEtPlus) {
  struct Cas {
    const char* entree;
    const char* attendu;
  };
  // In "%%41" the first percent sign is followed by "%4", which is not hexadecimal, so it stays
  // and the next three characters give A. Bytes are assembled before being read as UTF-8, which is
  // why %C3%A9 becomes one letter.
  const Cas cas[] = {
      {"/a%20b", "/a b"}, {"a+b", "a b"},           {"%2e%2E", ".."},        {"100%", "100%"}, // "%" en fin de texte
      {"%4", "%4"},                                                          // un seul caractère après "%"
      {"%zz", "%zz"},                                                        // non hexadécimal
      {"%4g1", "%4g1"},   {"%C3%A9t%C3%A9", "été"}, {"%FF", "\xEF\xBF\xBD"}, // octet invalide en UTF-8 → U+FFFD
      {"%%41", "%A"},
  };
  for (const auto& c : cas) EXPECT_EQ(decoder_pourcent(c.entree), c.attendu) << c.entree;
}

TEST(WifiDecodage, ParametresDeRequete) {
  // The value is decoded but not trimmed: the leading space from %20 survives, and removing it is
  // left to the caller.
  EXPECT_EQ(parametre_requete("identifiant=%20Awa+B&x=1", "identifiant"), " Awa B");
  // The first occurrence wins, the opposite of the Authorization header, where the last one does.
  EXPECT_EQ(parametre_requete("x=1&identifiant=a&identifiant=b", "identifiant"), "a");
  EXPECT_EQ(parametre_requete("identifiantx=1", "identifiant"), "");
  EXPECT_EQ(parametre_requete("", "identifiant"), "");
  // A name without an equals sign, a missing name and an empty query all give an empty string, so
  // a caller cannot tell them apart. In the next case the value starts after the first equals sign
  // and keeps the others.
  EXPECT_EQ(parametre_requete("identifiant", "identifiant"), "");
  EXPECT_EQ(parametre_requete("a=1&b=x=y", "b"), "x=y");
}

TEST(WifiTete, LongueurDeContenu) {
  struct Cas {
    const char* valeur;
    std::size_t attendu;
  };
  // Two rules cover the table: text that is not digits after an optional plus sign counts as 0,
  // and larger values are brought down to 4,194,304 (4 MiB). The 26-digit number must reach that
  // ceiling and not wrap around to a small length.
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
  for (const auto& c : cas) EXPECT_EQ(lire_longueur_contenu(c.valeur), c.attendu) << c.valeur;
}

// Mixes the tolerated irregularities in one head: a line without a colon is skipped, names ignore
// case, spaces around names and values are dropped, and a bare line feed ends a line. Of two
// Authorization headers the last is kept.
TEST(WifiTete, LigneDeRequeteEtEntetes) {
  const auto r = analyser_tete(
      "POST /api/wifi/login?x=%41 HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\n"
      "ligne sans deux-points\r\n"
      "  CONTENT-Length :  +42 \r\n"
      "Authorization: Bearer premier\n"
      "authorization: bearer    dernier   ");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->methode, "POST");
  EXPECT_EQ(r->chemin, "/api/wifi/login");
  // The path is already decoded but the query is not; parametre_requete does that later. Decoding
  // twice would alter a value, %2541 becoming %41 and then A.
  EXPECT_EQ(r->requete, "x=%41"); // la requête reste brute
  EXPECT_EQ(r->longueur_contenu, 42u);
  EXPECT_EQ(r->jeton, "dernier");
}

TEST(WifiTete, JetonPorteur) {
  struct Cas {
    const char* entete;
    const char* jeton;
  };
  // An unusable header gives an empty token and not a parsing failure, the same result as no
  // header. The space after the scheme is required, and trimming removes it when nothing follows.
  const Cas cas[] = {
      {"Authorization: Basic YWJjOmRlZg==", ""}, {"Authorization: Bearer ", ""},    // valeur rognée trop courte
      {"Authorization: Bearer x", "x"},          {"Authorization: BEARER abc", ""}, // seules deux écritures du schéma
      {"Authorization: bearer  abc  ", "abc"},   {"Authorization: Bearerabc", ""},
  };
  for (const auto& c : cas) {
    const auto r = analyser_tete(std::string("GET / HTTP/1.1\r\n") + c.entete);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->jeton, c.jeton) << c.entete;
  }
}

// The first line needs at least a method and a path, while the protocol version may be missing. A
// blank first line is not skipped in favour of the next one.
TEST(WifiTete, PremiereLigneIncomplete) {
  EXPECT_FALSE(analyser_tete("GET"));
  EXPECT_FALSE(analyser_tete(""));
  EXPECT_FALSE(analyser_tete("   \r\nHost: x"));
  const auto r = analyser_tete("GET /%2e%2e/secret");
  ASSERT_TRUE(r);
  // The parser decodes the dots but does not resolve or refuse them. Whoever uses chemin to find a
  // file has to reject "..", as the network tests expect with a 404.
  EXPECT_EQ(r->chemin, "/../secret");
  EXPECT_EQ(r->longueur_contenu, 0u);
}

TEST(WifiTypes, ParExtension) {
  struct Cas {
    const char* nom;
    const char* type;
  };
  // The extension ignores case. A name without a dot, such as "js", has no extension and gets the
  // general binary type, like an unknown one.
  const Cas cas[] = {{"index.HTML", "text/html; charset=utf-8"},
                     {"a.js", "application/javascript; charset=utf-8"},
                     {"a.mjs", "application/javascript; charset=utf-8"},
                     {"x.Css", "text/css; charset=utf-8"},
                     {"i.svg", "image/svg+xml"},
                     {"l.png", "image/png"},
                     {"p.JPG", "image/jpeg"},
                     {"p.jpeg", "image/jpeg"},
                     {"d.json", "application/json; charset=utf-8"},
                     {"f.woff2", "font/woff2"},
                     {"favicon.ico", "image/x-icon"},
                     {"archive.zip", "application/octet-stream"},
                     {"js", "application/octet-stream"}};
  for (const auto& c : cas) EXPECT_EQ(type_par_extension(c.nom), c.type) << c.nom;
}

TEST(WifiMarqueur, InsertionAvantFinDeTete) {
  const std::string m = "<meta name=\"kaldra-wifi-host\" content=\"1\" />";
  EXPECT_EQ(inserer_marqueur("<html><head><title>t</title></head><body></body></html>"),
            "<html><head><title>t</title>" + m + "</head><body></body></html>");
  // Without a </head> the marker goes at the very front, so it is present in both cases.
  EXPECT_EQ(inserer_marqueur("<p>sans tete</p>"), m + "<p>sans tete</p>");
  // The marker is inserted before each </head>, not just the first.
  EXPECT_EQ(inserer_marqueur("</head></head>"), m + "</head>" + m + "</head>");
  // An invalid byte becomes the three bytes of U+FFFD, so the length has to be taken after the
  // insertion.
  EXPECT_EQ(inserer_marqueur("a\xFF</head>"), "a\xEF\xBF\xBD" + m + "</head>");
}

TEST(WifiReponse, FormatExact) {
  auto r = reponse_texte(404, "text/plain", "Not Found");
  // Fixes the order of the headers as well as their values; the network tests compare whole
  // replies with the same layout.
  EXPECT_EQ(entete_reponse(r) + r.corps(),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\nNot Found");
  // An unlisted code such as 418 takes the phrase of 500.
  const std::pair<int, const char*> raisons[] = {{200, "OK"},
                                                 {204, "No Content"},
                                                 {400, "Bad Request"},
                                                 {401, "Unauthorized"},
                                                 {403, "Forbidden"},
                                                 {405, "Method Not Allowed"},
                                                 {409, "Conflict"},
                                                 {429, "Too Many Requests"},
                                                 {500, "Internal Server Error"},
                                                 {418, "Internal Server Error"}};
  for (const auto& [code, texte] : raisons) EXPECT_EQ(raison(code), texte) << code;
  // Longueur en octets, pas en caractères.
  EXPECT_NE(entete_reponse(reponse_texte(200, "text/plain", "é")).find("Content-Length: 2\r\n"), std::string::npos);
}

TEST(WifiOutils, NettoyageDuNomDeDossier) {
  struct Cas {
    const char* nom;
    const char* attendu;
  };
  // The result is a single folder name. Two dots in a row anywhere discard the whole name for the
  // default, so "a..b" is not repaired. Other characters outside the accepted set become one
  // underscore per character, not per byte: "élan" gives "_lan". Spaces and dots are removed at
  // both ends, and the default replaces an empty result.
  const Cas cas[] = {{"com.kaldra.app", "com.kaldra.app"},
                     {"..", "com.kaldra.app"},
                     {"a..b", "com.kaldra.app"},
                     {"../../etc", "com.kaldra.app"},
                     {"a/b", "a_b"},
                     {"élan", "_lan"},
                     {"  .cache.  ", "cache"},
                     {"", "com.kaldra.app"},
                     {"   ", "com.kaldra.app"},
                     {"x y-z_1", "x y-z_1"}};
  for (const auto& c : cas) EXPECT_EQ(nettoyer_nom(c.nom, "com.kaldra.app"), c.attendu) << c.nom;
}

TEST(WifiOutils, EmpreintesEtComparaisons) {
  // Published SHA-256 test values, starting with the empty message, which is padding alone.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 octets : le remplissage déborde sur un second bloc.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes make exactly 15,625 blocks of 64, so the padding needs a block of its own.
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_TRUE(egal_temps_constant("abc", "abc"));
  EXPECT_FALSE(egal_temps_constant("abc", "abd"));
  // A common prefix is not enough: different lengths compare as different.
  EXPECT_FALSE(egal_temps_constant("abc", "abcd"));
  const auto j1 = nouveau_jeton();
  // 64 hexadecimal digits stand for 32 bytes.
  EXPECT_EQ(j1.size(), 64u);
  EXPECT_EQ(j1.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(j1, nouveau_jeton());
}

TEST(WifiOutils, TextesUnicodeEtHorodatage) {
  // Lower case has to work beyond ASCII, since É takes two bytes.
  EXPECT_EQ(minuscules_unicode("ÉLODIE.K"), "élodie.k");
  // Counts characters: the result is four bytes long, where a cut at two bytes would keep a single
  // é.
  EXPECT_EQ(prefixe_caracteres("ééé", 2), "éé");
  EXPECT_EQ(horodatage_iso(0), "1970-01-01T00:00:00.000Z");
  // The input is in milliseconds; the last three digits, 123, become the fraction of the second.
  EXPECT_EQ(horodatage_iso(1700000000123), "2023-11-14T22:13:20.123Z");
}
