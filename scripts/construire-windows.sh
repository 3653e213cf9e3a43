#!/usr/bin/env bash
# Construction croisée pour Windows : kaldra-lumessa.exe (lié statiquement, même page
# embarquée que l'application Linux) et l'installateur KALDRA-Lumessa-Pro-Setup-<version>.exe.
# Usage : construire-windows.sh [dossier]   (par défaut : build-windows/)
# La page et le générateur du magasin viennent de la construction de l'application seule
# (KALDRA_BUILD_APP, par défaut build-app/, -DBUILD_TESTING=OFF) : la page livrée n'a pas la porte
# d'automatisation des essais. Seules la page et le générateur y sont construits si besoin.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
dossier="$(mkdir -p "${1:-$racine/build-windows}" && cd "${1:-$racine/build-windows}" && pwd)"
natif="${KALDRA_BUILD_APP:-$racine/build-app}"
chaine="$racine/cmake/mingw-w64-x86_64.cmake"
taches="$(( $(nproc) < 2 ? $(nproc) : 2 ))"

# 1. Page et générateur du magasin, par la construction Linux de l'application seule.
if [[ ! -f "$natif/CMakeCache.txt" ]]; then
  cmake -S "$racine" -B "$natif" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
elif ! grep -qx 'BUILD_TESTING:BOOL=OFF' "$natif/CMakeCache.txt"; then
  echo "$natif est une construction d'essai (porte d'automatisation dans la page) ;" \
    "le .exe livré prend la page de l'application seule (-DBUILD_TESTING=OFF) : KALDRA_BUILD_APP=<autre dossier>" >&2
  exit 1
fi
cmake --build "$natif" --target kaldra_generer_magasin kaldra_page -j"$taches"
if grep -rlq '__kaldraCoquille' "$natif/web-dist"; then
  echo "$natif/web-dist contient la porte d'automatisation des essais" >&2
  exit 1
fi

# 2. Bibliothèques tierces pour mingw, une fois : nlohmann-json (en-têtes de Debian)
#    et GoogleTest (sources de Debian, /usr/src/googletest).
tiers="$dossier/tiers"
if [[ ! -f "$tiers/share/cmake/nlohmann_json/nlohmann_jsonConfig.cmake" ]]; then
  mkdir -p "$tiers/include" "$tiers/share/cmake"
  cp -r /usr/include/nlohmann "$tiers/include/"
  cp -r /usr/share/cmake/nlohmann_json "$tiers/share/cmake/"
fi
if [[ ! -f "$tiers/lib/cmake/GTest/GTestConfig.cmake" ]]; then
  cmake -S /usr/src/googletest -B "$dossier/googletest" -DCMAKE_TOOLCHAIN_FILE="$chaine" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON -DCMAKE_INSTALL_PREFIX="$tiers" >/dev/null
  cmake --build "$dossier/googletest" -j"$taches"
  cmake --install "$dossier/googletest" >/dev/null
fi

# 3. L'hôte Windows et ses essais.
cmake -S "$racine" -B "$dossier" -DCMAKE_TOOLCHAIN_FILE="$chaine" -DCMAKE_BUILD_TYPE=Release \
  -DKALDRA_CONSTRUCTION_NATIVE="$natif" \
  -Dnlohmann_json_DIR="$tiers/share/cmake/nlohmann_json" -DGTest_DIR="$tiers/lib/cmake/GTest" >/dev/null
cmake --build "$dossier" --target kaldra-lumessa tests_windows -j"$taches"
x86_64-w64-mingw32-strip "$dossier/kaldra-lumessa.exe"

# 4. L'installateur (NSIS), par utilisateur, sans droits d'administrateur.
version="$(sed -n 's/^project(kaldra_lumessa VERSION \([0-9.]*\).*/\1/p' "$racine/CMakeLists.txt")"
makensis -V2 -DVERSION="$version" -DSOURCE="$dossier" -DSORTIE="$dossier/KALDRA-Lumessa-Pro-Setup-$version.exe" \
  "$racine/scripts/installateur-windows.nsi"
echo "Windows : $dossier/kaldra-lumessa.exe, $dossier/KALDRA-Lumessa-Pro-Setup-$version.exe"
