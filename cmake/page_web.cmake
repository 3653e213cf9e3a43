# La page (web/) construite par Vite puis compilée dans l'exécutable comme table
# gzip (bibliothèque kaldra_actifs).
set(KALDRA_WEB "${CMAKE_SOURCE_DIR}/web")
set(KALDRA_WEB_SORTIE "${CMAKE_BINARY_DIR}/web-dist")
set(KALDRA_WEB_MARQUE "${CMAKE_BINARY_DIR}/web-dist.marque")
set(KALDRA_MAGASIN_GENERE "${CMAKE_BINARY_DIR}/magasin_genere.cpp")

# Revu à chaque construction : un fichier ajouté sous src/ ou public/ relance Vite.
file(GLOB_RECURSE KALDRA_SOURCES_WEB CONFIGURE_DEPENDS
  "${KALDRA_WEB}/src/*" "${KALDRA_WEB}/public/*")

add_custom_command(
  OUTPUT "${KALDRA_WEB_MARQUE}"
  COMMAND "${CMAKE_COMMAND}" "-DWEB=${KALDRA_WEB}" "-DSORTIE=${KALDRA_WEB_SORTIE}" "-DMARQUE=${KALDRA_WEB_MARQUE}"
          -P "${CMAKE_SOURCE_DIR}/cmake/construire_web.cmake"
  DEPENDS ${KALDRA_SOURCES_WEB} "${KALDRA_WEB}/index.html" "${KALDRA_WEB}/vite.config.ts"
          "${KALDRA_WEB}/package.json" "${KALDRA_WEB}/package-lock.json" "${CMAKE_SOURCE_DIR}/cmake/construire_web.cmake"
  COMMENT "Construction de la page (Vite)"
  VERBATIM)

add_executable(kaldra_generer_magasin src/hote/generateur_magasin.cpp src/hote/magasin_embarque.cpp
  src/hote/types_contenu.cpp)
target_include_directories(kaldra_generer_magasin PRIVATE "${CMAKE_SOURCE_DIR}/src")
target_link_libraries(kaldra_generer_magasin PRIVATE ZLIB::ZLIB)

add_custom_command(
  OUTPUT "${KALDRA_MAGASIN_GENERE}"
  COMMAND kaldra_generer_magasin "${KALDRA_WEB_SORTIE}" "${KALDRA_MAGASIN_GENERE}"
  DEPENDS "${KALDRA_WEB_MARQUE}" kaldra_generer_magasin
  COMMENT "Magasin embarqué (gzip)"
  VERBATIM)

add_library(kaldra_actifs STATIC "${KALDRA_MAGASIN_GENERE}")
# Le contenu compressé tient dans de longs littéraux : permis ici seulement.
set_source_files_properties("${KALDRA_MAGASIN_GENERE}" PROPERTIES COMPILE_OPTIONS "-Wno-overlength-strings")
target_link_libraries(kaldra_actifs PUBLIC kaldra_hote)
