// Copie durable de l'hôte (SQLite) : lots, continuité, reconstruction, lecture par pages,
// copies abîmées, d'un autre schéma ou d'un autre magasin mises de côté.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "hote/copie_durable.hpp"

namespace {

using kaldra::hote::ErreurCommande;
using kaldra::hote::CopieDurable;
using json = nlohmann::json;
namespace fs = std::filesystem;

class CopieEssai : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device hasard;
    dossier_ = fs::temp_directory_path() / ("kaldra-copie-" + std::to_string(hasard()));
    fs::create_directories(dossier_);
    fichier_ = kaldra::hote::fichier_copie(dossier_, "navigateur-47819");
  }
  void TearDown() override { fs::remove_all(dossier_); }

  static json lot(std::int64_t de, std::int64_t a, json operations, const std::string& identite = "magasin-1") {
    return json{{"de", de}, {"a", a}, {"identite", identite}, {"operations", std::move(operations)}};
  }
  static json ranger(const std::string& table, const std::string& cle, const json& valeur) {
    return json::array({"m", table, cle, valeur.dump()});
  }
  [[nodiscard]] std::vector<std::string> fichiers_mis_de_cote() const {
    std::vector<std::string> noms;
    for (const auto& e : fs::directory_iterator(dossier_)) {
      const auto nom = e.path().filename().string();
      if (nom != fichier_.filename().string() && !nom.ends_with("-wal") && !nom.ends_with("-shm")) noms.push_back(nom);
    }
    return noms;
  }

  // Une vraie copie de 400 enregistrements, dont une page est ensuite écrasée.
  void ecrire_copie_a_page_ecrasee() const {
    {
      CopieDurable c(fichier_, "navigateur-47819");
      json ops = json::array();
      for (int i = 0; i < 400; ++i) {
        std::string cle = std::to_string(i);
        cle.insert(cle.begin(), 'k');
        ops.push_back(ranger("meta", cle, {{"v", std::string(200, 'x')}}));
      }
      (void)c.appliquer(lot(0, 1, ops));
    }
    std::fstream f(fichier_, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(4096 * 3);
    const std::string bruit(4096, '\x5a');
    f.write(bruit.data(), static_cast<std::streamsize>(bruit.size()));
  }

  fs::path dossier_;
  fs::path fichier_;
};

TEST_F(CopieEssai, LotsSuccessifsEtatEtLecture) {
  CopieDurable copie(fichier_, "navigateur-47819");
  EXPECT_FALSE(copie.etat()["existe"].get<bool>());
  const json fiche = {{"id", "f1"}, {"client_nom", "Awa « é »"}, {"version_enregistrement", 1}};
  const json entree = {{"id", "j1"}, {"horodatage", "2026-12-15T05:00:00.000Z"}, {"sequence", 1}, {"hash_courant", "ab"}};
  (void)copie.appliquer(lot(0, 1, json::array({ranger("clientes_rendez_vous", "f1", fiche), ranger("journal", "j1", entree)})));
  const json entree2 = {{"id", "j2"}, {"horodatage", "2026-12-15T05:00:00.000Z"}, {"sequence", 2}, {"hash_courant", "cd"}};
  (void)copie.appliquer(lot(1, 2, json::array({json::array({"s", "clientes_rendez_vous", "f1"}), ranger("journal", "j2", entree2)})));

  const auto etat = copie.etat();
  EXPECT_TRUE(etat["existe"].get<bool>());
  EXPECT_TRUE(etat["complete"].get<bool>());
  EXPECT_EQ(etat["identite"], "magasin-1");
  EXPECT_EQ(etat["generation"], 2);
  EXPECT_EQ(etat["tables"]["clientes_rendez_vous"], 0);
  EXPECT_EQ(etat["journal"]["longueur"], 2);
  // Même milliseconde : la séquence départage.
  EXPECT_EQ(etat["journal"]["empreinte"], "cd");

  const auto page = copie.lire("journal", "", 10);
  EXPECT_TRUE(page["fin"].get<bool>());
  const auto valeurs = json::parse(page["valeurs"].get<std::string>());
  ASSERT_EQ(valeurs.size(), 2U);
  EXPECT_EQ(valeurs[0], entree);
}

TEST_F(CopieEssai, LotHorsSuiteRefuseSansRienEcrire) {
  CopieDurable copie(fichier_, "navigateur-47819");
  (void)copie.appliquer(lot(0, 1, json::array({ranger("meta", "k", {{"cle", "k"}})})));
  struct Cas {
    const char* nom;
    json lot;
  };
  const std::vector<Cas> cas = {
      {"génération en retard", lot(0, 1, json::array({ranger("meta", "x", {{"cle", "x"}})}))},
      {"génération en avance", lot(5, 6, json::array({ranger("meta", "x", {{"cle", "x"}})}))},
      {"autre magasin", lot(1, 2, json::array({ranger("meta", "x", {{"cle", "x"}})}), "magasin-2")},
  };
  for (const auto& c : cas) {
    try {
      (void)copie.appliquer(c.lot);
      ADD_FAILURE() << c.nom << " : accepté";
    } catch (const ErreurCommande& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(kaldra::hote::ERREUR_DISCONTINUE)) << c.nom << " : " << e.what();
    }
  }
  EXPECT_EQ(copie.etat()["tables"]["meta"], 1);
  EXPECT_EQ(copie.etat()["generation"], 1);
}

TEST_F(CopieEssai, ArgumentsVerifiesAvantToutEcriture) {
  CopieDurable copie(fichier_, "navigateur-47819");
  const std::vector<json> mauvais = {
      json::array(),
      lot(0, 1, json::array({json::array({"m", "x\"; DROP TABLE copie_etat; --", "k", "{}"})})),
      lot(0, 1, json::array({json::array({"m", "copie_etat", "k", "{}"})})),
      lot(0, 1, json::array({json::array({"m", "meta", "k"})})),
      lot(0, 1, json::array({json::array({"z", "meta"})})),
      lot(1, 1, json::array()),
      lot(0, 1, json::array(), ""),
      // Un lot valide suivi d'une opération invalide : rien du lot n'est écrit.
      lot(0, 1, json::array({ranger("meta", "a", {{"cle", "a"}}), json::array({"m", "Meta", "b", "{}"})})),
  };
  for (const auto& l : mauvais) EXPECT_THROW((void)copie.appliquer(l), ErreurCommande) << l.dump();
  EXPECT_FALSE(copie.etat()["existe"].get<bool>());
  EXPECT_FALSE(kaldra::hote::nom_table_valide("sqlite_master"));
  EXPECT_TRUE(kaldra::hote::nom_table_valide("stock_perruques_produits"));
}

TEST_F(CopieEssai, ReconstructionCompleteSeulementAuDernierLot) {
  CopieDurable copie(fichier_, "navigateur-47819");
  (void)copie.appliquer(lot(0, 1, json::array({ranger("meta", "ancienne", {{"cle", "ancienne"}})})));
  auto debut = lot(0, 40, json::array({ranger("comptes", "c1", {{"id", "c1"}})}), "magasin-2");
  debut["reconstruction"] = "debut";
  (void)copie.appliquer(debut);
  EXPECT_FALSE(copie.etat()["complete"].get<bool>());
  // Une écriture ordinaire pendant la reconstruction est refusée.
  EXPECT_THROW((void)copie.appliquer(lot(1, 2, json::array(), "magasin-2")), ErreurCommande);
  auto fin = lot(0, 40, json::array({ranger("comptes", "c2", {{"id", "c2"}})}), "magasin-2");
  fin["reconstruction"] = "fin";
  (void)copie.appliquer(fin);
  const auto etat = copie.etat();
  EXPECT_TRUE(etat["complete"].get<bool>());
  EXPECT_EQ(etat["generation"], 40);
  EXPECT_EQ(etat["identite"], "magasin-2");
  EXPECT_EQ(etat["tables"]["comptes"], 2);
  EXPECT_FALSE(etat["tables"].contains("meta")) << "les tables d'avant la reconstruction sont parties";
  (void)copie.appliquer(lot(40, 41, json::array(), "magasin-2"));
}

// Un lot envoyé par morceaux pendant que la page écrit encore : rien n'est visible ni validé avant
// le lot final ; toute interruption laisse la copie à sa génération, et le lot entier passe ensuite.
TEST_F(CopieEssai, LotEnvoyeParMorceauxValideSeulementParLeLotFinal) {
  const auto envoi = [](std::int64_t rang) { return json{{"id", "e1"}, {"rang", rang}, {"de", 1}, {"a", 2}, {"identite", "magasin-1"}}; };
  const auto morceau = [&](int debut) {
    json ops = json::array();
    for (int i = debut; i < debut + 3; ++i) {
      std::string cle = std::to_string(i);
      cle.insert(cle.begin(), 'f');
      ops.push_back(ranger("clientes_rendez_vous", cle, {{"id", i}}));
    }
    return ops;
  };
  const auto final_ = [&](std::int64_t rangs) {
    auto l = lot(1, 2, json::array({json::array({"s", "clientes_rendez_vous", "f0"})}));
    l["envoi"] = {{"id", "e1"}, {"rangs", rangs}};
    return l;
  };
  const auto refuse_envoi = [](const std::function<void()>& f, const char* nom) {
    try {
      f();
      ADD_FAILURE() << nom << " : accepté";
    } catch (const ErreurCommande& e) {
      EXPECT_EQ(std::string(e.what()), kaldra::hote::ERREUR_ENVOI) << nom;
    }
  };
  const auto copie_a_un = [&](CopieDurable& c, const char* nom) {
    const auto etat = c.etat();
    EXPECT_EQ(etat["generation"], 1) << nom;
    EXPECT_FALSE(etat["tables"].contains("clientes_rendez_vous")) << nom;
  };

  {
    // Le chemin entier : deux envois, puis le lot final ; avant lui, une autre connexion (ce qu'un
    // hôte tué laisserait) ne voit rien de l'envoi.
    CopieDurable copie(fichier_, "navigateur-47819");
    (void)copie.appliquer(lot(0, 1, json::array({ranger("meta", "k", {{"cle", "k"}})})));
    EXPECT_EQ(copie.envoyer(envoi(0), morceau(0))["rangs"], 1);
    EXPECT_EQ(copie.envoyer(envoi(1), morceau(3))["rangs"], 2);
    {
      CopieDurable autre(fichier_, "navigateur-47819");
      copie_a_un(autre, "connexion à côté d'un envoi ouvert");
    }
    EXPECT_EQ(copie.appliquer(final_(2))["generation"], 2);
    const auto etat = copie.etat();
    EXPECT_EQ(etat["generation"], 2);
    EXPECT_EQ(etat["tables"]["clientes_rendez_vous"], 5) << "six rangées par les envois, une supprimée par le lot final";
  }
  fs::remove_all(dossier_);
  fs::create_directories(dossier_);

  struct Cas {
    const char* nom;
    std::function<void(std::unique_ptr<CopieDurable>&)> interruption;
    std::int64_t rangs_final;
  };
  const std::vector<Cas> cas = {
      {"autre commande entre deux envois", [](auto& c) { (void)c->etat(); }, 1},
      {"hôte relancé", [&](auto& c) { c = std::make_unique<CopieDurable>(fichier_, "navigateur-47819"); }, 1},
      {"envoi abandonné", [](auto& c) { (void)c->abandonner_envoi("e1"); }, 1},
      {"lot final qui ne compte pas les envois", [](auto&) {}, 3},
      {"lot sans envoi au milieu", [](auto& c) { EXPECT_THROW((void)c->appliquer(lot(1, 2, json::array(), "magasin-2")), ErreurCommande); }, 1},
  };
  for (const auto& c : cas) {
    auto copie = std::make_unique<CopieDurable>(fichier_, "navigateur-47819");
    (void)copie->appliquer(lot(0, 1, json::array({ranger("meta", "k", {{"cle", "k"}})})));
    (void)copie->envoyer(envoi(0), morceau(0));
    c.interruption(copie);
    refuse_envoi([&] { (void)copie->appliquer(final_(c.rangs_final)); }, c.nom);
    copie_a_un(*copie, c.nom);
    // La page renvoie alors le lot entier : il passe, une seule fois.
    (void)copie->appliquer(lot(1, 2, morceau(0)));
    EXPECT_EQ(copie->etat()["tables"]["clientes_rendez_vous"], 3) << c.nom;
    copie.reset();
    fs::remove_all(dossier_);
    fs::create_directories(dossier_);
  }

  CopieDurable copie(fichier_, "navigateur-47819");
  (void)copie.appliquer(lot(0, 1, json::array({ranger("meta", "k", {{"cle", "k"}})})));
  // Un envoi qui ne suit pas la copie est refusé comme un lot, sans rien laisser ouvert.
  auto hors_suite = envoi(0);
  hors_suite["de"] = 4;
  hors_suite["a"] = 5;
  try {
    (void)copie.envoyer(hors_suite, morceau(0));
    ADD_FAILURE() << "envoi hors suite accepté";
  } catch (const ErreurCommande& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(kaldra::hote::ERREUR_DISCONTINUE)) << e.what();
  }
  // Un rang qui ne suit pas, et une opération invalide, annulent l'envoi.
  (void)copie.envoyer(envoi(0), morceau(0));
  refuse_envoi([&] { (void)copie.envoyer(envoi(2), morceau(3)); }, "rang sauté");
  refuse_envoi([&] { (void)copie.appliquer(final_(1)); }, "lot final après un rang sauté");
  EXPECT_THROW((void)copie.envoyer(envoi(0), json::array({json::array({"m", "copie_etat", "k", "{}"})})), ErreurCommande);
  copie_a_un(copie, "après les refus");
  (void)copie.appliquer(lot(1, 2, json::array()));
  EXPECT_EQ(copie.etat()["generation"], 2);
}

TEST_F(CopieEssai, LectureParPages) {
  CopieDurable copie(fichier_, "navigateur-47819");
  json ops = json::array();
  for (int i = 0; i < 25; ++i) {
    char cle[8];
    std::snprintf(cle, sizeof cle, "f%02d", i);
    ops.push_back(ranger("caisse_charges_salon", cle, {{"id", cle}}));
  }
  (void)copie.appliquer(lot(0, 1, ops));
  std::string apres;
  std::size_t total = 0;
  int pages = 0;
  for (;;) {
    const auto page = copie.lire("caisse_charges_salon", apres, 10);
    total += json::parse(page["valeurs"].get<std::string>()).size();
    apres = page["dernier"].get<std::string>();
    ++pages;
    if (page["fin"].get<bool>()) break;
  }
  EXPECT_EQ(total, 25U);
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(copie.lire("formation", "", 10)["valeurs"], "[]");
  // Par clés, dans l'ordre demandé, null pour une clé absente ; table absente : que des null.
  EXPECT_EQ(json::parse(copie.lire_cles("caisse_charges_salon", json::array({"f03", "zz", "f00"}))["valeurs"].get<std::string>()),
            json::parse(R"([{"id":"f03"},null,{"id":"f00"}])"));
  EXPECT_EQ(copie.lire_cles("formation", json::array({"a"}))["valeurs"], "[null]");
  EXPECT_THROW((void)copie.lire_cles("caisse_charges_salon", json::array({1})), ErreurCommande);
  EXPECT_THROW((void)copie.lire_cles("copie_etat", json::array({"a"})), ErreurCommande);
}

// Copies qu'on ne doit jamais lire : mises de côté sous un nom daté, une copie neuve les remplace.
TEST_F(CopieEssai, CopiesInutilisablesMisesDeCote) {
  struct Cas {
    const char* raison;
    std::function<void()> preparer;
  };
  const auto creer_avec = [this](const std::string& sql) {
    sqlite3* base = nullptr;
    ASSERT_EQ(sqlite3_open(fichier_.string().c_str(), &base), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(base, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(base);
  };
  const std::vector<Cas> cas = {
      {"abimee",
       [this] {
         std::ofstream f(fichier_, std::ios::binary);
         f << "pas une base SQLite, juste des octets déchirés par une coupure";
       }},
      {"abimee", [this] { ecrire_copie_a_page_ecrasee(); }},
      {"schema", [&] { creer_avec("CREATE TABLE copie_etat(cle TEXT PRIMARY KEY, valeur TEXT); INSERT INTO copie_etat VALUES('schema','99'),('magasin','navigateur-47819');"); }},
      {"schema", [&] { creer_avec("CREATE TABLE autre(x);"); }},
      {"etrangere", [&] { creer_avec("CREATE TABLE copie_etat(cle TEXT PRIMARY KEY, valeur TEXT); INSERT INTO copie_etat VALUES('schema','1'),('magasin','fenetre');"); }},
  };
  for (const auto& c : cas) {
    fs::remove_all(dossier_);
    fs::create_directories(dossier_);
    c.preparer();
    CopieDurable copie(fichier_, "navigateur-47819");
    const auto etat = copie.etat();
    EXPECT_FALSE(etat["existe"].get<bool>()) << c.raison;
    ASSERT_TRUE(etat.contains("mise_de_cote")) << c.raison << " : " << etat.dump();
    EXPECT_EQ(etat["mise_de_cote"]["raison"], c.raison);
    const auto mis = fichiers_mis_de_cote();
    ASSERT_EQ(mis.size(), 1U) << c.raison;
    EXPECT_EQ(mis[0], etat["mise_de_cote"]["fichier"]);
    std::string prefixe = "copie-navigateur-47819-";
    prefixe.append(c.raison).push_back('-');
    EXPECT_EQ(mis[0].rfind(prefixe, 0), 0U) << mis[0];
    // La place est libre : une copie neuve prend les écritures suivantes.
    (void)copie.appliquer(lot(0, 1, json::array({ranger("meta", "a", {{"cle", "a"}})})));
    EXPECT_EQ(copie.etat()["tables"]["meta"], 1) << c.raison;
  }
}

TEST_F(CopieEssai, ControleEnArrierePlanRienNestReprisDUneCopieAbimee) {
  // Une vraie copie dont une page est écrasée : l'état peut répondre avant la fin du contrôle
  // d'intégrité, mais rien n'en est lu ensuite, et elle finit mise de côté.
  ecrire_copie_a_page_ecrasee();
  CopieDurable copie(fichier_, "navigateur-47819");
  copie.controler_en_arriere_plan();
  json etat;
  try {
    etat = copie.etat();
  } catch (const ErreurCommande&) {
    etat = json::object(); // page illisible pour le résumé : la page continuera sur sa base
  }
  if (!etat.contains("mise_de_cote")) {
    EXPECT_THROW((void)copie.lire("meta", "", 10), ErreurCommande);
  }
  ASSERT_EQ(fichiers_mis_de_cote().size(), 1U);
  EXPECT_EQ(fichiers_mis_de_cote()[0].rfind("copie-navigateur-47819-abimee-", 0), 0U);
  // Un lot qui suivait l'ancienne copie est refusé (la page la refera) ; la copie neuve est vide.
  EXPECT_THROW((void)copie.appliquer(lot(1, 2, json::array({ranger("meta", "a", {{"cle", "a"}})}))), ErreurCommande);
  EXPECT_FALSE(copie.etat()["existe"].get<bool>() && copie.etat()["tables"].contains("meta"));
}

// La fin du contrôle lancé au démarrage se demande sans l'attendre ; une copie abîmée y est mise de
// côté une seule fois (la page la refait et le dit), une copie intacte n'est pas touchée.
TEST_F(CopieEssai, FinDuControleDemandeeSansLAttendre) {
  for (const bool abimee : {true, false}) {
    if (abimee) {
      ecrire_copie_a_page_ecrasee();
    } else {
      CopieDurable c(fichier_, "navigateur-47819");
      (void)c.appliquer(lot(0, 1, json::array({ranger("meta", "k", {{"cle", "k"}})})));
    }
    {
      // Fermée avant le nettoyage : Windows refuse de retirer un fichier encore ouvert.
      CopieDurable copie(fichier_, "navigateur-47819");
      copie.controler_en_arriere_plan();
      json r = copie.controle();
      // Attente bornée de la fin du contrôle (lent sous wine : un fil de fond, pas une suite de cessions).
      const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!r["fini"].get<bool>() && std::chrono::steady_clock::now() < limite) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        r = copie.controle();
      }
      ASSERT_TRUE(r["fini"].get<bool>()) << "contrôle jamais fini";
      EXPECT_EQ(r["abimee"].get<bool>(), abimee);
      EXPECT_EQ(fichiers_mis_de_cote().size(), abimee ? 1U : 0U);
      if (abimee) {
        EXPECT_EQ(r["mise_de_cote"]["raison"], "abimee");
      }
      // Redemandée, la fin ne remet rien de côté une seconde fois.
      EXPECT_FALSE(copie.controle()["abimee"].get<bool>());
      EXPECT_EQ(fichiers_mis_de_cote().size(), abimee ? 1U : 0U);
      EXPECT_EQ(copie.etat()["existe"].get<bool>(), !abimee);
      EXPECT_FALSE(copie.etat().contains("controle_en_cours"));
    }
    fs::remove_all(dossier_);
    fs::create_directories(dossier_);
  }
}

TEST_F(CopieEssai, MiseDeCoteDemandeeEtDossierDesDonnees) {
  {
    CopieDurable copie(fichier_, "navigateur-47819");
    (void)copie.appliquer(lot(0, 1, json::array({ranger("meta", "a", {{"cle", "a"}})})));
    const auto nom = copie.mettre_de_cote("etrangere");
    EXPECT_TRUE(fs::exists(dossier_ / nom));
    EXPECT_FALSE(copie.etat()["existe"].get<bool>());
  }
  // La copie mise de côté se rouvre intacte (rien n'est perdu).
  CopieDurable relue(dossier_ / fichiers_mis_de_cote().at(0), "navigateur-47819");
  EXPECT_EQ(relue.etat()["tables"]["meta"], 1);
}

} // namespace
