/*
 * Fills the application context with the embedded store and reads its start document,
 * "/index.html" by default, once so that an absent page stops construction.
 */
#include "hote/contexte.hpp"

#include <stdexcept>
#include <string>

#include "hote/magasin_embarque.hpp"

namespace kaldra::hote {

Contexte construire_contexte() {
  Contexte contexte;
  contexte.magasin = std::make_unique<MagasinEmbarque>(table_actifs_embarques());
  std::string depart = "/";
  depart += contexte.configuration.document_depart;
  if (!contexte.magasin->lire(depart)) {
    throw std::runtime_error("document de départ absent du magasin embarqué : " + depart);
  }
  return contexte;
}

} // namespace kaldra::hote
