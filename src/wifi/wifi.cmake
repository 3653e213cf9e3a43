# Serveur du réseau local : bibliothèque, tests, bancs d'essai et fuzzer.
set(KALDRA_WIFI_DIR ${CMAKE_CURRENT_LIST_DIR})
get_filename_component(KALDRA_RACINE ${CMAKE_CURRENT_LIST_DIR}/../.. ABSOLUTE)

# Front HTTP commun aux deux serveurs et prises du système.
if(WIN32)
  set(KALDRA_SYSTEME windows)
else()
  set(KALDRA_SYSTEME linux)
endif()
add_library(kaldra_http STATIC
  ${KALDRA_RACINE}/src/http/gzip.cpp
  ${KALDRA_RACINE}/src/http/hote.cpp
  ${KALDRA_RACINE}/src/http/jetons.cpp
  ${KALDRA_RACINE}/src/http/reponse.cpp
  ${KALDRA_RACINE}/src/http/serveur.cpp
  ${KALDRA_RACINE}/src/http/requete.cpp
  ${KALDRA_RACINE}/src/http/texte.cpp
  ${KALDRA_RACINE}/src/http/types_contenu.cpp
  ${KALDRA_RACINE}/src/plateforme/${KALDRA_SYSTEME}_aleatoire.cpp
  ${KALDRA_RACINE}/src/plateforme/${KALDRA_SYSTEME}_fichiers.cpp
  ${KALDRA_RACINE}/src/plateforme/${KALDRA_SYSTEME}_memoire.cpp
  ${KALDRA_RACINE}/src/plateforme/${KALDRA_SYSTEME}_reseau.cpp)
target_include_directories(kaldra_http PUBLIC ${KALDRA_RACINE}/src)
target_link_libraries(kaldra_http PUBLIC nlohmann_json::nlohmann_json Threads::Threads ZLIB::ZLIB)
if(WIN32)
  target_link_libraries(kaldra_http PUBLIC ws2_32 bcrypt)
endif()

add_library(kaldra_wifi STATIC
  ${KALDRA_WIFI_DIR}/commandes_wifi.cpp
  ${KALDRA_WIFI_DIR}/debits.cpp
  ${KALDRA_WIFI_DIR}/fichier_etat.cpp
  ${KALDRA_WIFI_DIR}/file_mutations.cpp
  ${KALDRA_WIFI_DIR}/http.cpp
  ${KALDRA_WIFI_DIR}/outils.cpp
  ${KALDRA_WIFI_DIR}/outils_json.cpp
  ${KALDRA_WIFI_DIR}/publication_copie.cpp
  ${KALDRA_WIFI_DIR}/routes.cpp
  ${KALDRA_WIFI_DIR}/serveur.cpp
  ${KALDRA_WIFI_DIR}/sessions.cpp
  ${KALDRA_WIFI_DIR}/tables_publiees.cpp
  ${KALDRA_WIFI_DIR}/vue.cpp)
target_include_directories(kaldra_wifi PUBLIC ${KALDRA_RACINE}/src)
target_link_libraries(kaldra_wifi PUBLIC kaldra_commun kaldra_http)

# Fuzzer du front (clang seulement) : cmake -DCMAKE_CXX_COMPILER=clang++ -DKALDRA_FUZZ=ON dans un dossier à part,
# puis fuzz_front tests/fuzz/front/corpus.
option(KALDRA_FUZZ "Construire le fuzzer du front HTTP et du serveur local (clang)" OFF)
if(KALDRA_FUZZ)
  foreach(cible kaldra_http kaldra_wifi)
    target_compile_options(${cible} PUBLIC -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g)
    target_link_options(${cible} PUBLIC -fsanitize=address,undefined)
  endforeach()
  add_executable(fuzz_front ${KALDRA_RACINE}/tests/fuzz/front/fuzz_front.cpp)
  target_compile_options(fuzz_front PRIVATE -fsanitize=fuzzer,address,undefined -g)
  target_link_options(fuzz_front PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(fuzz_front PRIVATE kaldra_wifi)
endif()

# Tests (GoogleTest).
if(NOT KALDRA_FUZZ AND BUILD_TESTING)
  add_executable(tests_wifi
    ${KALDRA_RACINE}/tests/test_wifi_http.cpp
    ${KALDRA_RACINE}/tests/test_wifi_etat.cpp
    ${KALDRA_RACINE}/tests/test_wifi_front.cpp
    ${KALDRA_RACINE}/tests/test_wifi_reseau.cpp
    ${KALDRA_RACINE}/tests/test_wifi_vue.cpp
    ${KALDRA_RACINE}/tests/test_wifi_abus.cpp
    ${KALDRA_RACINE}/tests/test_wifi_publication_copie.cpp)
  target_link_libraries(tests_wifi PRIVATE kaldra_wifi GTest::gtest_main)
  target_include_directories(tests_wifi PRIVATE ${KALDRA_RACINE}/tests)
  gtest_discover_tests(tests_wifi DISCOVERY_TIMEOUT 30)
  # Le front lui-même (tête, forme stricte, table des routes, types de contenu).
  add_executable(tests_http ${KALDRA_RACINE}/tests/test_http_requete.cpp)
  target_link_libraries(tests_http PRIVATE kaldra_http GTest::gtest_main)
  gtest_discover_tests(tests_http DISCOVERY_TIMEOUT 30)
endif()

# Bancs d'essai (construits et lancés à la demande : hors de la cible par défaut, jamais par ctest).
if(NOT KALDRA_FUZZ)
  find_package(benchmark QUIET)
  if(benchmark_FOUND)
    add_executable(banc_wifi_snapshot EXCLUDE_FROM_ALL ${KALDRA_RACINE}/bench/wifi_snapshot.cpp)
    target_link_libraries(banc_wifi_snapshot PRIVATE kaldra_wifi benchmark::benchmark)
    add_executable(banc_wifi_latence EXCLUDE_FROM_ALL ${KALDRA_RACINE}/bench/wifi_latence.cpp)
    target_link_libraries(banc_wifi_latence PRIVATE kaldra_wifi benchmark::benchmark)
  endif()
  add_executable(banc_wifi_serveur EXCLUDE_FROM_ALL ${KALDRA_RACINE}/bench/wifi_serveur_banc.cpp)
  target_link_libraries(banc_wifi_serveur PRIVATE kaldra_wifi)
endif()
