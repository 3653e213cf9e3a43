#pragma once
// Magasin d'actifs embarqué : la sortie de construction de web/ compilée dans
// l'exécutable, compressée (Brotli), décompressée à la demande. Lecture seule.
#include <optional>
#include <string>
#include <string_view>

namespace kaldra {

struct Actif {
  std::string octets;       // contenu décompressé
  std::string type_contenu; // ex. "text/html; charset=utf-8"
};

class MagasinActifs {
 public:
  virtual ~MagasinActifs() = default;
  // `chemin` commence par "/" ("/index.html", "/assets/index-abc.js").
  // Recherche exacte ; rien quand le chemin est inconnu.
  [[nodiscard]] virtual std::optional<Actif> lire(std::string_view chemin) const = 0;
};

} // namespace kaldra
