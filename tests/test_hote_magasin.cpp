// Magasin embarqué : recherche exacte, décompression, octets gzip rangés, types de
// contenu, table réelle.
#include <gtest/gtest.h>

#include "hote/magasin_embarque.hpp"
#include "http/types_contenu.hpp"

using namespace kaldra;
using namespace kaldra::hote;
using kaldra::http::type_contenu_pour;

namespace {

std::string compresser(const std::string& texte) { return compresser_gzip(texte); }

TEST(TypesContenu, TableDeCas) {
  // The lookup ignores the case of the extension, as ".CSS" shows, and a path with no known
  // extension falls back to application/octet-stream instead of failing. The dot in "/icones.d/"
  // belongs to a directory and must not give the file a type.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"/index.html", "text/html; charset=utf-8"},        {"/assets/index-AbC123.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.CSS", "text/css; charset=utf-8"}, {"/favicon.svg", "image/svg+xml"},
      {"/medias/logos/logo-256.png", "image/png"},        {"/assets/Roboto-Medium.woff2", "font/woff2"},
      {"/assets/pdfmake.json", "application/json"},       {"/icones.d/sans-extension", "application/octet-stream"},
      {"/fichier.inconnu", "application/octet-stream"},
  };
  for (const auto& [chemin, type] : cas) EXPECT_EQ(type_contenu_pour(chemin), type) << chemin;
}

TEST(MagasinEmbarque, RechercheExacteEtDecompression) {
  const std::string page = "<!doctype html><title>x</title>";
  const std::string script = std::string(5000, 'a') + "fin";
  // Each compressed string has its own named variable because a table entry refers to these bytes
  // without copying them. They must outlive both the table and the store.
  const auto page_c = compresser(page);
  const auto script_c = compresser(script);
  const auto vide_c = compresser("");
  // The paths are in descending order on purpose, so lookup cannot rely on the caller having
  // sorted the table. The third field is the size after decompression, hence 0 for the empty file
  // although its gzip stream is not empty.
  const std::vector<EntreeActif> table = {
      {"/zz/vide.txt", vide_c, 0, "text/plain; charset=utf-8"},
      {"/index.html", page_c, page.size(), "text/html; charset=utf-8"},
      {"/assets/a.js", script_c, script.size(), "text/javascript; charset=utf-8"},
  };
  const MagasinEmbarque magasin(table);

  const auto index = magasin.lire("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->octets, page);
  EXPECT_EQ(index->type_contenu, "text/html; charset=utf-8");
  EXPECT_EQ(magasin.lire("/assets/a.js")->octets, script);
  // An empty file is still found: the optional holds a value whose content is empty, unlike an
  // absent path.
  EXPECT_EQ(magasin.lire("/zz/vide.txt")->octets, "");

  // Paths are compared byte for byte, with no normalisation of case, slashes, ".." or query
  // string. Both ways of reading must refuse the same paths.
  for (const std::string absent : {"index.html", "/", "/INDEX.HTML", "/index.html/", "//index.html",
                                   "/assets/../index.html", "/assets/a.js?x=1", "/assets", ""}) {
    EXPECT_FALSE(magasin.lire(absent)) << absent;
    EXPECT_FALSE(magasin.lire_gzip(absent)) << absent;
  }

  // Les octets rangés sont un flux gzip (en-tête 1f 8b, méthode deflate) qu'on
  // envoie tel quel : ce sont exactement ceux de la table, sans copie.
  const auto gzip = magasin.lire_gzip("/assets/a.js");
  ASSERT_TRUE(gzip);
  EXPECT_EQ(gzip->gzip.data(), script_c.data());
  EXPECT_EQ(gzip->type_contenu, "text/javascript; charset=utf-8");
  // A gzip stream has at least a 10-byte header and an 8-byte trailer. Stopping here also protects
  // the three index reads below.
  ASSERT_GE(gzip->gzip.size(), 18U);
  EXPECT_EQ(static_cast<unsigned char>(gzip->gzip[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(gzip->gzip[1]), 0x8b);
  EXPECT_EQ(gzip->gzip[2], 8);
  EXPECT_LT(gzip->gzip.size(), script.size() / 10) << "5000 fois le même octet se compresse";
}

TEST(MagasinEmbarque, TableCorrompueOuEnDoubleRefusee) {
  const auto bon = compresser("abc");
  auto crc_faux = bon;
  // The trailer is four CRC bytes followed by four size bytes, so size() - 6 is the third CRC
  // byte. Flipping one bit there leaves the data and the recorded size intact, and only the
  // checksum can reveal it.
  crc_faux[crc_faux.size() - 6] ^= 1; // somme de contrôle CRC-32 de l'enveloppe gzip
  const auto suivi = bon + "xx";
  const std::string brut = "abc";
  const std::vector<std::pair<const char*, EntreeActif>> cas = {
      {"taille annoncée trop grande", {"/a", bon, 4, "x"}},
      {"taille annoncée trop petite", {"/a", bon, 2, "x"}},
      {"flux tronqué", {"/a", std::string_view(bon).substr(0, bon.size() - 1), 3, "x"}},
      {"CRC faux", {"/a", crc_faux, 3, "x"}},
      {"octets après le flux", {"/a", suivi, 3, "x"}},
      {"pas du gzip", {"/a", brut, 3, "x"}},
  };
  for (const auto& [nom, entree] : cas) {
    const std::vector<EntreeActif> table = {entree};
    // Construction and reading are both inside the macro, so the refusal may come from either one.
    EXPECT_THROW((void)MagasinEmbarque(table).lire("/a"), std::runtime_error) << nom;
  }
  const std::vector<EntreeActif> doublon = {{"/a", bon, 3, "x"}, {"/a", bon, 3, "x"}};
  // The constructor itself must refuse the duplicate, even though both entries are identical.
  // Braces are needed: with parentheses, the statement would declare a new variable named doublon.
  EXPECT_THROW(MagasinEmbarque{doublon}, std::runtime_error);
}

// La table compilée dans l'exécutable : la page construite, avec ses actifs.
TEST(MagasinEmbarque, TableConstruiteContientLaPage) {
  const MagasinEmbarque magasin(table_actifs_embarques());
  const auto index = magasin.lire("/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->type_contenu, "text/html; charset=utf-8");
  EXPECT_NE(index->octets.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(index->octets.find("</head>"), std::string::npos);
  EXPECT_NE(index->octets.find("./assets/"), std::string::npos) << "script et style sous ./assets/";
  ASSERT_TRUE(magasin.lire("/favicon.svg"));

  int scripts = 0;
  int styles = 0;
  for (const auto& entree : table_actifs_embarques()) {
    const auto chemin = entree.chemin;
    ASSERT_TRUE(chemin.starts_with("/")) << chemin;
    const auto actif = magasin.lire(chemin);
    ASSERT_TRUE(actif) << chemin;
    EXPECT_EQ(actif->type_contenu, type_contenu_pour(chemin));
    const auto gzip = magasin.lire_gzip(chemin);
    ASSERT_TRUE(gzip) << chemin;
    EXPECT_EQ(gzip->type_contenu, actif->type_contenu);
    // The stored bytes, decompressed to the size that lire returned, must give the same content,
    // so a client gets the same file whichever form is sent.
    EXPECT_EQ(decompresser_gzip(gzip->gzip, actif->octets.size()), actif->octets) << chemin;
    if (chemin.starts_with("/assets/") && chemin.ends_with(".js")) ++scripts;
    if (chemin.starts_with("/assets/") && chemin.ends_with(".css")) ++styles;
  }
  // The loop only checks entries that exist, so a build without script or style would pass it.
  // These two counts catch that.
  EXPECT_GE(scripts, 1);
  EXPECT_GE(styles, 1);
}

} // namespace
