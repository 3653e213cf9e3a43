# La page (web/) construite par Vite puis compilée dans l'exécutable comme table
# gzip (bibliothèque kaldra_actifs).
set(KALDRA_WEB "${CMAKE_SOURCE_DIR}/web")
set(KALDRA_WEB_SORTIE "${CMAKE_BINARY_DIR}/web-dist")
set(KALDRA_WEB_MARQUE "${CMAKE_BINARY_DIR}/web-dist.marque")
set(KALDRA_MAGASIN_GENERE "${CMAKE_BINARY_DIR}/magasin_genere.cpp")

# Revu à chaque construction : un fichier ajouté sous src/ ou public/ relance Vite.
file(GLOB_RECURSE KALDRA_SOURCES_WEB CONFIGURE_DEPENDS
  "${KALDRA_WEB}/src/*" "${KALDRA_WEB}/public/*")

# La porte d'automatisation de la page (window.__kaldraCoquille) n'existe que dans les constructions
# d'essai ; le fichier témoin relance Vite quand le choix change.
if(BUILD_TESTING)
  set(KALDRA_AUTOMATISATION 1)
else()
  set(KALDRA_AUTOMATISATION 0)
endif()

if(CMAKE_CROSSCOMPILING)
  # Construction croisée : la page et le générateur viennent d'une construction
  # native (scripts/construire-windows.sh) ; le .exe embarque ainsi la même page.
  set(KALDRA_CONSTRUCTION_NATIVE "" CACHE PATH "Dossier d'une construction native (page et générateur)")
  if(NOT KALDRA_CONSTRUCTION_NATIVE)
    message(FATAL_ERROR "Construction croisée : -DKALDRA_CONSTRUCTION_NATIVE=<dossier de construction Linux>")
  endif()
  set(KALDRA_WEB_SORTIE "${KALDRA_CONSTRUCTION_NATIVE}/web-dist")
  set(KALDRA_WEB_MARQUE "${KALDRA_CONSTRUCTION_NATIVE}/web-dist.marque")
  set(KALDRA_GENERATEUR "${KALDRA_CONSTRUCTION_NATIVE}/kaldra_generer_magasin")
else()
  set(KALDRA_WEB_MODE "${CMAKE_BINARY_DIR}/web-automatisation.txt")
  file(CONFIGURE OUTPUT "${KALDRA_WEB_MODE}" CONTENT "${KALDRA_AUTOMATISATION}\n")
  add_custom_command(
    OUTPUT "${KALDRA_WEB_MARQUE}"
    COMMAND "${CMAKE_COMMAND}" "-DWEB=${KALDRA_WEB}" "-DSORTIE=${KALDRA_WEB_SORTIE}" "-DMARQUE=${KALDRA_WEB_MARQUE}"
            "-DAUTOMATISATION=${KALDRA_AUTOMATISATION}"
            -P "${CMAKE_SOURCE_DIR}/cmake/construire_web.cmake"
    DEPENDS ${KALDRA_SOURCES_WEB} "${KALDRA_WEB}/index.html" "${KALDRA_WEB}/vite.config.ts"
            "${KALDRA_WEB}/package.json" "${KALDRA_WEB}/package-lock.json" "${CMAKE_SOURCE_DIR}/cmake/construire_web.cmake"
            "${KALDRA_WEB_MODE}"
    COMMENT "Construction de la page (Vite)"
    VERBATIM)

  # La page seule (construction croisée : scripts/construire-windows.sh la prend ici).
  add_custom_target(kaldra_page DEPENDS "${KALDRA_WEB_MARQUE}")

  add_executable(kaldra_generer_magasin src/hote/generateur_magasin.cpp src/hote/magasin_embarque.cpp
    src/http/types_contenu.cpp)
  target_include_directories(kaldra_generer_magasin PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(kaldra_generer_magasin PRIVATE ZLIB::ZLIB)
  set(KALDRA_GENERATEUR kaldra_generer_magasin)
endif()

add_custom_command(
  OUTPUT "${KALDRA_MAGASIN_GENERE}"
  COMMAND "${KALDRA_GENERATEUR}" "${KALDRA_WEB_SORTIE}" "${KALDRA_MAGASIN_GENERE}"
  DEPENDS "${KALDRA_WEB_MARQUE}" "${KALDRA_GENERATEUR}"
  COMMENT "Magasin embarqué (gzip)"
  VERBATIM)

add_library(kaldra_actifs STATIC "${KALDRA_MAGASIN_GENERE}")
# Le contenu compressé tient dans de longs littéraux : permis ici seulement.
set_source_files_properties("${KALDRA_MAGASIN_GENERE}" PROPERTIES COMPILE_OPTIONS "-Wno-overlength-strings")
target_link_libraries(kaldra_actifs PUBLIC kaldra_hote)
if(NOT CMAKE_CROSSCOMPILING)
  # Vite ne tourne qu'une fois quand la page et le magasin sont construits ensemble.
  add_dependencies(kaldra_actifs kaldra_page)
endif()
