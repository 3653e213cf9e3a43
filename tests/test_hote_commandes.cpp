// Commandes de fichiers et de liens : nettoyage des noms, Base64, dossier cible,
// enregistrement sur disque, filtre des liens, refus du registre.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

#include "hote/commandes_hote.hpp"
#include "hote/pont_fenetre.hpp"
#include "http/texte.hpp"
#include "plateforme/fichiers.hpp"

namespace fs = std::filesystem;
using kaldra::hote::ErreurCommande;
using namespace kaldra::hote;

namespace {

#ifdef _WIN32
// Goes into the scratch folder names, so that two test processes running at once do not share a
// folder.
int numero_processus() { return ::_getpid(); }
#else
int numero_processus() { return ::getpid(); }
#endif

// Texte de l'ErreurCommande levée par `appel`, ou "(aucune erreur)".
template <typename F>
std::string erreur_de(F&& appel) {
  // Only ErreurCommande becomes text; any other exception type leaves the helper and fails the
  // calling test.
  try {
    appel();
  } catch (const ErreurCommande& e) {
    return e.what();
  }
  return "(aucune erreur)";
}

// One row of the table: defaut is the name expected back when nothing usable is left of entree.
struct CasNom {
  std::string entree;
  std::string defaut;
  std::string attendu;
};

// Two outcomes are told apart: a lone separator is replaced ("dossier/fichier.pdf" gives
// "dossier_fichier.pdf"), while a ".." inside the name discards all of it for the default
// ("a..b.pdf").
TEST(NettoyageNom, TableDeCas) {
  const std::vector<CasNom> cas = {
      {"facture-2024_01.pdf", "document-kaldra.pdf", "facture-2024_01.pdf"},
      {"...", "document-kaldra.pdf", "document-kaldra.pdf"},
      {".", "document-kaldra.pdf", "document-kaldra.pdf"},
      {"a..b.pdf", "document-kaldra.pdf", "document-kaldra.pdf"},
      {"../../etc/passwd", "document-kaldra.pdf", "document-kaldra.pdf"},
      {"dossier/fichier.pdf", "document-kaldra.pdf", "dossier_fichier.pdf"},
      {"a\\b.pdf", "document-kaldra.pdf", "a_b.pdf"},
      // un "_" par caractère, même accentué (é tient sur deux octets)
      {"Reçu été.pdf", "document-kaldra.pdf", "Re_u _t_.pdf"},
      {"💇.pdf", "document-kaldra.pdf", "_.pdf"},
      {"  .rapport.  ", "document-kaldra.pdf", "rapport"},
      {".cache", "document-kaldra.pdf", "cache"},
      {"fichier.pdf.", "document-kaldra.pdf", "fichier.pdf"},
      {"tab\there", "x", "tab_here"},
      {"", "document-kaldra.pdf", "document-kaldra.pdf"},
      {"   ", "KALDRA", "KALDRA"},
      {"KALDRA Lumessa Pro", "KALDRA", "KALDRA Lumessa Pro"},
      {"\xff\xfe", "KALDRA", "__"}, // octets invalides : un "_" chacun
      // espaces et points mêlés aux bords : jamais un nom fait d'espaces
      {". .", "document-kaldra.pdf", "document-kaldra.pdf"},
      {" . . ", "KALDRA", "KALDRA"},
      {". .rapport. .", "document-kaldra.pdf", "rapport"},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(nettoyer_nom(c.entree, c.defaut), c.attendu) << "entrée : " << c.entree;
  }
}

TEST(NettoyageNom, NeProduitJamaisDeSeparateurNiDeRemontee) {
  // The last name is built with an explicit length of 3, otherwise the string would stop at its
  // zero byte and the test would only see "a".
  for (const auto& nom :
       std::vector<std::string>{"a/../b", "/", "..\\..", "x/y/z", "%2e%2e/", std::string("a\0b", 3)}) {
    const auto propre = nettoyer_nom(nom, "defaut");
    EXPECT_EQ(propre.find('/'), std::string::npos) << nom;
    EXPECT_EQ(propre.find('\\'), std::string::npos) << nom;
    EXPECT_EQ(propre.find(".."), std::string::npos) << nom;
    EXPECT_NE(propre, ".");
  }
}

// Each letter brings 6 bits and only whole bytes come out: "QQ" holds 12 bits, so one byte with 4
// bits dropped, "QUI" holds 18 bits, so two bytes, and "Q" alone gives none.
TEST(Base64, TableDeCas) {
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"", ""},
      {"QQ==", "A"},
      {"QQ", "A"}, // sans "=" final
      {"QUI=", "AB"},
      {"QUI", "AB"},
      {"QUJD", "ABC"},
      {"SGVs\nbG8s\r\nIG1v\tbmRl ICE=", "Hello, monde !"}, // coupé sur plusieurs lignes
      {"QUJD\fRA==", "ABCD"},
      {"QQ==QUJD", "A"}, // tout s'arrête au premier "="
      {"Q", ""},         // groupe d'un seul caractère : aucun octet entier
      {"+/8=", std::string("\xfb\xff", 2)},
      {"AAE=", std::string("\x00\x01", 2)},
  };
  for (const auto& [entree, attendu] : cas) {
    EXPECT_EQ(decoder_base64(entree), attendu) << "entrée : " << entree;
  }
}

// The URL variant of the alphabet, with "-" and "_", is refused like any foreign character, and so
// is a zero byte; the explicit length 4 carries that byte into the decoder.
TEST(Base64, RefuseTouteAutreLettre) {
  for (const auto& entree :
       std::vector<std::string>{"QQ-_", "QUJ_", "QU-D", "QUJD!", "é", "QQ%3D", std::string("QQ\0=", 4)}) {
    EXPECT_EQ(erreur_de([&] { (void)decoder_base64(entree); }), "Caractère base64 invalide") << entree;
  }
}

TEST(Utf8, RemplaceLesSequencesInvalides) {
  EXPECT_EQ(kaldra::http::utf8_assaini("Été"), "Été");
  // The literal is cut in two because "\xffb" would be read as one longer hexadecimal escape.
  EXPECT_EQ(kaldra::http::utf8_assaini("a\xff"
                                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(kaldra::http::utf8_assaini("\xC3"), "\xEF\xBF\xBD");                 // séquence tronquée
  // One replacement character per invalid byte: these two bytes are an overlong form of "/", and
  // decoding them would let a separator through.
  EXPECT_EQ(kaldra::http::utf8_assaini("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD"); // forme trop longue
}

Systeme systeme_de_test(std::map<std::string, std::string> env, std::vector<std::vector<std::string>>* lances = nullptr,
                        std::optional<std::string> erreur_lancement = std::nullopt) {
  return Systeme{
      .variable = [env](std::string_view nom) -> std::optional<std::string> {
        const auto trouve = env.find(std::string(nom));
        // An empty variable counts as absent, which is what lets an empty USERPROFILE give way to
        // LOCALAPPDATA in the DossierCible cases.
        if (trouve == env.end() || trouve->second.empty()) return std::nullopt;
        return trouve->second;
      },
      .lancer =
          [lances, erreur_lancement](const std::vector<std::string>& a) {
            // Noted before the error is returned, so a launch that fails still appears in the
            // list.
            if (lances != nullptr) lances->push_back(a);
            return erreur_lancement;
          },
      .commande_ouverture =
          [](const std::string& cible) {
            // The fixed first word lets the tests compare the whole command, target included.
            return std::vector<std::string>{"ouvrir", cible};
          },
      .temporaire = "/tmp-systeme",
  };
}

TEST(DossierCible, OrdreDesVariables) {
  struct Cas {
    std::map<std::string, std::string> env;
    fs::path attendu;
  };
  // Each row removes the variable that won the row before, which shows the priority: USERPROFILE,
  // LOCALAPPDATA, HOME, then the temporary folder. Documents is added after USERPROFILE and HOME
  // only.
  const std::vector<Cas> cas = {
      {{{"USERPROFILE", "/u"}, {"LOCALAPPDATA", "/l"}, {"HOME", "/h"}}, "/u/Documents"},
      {{{"LOCALAPPDATA", "/l"}, {"HOME", "/h"}}, "/l"},      // pas de sous-dossier Documents
      {{{"USERPROFILE", ""}, {"LOCALAPPDATA", "/l"}}, "/l"}, // vide = absent
      {{{"HOME", "/h"}}, "/h/Documents"},
      {{}, "/tmp-systeme"},
  };
  for (const auto& c : cas) EXPECT_EQ(choisir_dossier_cible(systeme_de_test(c.env)), c.attendu);
}

// Gives each test an empty folder of its own, which the tests pass to the code as a profile
// variable, so nothing is written to the real profile.
class Enregistrement : public ::testing::Test {
 protected:
  void SetUp() override {
    racine_ = fs::temp_directory_path() / ("kaldra-test-" + std::to_string(numero_processus()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left behind by an earlier process with the same number would upset the tests that
    // compare a folder's whole content.
    fs::remove_all(racine_);
    fs::create_directories(racine_);
  }
  void TearDown() override {
    // With an error code, cleanup does not throw, even when the folder is already gone.
    std::error_code e;
    fs::permissions(racine_, fs::perms::owner_all, e);
    fs::remove_all(racine_, e);
  }
  static std::string lire(const fs::path& p) {
    // Binary mode, so that bytes are compared as written, without line-end conversion on Windows.
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  fs::path racine_;
};

TEST_F(Enregistrement, EcritRemplaceEtRendLeMemeChemin) {
  std::vector<std::vector<std::string>> lances;
  const auto systeme = systeme_de_test({{"HOME", racine_.string()}}, &lances);
  // With HOME alone, the file goes under Documents; the returned path holds the cleaned name,
  // "re_u.pdf", not the one asked for.
  const auto premier = enregistrer_fichier_local(systeme, "KALDRA Lumessa Pro", "reçu.pdf", "QUJD", false);
  EXPECT_EQ(premier, (racine_ / "Documents" / "KALDRA Lumessa Pro" / "re_u.pdf").string());
  EXPECT_EQ(lire(premier), "ABC");
  EXPECT_TRUE(lances.empty());

  // "WA" decodes to the single byte "X", shorter than the "ABC" in place, so any remainder of the
  // old content would show in the next reading.
  const auto second = enregistrer_fichier_local(systeme, "KALDRA Lumessa Pro", "reçu.pdf", "WA", true);
  EXPECT_EQ(second, premier);
  EXPECT_EQ(lire(second), "X");
  // Only the second call asked for opening, hence exactly one launch, on the path that was
  // returned.
  ASSERT_EQ(lances.size(), 1U);
  EXPECT_EQ(lances[0], (std::vector<std::string>{"ouvrir", premier}));
}

// Un profil au nom accentué (« C:\\Users\\Adèle » sous Windows) : le texte UTF-8 de la
// variable devient le bon chemin du système, et le chemin rendu redevient ce texte.
TEST_F(Enregistrement, ProfilAuNomAccentue) {
  // Goes through the UTF-8 helpers and not string(), which on Windows converts to the local code
  // page and could lose the accent.
  const auto profil = kaldra::plateforme::chemin_utf8(kaldra::plateforme::texte_utf8(racine_) + "/Adèle Ngoma");
  fs::create_directories(profil);
  const auto systeme = systeme_de_test({{"USERPROFILE", kaldra::plateforme::texte_utf8(profil)}});
  const auto chemin = enregistrer_fichier_local(systeme, "KALDRA Lumessa Pro", "a.pdf", "QUJD", false);
  const auto attendu = profil / "Documents" / "KALDRA Lumessa Pro" / "a.pdf";
  EXPECT_EQ(lire(attendu), "ABC");
  EXPECT_EQ(chemin, kaldra::plateforme::texte_utf8(attendu));
  EXPECT_NE(chemin.find("Adèle Ngoma"), std::string::npos) << chemin;
}

TEST_F(Enregistrement, DefautsDesNomsVides) {
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", racine_.string()}});
  // Three defaults at once: a blank folder name gives KALDRA, ".." gives the default document
  // name, and empty content is no error but produces a file of 0 bytes.
  const auto chemin = enregistrer_fichier_local(systeme, "   ", "..", "", false);
  EXPECT_EQ(chemin, (racine_ / "KALDRA" / "document-kaldra.pdf").string());
  EXPECT_TRUE(fs::exists(chemin));
  EXPECT_EQ(fs::file_size(chemin), 0U);
}

TEST_F(Enregistrement, NomsLongsRaccourcisSansToucherALExtension) {
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", racine_.string()}});
  struct Cas {
    std::string nom;
    std::string extension;
  };
  // 246 octets et plus : le fichier voisin ("." + nom + ".partiel") dépassait 255.
  const std::vector<Cas> cas = {{std::string(247, 'a') + ".pdf", ".pdf"},
                                {std::string(251, 'b') + ".pdf", ".pdf"},
                                {std::string(300, 'c') + ".kaldra", ".kaldra"},
                                {std::string(240, 'd') + " . .pdf", ".pdf"}};
  for (const auto& c : cas) {
    const auto chemin = enregistrer_fichier_local(systeme, "", c.nom, "QQ==", false);
    const auto nom = fs::path(chemin).filename().string();
    // The limit applies to the final name plus what the neighbouring temporary file adds to it,
    // since both must fit in the file system.
    EXPECT_LE(nom.size() + SURCOUT_PARTIEL, LONGUEUR_MAX_NOM) << c.nom.size();
    EXPECT_TRUE(nom.ends_with(c.extension)) << nom;
    // Matters for the fourth name, 240 letters then " . .pdf": a cut that left a dot at the end of
    // the stem would meet the dot of the extension.
    EXPECT_EQ(nom.find(".."), std::string::npos) << nom;
    EXPECT_EQ(lire(chemin), "A");
  }
  // A name already within the limit comes back unchanged.
  EXPECT_EQ(raccourcir_nom("court.pdf", 246), "court.pdf");
}

TEST_F(Enregistrement, Base64InvalideNeCreeRien) {
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", racine_.string()}});
  EXPECT_THROW((void)enregistrer_fichier_local(systeme, "Neuf", "a.pdf", "QQ-_", false), ErreurCommande);
  // The application folder must not exist either: refused content leaves no trace at all on disk.
  EXPECT_FALSE(fs::exists(racine_ / "Neuf"));
}

#ifndef _WIN32 // droits POSIX des dossiers
TEST_F(Enregistrement, EchecsDuSystemeRendusEnFrancais) {
  if (::geteuid() == 0) GTEST_SKIP() << "root passe outre les droits des dossiers";
  fs::create_directories(racine_ / "verrouille");
  // Readable and traversable but not writable, so the folder itself is found and the failure comes
  // from creating "Sous" inside it.
  fs::permissions(racine_ / "verrouille", fs::perms::owner_read | fs::perms::owner_exec);
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", (racine_ / "verrouille").string()}});
  const auto erreur = erreur_de([&] { (void)enregistrer_fichier_local(systeme, "Sous", "a.pdf", "QQ==", false); });
  EXPECT_TRUE(erreur.starts_with("Création dossier impossible : ")) << erreur;
}

#endif

TEST_F(Enregistrement, FichierOccupeParUnDossier) {
  fs::create_directories(racine_ / "KALDRA" / "a.pdf"); // indépendant des droits : marche aussi en root
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", racine_.string()}});
  const auto erreur = erreur_de([&] { (void)enregistrer_fichier_local(systeme, "", "a.pdf", "QQ==", false); });
  // The folder exists here, so the message must be the one for writing, not the one for creating a
  // folder.
  EXPECT_TRUE(erreur.starts_with("Écriture fichier impossible : ")) << erreur;
}

#ifndef _WIN32 // limite de taille de fichier (setrlimit)
TEST_F(Enregistrement, EcritureInterrompueGardeLAncienFichier) {
  // Limite de taille de fichier : l'écriture échoue en cours de route, comme sur un disque plein.
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", racine_.string()}});
  const auto chemin = enregistrer_fichier_local(systeme, "K", "sauvegarde.kaldra", "QUJD", false);
  rlimit avant{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &avant), 0);
  // By default, going over the size limit kills the process with this signal; once it is ignored,
  // the write fails with an ordinary error that the code can report.
  const auto signal_avant = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limite = avant;
  // Only the soft limit is lowered, so the test can raise it again without privileges. The 4000
  // letters sent below decode to 3000 bytes, three times the limit.
  limite.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
  const auto erreur = erreur_de(
      [&] { (void)enregistrer_fichier_local(systeme, "K", "sauvegarde.kaldra", std::string(4000, 'Q'), false); });
  ::setrlimit(RLIMIT_FSIZE, &avant);
  // Limit and signal apply to the whole process, so both are restored before the checks, which may
  // themselves write output.
  std::signal(SIGXFSZ, signal_avant);
  EXPECT_TRUE(erreur.starts_with("Écriture fichier impossible : ")) << erreur;
  EXPECT_EQ(lire(chemin), "ABC"); // l'ancien fichier, intact
  std::vector<std::string> restes;
  for (const auto& e : fs::directory_iterator(racine_ / "K")) restes.push_back(e.path().filename().string());
  EXPECT_EQ(restes, std::vector<std::string>{"sauvegarde.kaldra"}); // aucun fichier partiel laissé
}

#endif

// Le contenu des fichiers d'un dossier, par nom.
std::map<std::string, std::string> contenu_dossier(const fs::path& dossier) {
  // A directory is listed in no particular order; the map sorts by name, so whole folders can be
  // compared with ==.
  std::map<std::string, std::string> r;
  for (const auto& e : fs::directory_iterator(dossier)) {
    std::ifstream f(e.path(), std::ios::binary);
    r[e.path().filename().string()] = {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  return r;
}

// Sequence under test: ouvrir gives a token, ecrire adds decoded bytes to a neighbouring file, and
// terminer puts that file in place of the old one and ends the token's life.
TEST_F(Enregistrement, ParMorceauxLeNomFinalNApparaitQuALaFin) {
  const auto systeme = std::make_shared<const Systeme>(systeme_de_test({{"LOCALAPPDATA", racine_.string()}}));
  EcrituresParMorceaux ecritures(systeme);
  (void)enregistrer_fichier_local(*systeme, "K", "lms-sauvegarde.kaldra.json", "QUJD", false); // l'ancien
  const auto jeton = ecritures.ouvrir("K", "lms-sauvegarde.kaldra.json");
  // The two pieces decode to 3 then 4 bytes, which together make the 7 characters of {"v":1}.
  ecritures.ecrire(jeton, "eyJ2");       // {"v
  ecritures.ecrire(jeton, "IjoxfQ==\n"); // ":1}
  auto pendant = contenu_dossier(racine_ / "K");
  // Two entries while writing: the previous file under its final name and the neighbour that
  // receives the pieces.
  EXPECT_EQ(pendant.size(), 2U);
  EXPECT_EQ(pendant["lms-sauvegarde.kaldra.json"], "ABC"); // l'ancien, tant que rien n'est terminé
  const auto chemin = ecritures.terminer(jeton, false);
  EXPECT_EQ(chemin, (racine_ / "K" / "lms-sauvegarde.kaldra.json").string());
  EXPECT_EQ(contenu_dossier(racine_ / "K"),
            (std::map<std::string, std::string>{{"lms-sauvegarde.kaldra.json", R"({"v":1})"}}));
  EXPECT_EQ(ecritures.ouvertes(), 0U);
  // A finished token is unknown from then on, so a late piece cannot alter the finished file.
  EXPECT_EQ(erreur_de([&] { ecritures.ecrire(jeton, "QQ=="); }), std::string(ERREUR_ECRITURE_INCONNUE));
}

TEST_F(Enregistrement, ParMorceauxAbandonEtMorceauIllisibleNeLaissentRien) {
  const auto systeme = std::make_shared<const Systeme>(systeme_de_test({{"LOCALAPPDATA", racine_.string()}}));
  EcrituresParMorceaux ecritures(systeme);
  const auto a = ecritures.ouvrir("K", "a.json");
  ecritures.ecrire(a, "QUJD");
  ecritures.abandonner(a);
  ecritures.abandonner(a); // deux fois : sans effet
  const auto b = ecritures.ouvrir("K", "b.json");
  ecritures.ecrire(b, "QUJD");
  // An unreadable piece ends the whole write, not just that piece: the following terminer no
  // longer knows the token, and the 3 bytes already received are gone from the folder.
  EXPECT_EQ(erreur_de([&] { ecritures.ecrire(b, "QQ-_"); }), std::string(ERREUR_BASE64));
  EXPECT_EQ(erreur_de([&] { (void)ecritures.terminer(b, false); }), std::string(ERREUR_ECRITURE_INCONNUE));
  EXPECT_TRUE(contenu_dossier(racine_ / "K").empty());
  // Au-delà du plafond, la plus ancienne écriture ouverte est abandonnée (page rechargée en route).
  std::vector<std::string> jetons;
  // The bound is inclusive, so one more write is opened than the limit allows and the first has to
  // give way.
  for (std::size_t i = 0; i <= kaldra::http::ECRITURES_OUVERTES_MAX; ++i)
    jetons.push_back(ecritures.ouvrir("K", "c.json"));
  EXPECT_EQ(ecritures.ouvertes(), kaldra::http::ECRITURES_OUVERTES_MAX);
  // All these writes ask for the same name, yet the folder holds one file for each open write:
  // they do not share a neighbour.
  EXPECT_EQ(contenu_dossier(racine_ / "K").size(), kaldra::http::ECRITURES_OUVERTES_MAX);
  EXPECT_EQ(erreur_de([&] { ecritures.ecrire(jetons.front(), "QQ=="); }), std::string(ERREUR_ECRITURE_INCONNUE));
  EXPECT_NO_THROW(ecritures.ecrire(jetons.back(), "QQ=="));
}

#ifndef _WIN32 // limite de taille de fichier (setrlimit)
TEST_F(Enregistrement, ParMorceauxDisquePleinNeLaissePasDeFichier) {
  const auto systeme = std::make_shared<const Systeme>(systeme_de_test({{"LOCALAPPDATA", racine_.string()}}));
  EcrituresParMorceaux ecritures(systeme);
  const auto jeton = ecritures.ouvrir("K", "gros.json");
  rlimit avant{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &avant), 0);
  const auto signal_avant = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limite = avant;
  // Each piece decodes to 3000 bytes: the first fits under 5000, the second would reach 6000.
  // Buffering may delay the error, so the loop allows up to ten pieces and stops at the first
  // error.
  limite.rlim_cur = 5000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limite), 0);
  std::string erreur = "(aucune erreur)";
  for (int i = 0; i < 10 && erreur == "(aucune erreur)"; ++i) {
    erreur = erreur_de([&] { ecritures.ecrire(jeton, std::string(4000, 'Q')); });
  }
  ::setrlimit(RLIMIT_FSIZE, &avant);
  std::signal(SIGXFSZ, signal_avant);
  EXPECT_TRUE(erreur.starts_with("Écriture fichier impossible : ")) << erreur;
  // A failed write cleans up by itself, without a call to abandonner, and its token is dropped as
  // well.
  EXPECT_TRUE(contenu_dossier(racine_ / "K").empty()); // ni le voisin ni le nom final
  EXPECT_EQ(erreur_de([&] { (void)ecritures.terminer(jeton, false); }), std::string(ERREUR_ECRITURE_INCONNUE));
}
#endif

TEST_F(Enregistrement, DossierImpossibleACreer) {
  // The temporary stream is closed at the end of this statement, so the file is in place before
  // the call. A path cannot go through a regular file, whatever the user's rights.
  std::ofstream(racine_ / "fichier") << "x"; // un fichier barre la route du dossier
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", (racine_ / "fichier").string()}});
  const auto erreur = erreur_de([&] { (void)enregistrer_fichier_local(systeme, "Sous", "a.pdf", "QQ==", false); });
  EXPECT_TRUE(erreur.starts_with("Création dossier impossible : ")) << erreur;
}

// The launcher reports an error, but the file is already saved, so the call succeeds;
// ouvrir_url_externe, by contrast, passes such an error on to its caller.
TEST_F(Enregistrement, EchecDOuvertureIgnore) {
  const auto systeme = systeme_de_test({{"LOCALAPPDATA", racine_.string()}}, nullptr, "introuvable");
  EXPECT_NO_THROW((void)enregistrer_fichier_local(systeme, "K", "a.pdf", "QQ==", true));
  EXPECT_TRUE(fs::exists(racine_ / "K" / "a.pdf"));
}

TEST(LienExterne, SeulsLesLiensWhatsAppPartent) {
  const std::vector<std::pair<std::string, bool>> cas = {
      {"https://wa.me/242060000000?text=Bonjour", true},
      {"https://wa.me/", true},
      {"https://wa.me", false},
      {"http://wa.me/242", false},
      {"https://wa.me.exemple.com/", false},
      {"https://exemple.com/https://wa.me/", false},
      {"HTTPS://WA.ME/242", false},
      {" https://wa.me/242", false},
      {"file:///etc/passwd", false},
      {"", false},
  };
  for (const auto& [url, accepte] : cas) {
    std::vector<std::vector<std::string>> lances;
    const auto systeme = systeme_de_test({}, &lances);
    if (accepte) {
      EXPECT_NO_THROW(ouvrir_url_externe(systeme, url)) << url;
      EXPECT_EQ(lances, (std::vector<std::vector<std::string>>{{"ouvrir", url}})) << url;
    } else {
      EXPECT_THROW(ouvrir_url_externe(systeme, url), ErreurCommande) << url;
      // Throwing is not enough: the refusal must come before the launcher is called.
      EXPECT_TRUE(lances.empty()) << "lancé malgré le refus : " << url;
    }
  }
}

// The system's own text is kept and placed after a fixed French prefix.
TEST(LienExterne, EchecDeLancementRendu) {
  const auto systeme = systeme_de_test({}, nullptr, "No such file or directory");
  EXPECT_EQ(erreur_de([&] { ouvrir_url_externe(systeme, "https://wa.me/242"); }),
            "Ouverture externe impossible : No such file or directory");
}

TEST(PontFenetre, MessageDeLaPageValeurOuTexteDErreur) {
  kaldra::hote::RegistreCommandes registre;
  // One command that returns its argument, or fails in two ways: the text of an ErreurCommande
  // reaches the page as it is, while any other exception gets the prefix "Erreur interne de l'hôte
  // : ".
  registre.enregistrer({"ecrire", {"valeur"}, [](const nlohmann::json& a) -> nlohmann::json {
                          if (a.at("valeur") == "erreur") throw kaldra::hote::ErreurCommande("Échec voulu");
                          if (a.at("valeur") == "panne") throw std::runtime_error("disque");
                          return a.at("valeur");
                        }});
  // When ok is true, texte is serialized JSON, so a string keeps its quotes; when false, it is the
  // bare message.
  struct Cas {
    std::string message;
    bool ok;
    std::string texte;
  };
  // An explicit null is a value and succeeds, whereas an absent "valeur" is refused before the
  // command runs.
  const std::vector<Cas> cas = {
      {R"({"commande":"ecrire","args":{"valeur":"Été"}})", true, R"("Été")"},
      {R"({"commande":"ecrire","args":{"valeur":null}})", true, "null"},
      {R"({"commande":"ecrire","args":{"valeur":"erreur"}})", false, "Échec voulu"},
      {R"({"commande":"ecrire","args":{"valeur":"panne"}})", false, "Erreur interne de l'hôte : disque"},
      {R"({"commande":"ecrire","args":{}})", false, "Argument manquant pour la commande ecrire : valeur"},
      {R"({"commande":"autre","args":{}})", false, "Commande inconnue : autre"},
      {R"({"commande":"ecrire")", false, "Appel du pont de l'hôte mal formé"},
      {R"({"commande":3,"args":{}})", false, "Appel du pont de l'hôte mal formé"},
      {R"({"args":{}})", false, "Appel du pont de l'hôte mal formé"},
  };
  for (const auto& c : cas) {
    // Nothing may be thrown here, even for cut-off JSON: an exception would leave the loop and
    // fail the test.
    const auto reponse = kaldra::hote::repondre_au_pont(registre, c.message);
    EXPECT_EQ(reponse.ok, c.ok) << c.message;
    EXPECT_EQ(reponse.texte, c.texte) << c.message;
  }
}

TEST(Registre, RefusAvantExecution) {
  kaldra::hote::RegistreCommandes registre;
  std::vector<std::vector<std::string>> lances;
  // This folder is not expected to exist, so if a refused command wrote a file, the check after
  // the loop could reveal it.
  enregistrer_commandes_hote(registre, systeme_de_test({{"LOCALAPPDATA", "/nulle-part-kaldra"}}, &lances));
  struct Cas {
    std::string commande;
    nlohmann::json arguments;
  };
  // The rows cover an unknown command, an array in place of an object, missing arguments, wrong
  // types such as "oui" for a boolean, and tokens that were never opened.
  std::vector<Cas> cas = {
      {"commande_inconnue", nlohmann::json::object()},
      {"enregistrer_fichier_local", nlohmann::json::array()},
      {"ouvrir_url_externe", nlohmann::json::object()},
      {"ouvrir_url_externe", {{"url", 42}}},
      {"enregistrer_fichier_local", {{"dossierApp", "K"}, {"nomFichier", "a"}, {"ouvrirApres", true}}},
      {"enregistrer_fichier_local",
       {{"dossierApp", "K"}, {"nomFichier", "a"}, {"contenuBase64", "QQ"}, {"ouvrirApres", "oui"}}},
      {"enregistrer_fichier_local",
       {{"dossierApp", 1}, {"nomFichier", "a"}, {"contenuBase64", "QQ"}, {"ouvrirApres", true}}},
      {"ouvrir_ecriture_fichier", {{"dossierApp", "K"}}},
      {"ouvrir_ecriture_fichier", {{"dossierApp", "K"}, {"nomFichier", 3}}},
      {"ecrire_morceau_fichier", {{"ecriture", "inconnue"}, {"contenuBase64", "QQ"}}},
      {"ecrire_morceau_fichier", {{"contenuBase64", "QQ"}}},
      {"terminer_ecriture_fichier", {{"ecriture", "inconnue"}, {"ouvrirApres", false}}},
      {"terminer_ecriture_fichier", {{"ecriture", "inconnue"}}},
  };
  for (const auto& c : cas) {
    // The type counts: a JSON library exception on a wrong argument would fail the test, since
    // only ErreurCommande is accepted.
    EXPECT_THROW((void)registre.appeler(c.commande, c.arguments), ErreurCommande) << c.arguments.dump();
  }
  EXPECT_FALSE(fs::exists("/nulle-part-kaldra"));
  EXPECT_TRUE(lances.empty());
  const auto noms = registre.noms();
  // The list is compared exactly and in alphabetical order, so a newly registered command must be
  // added here at its place.
  EXPECT_EQ(noms, (std::vector<std::string>{"abandonner_ecriture_fichier", "ecrire_morceau_fichier",
                                            "enregistrer_fichier_local", "ouvrir_ecriture_fichier",
                                            "ouvrir_url_externe", "terminer_ecriture_fichier"}));
}

} // namespace
