// Couche système sous Windows (lancée sous wine) : hasard du système, variables et
// chemins en UTF-16, écriture par renommage, citation des arguments, fil à grande pile.
#include <gtest/gtest.h>

#include "plateforme/windows_processus.hpp"

#include <shellapi.h>

#include <array>
#include <fstream>
#include <iterator>
#include <set>

#include "plateforme/aleatoire.hpp"
#include "plateforme/environnement.hpp"
#include "plateforme/fichiers.hpp"
#include "plateforme/fil.hpp"

namespace fs = std::filesystem;
using namespace kaldra::plateforme;

namespace {

TEST(AleatoireWindows, OctetsDuSysteme) {
  std::array<std::byte, 64> a{};
  std::array<std::byte, 64> b{};
  remplir_aleatoire(a);
  remplir_aleatoire(b);
  EXPECT_NE(a, b);
  // 64 Kio : toutes les valeurs d'octet sortent (une source cassée en donne peu).
  std::vector<std::byte> gros(65536);
  remplir_aleatoire(gros);
  const std::set<std::byte> valeurs(gros.begin(), gros.end());
  EXPECT_EQ(valeurs.size(), 256U);
}

TEST(EnvironnementWindows, VariablesEnUtf8) {
  const std::string accentue = "C:\\Users\\Adèle Ngoma — 𝄞";
  const std::string longue(1000, 'x');
  struct Cas {
    const wchar_t* nom;
    std::wstring valeur; // vide : variable effacée
    std::optional<std::string> attendu;
  };
  const std::vector<Cas> cas = {
      {L"KALDRA_ESSAI_ACCENT", windows::large(accentue), accentue},
      {L"KALDRA_ESSAI_LONGUE", windows::large(longue), longue},
      {L"KALDRA_ESSAI_ABSENTE", L"", std::nullopt},
  };
  for (const auto& c : cas) {
    ::SetEnvironmentVariableW(c.nom, c.valeur.empty() ? nullptr : c.valeur.c_str());
    EXPECT_EQ(lire_variable(windows::etroit(c.nom)), c.attendu) << windows::etroit(c.nom);
  }

  ::SetEnvironmentVariableW(L"LOCALAPPDATA", windows::large("C:\\Users\\Adèle\\AppData\\Local").c_str());
  EXPECT_EQ(texte_utf8(dossier_donnees_application()), "C:\\Users\\Adèle\\AppData\\Local\\KALDRA\\navigateur");
}

class FichiersWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    racine_ = dossier_temporaire() / chemin_utf8("kaldra-essai-é-𝄞");
    fs::remove_all(racine_);
    fs::create_directories(racine_);
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(racine_, e);
  }
  static std::string lire(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  fs::path racine_;
};

TEST_F(FichiersWindows, CheminsUtf8AllerRetour) {
  for (const std::string nom : {"reçu n°1.pdf", "Ngoma — 𝄞.csv", "simple.txt"}) {
    const auto chemin = racine_ / chemin_utf8(nom);
    EXPECT_EQ(texte_utf8(chemin.filename()), nom);
    ASSERT_FALSE(ecrire_par_renommage(chemin, racine_ / "partiel", nom)) << nom;
    EXPECT_EQ(lire(chemin), nom);
    // Le nom rangé sur le disque est bien celui-là (UTF-16 du système), pas sa forme ANSI.
    EXPECT_EQ(::GetFileAttributesW((racine_.native() + L"\\" + windows::large(nom)).c_str()) !=
                  INVALID_FILE_ATTRIBUTES,
              true)
        << nom;
  }
}

TEST_F(FichiersWindows, RemplaceEtEchecGardeLAncien) {
  const auto chemin = racine_ / "sauvegarde.kaldra";
  const auto partiel = racine_ / ".sauvegarde.kaldra.partiel";
  ASSERT_FALSE(ecrire_par_renommage(chemin, partiel, "ancien"));
  ASSERT_FALSE(ecrire_par_renommage(chemin, partiel, "nouveau"));
  EXPECT_EQ(lire(chemin), "nouveau");

  // Fichier ouvert sans partage par un autre programme : le remplacement échoue,
  // l'ancien reste, le fichier partiel ne traîne pas.
  const HANDLE tenu = ::CreateFileW(chemin.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(tenu, INVALID_HANDLE_VALUE);
  const auto erreur = ecrire_par_renommage(chemin, partiel, "perdu");
  ::CloseHandle(tenu);
  ASSERT_TRUE(erreur);
  EXPECT_FALSE(erreur->empty());
  EXPECT_EQ(lire(chemin), "nouveau");
  EXPECT_FALSE(fs::exists(partiel));
}

TEST_F(FichiersWindows, ParMorceauxPuisRenommage) {
  const auto chemin = racine_ / "lms-sauvegarde.kaldra.json";
  const auto partiel = racine_ / ".lms-sauvegarde.kaldra.json-0123abcd.partiel";
  ASSERT_FALSE(ecrire_par_renommage(chemin, racine_ / "p", "ancien"));
  ASSERT_FALSE(ajouter_au_partiel(partiel, "", true));
  ASSERT_FALSE(ajouter_au_partiel(partiel, "{\"v\"", false));
  ASSERT_FALSE(ajouter_au_partiel(partiel, ":1}", false));
  EXPECT_EQ(lire(chemin), "ancien"); // tant que rien n'est renommé
  ASSERT_FALSE(renommer_apres_ecriture(partiel, chemin));
  EXPECT_EQ(lire(chemin), "{\"v\":1}");
  EXPECT_FALSE(fs::exists(partiel));

  // Le nom final tenu par un autre programme : le renommage échoue, le voisin est retiré.
  ASSERT_FALSE(ajouter_au_partiel(partiel, "perdu", true));
  const HANDLE tenu = ::CreateFileW(chemin.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(tenu, INVALID_HANDLE_VALUE);
  const auto erreur = renommer_apres_ecriture(partiel, chemin);
  ::CloseHandle(tenu);
  ASSERT_TRUE(erreur);
  EXPECT_EQ(lire(chemin), "{\"v\":1}");
  EXPECT_FALSE(fs::exists(partiel));
}

// Ce que CommandLineToArgvW relit de la ligne construite : les arguments d'origine.
TEST(ProcessusWindows, CitationRelueTelleQuelle) {
  const std::vector<std::string> arguments = {
      "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe",
      "--app=http://127.0.0.1:47819/?jeton=ab12&x=1",
      "--user-data-dir=C:\\Users\\Adèle Ngoma\\AppData\\Local\\KALDRA\\navigateur",
      "",
      "guillemet \" au milieu",
      "fin en barre \\",
      "barres \\\\\" puis guillemet",
      "tab\tet espace",
      "&|<>^%PATH% !x!",
  };
  const auto ligne = windows::ligne_de_commande(arguments);
  int nombre = 0;
  wchar_t** relus = ::CommandLineToArgvW(ligne.c_str(), &nombre);
  ASSERT_NE(relus, nullptr);
  std::vector<std::string> obtenus;
  for (int i = 0; i < nombre; ++i) obtenus.push_back(windows::etroit(relus[i]));
  ::LocalFree(relus);
  // Le premier mot (programme) est lu sans les règles des "\" : il n'en contient pas de piège ici.
  EXPECT_EQ(obtenus, arguments) << windows::etroit(ligne);
}

TEST(ProcessusWindows, ProgrammeIntrouvableRenduEnTexte) {
  PROCESS_INFORMATION infos{};
  const auto erreur = windows::lancer({"C:\\nulle-part\\absent-kaldra.exe", "x"}, infos);
  ASSERT_TRUE(erreur);
  EXPECT_FALSE(erreur->empty());
}

TEST(FilWindows, GrandePileEtErreurRelancee) {
  // 6 Mio sur la pile : impossible avec la pile de 1 Mio d'un fil ordinaire de Windows.
  std::size_t somme = 0;
  executer_sur_fil(std::size_t{8} * 1024 * 1024, [&somme] {
    constexpr std::size_t kTaille = std::size_t{6} * 1024 * 1024;
    volatile unsigned char grand[kTaille] = {};
    grand[kTaille - 1] = 7;
    somme = grand[0] + grand[kTaille - 1];
  });
  EXPECT_EQ(somme, 7U);
  EXPECT_THROW(executer_sur_fil(65536, [] { throw std::runtime_error("x"); }), std::runtime_error);
}

} // namespace
