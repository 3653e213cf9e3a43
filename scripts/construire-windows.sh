#!/usr/bin/env bash
# Construction croisée pour Windows : kaldra-lumessa.exe (lié statiquement, même page
# embarquée que la construction Linux) et l'installateur KALDRA-Lumessa-Pro-Setup-<version>.exe.
# Usage : construire-windows.sh [dossier]   (par défaut : build-windows/)
# La construction Linux (KALDRA_BUILD, par défaut build/) fournit la page et le générateur
# du magasin ; elle est faite d'abord si besoin.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
dossier="$(mkdir -p "${1:-$racine/build-windows}" && cd "${1:-$racine/build-windows}" && pwd)"
natif="${KALDRA_BUILD:-$racine/build}"
chaine="$racine/cmake/mingw-w64-x86_64.cmake"
taches="$(( $(nproc) < 2 ? $(nproc) : 2 ))"

# 1. Page et générateur du magasin, par la construction Linux.
if [[ ! -f "$natif/CMakeCache.txt" ]]; then
  bash "$racine/scripts/construire.sh" "$natif"
else
  cmake --build "$natif" --target kaldra_generer_magasin kaldra_actifs -j"$taches"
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
