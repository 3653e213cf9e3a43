// Rejoue le corpus du fuzzer du front (tests/fuzz/front/corpus) sans libFuzzer : chaque entrée passe
// par la même fonction que sous le fuzzer, avec ses mêmes contrôles (un écart fait std::abort).
// Usage : rejouer_corpus <dossier du corpus>. Échoue aussi si le dossier est vide ou illisible.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille);

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage : rejouer_corpus <dossier du corpus>\n";
    return 2;
  }
  std::vector<std::filesystem::path> entrees;
  std::error_code erreur;
  for (const auto& e : std::filesystem::directory_iterator(argv[1], erreur)) {
    if (e.is_regular_file()) entrees.push_back(e.path());
  }
  if (erreur || entrees.empty()) {
    std::cerr << "corpus vide ou illisible : " << argv[1] << "\n";
    return 1;
  }
  std::sort(entrees.begin(), entrees.end()); // même ordre d'une exécution à l'autre
  LLVMFuzzerInitialize(&argc, &argv);
  for (const auto& chemin : entrees) {
    std::ifstream fichier(chemin, std::ios::binary);
    const std::string octets((std::istreambuf_iterator<char>(fichier)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(octets.data()), octets.size());
  }
  std::cout << entrees.size() << " entrées du corpus rejouées\n";
  return 0;
}
