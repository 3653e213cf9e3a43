#pragma once
// Essais : lecture d'un corps gzip tel qu'un navigateur le décode.
#include <zlib.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace essai {

// Décompresse un flux gzip complet ; rien s'il est invalide ou tronqué.
inline std::optional<std::string> decompresser(std::string_view gzip) {
  z_stream flux{};
  if (inflateInit2(&flux, 16 + 15) != Z_OK) return std::nullopt;
  std::string sortie;
  std::array<char, 64 * 1024> tampon{};
  flux.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data()));
  flux.avail_in = static_cast<uInt>(gzip.size());
  int code = Z_OK;
  while (code == Z_OK) {
    flux.next_out = reinterpret_cast<Bytef*>(tampon.data());
    flux.avail_out = static_cast<uInt>(tampon.size());
    code = inflate(&flux, Z_NO_FLUSH);
    sortie.append(tampon.data(), tampon.size() - flux.avail_out);
    if (code == Z_BUF_ERROR && flux.avail_in == 0) break;
  }
  const bool complet = code == Z_STREAM_END && flux.avail_in == 0;
  inflateEnd(&flux);
  if (!complet) return std::nullopt;
  return sortie;
}

} // namespace essai
