// Serveur local : marqueur du document, format des réponses, outils (noms, empreintes, textes).
#include <gtest/gtest.h>

#include "hote/noms.hpp"
#include "wifi/http.hpp"
#include "wifi/outils.hpp"

using namespace kaldra::wifi;
using kaldra::hote::nettoyer_nom;

// Four inputs pin down where the marker goes: before a closing head tag, or at the very start when
// the text has none.
TEST(WifiMarqueur, InsertionAvantFinDeTete) {
  const std::string m = "<meta name=\"kaldra-wifi-host\" content=\"1\" />";
  EXPECT_EQ(inserer_marqueur("<html><head><title>t</title></head><body></body></html>"),
            "<html><head><title>t</title>" + m + "</head><body></body></html>");
  EXPECT_EQ(inserer_marqueur("<p>sans tete</p>"), m + "<p>sans tete</p>");
  // The marker goes before both closing tags, not just the first, so two tags give two markers.
  EXPECT_EQ(inserer_marqueur("</head></head>"), m + "</head>" + m + "</head>");
  // The lone byte FF is not valid UTF-8 and comes out as U+FFFD, the three bytes EF BF BD, so a
  // damaged page grows by more than its marker.
  EXPECT_EQ(inserer_marqueur("a\xFF</head>"), "a\xEF\xBF\xBD" + m + "</head>");
}

TEST(WifiReponse, FormatExact) {
  auto r = reponse_texte(404, "text/plain", "Not Found");
  EXPECT_EQ(entete_reponse(r) + r.corps(),
            "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
            "Cache-Control: no-store\r\nConnection: close\r\n\r\nNot Found");
  // The last pair is the fallback: 418 has no text of its own here and gets the one for 500.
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
  // Two dots in a row make the whole name give way to the default. A slash or an accented letter
  // becomes one underscore: é is two bytes but yields a single one. Spaces and dots at the ends
  // are trimmed, and a name with nothing left takes the default.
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
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 octets : le remplissage déborde sur un second bloc.
  EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha256_hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_TRUE(egal_temps_constant("abc", "abc"));
  EXPECT_FALSE(egal_temps_constant("abc", "abd"));
  // A common prefix is not enough: texts of different lengths are unequal.
  EXPECT_FALSE(egal_temps_constant("abc", "abcd"));
  const auto j1 = nouveau_jeton();
  // Sixty-four lowercase hex digits can carry 256 bits, and two calls in a row must differ.
  EXPECT_EQ(j1.size(), 64u);
  EXPECT_EQ(j1.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(j1, nouveau_jeton());
}

TEST(WifiOutils, TextesUnicodeEtHorodatage) {
  EXPECT_EQ(minuscules_unicode("ÉLODIE.K"), "élodie.k");
  // The limit counts characters, not bytes: two é take four bytes and neither is cut in half.
  EXPECT_EQ(prefixe_caracteres("ééé", 2), "éé");
  EXPECT_EQ(horodatage_iso(0), "1970-01-01T00:00:00.000Z");
  // The input is in milliseconds: 1700000000 seconds give the date, and the remaining 123 fill the
  // last three digits.
  EXPECT_EQ(horodatage_iso(1700000000123), "2023-11-14T22:13:20.123Z");
}
