# Serveur du réseau local : bibliothèque, tests, bancs d'essai et fuzzer.
set(KALDRA_WIFI_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(KALDRA_RACINE ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

add_library(kaldra_wifi STATIC
  ${KALDRA_WIFI_DIR}/commandes_wifi.cpp
  ${KALDRA_WIFI_DIR}/etat.cpp
  ${KALDRA_WIFI_DIR}/http.cpp
  ${KALDRA_WIFI_DIR}/outils.cpp
  ${KALDRA_WIFI_DIR}/routes.cpp
  ${KALDRA_WIFI_DIR}/serveur.cpp)
target_include_directories(kaldra_wifi PUBLIC ${KALDRA_RACINE}/src)
target_link_libraries(kaldra_wifi PUBLIC kaldra_commun)

# Fuzzer (clang seulement) : cmake -DCMAKE_CXX_COMPILER=clang++ -DKALDRA_FUZZ=ON dans un dossier à part.
option(KALDRA_FUZZ "Construire le fuzzer du serveur local (clang)" OFF)
if(KALDRA_FUZZ)
  target_compile_options(kaldra_wifi PUBLIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g)
  target_link_options(kaldra_wifi PUBLIC -fsanitize=address,undefined)
  add_executable(fuzz_wifi ${KALDRA_RACINE}/tests/fuzz/wifi/fuzz_wifi.cpp)
  target_compile_options(fuzz_wifi PRIVATE -fsanitize=fuzzer,address,undefined -g)
  target_link_options(fuzz_wifi PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_wifi PRIVATE kaldra_wifi)
endif()

# Tests (GoogleTest).
if(NOT KALDRA_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(tests_wifi
    ${KALDRA_RACINE}/tests/test_wifi_http.cpp
    ${KALDRA_RACINE}/tests/test_wifi_etat.cpp
    ${KALDRA_RACINE}/tests/test_wifi_reseau.cpp)
  target_link_libraries(tests_wifi PRIVATE kaldra_wifi GTest::gtest_main)
  gtest_discover_tests(tests_wifi DISCOVERY_TIMEOUT 30)
endif()

# Bancs d'essai (lancés à la demande, jamais par ctest).
if(NOT KALDRA_FUZZ)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(banc_wifi_snapshot ${KALDRA_RACINE}/bench/wifi_snapshot.cpp)
    target_link_libraries(banc_wifi_snapshot PRIVATE kaldra_wifi benchmark::benchmark)
    add_executable(banc_wifi_latence ${KALDRA_RACINE}/bench/wifi_latence.cpp)
    target_link_libraries(banc_wifi_latence PRIVATE kaldra_wifi benchmark::benchmark)
  endif()
  add_executable(banc_wifi_serveur ${KALDRA_RACINE}/bench/wifi_serveur_banc.cpp)
  target_link_libraries(banc_wifi_serveur PRIVATE kaldra_wifi)
endif()
