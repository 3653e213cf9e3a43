// Coût d'une lecture dans le magasin embarqué (recherche + décompression gzip),
// pour le document de départ et pour le plus gros actif de la page.
#include <benchmark/benchmark.h>

#include <string>

#include "hote/magasin_embarque.hpp"

namespace {

const kaldra::hote::MagasinEmbarque& magasin() {
  static const kaldra::hote::MagasinEmbarque instance(kaldra::hote::table_actifs_embarques());
  return instance;
}

std::string plus_gros_actif() {
  std::string chemin;
  std::size_t taille = 0;
  for (const auto& entree : kaldra::hote::table_actifs_embarques()) {
    if (entree.taille > taille) {
      taille = entree.taille;
      chemin = std::string(entree.chemin);
    }
  }
  return chemin;
}

void lire(benchmark::State& etat, const std::string& chemin) {
  std::size_t octets = 0;
  for (auto _ : etat) {
    auto actif = magasin().lire(chemin);
    octets = actif->octets.size();
    benchmark::DoNotOptimize(actif);
  }
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations() * octets));
  etat.SetLabel(chemin + " (" + std::to_string(octets) + " octets)");
}

void BM_LireIndex(benchmark::State& etat) { lire(etat, "/index.html"); }
void BM_LirePlusGrosActif(benchmark::State& etat) { lire(etat, plus_gros_actif()); }
void BM_CheminAbsent(benchmark::State& etat) {
  for (auto _ : etat) benchmark::DoNotOptimize(magasin().lire("/assets/absent.js"));
}

// Le même actif rangé (octets gzip servis tels quels) : le plancher de la lecture.
void BM_LireGzipPlusGrosActif(benchmark::State& etat) {
  const auto chemin = plus_gros_actif();
  for (auto _ : etat) benchmark::DoNotOptimize(magasin().lire_gzip(chemin));
}

BENCHMARK(BM_LireIndex);
BENCHMARK(BM_LirePlusGrosActif)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LireGzipPlusGrosActif);
BENCHMARK(BM_CheminAbsent);

} // namespace

BENCHMARK_MAIN();
