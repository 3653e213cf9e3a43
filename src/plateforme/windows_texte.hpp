#pragma once
// Aides internes à la couche Windows (incluses par windows_*.cpp seulement) :
// textes UTF-8 de l'hôte ↔ UTF-16 de l'API Windows, messages d'erreur du système.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// Les en-têtes COM définissent « interface » (struct) ; notre code s'en sert comme nom.
#undef interface

#include <string>
#include <string_view>

namespace kaldra::plateforme::windows {

// UTF-8 → UTF-16 ; une séquence invalide devient U+FFFD.
inline std::wstring large(std::string_view texte) {
  if (texte.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), nullptr, 0);
  std::wstring sortie(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), sortie.data(), n);
  return sortie;
}

// UTF-16 → UTF-8 ; un demi-codet isolé devient U+FFFD.
inline std::string etroit(std::wstring_view texte) {
  if (texte.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), nullptr, 0, nullptr,
                                      nullptr);
  std::string sortie(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, texte.data(), static_cast<int>(texte.size()), sortie.data(), n, nullptr, nullptr);
  return sortie;
}

// Texte du système pour un code d'erreur (GetLastError, WSAGetLastError), en UTF-8,
// dans la langue de Windows, sans la fin de ligne.
inline std::string message_systeme(DWORD code) {
  wchar_t* tampon = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
  std::wstring texte = n > 0 && tampon != nullptr ? std::wstring(tampon, n) : std::wstring();
  if (tampon != nullptr) ::LocalFree(tampon);
  while (!texte.empty() && (texte.back() == L'\n' || texte.back() == L'\r' || texte.back() == L' ' ||
                            texte.back() == L'.')) {
    texte.pop_back();
  }
  if (texte.empty()) return "erreur " + std::to_string(code);
  return etroit(texte);
}

} // namespace kaldra::plateforme::windows
