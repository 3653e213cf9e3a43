# Bancs d'essai de l'hôte (Google Benchmark), construits à la demande :
#   cmake --build <dossier> --target bench_hote_magasin && <dossier>/bench_hote_magasin
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_hote_magasin EXCLUDE_FROM_ALL bench/hote_magasin.cpp)
  target_link_libraries(bench_hote_magasin PRIVATE kaldra_actifs benchmark::benchmark)
endif()
