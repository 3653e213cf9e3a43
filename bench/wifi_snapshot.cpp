// Banc d'essai : instantané de 20 000 fiches (≈ 10 Mo de JSON) publié au serveur local.
// Mesure l'analyse et la préparation (hors verrou), le temps de verrou de
// l'échange, la mémoire, et la vue des collaborateurs (une fois par révision).
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <fstream>
#include <memory>
#include <mutex>

#include "http/gzip.hpp"
#include "wifi/fichier_etat.hpp"
#include "wifi/file_mutations.hpp"
#include "wifi/routes.hpp"
#include "wifi/sessions.hpp"
#include "wifi/vue.hpp"
#include "wifi/outils.hpp"

using namespace kaldra::wifi;

namespace {

// Connexion du banc comme la page : défi lu avec le sel, empreinte du PIN prouvée sur lui.
std::string connexion_banc(EtatServeur& etat) {
  const auto t = maintenant_ms();
  const auto defi = json::parse(route_salt(etat, "identifiant=chef", "", t).corps()).value("defi_hex", std::string());
  return json::parse(route_login(etat, {{"identifiant", "chef"}, {"defi_hex", defi}, {"pin_preuve_hex", hmac_sha256_hex("p", defi)}}, t).corps())
      .value("token", std::string());
}

const std::string& texte_snapshot() {
  // Built on the first call and then shared by the benchmarks, so they work on the same text and
  // pay for its construction once.
  static const std::string texte = [] {
    json tables = json::object();
    const char* noms[] = {"clients", "prestations", "coiffeurs", "stock", "caisse"};
    // i % 5 deals the records out in turn, 4,000 to each table. "clients" therefore receives i =
    // 0, 5, 10, ..., a spacing the queued mutations of VerrouTenuPourLEchange rely on.
    for (int i = 0; i < 20000; ++i) {
      json fiche = {{"id", std::string("id-").append(std::to_string(i)) + "-0123456789abcdef0123"},
                    {"op_uuid", std::string("op-").append(std::to_string(i)) + "-0123456789abcdef"},
                    {"version_enregistrement", 3},
                    {"cree_le", "2025-03-01T10:00:00.000Z"},
                    {"modifie_le", "2025-03-02T10:00:00.000Z"},
                    {"est_exemple", false},
                    {"est_formation", false},
                    {"nom_complet", std::string("Cliente numéro ").append(std::to_string(i))},
                    {"telephone", "+242 06 123 45 67"},
                    {"date_rdv", "14/12/2026"},
                    {"montant", 15000 + i},
                    {"notes", std::string(300, 'n')}};
      // The first access to a table name creates a null value, which push_back turns into an
      // array.
      tables[noms[i % 5]].push_back(std::move(fiche));
    }
    return json{{"app_nom", "KALDRA"},
                {"structure", {{"nomOrganisme", "Salon"}}},
                {"tables", tables},
                {"tombstones", json::array()},
                {"comptes", json::array()}}
        .dump();
  }();
  return texte;
}

// Octets alloués et non rendus (tas de la glibc).
double alloue_mo() { return static_cast<double>(mallinfo2().uordblks) / 1e6; }

void Analyse(benchmark::State& state) {
  const auto& texte = texte_snapshot();
  for (auto _ : state) benchmark::DoNotOptimize(analyser_json(texte));
  state.counters["Mo"] = static_cast<double>(texte.size()) / 1e6;
}

void Preparation(benchmark::State& state) {
  // Parsed once before the loop, so only the preparation is measured.
  const auto valeur = *analyser_json(texte_snapshot());
  for (auto _ : state) {
    state.PauseTiming();
    // preparer_snapshot is given a tree it may consume, so each pass needs its own copy, made
    // while the clock is stopped.
    json copie = valeur;
    state.ResumeTiming();
    benchmark::DoNotOptimize(preparer_snapshot(std::move(copie)));
  }
}

// Seul l'échange se fait sous le verrou ; l'ancien état est détruit après.
void VerrouTenuPourLEchange(benchmark::State& state) {
  const auto valeur = *analyser_json(texte_snapshot());
  EtatServeur etat;
  std::mutex verrou;
  // Five mutations wait in the queue during the exchange. Their ids use i * 5 (id-0, id-5, ...
  // id-20), the records that texte_snapshot put in "clients", so each one targets a record present
  // in the snapshot.
  for (int i = 0; i < 5; ++i) {
    etat.file_mutations.push_back(
        {{"type", "upsert"},
         {"table", "clients"},
         {"op_uuid", std::string("q").append(std::to_string(i))},
         {"record", {{"id", std::string("id-").append(std::to_string(i * 5)) + "-0123456789abcdef0123"}}}});
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto prepare = preparer_snapshot(valeur);
    state.ResumeTiming();
    {
      std::lock_guard<std::mutex> garde(verrou);
      appliquer_snapshot(etat, prepare);
    }
    state.PauseTiming();
    // Releases what prepare holds after the exchange while the clock is stopped; otherwise that
    // destruction would be counted as time under the lock.
    prepare = SnapshotPrepare();
    state.ResumeTiming();
  }
}

void Memoire(benchmark::State& state) {
  double arbre = 0;
  double textes = 0;
  for (auto _ : state) {
    // L'arbre analysé (défait par la préparation) puis ce que l'état garde : les textes des tables.
    const auto avant = alloue_mo();
    auto valeur = *analyser_json(texte_snapshot());
    arbre = alloue_mo() - avant;
    auto prepare = preparer_snapshot(std::move(valeur));
    valeur = nullptr;
    textes = alloue_mo() - avant;
    benchmark::DoNotOptimize(prepare);
  }
  state.counters["arbre_Mo"] = arbre;
  state.counters["textes_Mo"] = textes;
}

EtatServeur& etat_avec_session(std::string& jeton) {
  static EtatServeur etat;
  static std::string j;
  if (j.empty()) {
    auto prepare = preparer_snapshot(*analyser_json(texte_snapshot()));
    appliquer_snapshot(etat, prepare);
    etat.comptes = json::array(
        {{{"id", "c"}, {"identifiant", "chef"}, {"role", "gestionnaire"}, {"actif", true}, {"pin_hash_hex", "p"}}});
    j = connexion_banc(etat);
  }
  jeton = j;
  return etat;
}

// Lecture de la vue par un collaborateur, révision inchangée : aucune sérialisation des tables.
void VueMemeRevision(benchmark::State& state) {
  std::string jeton;
  auto& etat = etat_avec_session(jeton);
  for (auto _ : state) benchmark::DoNotOptimize(route_snapshot(etat, jeton, maintenant_ms()));
}

// Après une mutation : seule la table touchée est resérialisée, puis le fragment assemblé.
void VueApresUneMutation(benchmark::State& state) {
  std::string jeton;
  auto& etat = etat_avec_session(jeton);
  // Gives each mutation its own op_uuid (m0, m1, ...), while the record id stays "nouvelle" so
  // that the passes keep aiming at one record.
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The mutation is made with the clock stopped; the time kept is that of the first view read
    // after it.
    route_mutate(etat, jeton,
                 {{"type", "upsert"},
                  {"table", "clients"},
                  {"op_uuid", std::string("m").append(std::to_string(n++))},
                  {"record", {{"id", "nouvelle"}}}},
                 maintenant_ms());
    state.ResumeTiming();
    benchmark::DoNotOptimize(route_snapshot(etat, jeton, maintenant_ms()));
  }
}

// Vue compressée (gzip), comme la reçoit un collaborateur qui l'accepte. Trois cas mesurés dans la même
// exécution : même révision (rien n'est recompressé), une petite table changée (elle seule l'est),
// et un état neuf (toutes les tables le sont) — le plancher et le pair des deux premiers.
struct EtatVue {
  EtatServeur etat;
  std::string jeton;
};

std::unique_ptr<EtatVue> etat_vue_neuf() {
  auto e = std::make_unique<EtatVue>();
  auto prepare = preparer_snapshot(*analyser_json(texte_snapshot()));
  appliquer_snapshot(e->etat, prepare);
  e->etat.comptes = json::array(
      {{{"id", "c"}, {"identifiant", "chef"}, {"role", "gestionnaire"}, {"actif", true}, {"pin_hash_hex", "p"}}});
  e->jeton = connexion_banc(e->etat);
  return e;
}

std::size_t vue_gzip(EtatVue& e) {
  auto r = route_snapshot(e.etat, e.jeton, maintenant_ms(), DemandeVue{true, std::nullopt});
  kaldra::http::compresser_corps(r);
  std::size_t octets = 0;
  for (const auto& m : r.morceaux) octets += m->texte().size();
  return octets;
}

void VueGzipMemeRevision(benchmark::State& state) {
  auto e = etat_vue_neuf();
  (void)vue_gzip(*e);
  for (auto _ : state) benchmark::DoNotOptimize(vue_gzip(*e));
}

void VueGzipApresChangementDUnePetiteTable(benchmark::State& state) {
  auto e = etat_vue_neuf();
  (void)vue_gzip(*e);
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto partiel = preparer_partiel({{"tables", {{"rdv", json::array({{{"id", std::string("r").append(std::to_string(n++))}}})}}}});
    appliquer_partiel(e->etat, partiel);
    state.ResumeTiming();
    benchmark::DoNotOptimize(vue_gzip(*e));
  }
}

void VueGzipEtatNeuf(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto e = etat_vue_neuf();
    state.ResumeTiming();
    benchmark::DoNotOptimize(vue_gzip(*e));
    state.PauseTiming();
    e.reset();
    state.ResumeTiming();
  }
}

// Publication par fiche : une fiche posée (modifiée, puis nouvelle) dans une table de 20 000 fiches.
// Seul l'appliquer est sous le verrou ; l'analyse et la préparation sont faites avant.
json table_de(int n) {
  json liste = json::array();
  for (int i = 0; i < n; ++i) {
    liste.push_back({{"id", std::string("id-").append(std::to_string(i)) + "-0123456789abcdef0123"},
                     {"version_enregistrement", 3},
                     {"modifie_le", "2025-03-02T10:00:00.000Z"},
                     {"nom_complet", std::string("Cliente numéro ").append(std::to_string(i))},
                     {"notes", std::string(300, 'n')}});
  }
  return liste;
}

void VerrouTenuPourUneFiche(benchmark::State& state) {
  const bool nouvelle = state.range(0) == 1;
  EtatServeur etat;
  auto prepare = preparer_snapshot({{"tables", {{"clients", table_de(20000)}}}});
  appliquer_snapshot(etat, prepare);
  for (int i = 0; i < 5; ++i) {
    etat.file_mutations.push_back({{"type", "upsert"},
                                   {"table", "clients"},
                                   {"op_uuid", std::string("q").append(std::to_string(i))},
                                   {"record", {{"id", std::string("id-").append(std::to_string(i))}}}});
  }
  std::mutex verrou;
  long n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // La dernière fiche de la table (recherche la plus longue), ou une fiche nouvelle.
    const auto id =
        nouvelle ? std::string("neuve-").append(std::to_string(n)) : std::string("id-19999-0123456789abcdef0123");
    auto partiel = preparer_partiel(
        {{"fiches", {{"clients", {{"upsert", json::array({{{"id", id}, {"notes", std::to_string(n++)}}})}}}}}});
    state.ResumeTiming();
    {
      std::lock_guard<std::mutex> garde(verrou);
      benchmark::DoNotOptimize(appliquer_partiel(etat, partiel));
    }
  }
  state.counters["fiches_table"] = static_cast<double>(etat.tables.at("clients").taille());
}

} // namespace

BENCHMARK(VerrouTenuPourUneFiche)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(Analyse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(Preparation)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(VerrouTenuPourLEchange)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK(Memoire)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(VueMemeRevision)->Unit(benchmark::kMicrosecond);
BENCHMARK(VueApresUneMutation)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(VueGzipMemeRevision)->Unit(benchmark::kMicrosecond);
BENCHMARK(VueGzipApresChangementDUnePetiteTable)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(VueGzipEtatNeuf)->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
