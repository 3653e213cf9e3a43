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
execute_process(
  COMMAND "${WEB}/node_modules/.bin/vite" build --outDir "${SORTIE}" --emptyOutDir --logLevel warn
  WORKING_DIRECTORY "${WEB}" RESULT_VARIABLE resultat)
if(NOT resultat EQUAL 0)
  message(FATAL_ERROR "la construction de la page (vite build) a échoué (${resultat})")
endif()
file(TOUCH "${MARQUE}")
