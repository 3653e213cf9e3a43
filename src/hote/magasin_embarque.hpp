#pragma once
// Magasin embarqué : table chemin → octets compressés (gzip) + type de contenu,
// produite à la construction par le générateur du magasin.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hote/magasin.hpp"

namespace kaldra::hote {

struct EntreeActif {
  std::string_view chemin;    // commence par "/"
  std::string_view compresse; // flux gzip (RFC 1952) complet
  std::size_t taille = 0;     // taille décompressée
  std::string_view type_contenu;
};

// Compresse en un flux gzip (niveau maximal, en-tête sans date : sortie reproductible).
[[nodiscard]] std::string compresser_gzip(std::string_view octets);
// Décompresse un flux gzip dont on connaît la taille ; lève std::runtime_error
// si le flux est corrompu, tronqué ou d'une autre taille.
[[nodiscard]] std::string decompresser_gzip(std::string_view gzip, std::size_t taille);

class MagasinEmbarque final : public MagasinActifs {
 public:
  // La table doit vivre aussi longtemps que le magasin (elle est statique
  // dans l'exécutable).
  explicit MagasinEmbarque(std::span<const EntreeActif> table);
  [[nodiscard]] std::optional<Actif> lire(std::string_view chemin) const override;
  [[nodiscard]] std::optional<ActifGzip> lire_gzip(std::string_view chemin) const override;

 private:
  [[nodiscard]] const EntreeActif* trouver(std::string_view chemin) const;
  std::vector<EntreeActif> entrees_; // triées par chemin
};

// La table générée à la construction (bibliothèque kaldra_actifs).
[[nodiscard]] std::span<const EntreeActif> table_actifs_embarques();

} // namespace kaldra::hote
