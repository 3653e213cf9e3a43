// Serveur local sur de vraies prises, essayé comme le ferait un collaborateur négligent ou hostile,
// ou un inconnu du Wi-Fi : marques d'exemple, écritures fantômes, tailles et débits, sessions,
// blocages et jonctions, tables inconnues, images de signature, journal d'ajout de l'état.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "connexion_essai.hpp"
#include "hote/commandes.hpp"
#include "reseau_essai.hpp"
#include "wifi/commandes_wifi.hpp"
#include "wifi/runtime.hpp"

using namespace kaldra;
using namespace kaldra::hote;
using namespace kaldra::wifi;
using namespace essai;

namespace {

class MagasinVide : public MagasinActifs {
 public:
  std::optional<Actif> lire(std::string_view) const override { return std::nullopt; }
  std::optional<ActifGzip> lire_gzip(std::string_view) const override { return std::nullopt; }
};

const json SNAPSHOT = json::parse(R"({
  "identifiant_paquet":"com.kaldra.abus",
  "structure":{"nomOrganisme":"Salon Awa","apposerSignature":true,"apposerCachet":true,
               "signatureDataUrl":"data:image/png;base64,U0lH","cachetDataUrl":"data:image/png;base64,Q0FD"},
  "comptes":[
    {"id":"c1","identifiant":"awa","nom_complet":"Awa","role":"operateur","actif":true,"sel_hex":"s1",
     "pin_hash_hex":"p1","mot_de_passe_hash_hex":"m1","premier_acces":false},
    {"id":"c2","identifiant":"gest","nom_complet":"Gé","role":"gestionnaire","actif":true,"sel_hex":"s2",
     "pin_hash_hex":"p2","mot_de_passe_hash_hex":"m2","premier_acces":false},
    {"id":"c3","identifiant":"lect","nom_complet":"Lé","role":"lecteur","actif":true,"sel_hex":"s3",
     "pin_hash_hex":"p3","mot_de_passe_hash_hex":"m3","premier_acces":false}],
  "invitations":[{"code":"482913","statut":"active","collaborateur_id":"c1"}],
  "tables":{
    "clients":[
      {"id":"r1","nom":"Mado","version_enregistrement":2,"op_uuid":"op-proprio-r1","est_exemple":false},
      {"id":"ex1","nom":"Exemple","version_enregistrement":1,"op_uuid":"op-proprio-ex1","est_exemple":true}],
    "recettes":[{"id":"p1","montant":5000,"version_enregistrement":1,"op_uuid":"op-proprio-p1"}]},
  "tombstones":[]
})");

std::uint16_t port_au_hasard() {
  std::random_device hasard;
  return static_cast<std::uint16_t>(20000 + hasard() % 12000);
}

std::string requete(std::string_view methode, std::string_view chemin, const std::string& corps,
                    const std::string& jeton = "", std::string_view type = "application/json") {
  std::string r = std::string(methode) + " " + std::string(chemin) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!jeton.empty()) r += "Authorization: Bearer " + jeton + "\r\n";
  if (!type.empty()) r += "Content-Type: " + std::string(type) + "\r\n";
  return r + "Content-Length: " + std::to_string(corps.size()) + "\r\n\r\n" + corps;
}

// Préfixe + numéro (sans « "x" + to_string », que GCC 12 signale à tort).
std::string nom(std::string prefixe, int i) {
  prefixe += std::to_string(i);
  return prefixe;
}

std::string lire_fichier(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream t;
  t << f.rdbuf();
  return t.str();
}

class Abus : public ::testing::Test {
 protected:
  void SetUp() override {
    dossier = std::filesystem::temp_directory_path() / ("kaldra-wifi-abus-" + en_hex(octets_aleatoires(6)));
    ::setenv("LOCALAPPDATA", dossier.c_str(), 1);
    horloge = maintenant_ms();
    demarrer();
  }
  void TearDown() override {
    (void)registre.appeler("arreter_serveur_wifi", json::object());
    ::unsetenv("LOCALAPPDATA");
    std::filesystem::remove_all(dossier);
  }

  void demarrer() {
    if (runtime) (void)registre.appeler("arreter_serveur_wifi", json::object());
    runtime = creer_wifi_runtime();
    runtime->horloge = [this] { return horloge.load(); };
    registre = RegistreCommandes();
    enregistrer_commandes_wifi(registre, runtime, magasin);
    const auto statut = json::parse(
        registre.appeler("demarrer_serveur_wifi", {{"port", port_au_hasard()}, {"snapshotJson", SNAPSHOT.dump()}})
            .get<std::string>());
    ASSERT_TRUE(statut["actif"].get<bool>());
    port = statut["port"].get<std::uint16_t>();
  }

  std::string brut(const std::string& texte_requete, const char* source = nullptr) {
    return echange(port, texte_requete, source);
  }

  json api(std::string_view methode, std::string_view chemin, const json& corps, const std::string& jeton = "",
           int* statut = nullptr, const char* source = nullptr) {
    const auto& envoye = chemin == "/api/wifi/login" ? prouver(corps, source) : corps;
    const auto r = brut(requete(methode, chemin, envoye.dump(), jeton), source);
    if (statut != nullptr) *statut = statut_de(r);
    return json::parse(corps_de(r), nullptr, false);
  }

  // Une connexion passe comme celle de la page : défi lu avec le sel, empreintes prouvées.
  json prouver(const json& corps, const char* source) {
    const auto sel = brut(requete("GET", "/api/wifi/salt?identifiant=" + kaldra::essais::encoder_url(kaldra::essais::identifiant_de(corps)), "", ""),
                          source);
    const auto defi = statut_de(sel) == 200 ? json::parse(corps_de(sel)).value("defi_hex", std::string()) : std::string();
    return kaldra::essais::corps_prouve(corps, defi);
  }

  json connexion(const std::string& identifiant, const std::string& pin, const std::string& mdp,
                 const char* source = nullptr, int* statut = nullptr) {
    return api("POST", "/api/wifi/login",
               {{"identifiant", identifiant}, {"pin_hash_hex", pin}, {"mot_de_passe_hash_hex", mdp}}, "", statut,
               source);
  }

  std::string jeton(const std::string& identifiant, const std::string& pin, const std::string& mdp,
                    const char* source = nullptr) {
    int statut = 0;
    const auto r = connexion(identifiant, pin, mdp, source, &statut);
    EXPECT_EQ(statut, 200) << r;
    return r.value("token", "");
  }

  json upsert(const std::string& jeton_session, const std::string& table, const json& fiche, const std::string& op,
              int* statut = nullptr) {
    return api("POST", "/api/wifi/mutate", {{"type", "upsert"}, {"table", table}, {"op_uuid", op}, {"record", fiche}},
               jeton_session, statut);
  }

  json tirer_json() { return json::parse(registre.appeler("tirer_mutations_wifi", json::object()).get<std::string>()); }

  json fiche_serveur(const std::string& table, const std::string& id) {
    std::lock_guard<std::mutex> garde(runtime->verrou);
    const auto tables = tables_en_json(runtime->etat.tables);
    for (const auto& f : tables.value(table, json::array())) {
      if (f.value("id", "") == id) return f;
    }
    return nullptr;
  }

  MagasinVide magasin;
  RegistreCommandes registre;
  std::shared_ptr<WifiRuntime> runtime;
  std::atomic<std::int64_t> horloge{0};
  std::uint16_t port = 0;
  std::filesystem::path dossier;
};

// Un collaborateur ne pose ni n'ôte jamais la marque d'exemple : « Effacer les exemples » ne
// supprime que ce que le propriétaire a marqué.
TEST_F(Abus, MarqueExempleJamaisPoseeParUnCollaborateur) {
  const auto j = jeton("awa", "p1", "m1");
  struct Cas {
    std::string id;
    bool envoye;
    bool attendu;
  } cas[] = {{"r1", true, false}, {"neuve", true, false}, {"ex1", false, true}};
  int n = 0;
  for (const auto& c : cas) {
    int statut = 0;
    const auto r = upsert(j, "clients", {{"id", c.id}, {"nom", "X"}, {"est_exemple", c.envoye}},
                          nom("op-ex-", n++), &statut);
    ASSERT_EQ(statut, 200) << r;
    EXPECT_EQ(r["record"]["est_exemple"], c.attendu) << c.id;
    EXPECT_EQ(fiche_serveur("clients", c.id)["est_exemple"], c.attendu) << c.id;
  }
  for (const auto& m : tirer_json()["mutations"]) {
    const auto id = m["record"]["id"].get<std::string>();
    EXPECT_EQ(m["record"]["est_exemple"], id == "ex1") << id;
  }
}

// L'op_uuid qu'une fiche publiée porte déjà ne sert pas deux fois ; le renvoi à l'identique reste
// un rejeu sans effet.
TEST_F(Abus, EcritureFantomeRefusee) {
  const auto j = jeton("awa", "p1", "m1");
  int statut = 0;
  auto r = upsert(j, "recettes", {{"id", "p1"}, {"montant", 50}}, "op-proprio-p1", &statut);
  EXPECT_EQ(statut, 400) << r;
  EXPECT_FALSE(r["erreur"].get<std::string>().empty());
  EXPECT_EQ(fiche_serveur("recettes", "p1")["montant"], 5000);
  // Op d'une autre fiche, ou d'une autre table : refusé aussi.
  r = upsert(j, "clients", {{"id", "r1"}, {"nom", "Fantôme"}}, "op-proprio-p1", &statut);
  EXPECT_EQ(statut, 400) << r;
  // Même contenu, même op : le renvoi d'une mutation déjà publiée.
  r = upsert(j, "recettes", {{"id", "p1"}, {"montant", 5000}}, "op-proprio-p1", &statut);
  EXPECT_EQ(statut, 200) << r;
  EXPECT_TRUE(r.value("idempotent", false));
  // Une mutation acceptée puis republiée par le propriétaire : son op n'est pas réutilisable.
  r = upsert(j, "recettes", {{"id", "p2"}, {"montant", 7000}}, "op-awa-p2", &statut);
  ASSERT_EQ(statut, 200) << r;
  EXPECT_TRUE(tirer_json()["mutations"].size() == 1);
  r = upsert(j, "recettes", {{"id", "p1"}, {"montant", 1}}, "op-awa-p2", &statut);
  EXPECT_EQ(statut, 200) << r; // dans la liste des opérations appliquées : rejeu sans effet
  EXPECT_EQ(fiche_serveur("recettes", "p1")["montant"], 5000);
  EXPECT_TRUE(tirer_json()["mutations"].size() == 1); // rien de neuf dans la file
}

// Tables que le propriétaire n'a pas publiées : refusées, jamais servies aux autres appareils.
// Ce qu'un voisin du Wi-Fi capte d'une connexion réussie ne lui ouvre rien : la demande entière,
// rejouée d'ici ou d'ailleurs, porte un défi déjà consommé ; l'empreinte en clair n'est plus reçue.
TEST_F(Abus, ConnexionCapteeRejoueeRefusee) {
  const auto sel = json::parse(corps_de(brut(requete("GET", "/api/wifi/salt?identifiant=awa", "", ""), "127.0.0.21")));
  const auto defi = sel.value("defi_hex", std::string());
  ASSERT_EQ(defi.size(), 64u);
  const auto corps =
      kaldra::essais::corps_prouve({{"identifiant", "awa"}, {"pin_hash_hex", "p1"}, {"mot_de_passe_hash_hex", "m1"}}, defi).dump();
  EXPECT_EQ(corps.find("\"p1\""), std::string::npos);
  EXPECT_EQ(corps.find("\"m1\""), std::string::npos);
  const auto captee = requete("POST", "/api/wifi/login", corps, "");
  ASSERT_EQ(statut_de(brut(captee, "127.0.0.21")), 200);
  for (const char* source : {"127.0.0.21", "127.0.0.22"}) {
    const auto r = brut(captee, source);
    EXPECT_EQ(statut_de(r), 401) << source;
    EXPECT_EQ(json::parse(corps_de(r))["erreur"], "Demande de connexion périmée ou déjà utilisée : recommencez la connexion.");
  }
  const auto clair = json{{"identifiant", "awa"}, {"pin_hash_hex", "p1"}, {"mot_de_passe_hash_hex", "m1"}}.dump();
  EXPECT_EQ(statut_de(brut(requete("POST", "/api/wifi/login", clair, ""), "127.0.0.23")), 400);
  const auto statut = json::parse(registre.appeler("etat_serveur_wifi", json::object()).get<std::string>());
  EXPECT_EQ(statut["sessions"].size(), 1u);
}

TEST_F(Abus, TableInconnueRefusee) {
  const auto j = jeton("gest", "p2", "m2");
  for (const std::string table : {"comptes", "meta", "__proto__"}) {
    int statut = 0;
    auto r = upsert(j, table, {{"id", "x"}, {"role", "proprietaire"}}, "op-t-" + table, &statut);
    EXPECT_EQ(statut, 400) << table << r;
    r = api("POST", "/api/wifi/mutate", {{"type", "delete"}, {"table", table}, {"op_uuid", "op-d-" + table}, {"id", "x"}},
            j, &statut);
    EXPECT_EQ(statut, 400) << table << r;
  }
  const auto vue = api("GET", "/api/wifi/snapshot", json::object(), j);
  EXPECT_FALSE(vue["tables"].contains("comptes"));
  EXPECT_TRUE(tirer_json()["mutations"].empty());
}

// Taille d'une fiche, corps d'une mutation, file en attente et débit d'une session.
TEST_F(Abus, TaillesFileEtDebitBornes) {
  const auto j = jeton("awa", "p1", "m1");
  int statut = 0;
  // Fiche trop grosse dans un corps encore admis : refusée par la route.
  auto r = upsert(j, "clients", {{"id", "gros"}, {"notes", std::string(http::TAILLE_MAX_FICHE, 'a')}}, "op-g1", &statut);
  EXPECT_EQ(statut, 413) << r;
  EXPECT_NE(r["erreur"].get<std::string>().find("volumineuse"), std::string::npos);
  // Corps annoncé trop grand : refusé sur la tête, sans être lu.
  r = upsert(j, "clients", {{"id", "gros"}, {"notes", std::string(1024 * 1024, 'a')}}, "op-g2", &statut);
  EXPECT_EQ(statut, 413) << r;
  EXPECT_TRUE(fiche_serveur("clients", "gros").is_null());

  // Débit : la rafale passe, la suivante attend (503 : le collaborateur la garde en file).
  int acceptees = 0;
  for (int i = 0; i < static_cast<int>(http::MUTATIONS_RAFALE) + 5; ++i) {
    r = upsert(j, "clients", {{"id", nom("d", i)}}, nom("op-d", i), &statut);
    if (statut == 200) ++acceptees;
  }
  EXPECT_EQ(acceptees, static_cast<int>(http::MUTATIONS_RAFALE) - 1); // la fiche trop grosse a pris le sien
  EXPECT_EQ(statut, 503) << r;
  horloge += 1000;
  r = upsert(j, "clients", {{"id", "apres"}}, "op-apres", &statut);
  EXPECT_EQ(statut, 200) << r;

  // File pleine (la page ne tire plus) : 503, rien n'est accepté.
  {
    std::lock_guard<std::mutex> garde(runtime->verrou);
    while (runtime->etat.file_mutations.size() < http::FILE_MAX_MUTATIONS) {
      runtime->etat.file_mutations.push_back({{"op_uuid", "bourrage"}, {"type", "noop"}, {"table", "x"}});
    }
  }
  horloge += 10000;
  r = upsert(j, "clients", {{"id", "pleine"}}, "op-pleine", &statut);
  EXPECT_EQ(statut, 503) << r;
  EXPECT_TRUE(fiche_serveur("clients", "pleine").is_null());
  {
    std::lock_guard<std::mutex> garde(runtime->verrou);
    runtime->etat.file_mutations = json::array();
    runtime->etat.octets_en_attente = http::FILE_MAX_OCTETS - 10;
  }
  r = upsert(j, "clients", {{"id", "octets"}}, "op-octets", &statut);
  EXPECT_EQ(statut, 503) << r;
}

// Chaque mutation acceptée ajoute une ligne au journal ; l'état entier n'est pas réécrit, et un
// redémarrage de l'hôte retrouve la file (moins ce que la page a acquitté).
TEST_F(Abus, JournalDAjoutAuLieuDeReecrireLEtat) {
  const auto j = jeton("awa", "p1", "m1");
  const auto etat_fichier = dossier / "KALDRA" / "com.kaldra.abus" / "wifi_state.json";
  const auto journal = dossier / "KALDRA" / "com.kaldra.abus" / "wifi_state.log";
  const auto avant = lire_fichier(etat_fichier);
  ASSERT_FALSE(avant.empty());
  int statut = 0;
  for (int i = 0; i < 3; ++i) {
    upsert(j, "clients", {{"id", nom("j", i)}, {"nom", "N"}}, nom("op-j", i), &statut);
    ASSERT_EQ(statut, 200);
  }
  EXPECT_EQ(lire_fichier(etat_fichier), avant);
  const auto lignes = lire_fichier(journal);
  EXPECT_EQ(std::count(lignes.begin(), lignes.end(), '\n'), 3);

  // Remises, une acquittée ; l'hôte redémarre : les deux autres reviennent, déjà appliquées.
  const auto tirees = tirer_json()["mutations"];
  ASSERT_EQ(tirees.size(), 3u);
  (void)registre.appeler("acquitter_mutations_wifi", {{"op_uuids", json::array({"op-j0"})}});
  EXPECT_EQ(lire_fichier(etat_fichier), avant);
  runtime.reset();
  demarrer();
  const auto reprises = tirer_json()["mutations"];
  ASSERT_EQ(reprises.size(), 2u) << reprises;
  EXPECT_EQ(reprises[0]["op_uuid"], "op-j1");
  EXPECT_EQ(reprises[1]["op_uuid"], "op-j2");
  const auto j2 = jeton("awa", "p1", "m1");
  const auto r = upsert(j2, "clients", {{"id", "j1"}, {"nom", "N"}}, "op-j1", &statut);
  EXPECT_TRUE(r.value("idempotent", false)) << r;
}

// La réécriture complète (compactage) repart d'un journal vide sans rien perdre.
TEST(WifiJournal, CompactageSansPerte) {
  const auto dossier = std::filesystem::temp_directory_path() / ("kaldra-wifi-journal-" + en_hex(octets_aleatoires(6)));
  ::setenv("LOCALAPPDATA", dossier.c_str(), 1);
  EtatServeur etat;
  etat.identifiant_paquet = "com.kaldra.journal";
  const auto t = maintenant_ms();
  const std::size_t n = http::JOURNAL_MAX_LIGNES + 10;
  for (std::size_t i = 0; i < n; ++i) {
    const json entree{{"op_uuid", nom("op", static_cast<int>(i))}, {"type", "delete"}, {"table", "clients"}, {"id", "x"}};
    ASSERT_TRUE(ecrire_etat_anticipe(etat, t, nom("op", static_cast<int>(i)), entree));
    etat.applied_op_uuids.push_back(nom("op", static_cast<int>(i)));
    etat.file_mutations.push_back(entree);
    etat.revision += 1;
    if (auto e = prendre_ecriture(etat, t)) {
      ASSERT_TRUE(ecrire_sur_disque(*e));
    }
  }
  const auto journal = *chemin_journal_etat(etat);
  std::error_code ec;
  EXPECT_LT(std::filesystem::file_size(journal, ec), 2000u); // compacté : quelques lignes au plus
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(journal.string() + ".ancien")));
  EtatServeur relu;
  relu.identifiant_paquet = "com.kaldra.journal";
  restaurer_fichier_etat(relu, t);
  EXPECT_EQ(relu.file_mutations.size(), n);
  EXPECT_EQ(relu.revision, etat.revision);
  ::unsetenv("LOCALAPPDATA");
  std::filesystem::remove_all(dossier);
}

// Au plus quelques sessions actives par compte (la plus ancienne se ferme) ; connexions par adresse bornées.
TEST_F(Abus, SessionsParCompteEtConnexionsParAdresse) {
  std::vector<std::string> jetons;
  for (std::size_t i = 0; i < http::SESSIONS_MAX_PAR_COMPTE + 2; ++i) jetons.push_back(jeton("awa", "p1", "m1"));
  const auto statut_ = json::parse(registre.appeler("etat_serveur_wifi", json::object()).get<std::string>());
  EXPECT_EQ(statut_["sessions"].size(), http::SESSIONS_MAX_PAR_COMPTE);
  int statut = 0;
  auto r = api("GET", "/api/wifi/snapshot", json::object(), jetons.front(), &statut);
  EXPECT_EQ(statut, 401) << r;
  r = api("GET", "/api/wifi/snapshot", json::object(), jetons.back(), &statut);
  EXPECT_EQ(statut, 200);
  // Même adresse, au-delà de la rafale : 429, qu'elle réussisse ou non.
  for (int i = 0; i < static_cast<int>(http::CONNEXIONS_RAFALE_PAR_ADRESSE); ++i) connexion("gest", "p2", "m2", "127.0.0.9");
  r = connexion("gest", "p2", "m2", "127.0.0.9", &statut);
  EXPECT_EQ(statut, 429) << r;
  r = connexion("gest", "p2", "m2", "127.0.0.10", &statut);
  EXPECT_EQ(statut, 200) << r;
}

// Des PIN faux venus d'ailleurs ne bloquent pas l'appareil habituel ; les adresses inconnues du
// compte passent ensuite par le chemin lent.
TEST_F(Abus, BlocageParCompteEtAdresse) {
  jeton("awa", "p1", "m1", "127.0.0.3"); // l'appareil habituel d'Awa
  int statut = 0;
  json r;
  for (int i = 0; i < 5; ++i) r = connexion("awa", "faux", "m1", "127.0.0.2", &statut);
  EXPECT_EQ(statut, 401);
  r = connexion("awa", "p1", "m1", "127.0.0.2", &statut);
  EXPECT_EQ(statut, 429) << r;
  r = connexion("awa", "p1", "m1", "127.0.0.3", &statut);
  EXPECT_EQ(statut, 200) << r;
  // Échecs répartis sur plusieurs adresses nouvelles (moins de 5 chacune) : au-delà de la
  // rafale du compte, une adresse nouvelle attend, même avec le bon PIN ; l'habituelle passe.
  for (int i = 0; i < static_cast<int>(http::ECHECS_RAFALE_PAR_COMPTE); ++i) {
    const auto source = nom("127.0.1.", 10 + i / 3);
    connexion("awa", "faux", "m1", source.c_str(), &statut);
  }
  r = connexion("awa", "p1", "m1", "127.0.2.1", &statut);
  EXPECT_EQ(statut, 429) << r;
  r = connexion("awa", "p1", "m1", "127.0.0.3", &statut);
  EXPECT_EQ(statut, 200) << r;
  horloge += 61000;
  r = connexion("awa", "p1", "m1", "127.0.2.1", &statut);
  EXPECT_EQ(statut, 200) << r;
}

// Chaque essai de code compte, réussi ou non ; un budget commun borne toutes les adresses.
TEST_F(Abus, JonctionsEtSelBornes) {
  int statut = 0;
  json r;
  // Quatre codes faux et un bon, en boucle : le bon ne remet pas le compteur à zéro.
  for (int tour = 0; tour < 2 && statut != 429; ++tour) {
    for (int i = 0; i < 4; ++i) r = api("POST", "/api/wifi/rejoindre", {{"code", nom("00000", i)}}, "", &statut, "127.0.0.5");
    if (statut == 429) break;
    r = api("POST", "/api/wifi/rejoindre", {{"code", "482913"}}, "", &statut, "127.0.0.5");
  }
  EXPECT_EQ(statut, 429) << r;
  // Budget commun : une adresse neuve par essai n'y échappe pas.
  int refus = 0;
  for (int i = 0; i < static_cast<int>(http::JONCTIONS_RAFALE_TOTALE) + 2; ++i) {
    const auto source = nom("127.0.3.", 1 + i);
    api("POST", "/api/wifi/rejoindre", {{"code", "111111"}}, "", &statut, source.c_str());
    if (statut == 429) ++refus;
  }
  EXPECT_GE(refus, 2);
  // Sel : lu quelques fois par connexion, pas en rafale.
  for (int i = 0; i < static_cast<int>(http::SELS_RAFALE_PAR_ADRESSE); ++i) {
    const auto rep = brut("GET /api/wifi/salt?identifiant=awa HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.6");
    ASSERT_EQ(statut_de(rep), 200);
  }
  EXPECT_EQ(statut_de(brut("GET /api/wifi/salt?identifiant=awa HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "127.0.0.6")),
            429);
}

// Les routes JSON refusent un corps text/plain ou de formulaire (envoyables par une autre page sans
// demande préalable), et un corps sans type ; le JSON déclaré passe comme avant.
TEST_F(Abus, CorpsNonJsonRefuses) {
  const std::string corps = json{{"identifiant", "awa"}, {"pin_hash_hex", "p1"}, {"mot_de_passe_hash_hex", "m1"}}.dump();
  for (const std::string type : {"text/plain", "text/plain;charset=UTF-8", "application/x-www-form-urlencoded",
                                 "multipart/form-data; boundary=x", ""}) {
    const auto r = brut(requete("POST", "/api/wifi/login", corps, "", type));
    EXPECT_EQ(statut_de(r), 415) << type << r;
  }
  for (const std::string type : {"application/json", "application/json; charset=utf-8", "Application/JSON"}) {
    const auto r = brut(requete("POST", "/api/wifi/login", prouver(json::parse(corps), nullptr).dump(), "", type));
    EXPECT_EQ(statut_de(r), 200) << type << r;
  }
  const auto j = jeton("awa", "p1", "m1");
  const auto r = brut(requete("POST", "/api/wifi/mutate",
                              json{{"type", "upsert"}, {"table", "clients"}, {"op_uuid", "op-tp"}, {"record", {{"id", "tp"}}}}.dump(),
                              j, "text/plain"));
  EXPECT_EQ(statut_de(r), 415) << r;
  EXPECT_TRUE(fiche_serveur("clients", "tp").is_null());
}

// Signature et cachet : seulement aux rôles qui produisent des documents signés.
TEST_F(Abus, SignatureEtCachetSelonLeRole) {
  struct Cas {
    std::string identifiant, pin, mdp;
    bool images;
  } cas[] = {{"gest", "p2", "m2", true}, {"awa", "p1", "m1", false}, {"lect", "p3", "m3", false}};
  for (const auto& c : cas) {
    int statut = 0;
    const auto r = connexion(c.identifiant, c.pin, c.mdp, nullptr, &statut);
    ASSERT_EQ(statut, 200) << r;
    const auto vue = api("GET", "/api/wifi/snapshot", json::object(), r["token"].get<std::string>());
    for (const auto& structure : {r["structure"], vue["structure"]}) {
      EXPECT_EQ(structure.contains("signatureDataUrl"), c.images) << c.identifiant;
      EXPECT_EQ(structure.contains("cachetDataUrl"), c.images) << c.identifiant;
      EXPECT_EQ(structure["apposerSignature"], c.images) << c.identifiant;
      EXPECT_EQ(structure["nomOrganisme"], "Salon Awa");
    }
  }
}

} // namespace
