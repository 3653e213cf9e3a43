#pragma once
// Magasin embarqué : table chemin → octets compressés (Brotli) + type de contenu,
// produite à la construction par le générateur du magasin.
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "hote/magasin.hpp"

namespace kaldra {

struct EntreeActif {
  std::string_view chemin;    // commence par "/"
  std::string_view compresse; // flux Brotli
  std::size_t taille = 0;     // taille décompressée
  std::string_view type_contenu;
};

class MagasinEmbarque final : public MagasinActifs {
 public:
  // La table doit vivre aussi longtemps que le magasin (elle est statique
  // dans l'exécutable).
  explicit MagasinEmbarque(std::span<const EntreeActif> table);
  [[nodiscard]] std::optional<Actif> lire(std::string_view chemin) const override;
  [[nodiscard]] std::vector<std::string_view> chemins() const;

 private:
  std::vector<EntreeActif> entrees_; // triées par chemin
};

// La table générée à la construction (bibliothèque kaldra_actifs).
[[nodiscard]] std::span<const EntreeActif> table_actifs_embarques();

} // namespace kaldra
