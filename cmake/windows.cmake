# Windows (construction croisée mingw-w64) : kaldra-lumessa.exe, programme sans console,
# lié statiquement, avec son icône et ses informations de version ; essais sous wine.
set(KALDRA_LOGO "${CMAKE_SOURCE_DIR}/web/public/medias/logos/logo-256.png")
set(KALDRA_ICONE "${CMAKE_BINARY_DIR}/kaldra-lumessa.ico")
add_custom_command(
  OUTPUT "${KALDRA_ICONE}"
  COMMAND convert "${KALDRA_LOGO}" -background none -define icon:auto-resize=256,64,48,32,16 "${KALDRA_ICONE}"
  DEPENDS "${KALDRA_LOGO}"
  COMMENT "Icône Windows depuis le logo"
  VERBATIM)
add_custom_target(kaldra_icone DEPENDS "${KALDRA_ICONE}")

configure_file("${CMAKE_SOURCE_DIR}/src/plateforme/windows_ressources.rc.in"
               "${CMAKE_BINARY_DIR}/windows_ressources.rc" @ONLY)
configure_file("${CMAKE_SOURCE_DIR}/src/plateforme/windows_manifeste.xml.in"
               "${CMAKE_BINARY_DIR}/kaldra-lumessa.manifest" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/windows_ressources.rc" PROPERTIES
  OBJECT_DEPENDS "${KALDRA_ICONE};${CMAKE_BINARY_DIR}/kaldra-lumessa.manifest")

add_executable(kaldra-lumessa WIN32 src/main.cpp src/hote/contexte.cpp src/plateforme/windows_fenetre.cpp
  "${CMAKE_BINARY_DIR}/windows_ressources.rc")
add_dependencies(kaldra-lumessa kaldra_icone)
target_link_libraries(kaldra-lumessa PRIVATE kaldra_hote kaldra_actifs kaldra_wifi)
set_target_properties(kaldra-lumessa PROPERTIES SUFFIX ".exe")

# Essais croisés, lancés sous wine par scripts/tester-windows.sh.
add_executable(tests_hote
  tests/test_hote_commandes.cpp
  tests/test_hote_copie.cpp
  tests/test_hote_magasin.cpp
  tests/test_plateforme_windows.cpp)
target_link_libraries(tests_hote PRIVATE kaldra_hote kaldra_actifs GTest::gtest_main)

# Faux msedge.exe : la fenêtre Windows essayée sans Edge (sous wine).
add_executable(faux_edge WIN32 tests/windows/faux_edge.cpp)

add_custom_target(tests_windows)
add_dependencies(tests_windows tests_hote faux_edge)
