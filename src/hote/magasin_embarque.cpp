#include "hote/magasin_embarque.hpp"

#include <algorithm>
#include <stdexcept>

#include <brotli/decode.h>

namespace kaldra {

MagasinEmbarque::MagasinEmbarque(std::span<const EntreeActif> table) : entrees_(table.begin(), table.end()) {
  std::sort(entrees_.begin(), entrees_.end(),
            [](const EntreeActif& a, const EntreeActif& b) { return a.chemin < b.chemin; });
  const auto doublon = std::adjacent_find(entrees_.begin(), entrees_.end(),
                                          [](const auto& a, const auto& b) { return a.chemin == b.chemin; });
  if (doublon != entrees_.end()) {
    throw std::runtime_error("magasin d'actifs : chemin en double " + std::string(doublon->chemin));
  }
}

std::optional<Actif> MagasinEmbarque::lire(std::string_view chemin) const {
  const auto trouve = std::lower_bound(entrees_.begin(), entrees_.end(), chemin,
                                       [](const EntreeActif& e, std::string_view c) { return e.chemin < c; });
  if (trouve == entrees_.end() || trouve->chemin != chemin) return std::nullopt;

  Actif actif;
  actif.type_contenu = std::string(trouve->type_contenu);
  actif.octets.resize(trouve->taille);
  std::size_t taille = trouve->taille;
  const auto resultat =
      BrotliDecoderDecompress(trouve->compresse.size(), reinterpret_cast<const uint8_t*>(trouve->compresse.data()),
                              &taille, reinterpret_cast<uint8_t*>(actif.octets.data()));
  // Une table corrompue est une faute de construction : on ne sert pas d'octets faux.
  if (resultat != BROTLI_DECODER_RESULT_SUCCESS || taille != trouve->taille) {
    throw std::runtime_error("magasin d'actifs : décompression impossible de " + std::string(chemin));
  }
  return actif;
}

std::vector<std::string_view> MagasinEmbarque::chemins() const {
  std::vector<std::string_view> resultat;
  resultat.reserve(entrees_.size());
  for (const auto& e : entrees_) resultat.push_back(e.chemin);
  return resultat;
}

} // namespace kaldra
