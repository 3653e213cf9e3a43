/*
 * Builds gzip response bodies by joining independently compressed pieces, and compares ETags.
 * `compresser_corps` asks each non-empty piece for its cached deflate stream and CRC, then adds a
 * shared header and a fresh trailer. This works because each piece stream ends on a byte boundary
 * without a final block, so streams can follow one another and the trailer closes the whole.
 */
#include "http/gzip.hpp"

#include <zlib.h>

#include <array>
#include <stdexcept>

#include "http/texte.hpp"

namespace kaldra::http {

namespace {

// En deçà, un bloc stocké tel quel (5 octets de plus) coûte moins qu'un compresseur.
constexpr std::size_t TAILLE_MIN_COMPRESSION = 512;
// A stored block holds its length in 16 bits, hence this ceiling.
constexpr std::size_t TAILLE_BLOC_STOCKE = 65535;

// zlib takes lengths as `uInt`, which may be narrower than `size_t`, so the input is fed in slices
// of at most 1 GiB.
std::uint32_t crc32_de(std::string_view octets) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  while (!octets.empty()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(octets.size(), 1u << 30));
    crc = ::crc32(crc, reinterpret_cast<const Bytef*>(octets.data()), n);
    octets.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(crc);
}

// Blocs stockés (type 00, non finals) : le flux reste aligné sur l'octet, comme après un vidage synchrone.
std::string blocs_stockes(std::string_view octets) {
  std::string sortie;
  sortie.reserve(octets.size() + 5 * (octets.size() / TAILLE_BLOC_STOCKE + 1));
  while (!octets.empty()) {
    const auto n = std::min(octets.size(), TAILLE_BLOC_STOCKE);
    // Deflate requires the one's complement of the length after the length itself: for n = 5 the
    // fields are 0x0005 and 0xFFFA, both low byte first.
    const auto nn = static_cast<std::uint16_t>(~n);
    sortie += '\0';
    sortie += static_cast<char>(n & 0xff);
    sortie += static_cast<char>((n >> 8) & 0xff);
    sortie += static_cast<char>(nn & 0xff);
    sortie += static_cast<char>((nn >> 8) & 0xff);
    sortie.append(octets.substr(0, n));
    octets.remove_prefix(n);
  }
  return sortie;
}

// Negative window bits give raw deflate, without a header or checksum that would break the joining
// of pieces.
std::string deflate_synchrone(std::string_view octets) {
  z_stream flux{};
  if (deflateInit2(&flux, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("compression impossible");
  }
  std::string sortie;
  std::array<char, 64 * 1024> tampon{};
  while (true) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(octets.size(), 1u << 30));
    flux.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(octets.data()));
    flux.avail_in = n;
    // Only the last slice is flushed. An output buffer filled to the end means more data may be
    // pending, so the inner loop runs again.
    const int vidage = n == octets.size() ? Z_SYNC_FLUSH : Z_NO_FLUSH;
    do {
      flux.next_out = reinterpret_cast<Bytef*>(tampon.data());
      flux.avail_out = static_cast<uInt>(tampon.size());
      deflate(&flux, vidage);
      sortie.append(tampon.data(), tampon.size() - flux.avail_out);
    } while (flux.avail_out == 0);
    octets.remove_prefix(n);
    if (vidage == Z_SYNC_FLUSH) break;
  }
  deflateEnd(&flux);
  return sortie;
}

void ajouter_le32(std::string& sortie, std::uint32_t valeur) {
  for (int i = 0; i < 4; ++i) sortie += static_cast<char>((valeur >> (8 * i)) & 0xff);
}

} // namespace

const Deflate& Morceau::deflate() const {
  // Threads sharing a piece wait for a single compression. If it throws, `call_once` leaves the
  // flag unset and a later call tries again.
  std::call_once(compresse_une_fois_, [this] {
    deflate_.crc = crc32_de(texte_);
    deflate_.flux = std::make_shared<const Morceau>(texte_.size() < TAILLE_MIN_COMPRESSION ? blocs_stockes(texte_)
                                                                                          : deflate_synchrone(texte_));
  });
  return deflate_;
}

void compresser_corps(Reponse& reponse) {
  // En-tête gzip sans nom ni date (RFC 1952), puis le flux de chaque morceau, un
  // dernier bloc vide final, le CRC-32 de l'ensemble et sa taille modulo 2^32.
  static const auto entete =
      std::make_shared<const Morceau>(std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10));
  std::vector<MorceauPartage> morceaux{entete};
  uLong crc = ::crc32(0L, Z_NULL, 0);
  std::size_t taille = 0;
  for (const auto& m : reponse.morceaux) {
    if (m->texte().empty()) continue;
    const auto& d = m->deflate();
    // Merges the checksums from the piece's CRC and its uncompressed length, without rereading the
    // text.
    crc = ::crc32_combine(crc, d.crc, static_cast<z_off_t>(m->texte().size()));
    taille += m->texte().size();
    morceaux.push_back(d.flux);
  }
  // The pieces hold no final block, so this one ends the stream. An empty body thus gives 10 + 2 +
  // 8 = 20 bytes.
  std::string fin("\x03\x00", 2); // bloc final vide (codes fixes)
  ajouter_le32(fin, static_cast<std::uint32_t>(crc));
  ajouter_le32(fin, static_cast<std::uint32_t>(taille & 0xffffffffu));
  morceaux.push_back(std::make_shared<const Morceau>(std::move(fin)));
  reponse.morceaux = std::move(morceaux);
  reponse.en_tetes.insert(reponse.en_tetes.begin(), {"Content-Encoding: gzip", "Vary: Accept-Encoding"});
}

Reponse reponse_gzip_stockee(std::string_view type, std::string_view gzip) {
  Reponse r;
  r.statut = 200;
  r.type = std::string(type);
  r.morceaux.push_back(std::make_shared<const Morceau>(Morceau::Statique{}, gzip));
  r.en_tetes = {"Content-Encoding: gzip", "Vary: Accept-Encoding"};
  return r;
}

// For `W/"11", "12"` against `"12"`, the first element loses its `W/` and differs, then the second
// matches. After the last element `debut` becomes size + 1, which ends the loop.
bool etag_correspond(std::string_view valeur, std::string_view etag) {
  std::size_t debut = 0;
  while (debut <= valeur.size()) {
    auto fin = valeur.find(',', debut);
    if (fin == std::string_view::npos) fin = valeur.size();
    auto element = rogner(valeur.substr(debut, fin - debut));
    std::string_view e = element;
    if (e == "*") return true;
    if (e.starts_with("W/")) e.remove_prefix(2);
    if (e == etag) return true;
    debut = fin + 1;
  }
  return false;
}

} // namespace kaldra::http
