# Installation sur Linux (cmake --install) et paquet Debian (cpack -G DEB) : l'exécutable, qui
# embarque la page, l'entrée du menu des applications et les icônes du thème hicolor. Les données
# du salon restent dans le dossier de chaque utilisateur ($XDG_DATA_HOME/kaldra-lumessa, Documents) :
# le paquet n'y touche jamais, ni à l'installation ni à la désinstallation.
include(GNUInstallDirs)
# L'installation (et cpack) prend ce qui est construit, sans relancer la construction de tout
# le projet : la commande des tests construit avant de contrôler le paquet.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS kaldra-lumessa RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/linux/kaldra-lumessa.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(taille 16 24 32 48 64 128 256 512)
  install(FILES icons/hicolor/${taille}x${taille}/apps/kaldra-lumessa.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${taille}x${taille}/apps)
endforeach()
install(FILES web/public/medias/logos/logo.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME kaldra-lumessa.svg)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kaldra-lumessa)
set(CPACK_PACKAGE_VENDOR "KALDRA")
set(CPACK_PACKAGE_CONTACT "KALDRA Lumessa Pro")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Gestion hors ligne d'un salon de coiffure et de beauté")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Clientes et rendez-vous, prestations et reçus, coiffeuses et location de\n\
fauteuils, stock, caisse ; comptes protégés par PIN, journal d'audit,\n\
documents A4, sauvegardes chiffrées et partage avec l'équipe sur le Wi-Fi\n\
du salon. Les données restent sur l'ordinateur de la propriétaire.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dépendances calculées depuis les bibliothèques liées (WebKitGTK, GTK, zlib…).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# xdg-open ouvre les fichiers enregistrés et les liens WhatsApp.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-dejavu-core")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Contrôle du paquet (contenu et métadonnées, sans l'installer) dans la commande des tests.
add_test(NAME paquet_debian
  COMMAND bash "${CMAKE_SOURCE_DIR}/tests/test_paquet_debian.sh" "${CMAKE_BINARY_DIR}" "${PROJECT_VERSION}")
set_tests_properties(paquet_debian PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
