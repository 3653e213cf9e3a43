#pragma once
// Magasin d'actifs embarqué : la sortie de construction de web/ compilée dans
// l'exécutable, compressée (gzip), décompressée à la demande. Lecture seule.
#include <optional>
#include <string>
#include <string_view>

namespace kaldra::hote {

struct Actif {
  std::string octets;       // contenu décompressé
  std::string type_contenu; // ex. "text/html; charset=utf-8"
};

// Un actif tel qu'il est rangé : flux gzip complet, envoyable tel quel à un
// client qui accepte "Content-Encoding: gzip".
struct ActifGzip {
  std::string_view gzip;
  std::string_view type_contenu;
};

class MagasinActifs {
 public:
  virtual ~MagasinActifs() = default;
  // `chemin` commence par "/" ("/index.html", "/assets/index-abc.js").
  // Recherche exacte ; rien quand le chemin est inconnu.
  [[nodiscard]] virtual std::optional<Actif> lire(std::string_view chemin) const = 0;
  // Les octets gzip rangés, sans copie ni décompression ; rien quand le chemin est
  // inconnu ou que le magasin ne range pas de gzip.
  [[nodiscard]] virtual std::optional<ActifGzip> lire_gzip(std::string_view /*chemin*/) const { return std::nullopt; }
};

} // namespace kaldra::hote
