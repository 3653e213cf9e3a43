// Chemins UTF-8 ↔ UTF-16 et écriture par renommage sous Windows.
#include "plateforme/windows_texte.hpp"

#include <io.h>

#include <algorithm>

#include "plateforme/fichiers.hpp"

namespace kaldra::plateforme {

// Converts paths between the host's UTF-8 and native UTF-16, and replaces a file so that its name
// never shows half-written content. ecrire_par_renommage fills the partial path, closes it, then
// renames it over the target. Each failure returns the system's text, and nullopt means success.
std::filesystem::path chemin_utf8(std::string_view texte) { return std::filesystem::path(windows::large(texte)); }

std::string texte_utf8(const std::filesystem::path& chemin) { return windows::etroit(chemin.native()); }

// Windows rend déjà ses messages dans la langue du système.
std::string description_erreur(const std::error_code& code) { return code.message(); }

bool synchroniser_sur_disque(std::FILE* flux) { return ::_commit(::_fileno(flux)) == 0; }

namespace {

// Écrit tous les octets ; rend 0, ou le code d'erreur du système.
DWORD ecrire_tout(HANDLE fichier, std::string_view octets) {
  while (!octets.empty()) {
    const auto morceau = static_cast<DWORD>(std::min<std::size_t>(octets.size(), 1U << 30));
    DWORD ecrit = 0;
    if (!::WriteFile(fichier, octets.data(), morceau, &ecrit, nullptr) || ecrit == 0) {
      const DWORD code = ::GetLastError();
      return code != 0 ? code : ERROR_WRITE_FAULT;
    }
    octets.remove_prefix(ecrit);
  }
  return 0;
}

// Le fichier d'à côté est retiré : rien d'écrit à moitié ne reste ; rend le message du système.
std::string retirer_et_dire(const std::filesystem::path& partiel, DWORD code) {
  ::DeleteFileW(partiel.c_str());
  return windows::message_systeme(code);
}

// Écrit les octets puis ferme ; en cas d'échec, le fichier d'à côté est retiré.
std::optional<std::string> ecrire_et_fermer(HANDLE fichier, const std::filesystem::path& partiel,
                                            std::string_view octets) {
  if (const DWORD code = ecrire_tout(fichier, octets); code != 0) {
    ::CloseHandle(fichier);
    return retirer_et_dire(partiel, code);
  }
  if (!::CloseHandle(fichier)) return retirer_et_dire(partiel, ::GetLastError());
  return std::nullopt;
}

} // namespace

std::optional<std::string> ecrire_par_renommage(const std::filesystem::path& chemin,
                                                const std::filesystem::path& partiel, std::string_view octets) {
  // Poignée non héritée, sans partage : personne ne lit un fichier à moitié écrit.
  const HANDLE fichier =
      ::CreateFileW(partiel.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return windows::message_systeme(::GetLastError());
  if (auto erreur = ecrire_et_fermer(fichier, partiel, octets)) return erreur;
  if (!::MoveFileExW(partiel.c_str(), chemin.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return retirer_et_dire(partiel, ::GetLastError());
  }
  return std::nullopt;
}

std::optional<std::string> ajouter_au_partiel(const std::filesystem::path& partiel, std::string_view octets,
                                              bool premier) {
  const HANDLE fichier = ::CreateFileW(partiel.c_str(), premier ? GENERIC_WRITE : FILE_APPEND_DATA, 0, nullptr,
                                       premier ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return retirer_et_dire(partiel, ::GetLastError());
  return ecrire_et_fermer(fichier, partiel, octets);
}

std::optional<std::string> renommer_apres_ecriture(const std::filesystem::path& partiel,
                                                   const std::filesystem::path& chemin) {
  const HANDLE fichier =
      ::CreateFileW(partiel.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return retirer_et_dire(partiel, ::GetLastError());
  if (!::FlushFileBuffers(fichier)) {
    const DWORD code = ::GetLastError();
    ::CloseHandle(fichier);
    return retirer_et_dire(partiel, code);
  }
  if (!::CloseHandle(fichier)) return retirer_et_dire(partiel, ::GetLastError());
  if (!::MoveFileExW(partiel.c_str(), chemin.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return retirer_et_dire(partiel, ::GetLastError());
  }
  return std::nullopt;
}

} // namespace kaldra::plateforme
