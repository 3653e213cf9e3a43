# Tests de l'hôte (GoogleTest) et test de fumée de la fenêtre sous Xvfb.
add_executable(tests_hote
  tests/test_hote_commandes.cpp
  tests/test_hote_copie.cpp
  tests/test_hote_copie_publication.cpp
  tests/test_hote_magasin.cpp
  tests/test_hote_navigateur.cpp)
target_link_libraries(tests_hote PRIVATE kaldra_hote kaldra_actifs GTest::gtest_main)
gtest_discover_tests(tests_hote DISCOVERY_TIMEOUT 30)

add_test(NAME fumee_fenetre_bureau
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/test_plateforme_fumee.sh" "$<TARGET_FILE:kaldra-lumessa>")
set_tests_properties(fumee_fenetre_bureau PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)

# Refus au démarrage : code de sortie exact (un plantage ne passe pas) et message sur stderr.
set(KALDRA_CODE_DE_SORTIE bash "${CMAKE_SOURCE_DIR}/tests/code_de_sortie.sh")
# Sans affichage, la fenêtre ne peut pas s'ouvrir : code 1, message de démarrage.
add_test(NAME demarrage_sans_affichage
  COMMAND "${CMAKE_COMMAND}" -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY ${KALDRA_CODE_DE_SORTIE} 1
    "Erreur au démarrage de l'application KALDRA : affichage graphique indisponible" "$<TARGET_FILE:kaldra-lumessa>")
# Une option inconnue est refusée (code 2) avant tout démarrage.
add_test(NAME option_inconnue_refusee
  COMMAND ${KALDRA_CODE_DE_SORTIE} 2 "Option inconnue : --inconnue" "$<TARGET_FILE:kaldra-lumessa>" --inconnue)
# Option sans sa valeur : refusée (code 2) avec un message qui la nomme, et rien ne démarre.
add_test(NAME option_sans_valeur_refusee
  COMMAND ${KALDRA_CODE_DE_SORTIE} 2 "Valeur manquante après --port-local" "$<TARGET_FILE:kaldra-lumessa>" --navigateur --port-local)
set_tests_properties(option_sans_valeur_refusee PROPERTIES TIMEOUT 20)

# Les essais qui exigent des droits ordinaires (ignorés sous root) tournent aussi sous root,
# sous l'utilisateur nobody : ni ignorés, ni absents de la sélection.
add_test(NAME essais_hote_sans_droits_root
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/sans_droits_root.sh" "$<TARGET_FILE:tests_hote>"
    --gtest_filter=Enregistrement.EchecsDuSystemeRendusEnFrancais)
set_tests_properties(essais_hote_sans_droits_root PROPERTIES
  FAIL_REGULAR_EXPRESSION "\\[  SKIPPED \\]|\\[  PASSED  \\] 0 tests")

# Le corpus du fuzzer du front rejoué à chaque passage des essais (sans libFuzzer ni clang) : une
# entrée qui a un jour fait tomber le front le ferait encore tomber ici.
add_executable(rejouer_corpus_front tests/fuzz/front/rejouer_corpus.cpp tests/fuzz/front/fuzz_front.cpp)
target_link_libraries(rejouer_corpus_front PRIVATE kaldra_wifi)
add_test(NAME corpus_fuzz_front_rejoue
  COMMAND rejouer_corpus_front "${CMAKE_SOURCE_DIR}/tests/fuzz/front/corpus")
set_tests_properties(corpus_fuzz_front_rejoue PROPERTIES TIMEOUT 300)
