# Construit la page avec Vite dans le dossier de construction (jamais web/dist),
# pour que plusieurs dossiers de construction coexistent.
# Variables : WEB (dossier web/), SORTIE (dossier de sortie), MARQUE (fichier témoin).
if(NOT EXISTS "${WEB}/node_modules")
  message(STATUS "web/node_modules absent : npm ci")
  execute_process(COMMAND npm ci --no-audit --no-fund WORKING_DIRECTORY "${WEB}" RESULT_VARIABLE resultat)
  if(NOT resultat EQUAL 0)
    message(FATAL_ERROR "npm ci a échoué (${resultat})")
  endif()
endif()
# AUTOMATISATION=1 (constructions d'essai) : la page ouvre sa porte d'automatisation.
if(NOT DEFINED AUTOMATISATION)
  set(AUTOMATISATION 0)
endif()
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "VITE_KALDRA_AUTOMATISATION=${AUTOMATISATION}" "${WEB}/node_modules/.bin/vite" build --outDir "${SORTIE}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${WEB}" RESULT_VARIABLE resultat)
if(NOT resultat EQUAL 0)
  message(FATAL_ERROR "la construction de la page (vite build) a échoué (${resultat})")
endif()
file(TOUCH "${MARQUE}")
