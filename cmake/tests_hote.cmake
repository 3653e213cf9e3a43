# Tests de l'hôte (GoogleTest) et test de fumée de la fenêtre sous Xvfb.
add_executable(tests_hote
  tests/test_hote_commandes.cpp
  tests/test_hote_copie.cpp
  tests/test_hote_magasin.cpp
  tests/test_hote_navigateur.cpp)
target_link_libraries(tests_hote PRIVATE kaldra_hote kaldra_actifs GTest::gtest_main)
gtest_discover_tests(tests_hote DISCOVERY_TIMEOUT 30)

add_test(NAME fumee_fenetre_bureau
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/test_plateforme_fumee.sh" "$<TARGET_FILE:kaldra-lumessa>")
set_tests_properties(fumee_fenetre_bureau PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Sans affichage, la fenêtre ne peut pas s'ouvrir : message de démarrage sur stderr.
add_test(NAME demarrage_sans_affichage
  COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY "$<TARGET_FILE:kaldra-lumessa>")
set_tests_properties(demarrage_sans_affichage PROPERTIES
  PASS_REGULAR_EXPRESSION "Erreur au démarrage de l'application KALDRA : affichage graphique indisponible")
# Une option inconnue est refusée (code 2) avant tout démarrage.
add_test(NAME option_inconnue_refusee COMMAND "$<TARGET_FILE:kaldra-lumessa>" --inconnue)
set_tests_properties(option_inconnue_refusee PROPERTIES WILL_FAIL TRUE)
# Option sans sa valeur : refusée avec un message qui la nomme (et rien ne démarre).
add_test(NAME option_sans_valeur_refusee COMMAND "$<TARGET_FILE:kaldra-lumessa>" --navigateur --port-local)
set_tests_properties(option_sans_valeur_refusee PROPERTIES TIMEOUT 20
  PASS_REGULAR_EXPRESSION "Valeur manquante après --port-local")
