// Lecture d'une table de la copie durable pour la vue partagée : seulement la copie de ce magasin,
// complète, à la génération de la base ; par clé croissante ; à côté de la connexion de la copie.
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hote/copie_durable.hpp"
#include "hote/copie_publication.hpp"

namespace {

using kaldra::hote::CopieDurable;
using kaldra::hote::ErreurCommande;
using json = nlohmann::json;
namespace fs = std::filesystem;

// Shared by the write helper, the delete operation and the default argument of lire, so that
// writes and reads meet in the same table.
constexpr const char* TABLE = "clientes_rendez_vous";

class LectureCopie : public ::testing::Test {
 protected:
  // The random suffix gives each test its own folder, so leftovers or a parallel run don't mix
  // with it.
  void SetUp() override {
    std::random_device hasard;
    dossier_ = fs::temp_directory_path() / ("kaldra-copie-vue-" + std::to_string(hasard()));
    fs::create_directories(dossier_);
    fichier_ = kaldra::hote::fichier_copie(dossier_, "navigateur-47819");
  }
  // Runs once the test body has returned, so a CopieDurable local to that body is already closed
  // when its folder goes.
  void TearDown() override { fs::remove_all(dossier_); }

  // A batch moves the copy from generation "de" to generation "a". The identity is fixed here, so
  // a mismatch can only come from the reading side.
  static json lot(std::int64_t de, std::int64_t a, json operations) {
    return json{{"de", de}, {"a", a}, {"identite", "magasin-1"}, {"operations", std::move(operations)}};
  }
  // The record travels as JSON text inside the operation, hence the dump(); its key is repeated as
  // "id" so that a test can recognise what it reads back.
  static json ranger(const std::string& cle, const std::string& nom) {
    return json::array({"m", TABLE, cle, json{{"id", cle}, {"client_nom", nom}}.dump()});
  }
  // Reads from the file path, not through a CopieDurable. Each view is copied into a string of its
  // own, so the result doesn't depend on the view outliving the callback. A refusal passes through
  // as ErreurCommande.
  [[nodiscard]] std::vector<std::string> lire(const std::string& identite, std::int64_t generation,
                                              const std::string& table = TABLE) const {
    std::vector<std::string> valeurs;
    kaldra::hote::parcourir_table_copie(fichier_, identite, generation, table,
                                        [&](std::string_view v) { valeurs.emplace_back(v); });
    return valeurs;
  }

  fs::path dossier_;
  fs::path fichier_;
};

TEST_F(LectureCopie, EnregistrementsParCleCroissantePendantQueLaCopieResteOuverte) {
  CopieDurable copie(fichier_, "navigateur-47819");
  (void)copie.appliquer(lot(0, 1, json::array({ranger("r-2", "Grâce"), ranger("r-1", "Awa « é »"), ranger("r-3", "Nadège")})));
  (void)copie.appliquer(lot(1, 2, json::array({json::array({"s", TABLE, "r-3"}), ranger("r-0", "Prisca")})));
  // The first batch stores r-2, r-1, r-3; the second removes r-3 and adds r-0. That leaves three
  // records, expected as r-0, r-1, r-2 whatever the order of writing.
  const auto valeurs = lire("magasin-1", 2);
  ASSERT_EQ(valeurs.size(), 3U);
  EXPECT_EQ(json::parse(valeurs[0])["id"], "r-0");
  // Comparing the whole object also checks that accents and quotation marks come back unchanged.
  EXPECT_EQ(json::parse(valeurs[1]), (json{{"id", "r-1"}, {"client_nom", "Awa « é »"}}));
  EXPECT_EQ(json::parse(valeurs[2])["id"], "r-2");
  // Une table jamais écrite est vide, comme dans la base.
  EXPECT_TRUE(lire("magasin-1", 2, "stock_perruques_produits").empty());
  // La copie écrit encore après la lecture (la lecture n'a rien gardé ouvert).
  (void)copie.appliquer(lot(2, 3, json::array({ranger("r-9", "Fatou")})));
  EXPECT_EQ(lire("magasin-1", 3).size(), 4U);
}

TEST_F(LectureCopie, CopieQuiNeDitPasCeQueDitLaBaseRefuseeSansRienLire) {
  struct Cas {
    const char* nom;
    std::string identite;
    std::int64_t generation;
    bool incomplete;
    bool absente;
  };
  // The copy stands at magasin-1, generation 1. The unfinished rebuild is requested with that same
  // identity and generation, so only its incompleteness can justify the refusal.
  const std::vector<Cas> cas = {
      {"autre magasin", "magasin-2", 1, false, false},
      {"base en avance", "magasin-1", 2, false, false},
      {"base en retard", "magasin-1", 0, false, false},
      {"identité vide", "", 1, false, false},
      {"reconstruction pas finie", "magasin-1", 1, true, false},
      {"aucune copie", "magasin-1", 1, false, true},
  };
  for (const auto& c : cas) {
    SCOPED_TRACE(c.nom);
    fs::remove_all(dossier_);
    fs::create_directories(dossier_);
    if (!c.absente) {
      // Local to this block, so the connection is closed before the read and before the next pass
      // deletes the folder.
      CopieDurable copie(fichier_, "navigateur-47819");
      (void)copie.appliquer(lot(0, 1, json::array({ranger("r-1", "Awa")})));
      if (c.incomplete) {
        // A "debut" batch with no "fin" after it leaves the rebuild open.
        auto debut = lot(-1, 1, json::array({ranger("r-1", "Awa")}));
        debut["reconstruction"] = "debut";
        (void)copie.appliquer(debut);
      }
    }
    // Counts the records handed over: an exception alone wouldn't show whether some had already
    // gone out before the refusal.
    int lus = 0;
    try {
      kaldra::hote::parcourir_table_copie(fichier_, c.identite, c.generation, TABLE, [&](std::string_view) { ++lus; });
      ADD_FAILURE() << "lecture acceptée";
    } catch (const ErreurCommande& e) {
      EXPECT_TRUE(std::string_view(e.what()).starts_with(kaldra::hote::ERREUR_COPIE_NON_CONFORME)) << e.what();
    }
    EXPECT_EQ(lus, 0);
  }
  // Un nom qui n'est pas celui d'une table de la page n'entre jamais dans une requête.
  EXPECT_THROW((void)lire("magasin-1", 1, "x\" ; DROP TABLE copie_etat ; --"), ErreurCommande);
  EXPECT_THROW((void)lire("magasin-1", 1, "copie_etat"), ErreurCommande);
}

} // namespace
