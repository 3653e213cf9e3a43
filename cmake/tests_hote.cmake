# Tests de l'hôte (GoogleTest) et test de fumée de la fenêtre sous Xvfb.
add_executable(tests_hote
  tests/test_hote_commandes.cpp
  tests/test_hote_magasin.cpp
  tests/test_hote_navigateur.cpp)
target_link_libraries(tests_hote PRIVATE kaldra_hote kaldra_actifs GTest::gtest_main)
gtest_discover_tests(tests_hote DISCOVERY_TIMEOUT 30)

add_test(NAME fumee_fenetre_bureau
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/test_plateforme_fumee.sh" "$<TARGET_FILE:kaldra-lumessa>")
set_tests_properties(fumee_fenetre_bureau PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
