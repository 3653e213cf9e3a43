/*
 * Provides the clock, digest and text helpers of the local server. The digest side is a
 * self-contained SHA-256: input is cut into 64-byte blocks, each block updates a running state,
 * and the keyed digest is built from two nested calls to that hash. The text side decodes UTF-8
 * into code points, transforms or counts them, and encodes them again, so invalid bytes come out
 * as U+FFFD. The functions share no mutable state, and a result depends on the arguments alone,
 * except for the clock reading.
 */
#include "wifi/outils.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kaldra::wifi {

std::int64_t maintenant_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

// Splits the instant into a calendar day and the time left within it, so no time zone data is
// involved. For example 90061001 gives 1970-01-02T01:01:01.001Z; negative input is treated as 0.
std::string horodatage_iso(std::int64_t ms) {
  using namespace std::chrono;
  if (ms < 0) ms = 0;
  const sys_time<milliseconds> instant{milliseconds{ms}};
  const auto jour = floor<days>(instant);
  const year_month_day date{jour};
  const hh_mm_ss heure{instant - jour};
  std::array<char, 96> tampon{};
  std::snprintf(tampon.data(), tampon.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(heure.hours().count()), static_cast<int>(heure.minutes().count()),
                static_cast<int>(heure.seconds().count()), static_cast<int>(heure.subseconds().count()));
  return tampon.data();
}

namespace {

constexpr std::array<std::uint32_t, 64> K = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t rotd(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one block into h in place. It reads exactly 64 bytes from bloc, and since each result
// feeds the next call, blocks must be passed in message order.
void compresser(std::array<std::uint32_t, 8>& h, const unsigned char* bloc) {
  std::array<std::uint32_t, 64> w{};
  for (int i = 0; i < 16; ++i) {
    // Words are read big-endian by shifts, so the result does not depend on the byte order of the
    // machine.
    w[i] = (std::uint32_t{bloc[4 * i]} << 24) | (std::uint32_t{bloc[4 * i + 1]} << 16) |
           (std::uint32_t{bloc[4 * i + 2]} << 8) | std::uint32_t{bloc[4 * i + 3]};
  }
  for (int i = 16; i < 64; ++i) {
    const auto s0 = rotd(w[i - 15], 7) ^ rotd(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const auto s1 = rotd(w[i - 2], 17) ^ rotd(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The rounds work on copies because the starting state is still needed: it is added back at the
  // end, modulo 2^32.
  auto a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int i = 0; i < 64; ++i) {
    const auto t1 = hh + (rotd(e, 6) ^ rotd(e, 11) ^ rotd(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
    const auto t2 = (rotd(a, 2) ^ rotd(a, 13) ^ rotd(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

} // namespace

std::string sha256(std::string_view donnees) {
  std::array<std::uint32_t, 8> h = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* p = reinterpret_cast<const unsigned char*>(donnees.data());
  std::size_t reste = donnees.size();
  while (reste >= 64) {
    compresser(h, p);
    p += 64;
    reste -= 64;
  }
  // Two blocks of zeros, since the leftover of at most 63 bytes plus its padding can spill past
  // one block.
  std::array<unsigned char, 128> fin{};
  std::memcpy(fin.data(), p, reste);
  fin[reste] = 0x80;
  // Padding takes 9 bytes: the 0x80 marker and a 64-bit length. A leftover of 55 bytes still fits
  // in one block (64), while 56 needs 65 bytes and so a second block.
  const std::size_t taille_fin = reste + 9 <= 64 ? 64 : 128;
  const std::uint64_t bits = static_cast<std::uint64_t>(donnees.size()) * 8;
  // The length counts the bits of the whole message, not of the leftover, and is stored
  // big-endian: i = 0 puts the lowest byte last.
  for (int i = 0; i < 8; ++i) fin[taille_fin - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compresser(h, fin.data());
  if (taille_fin == 128) compresser(h, fin.data() + 64);
  std::string sortie(32, '\0');
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) sortie[4 * i + j] = static_cast<char>(h[i] >> (24 - 8 * j));
  }
  return sortie;
}

std::string sha256_hex(std::string_view donnees) { return en_hex(sha256(donnees)); }

std::string hmac_sha256_hex(std::string_view cle, std::string_view message) {
  constexpr std::size_t bloc = 64;
  // A key longer than one block is replaced by its 32-byte digest; a key of exactly 64 bytes is
  // used as it is. Zeros then fill it up to the block size.
  std::string k = cle.size() > bloc ? sha256(cle) : std::string(cle);
  k.resize(bloc, '\0');
  std::string interieur(bloc, '\0');
  std::string exterieur(bloc, '\0');
  for (std::size_t i = 0; i < bloc; ++i) {
    interieur[i] = static_cast<char>(static_cast<unsigned char>(k[i]) ^ 0x36);
    exterieur[i] = static_cast<char>(static_cast<unsigned char>(k[i]) ^ 0x5c);
  }
  interieur.append(message);
  // The inner digest goes in as 32 raw bytes; passing its hexadecimal form would give a different
  // result.
  exterieur.append(sha256(interieur));
  return en_hex(sha256(exterieur));
}

namespace {

// Writes one code point as one to four UTF-8 bytes. U+00E9, for example, falls in the second case
// and gives 0xC3 0xA9.
void encoder_point(std::string& sortie, char32_t p) {
  if (p < 0x80) {
    sortie.push_back(static_cast<char>(p));
  } else if (p < 0x800) {
    sortie.push_back(static_cast<char>(0xc0 | (p >> 6)));
    sortie.push_back(static_cast<char>(0x80 | (p & 0x3f)));
  } else if (p < 0x10000) {
    sortie.push_back(static_cast<char>(0xe0 | (p >> 12)));
    sortie.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3f)));
    sortie.push_back(static_cast<char>(0x80 | (p & 0x3f)));
  } else {
    sortie.push_back(static_cast<char>(0xf0 | (p >> 18)));
    sortie.push_back(static_cast<char>(0x80 | ((p >> 12) & 0x3f)));
    sortie.push_back(static_cast<char>(0x80 | ((p >> 6) & 0x3f)));
    sortie.push_back(static_cast<char>(0x80 | (p & 0x3f)));
  }
}

// Parcourt un texte UTF-8 ; une séquence invalide compte pour un octet et donne U+FFFD.
template <typename F>
void pour_chaque_point(std::string_view s, F&& f) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t point = 0;
    const auto n = http::decoder_point_utf8(s, i, point);
    if (n == 0) {
      f(char32_t{0xfffd});
      // Moving on by one byte after a failed decode keeps the loop advancing and lets decoding
      // pick up again at the next valid sequence.
      ++i;
    } else {
      f(point);
      i += n;
    }
  }
}

// Minuscule d'un point de code : latin (dont les accents du français), grec,
// cyrillique ; les autres écritures restent telles quelles. Table fixe, la même
// sur tous les systèmes (pas de dépendance aux paramètres régionaux).
char32_t minuscule(char32_t p) {
  if (p >= 'A' && p <= 'Z') return p + 32;
  // These capitals sit 32 below their small letters, as with U+00C9 and U+00E9. The two exclusions
  // are not capitals: U+00D7 is the multiplication sign and U+03A2 is unassigned.
  if ((p >= 0xC0 && p <= 0xDE && p != 0xD7) || (p >= 0x391 && p <= 0x3AB && p != 0x3A2) || (p >= 0x410 && p <= 0x42F)) {
    return p + 32;
  }
  if (p >= 0x400 && p <= 0x40F) return p + 80;
  if (p == 0x178) return 0xFF;
  // This must come before the paired ranges below: U+0130 is even, so the pair rule would turn it
  // into U+0131, the dotless i.
  if (p == 0x130) return 'i';
  // Latin étendu A : paires majuscule/minuscule alternées.
  if ((p >= 0x100 && p <= 0x137) || (p >= 0x14A && p <= 0x177)) return (p % 2 == 0) ? p + 1 : p;
  // In these two ranges the capital is the odd one, the reverse of the rule above: U+0139 becomes
  // U+013A.
  if ((p >= 0x139 && p <= 0x148) || (p >= 0x179 && p <= 0x17E)) return (p % 2 == 1) ? p + 1 : p;
  return p;
}

} // namespace

std::string minuscules_unicode(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  pour_chaque_point(texte, [&](char32_t p) { encoder_point(sortie, minuscule(p)); });
  return sortie;
}

// Counts code points rather than bytes, so a multi-byte character is never cut in half, but a
// letter followed by a combining accent counts as two. A text shorter than n comes back whole.
std::string prefixe_caracteres(std::string_view texte, std::size_t n) {
  std::string sortie;
  std::size_t compte = 0;
  pour_chaque_point(texte, [&](char32_t p) {
    if (compte++ < n) encoder_point(sortie, p);
  });
  return sortie;
}

} // namespace kaldra::wifi
