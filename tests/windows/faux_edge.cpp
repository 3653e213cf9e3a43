// Faux msedge.exe des essais Windows : écrit sa ligne de commande (UTF-8) dans le fichier
// nommé par KALDRA_FAUX_EDGE, puis vit jusqu'à ce que « <ce fichier>.fermer » existe
// (la fenêtre que l'utilisateur ferme), 120 s au plus.
#include <windows.h>

#include <string>

int main() {
  wchar_t journal[1024] = {};
  if (::GetEnvironmentVariableW(L"KALDRA_FAUX_EDGE", journal, 1024) == 0) return 2;
  const wchar_t* ligne = ::GetCommandLineW();
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, ligne, -1, nullptr, 0, nullptr, nullptr);
  std::string texte(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, ligne, -1, texte.data(), n, nullptr, nullptr);
  texte.resize(texte.size() - 1);
  const HANDLE fichier = ::CreateFileW(journal, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (fichier == INVALID_HANDLE_VALUE) return 3;
  DWORD ecrit = 0;
  ::WriteFile(fichier, texte.data(), static_cast<DWORD>(texte.size()), &ecrit, nullptr);
  ::CloseHandle(fichier);
  const std::wstring fermer = std::wstring(journal) + L".fermer";
  for (int i = 0; i < 1200; ++i) {
    if (::GetFileAttributesW(fermer.c_str()) != INVALID_FILE_ATTRIBUTES) return 0;
    ::Sleep(100);
  }
  return 4;
}
