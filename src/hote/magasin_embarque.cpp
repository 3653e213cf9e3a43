/*
 * Compresses and decompresses gzip data in memory and serves embedded assets by path. The
 * constructor sorts the entries once and refuses duplicates, and trouver relies on that order for
 * its binary search. Both reading methods go through trouver: lire unpacks the asset on each call
 * and checks it against its recorded size, while lire_gzip hands out the stored stream as it is.
 * The entries do not change after construction.
 */
#include "hote/magasin_embarque.hpp"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace kaldra::hote {

namespace {

// 15 bits de fenêtre + 16 : zlib écrit et lit l'enveloppe gzip.
constexpr int FENETRE_GZIP = 15 + 16;

// zlib compte en uInt (32 bits) : un actif de 4 Gio ou plus n'a rien à faire ici.
void verifier_taille(std::size_t taille) {
  // Refusing the maximum itself leaves room for the extra byte that decompresser_gzip adds to
  // taille before converting to uInt.
  if (taille >= std::numeric_limits<uInt>::max()) throw std::runtime_error("actif trop grand pour gzip");
}

} // namespace

std::string compresser_gzip(std::string_view octets) {
  verifier_taille(octets.size());
  z_stream flux{};
  if (deflateInit2(&flux, Z_BEST_COMPRESSION, Z_DEFLATED, FENETRE_GZIP, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("compression gzip impossible");
  }
  std::string sortie(deflateBound(&flux, static_cast<uLong>(octets.size())) + 32, '\0');
  verifier_taille(sortie.size());
  // The cast is needed because next_in is not const by default; deflate only reads the input.
  flux.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
  flux.avail_in = static_cast<uInt>(octets.size());
  flux.next_out = reinterpret_cast<Bytef*>(sortie.data());
  flux.avail_out = static_cast<uInt>(sortie.size());
  const int code = deflate(&flux, Z_FINISH); // la sortie borne le pire cas : un seul appel suffit
  // The size is trimmed from total_out before deflateEnd, and the state is released before the
  // check so that a failed compression does not leak it.
  sortie.resize(flux.total_out);
  deflateEnd(&flux);
  if (code != Z_STREAM_END) throw std::runtime_error("compression gzip impossible");
  return sortie;
}

std::string decompresser_gzip(std::string_view gzip, std::size_t taille) {
  verifier_taille(gzip.size());
  verifier_taille(taille);
  z_stream flux{};
  if (inflateInit2(&flux, FENETRE_GZIP) != Z_OK) throw std::runtime_error("décompression gzip impossible");
  // Un octet de plus que prévu : un flux plus long que sa taille annoncée se voit.
  std::string sortie(taille + 1, '\0');
  flux.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  flux.avail_in = static_cast<uInt>(gzip.size());
  flux.next_out = reinterpret_cast<Bytef*>(sortie.data());
  flux.avail_out = static_cast<uInt>(sortie.size());
  const int code = inflate(&flux, Z_FINISH);
  // All three conditions matter. With taille 10 the buffer holds 11 bytes: a stream that unpacks
  // to 11 gives the wrong total, a longer or truncated one does not reach Z_STREAM_END, and
  // leftover input means bytes follow the gzip stream.
  const bool complet = code == Z_STREAM_END && flux.total_out == taille && flux.avail_in == 0;
  inflateEnd(&flux);
  if (!complet) throw std::runtime_error("flux gzip corrompu");
  sortie.resize(taille);
  return sortie;
}

MagasinEmbarque::MagasinEmbarque(std::span<const EntreeActif> table) : entrees_(table.begin(), table.end()) {
  std::sort(entrees_.begin(), entrees_.end(),
            [](const EntreeActif& a, const EntreeActif& b) { return a.chemin < b.chemin; });
  // Comparing neighbours finds every duplicate only because the entries are already sorted.
  const auto doublon = std::adjacent_find(entrees_.begin(), entrees_.end(),
                                          [](const auto& a, const auto& b) { return a.chemin == b.chemin; });
  if (doublon != entrees_.end()) {
    throw std::runtime_error("magasin d'actifs : chemin en double " + std::string(doublon->chemin));
  }
}

const EntreeActif* MagasinEmbarque::trouver(std::string_view chemin) const {
  const auto trouve = std::lower_bound(entrees_.begin(), entrees_.end(), chemin,
                                       [](const EntreeActif& e, std::string_view c) { return e.chemin < c; });
  // lower_bound gives the first path not below the one asked for, which may be another: with
  // "/a.js" and "/c.js" stored, "/b.js" lands on "/c.js" and must yield null.
  if (trouve == entrees_.end() || trouve->chemin != chemin) return nullptr;
  return &*trouve;
}

// An unknown path gives an empty result, whereas a known asset that does not unpack throws, so
// callers can tell the two apart.
std::optional<Actif> MagasinEmbarque::lire(std::string_view chemin) const {
  const auto* entree = trouver(chemin);
  if (entree == nullptr) return std::nullopt;
  Actif actif;
  actif.type_contenu = std::string(entree->type_contenu);
  // Une table corrompue est une faute de construction : on ne sert pas d'octets faux.
  try {
    actif.octets = decompresser_gzip(entree->compresse, entree->taille);
  } catch (const std::runtime_error&) {
    throw std::runtime_error("magasin d'actifs : décompression impossible de " + std::string(chemin));
  }
  return actif;
}

std::optional<ActifGzip> MagasinEmbarque::lire_gzip(std::string_view chemin) const {
  const auto* entree = trouver(chemin);
  if (entree == nullptr) return std::nullopt;
  return ActifGzip{entree->compresse, entree->type_contenu};
}

} // namespace kaldra::hote
