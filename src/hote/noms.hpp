#pragma once
// Le nettoyage des noms de fichier et de dossier venus de la page (un seul pour tout l'hôte,
// serveur du réseau local compris) : un nom reçu ne devient jamais un chemin qui remonte ou
// qui sort de son dossier.
#include <cstddef>
#include <string>
#include <string_view>

namespace kaldra::hote {

// Longueur maximale d'un nom de fichier ou de dossier (octets) : la limite des systèmes de
// fichiers courants.
inline constexpr std::size_t LONGUEUR_MAX_NOM = 255;

// Nom sûr pour un dossier ou un fichier : tout caractère hors lettres et chiffres ASCII, espace,
// "_", "-" et "." devient un seul "_" ; espaces et points retirés aux bords ; un résultat vide ou
// qui contient ".." donne `defaut` ; au plus LONGUEUR_MAX_NOM octets.
[[nodiscard]] std::string nettoyer_nom(std::string_view nom, std::string_view defaut);
// Au plus `maximum` octets : la racine est raccourcie, jamais l'extension.
[[nodiscard]] std::string raccourcir_nom(std::string_view nom, std::size_t maximum);

} // namespace kaldra::hote
