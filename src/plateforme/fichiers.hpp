#pragma once
// Chemins et écriture de fichiers. Les textes sont en UTF-8 partout dans l'hôte ;
// sous Windows, les chemins passent en UTF-16 pour le système (un profil
// « C:\Users\Adèle » doit marcher comme un autre).
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kaldra::plateforme {

// Chemin depuis un texte UTF-8, et retour (séquences invalides remplacées par U+FFFD).
[[nodiscard]] std::filesystem::path chemin_utf8(std::string_view texte);
[[nodiscard]] std::string texte_utf8(const std::filesystem::path& chemin);

// Écrit `octets` dans `partiel` puis le renomme en `chemin` (remplacé s'il existe) :
// une écriture interrompue laisse l'ancien fichier intact. Rend le texte d'erreur
// du système, ou rien en cas de succès ; `partiel` ne reste pas derrière un échec.
[[nodiscard]] std::optional<std::string> ecrire_par_renommage(const std::filesystem::path& chemin,
                                                              const std::filesystem::path& partiel,
                                                              std::string_view octets);

// Écriture d'un gros fichier par morceaux : chaque morceau est ajouté à la fin de `partiel`
// (créé vide, ou vidé, quand `premier`) ; puis `renommer_apres_ecriture` le pousse vers le disque
// et le renomme en `chemin`. Sur un échec, `partiel` est retiré : rien ne reste derrière, et le
// fichier final n'existe jamais à moitié écrit.
[[nodiscard]] std::optional<std::string> ajouter_au_partiel(const std::filesystem::path& partiel,
                                                            std::string_view octets, bool premier);
[[nodiscard]] std::optional<std::string> renommer_apres_ecriture(const std::filesystem::path& partiel,
                                                                 const std::filesystem::path& chemin);

// Cause d'un échec du système de fichiers, en français pour les cas qu'un utilisateur
// rencontre (disque plein, en lecture seule, accès refusé…), sinon le texte du système.
[[nodiscard]] std::string description_erreur(const std::error_code& code);

// Pousse vers le disque ce qui a été écrit dans `flux` (déjà vidé par fflush) :
// après une coupure de courant, un renommage qui suit ne montre jamais un fichier vide.
[[nodiscard]] bool synchroniser_sur_disque(std::FILE* flux);

} // namespace kaldra::plateforme
