// Outil de construction : compresse (gzip) la sortie de construction de la page
// et écrit la table C++ du magasin embarqué.
// Usage : kaldra_generer_magasin <dossier-de-la-page> <fichier.cpp>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "hote/magasin_embarque.hpp"
#include "http/types_contenu.hpp"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes exact, with no line-ending translation on Windows.
std::string lire_fichier(const fs::path& chemin) {
  std::ifstream entree(chemin, std::ios::binary);
  if (!entree) throw std::runtime_error("lecture impossible : " + chemin.string());
  return {std::istreambuf_iterator<char>(entree), std::istreambuf_iterator<char>()};
}

// Littéral C++ : ASCII imprimable tel quel, le reste en octal sur 3 chiffres
// (jamais ambigu avec le caractère suivant).
void ecrire_litteral(std::ostream& sortie, const std::string& octets) {
  // The literal is cut into adjacent pieces that the C++ compiler joins again. The width test
  // comes before each byte, so an escape is never split; a piece that stands at 99 columns can
  // still grow to 103.
  sortie << "\"";
  std::size_t colonne = 0;
  for (const unsigned char c : octets) {
    if (colonne >= 100) {
      sortie << "\"\n    \"";
      colonne = 0;
    }
    // Quotes and backslashes would break the literal, and question marks could form trigraphs, so
    // they go to octal too. Byte 0x8b (139) gives the digits 2, 1 and 3, written \213.
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      sortie << static_cast<char>(c);
      colonne += 1;
    } else {
      sortie << '\\' << static_cast<char>('0' + ((c >> 6) & 7)) << static_cast<char>('0' + ((c >> 3) & 7))
             << static_cast<char>('0' + (c & 7));
      colonne += 4;
    }
  }
  sortie << "\"";
}

std::string echapper_chaine(const std::string& texte) {
  std::ostringstream sortie;
  ecrire_litteral(sortie, texte);
  return sortie.str();
}

} // namespace

// Exit codes: 2 for a wrong argument count, 1 for any failure reported by exception, 0 on success.
// The whole source is built in memory first, so a failed read or compression leaves an existing
// output file untouched.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage : " << argv[0] << " <dossier> <sortie.cpp>\n";
    return 2;
  }
  try {
    const fs::path racine = fs::canonical(argv[1]);
    std::vector<std::string> chemins;
    for (const auto& entree : fs::recursive_directory_iterator(racine)) {
      if (!entree.is_regular_file()) continue;
      // Paths get a leading slash and forward slashes on every platform, the form
      // MagasinActifs::lire expects.
      chemins.push_back("/" + fs::relative(entree.path(), racine).generic_string());
    }
    // Directory iteration order is unspecified; sorting makes the output the same for the same
    // input. Both loops below number the files by their index in this list, so it must not change
    // between them.
    std::sort(chemins.begin(), chemins.end());
    if (std::find(chemins.begin(), chemins.end(), "/index.html") == chemins.end()) {
      throw std::runtime_error("pas de /index.html dans " + racine.string());
    }

    std::ostringstream code;
    code << "// Fichier généré par kaldra_generer_magasin : ne pas modifier.\n"
            "#include \"hote/magasin_embarque.hpp\"\n\n"
            "namespace {\n";
    std::size_t total = 0;
    std::size_t total_compresse = 0;
    for (std::size_t i = 0; i < chemins.size(); ++i) {
      // The leading slash is removed because joining an absolute path to racine would discard
      // racine.
      const auto octets = lire_fichier(racine / chemins[i].substr(1));
      const auto compresse = kaldra::hote::compresser_gzip(octets);
      total += octets.size();
      total_compresse += compresse.size();
      code << "constexpr char donnees_" << i << "[] = ";
      ecrire_litteral(code, compresse);
      code << ";\n";
      // The size stored is the uncompressed one, which decompresser_gzip later needs as its exact
      // expected length.
      code << "constexpr std::size_t taille_" << i << " = " << octets.size() << ";\n";
    }
    code << "constexpr kaldra::hote::EntreeActif table[] = {\n";
    for (std::size_t i = 0; i < chemins.size(); ++i) {
      // The compressed data can contain zero bytes, so its length comes from sizeof, minus 1 for
      // the terminator the literal adds.
      code << "  {" << echapper_chaine(chemins[i]) << ", {donnees_" << i << ", sizeof(donnees_" << i
           << ") - 1}, taille_" << i << ", " << echapper_chaine(kaldra::http::type_contenu_pour(chemins[i])) << "},\n";
    }
    code << "};\n} // namespace\n\n"
            "std::span<const kaldra::hote::EntreeActif> kaldra::hote::table_actifs_embarques() { return table; }\n";

    const fs::path sortie = argv[2];
    std::ofstream fichier(sortie, std::ios::binary | std::ios::trunc);
    fichier << code.str();
    if (!fichier) throw std::runtime_error("écriture impossible : " + sortie.string());
    std::cout << "Magasin embarqué : " << chemins.size() << " fichiers, " << total << " octets, " << total_compresse
              << " octets compressés\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "kaldra_generer_magasin : " << e.what() << "\n";
    return 1;
  }
}
