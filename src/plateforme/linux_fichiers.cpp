#include <cerrno>
#include <cstdio>
#include <memory>
#include <system_error>

#include <unistd.h>

#include "plateforme/fichiers.hpp"

namespace kaldra::plateforme {

std::filesystem::path chemin_utf8(std::string_view texte) { return std::filesystem::path(std::string(texte)); }

std::string texte_utf8(const std::filesystem::path& chemin) { return chemin.string(); }

std::string description_erreur(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    switch (code.value()) {
      case ENOSPC:
        return "espace disque insuffisant";
      case EDQUOT:
        return "quota disque dépassé";
      case EROFS:
        return "disque en lecture seule";
      case EACCES:
      case EPERM:
        return "accès refusé";
      case EFBIG:
        return "fichier trop volumineux pour le disque";
      case EIO:
        return "erreur de lecture ou d'écriture du disque";
      case ENOENT:
        return "dossier introuvable";
      case ENOTDIR:
        return "un élément du chemin n'est pas un dossier";
      case EISDIR:
        return "un dossier porte déjà ce nom";
      case ENAMETOOLONG:
        return "nom trop long";
      default:
        break;
    }
  }
  return code.message();
}

bool synchroniser_sur_disque(std::FILE* flux) { return ::fsync(::fileno(flux)) == 0; }

std::optional<std::string> ecrire_par_renommage(const std::filesystem::path& chemin,
                                                const std::filesystem::path& partiel, std::string_view octets) {
  // The code arrives by value, so errno is captured before remove can change it.
  const auto echec = [&partiel](int code) {
    std::error_code ignore;
    std::filesystem::remove(partiel, ignore);
    return description_erreur(std::error_code(code, std::generic_category()));
  };
  {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> flux(std::fopen(partiel.c_str(), "wbe"), &std::fclose);
    if (!flux) return echec(errno);
    if (!octets.empty() && std::fwrite(octets.data(), 1, octets.size(), flux.get()) != octets.size()) {
      return echec(errno);
    }
    // fflush must come first: fsync only covers bytes already handed to the kernel, not those
    // still in the stdio buffer.
    if (std::fflush(flux.get()) != 0 || !synchroniser_sur_disque(flux.get())) return echec(errno);
  }
  // rename swaps the name in one step, so a reader of chemin sees the old file or the new one.
  // Both paths must be on the same filesystem, otherwise it fails with EXDEV.
  if (std::rename(partiel.c_str(), chemin.c_str()) != 0) return echec(errno);
  return std::nullopt;
}

std::optional<std::string> ajouter_au_partiel(const std::filesystem::path& partiel, std::string_view octets,
                                              bool premier) {
  const auto echec = [&partiel](int code) {
    std::error_code ignore;
    std::filesystem::remove(partiel, ignore);
    return description_erreur(std::error_code(code, std::generic_category()));
  };
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> flux(std::fopen(partiel.c_str(), premier ? "wbe" : "abe"),
                                                             &std::fclose);
  if (!flux) return echec(errno);
  if (!octets.empty() && std::fwrite(octets.data(), 1, octets.size(), flux.get()) != octets.size()) return echec(errno);
  if (std::fflush(flux.get()) != 0) return echec(errno);
  return std::nullopt;
}

std::optional<std::string> renommer_apres_ecriture(const std::filesystem::path& partiel,
                                                   const std::filesystem::path& chemin) {
  const auto echec = [&partiel](int code) {
    std::error_code ignore;
    std::filesystem::remove(partiel, ignore);
    return description_erreur(std::error_code(code, std::generic_category()));
  };
  {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> flux(std::fopen(partiel.c_str(), "abe"), &std::fclose);
    if (!flux) return echec(errno);
    if (!synchroniser_sur_disque(flux.get())) return echec(errno);
  }
  if (std::rename(partiel.c_str(), chemin.c_str()) != 0) return echec(errno);
  return std::nullopt;
}

} // namespace kaldra::plateforme
