# Serveur du réseau local : bibliothèque et tests.
add_library(kaldra_wifi STATIC
  ${CMAKE_SOURCE_DIR}/src/wifi/commandes_wifi.cpp)
target_include_directories(kaldra_wifi PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(kaldra_wifi PUBLIC kaldra_commun)
