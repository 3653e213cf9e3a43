// Tables de la vue faites depuis la copie durable : le même texte, fiche pour fiche, que la table
// envoyée par la page (ses fiches hors formation, dans l'ordre de ses clés) ; la commande remplace
// les tables nommées toutes ou aucune.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "hote/commandes.hpp"
#include "wifi/publication_copie.hpp"
#include "wifi/runtime.hpp"

using namespace kaldra;
using namespace kaldra::wifi;

namespace {

// Enregistrements tels que la page les range dans la copie (JSON.stringify), dans l'ordre des
// octets de leur clé (celui de la copie) : "10" < "9" < "a" < "a2" < "b" < "c" < U+E000 < U+1F600.
const std::vector<std::string> DANS_LA_COPIE = {
    R"({"id":10,"nom":"dix"})",
    R"({"id":9,"nom":"neuf"})",
    R"({"id":"a","op_uuid":"op-a","est_formation":true,"nom":"Élève"})",
    R"({"id":"a2","est_formation":false,"imbrique":{"k":[1,{"x":null}]},"vide":""})",
    R"({"id":"b","z":1,"a":"Grâce « é »","n":0.1,"petit":1.5e-7,"grand":1e21,"neg":-0})",
    R"({"id":"c","op_uuid":"op-c","est_formation":"true"})",
    "{\"id\":\"\xee\x80\x80x\",\"nom\":\"privé\"}",
    "{\"id\":\"\xf0\x9f\x98\x80\",\"nom\":\"emoji\"}",
};

// Ce que la page envoie pour la même table : ses fiches hors formation (`est_formation` vrai), dans
// l'ordre de ses clés (nombres, puis textes par unités UTF-16 : U+1F600 en paire D83D DE00 avant U+E000).
const std::string ENVOYE_PAR_LA_PAGE =
    std::string(R"({"tables":{"t":[)") + DANS_LA_COPIE[1] + "," + DANS_LA_COPIE[0] + "," + DANS_LA_COPIE[3] + "," +
    DANS_LA_COPIE[4] + "," + DANS_LA_COPIE[5] + "," + DANS_LA_COPIE[7] + "," + DANS_LA_COPIE[6] + "]}}";

std::function<void(const std::function<void(std::string_view)>&)> source(const std::vector<std::string>& valeurs) {
  return [valeurs](const std::function<void(std::string_view)>& rappel) {
    for (const auto& v : valeurs) rappel(v);
  };
}

TEST(PublicationCopie, MemeTexteQueLaTableEnvoyeeParLaPage) {
  WifiRuntime rt;
  (void)maj_tables(rt, ENVOYE_PAR_LA_PAGE);
  const auto& recue = rt.etat.tables.at("t");
  const auto faite = table_depuis_copie(source(DANS_LA_COPIE));
  EXPECT_EQ(faite.texte(), recue.texte());
  ASSERT_EQ(faite.taille(), 7U);
  // Index et op_uuid des fiches, comme pour une table reçue.
  for (const auto* id : {"a2", "b", "c", "\xf0\x9f\x98\x80", "\xee\x80\x80x"}) {
    ASSERT_TRUE(faite.position(id).has_value()) << id;
    EXPECT_EQ(faite.texte_fiche(*faite.position(id)), recue.texte_fiche(*recue.position(id)));
  }
  EXPECT_FALSE(faite.position("a").has_value());
  EXPECT_EQ(faite.op_uuid(*faite.position("c")), "op-c");
  // Déjà dans l'ordre de la page : rien n'est déplacé ; une table vide reste une liste vide.
  EXPECT_EQ(table_depuis_copie(source({DANS_LA_COPIE[3], DANS_LA_COPIE[4]})).texte(),
            "[" + std::string(recue.texte_fiche(*recue.position("a2"))) + "," +
                std::string(recue.texte_fiche(*recue.position("b"))) + "]");
  EXPECT_EQ(table_depuis_copie(source({})).texte(), "[]");
}

TEST(PublicationCopie, EnregistrementIllisibleRefuse) {
  const std::vector<std::string> illisibles = {R"({"id":"x")", R"([1,2])", "\"texte\"",
                                               std::string(300, '[') + std::string(300, ']')};
  for (const auto& v : illisibles) {
    EXPECT_THROW((void)table_depuis_copie(source({DANS_LA_COPIE[0], v})), hote::ErreurCommande) << v.substr(0, 20);
  }
}

class CommandePublicationCopie : public ::testing::Test {
 protected:
  void SetUp() override {
    rt = std::make_shared<WifiRuntime>();
    enregistrer_publication_copie(registre, rt, [this](std::string_view identite, std::int64_t generation,
                                                       std::string_view table,
                                                       const std::function<void(std::string_view)>& rappel) {
      demandes.push_back(std::string(identite) + "@" + std::to_string(generation) + ":" + std::string(table));
      if (table == "en_panne") throw hote::ErreurCommande("Copie de sécurité inutilisable pour le partage : autre magasin");
      for (const auto& v : copie[std::string(table)]) rappel(v);
    });
  }
  json publier(const json& tables) {
    return json::parse(registre.appeler("publier_tables_copie_wifi", {{"tables", tables}, {"identite", "m-1"}, {"generation", 7}})
                           .get<std::string>());
  }
  std::string texte(const std::string& table) {
    const std::lock_guard garde(rt->verrou);
    return std::string(rt->etat.tables.at(table).texte());
  }

  hote::RegistreCommandes registre;
  std::shared_ptr<WifiRuntime> rt;
  std::map<std::string, std::vector<std::string>> copie = {{"clients", {R"({"id":"c1","nom":"Awa"})"}},
                                                           {"caisse", {R"({"id":"k1","montant":5000})"}}};
  std::vector<std::string> demandes;
};

TEST_F(CommandePublicationCopie, RemplaceLesTablesNommeesToutesOuAucune) {
  (void)maj_tables(*rt, R"({"tables":{"clients":[{"id":"vieux"}],"autre":[{"id":"o1"}]}})");
  const auto revision = rt->etat.revision;
  auto r = publier({"clients", "caisse"});
  EXPECT_EQ(r["change"], true);
  EXPECT_EQ(r["revision"], revision + 1);
  EXPECT_EQ(texte("clients"), R"([{"id":"c1","nom":"Awa"}])");
  EXPECT_EQ(texte("caisse"), R"([{"id":"k1","montant":5000}])");
  EXPECT_EQ(texte("autre"), R"([{"id":"o1"}])"); // une table non nommée reste
  std::sort(demandes.begin(), demandes.end());
  EXPECT_EQ(demandes, (std::vector<std::string>{"m-1@7:caisse", "m-1@7:clients"}));

  // Les mêmes tables (page rouverte pendant le partage) : rien ne change, la révision reste.
  r = publier({"clients", "caisse"});
  EXPECT_EQ(r["change"], false);
  EXPECT_EQ(r["revision"], revision + 1);

  // Une table que la copie ne peut pas donner : erreur, aucune des tables nommées ne change.
  copie["clients"] = {R"({"id":"c2"})"};
  EXPECT_THROW((void)publier({"clients", "en_panne"}), hote::ErreurCommande);
  EXPECT_EQ(texte("clients"), R"([{"id":"c1","nom":"Awa"}])");
  EXPECT_EQ(rt->etat.revision, revision + 1);
}

TEST_F(CommandePublicationCopie, ArgumentsVerifiesEtHoteSansCopie) {
  for (const auto& tables : {json::array(), json::array({"clients", "clients"}), json::array({1}), json("clients")}) {
    EXPECT_THROW((void)publier(tables), hote::ErreurCommande) << tables.dump();
  }
  EXPECT_THROW((void)registre.appeler("publier_tables_copie_wifi", {{"tables", {"clients"}}, {"identite", "m-1"}, {"generation", -1}}),
               hote::ErreurCommande);
  EXPECT_TRUE(demandes.empty());
  hote::RegistreCommandes sans_copie;
  enregistrer_publication_copie(sans_copie, rt, nullptr);
  EXPECT_THROW((void)sans_copie.appeler("publier_tables_copie_wifi", {{"tables", {"clients"}}, {"identite", "m-1"}, {"generation", 1}}),
               hote::ErreurCommande);
}

} // namespace
