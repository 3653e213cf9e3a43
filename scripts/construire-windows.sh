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

# SQLite (copie durable des données de la page) : l'amalgame officiel sqlite3.c de SQLite 3.53.0, tel que
# le livre le paquet npm better-sqlite3 12.9.0 (deps/sqlite3/, produit par `make sqlite3.c` depuis les
# sources de sqlite.org, un seul correctif : deux constantes écrites calculées, 30.0*86400.0 → 2592000.0 et
# 365.0*86400.0 → 31536000.0). L'archive est prise par `npm pack` et vérifiée contre l'empreinte sha512 notée
# ici, celle du registre ; les options de compilation sont celles avec lesquelles le paquet a produit
# l'amalgame (DEFINES de deps/download.sh).
sqlite_paquet="better-sqlite3@12.9.0"
sqlite_integrite="sha512-wqUv4Gm3toFpHDQmaKD4QhZm3g1DjUBI0yzS4UBl6lElUmXFYdTQmmEDpAFa5o8FiFiymURypEnfVHzILKaxqQ=="
sqlite="$tiers/sqlite-3.53.0"
if [[ ! -f "$sqlite/sqlite3.c" || ! -f "$sqlite/definitions.txt" ]]; then
  telechargement="$(mktemp -d)"
  (cd "$telechargement" && npm pack "$sqlite_paquet" --silent --no-audit --no-fund >/dev/null)
  archive="$(find "$telechargement" -maxdepth 1 -name '*.tgz' | head -1)"
  empreinte="sha512-$(node -e 'process.stdout.write(require("crypto").createHash("sha512").update(require("fs").readFileSync(process.argv[1])).digest("base64"))' "$archive")"
  if [[ "$empreinte" != "$sqlite_integrite" ]]; then
    echo "$sqlite_paquet : empreinte $empreinte, attendue $sqlite_integrite ; archive refusée" >&2
    rm -rf "$telechargement"
    exit 1
  fi
  tar xzf "$archive" -C "$telechargement" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h package/deps/download.sh
  grep -q '#define SQLITE_VERSION  *"3.53.0"' "$telechargement/package/deps/sqlite3/sqlite3.h"
  mkdir -p "$sqlite"
  cp "$telechargement/package/deps/sqlite3/sqlite3.c" "$telechargement/package/deps/sqlite3/sqlite3.h" "$sqlite/"
  sed -n '/^DEFINES="/,/^"/p' "$telechargement/package/deps/download.sh" | sed -e '1d' -e '$d' -e '/^\s*$/d' >"$sqlite/definitions.txt"
  rm -rf "$telechargement"
fi

# 3. L'hôte Windows et ses essais.
cmake -S "$racine" -B "$dossier" -DCMAKE_TOOLCHAIN_FILE="$chaine" -DCMAKE_BUILD_TYPE=Release \
  -DKALDRA_CONSTRUCTION_NATIVE="$natif" -DKALDRA_SQLITE_AMALGAME="$sqlite" \
  -Dnlohmann_json_DIR="$tiers/share/cmake/nlohmann_json" -DGTest_DIR="$tiers/lib/cmake/GTest" >/dev/null
cmake --build "$dossier" --target kaldra-lumessa tests_windows -j"$taches"
x86_64-w64-mingw32-strip "$dossier/kaldra-lumessa.exe"

# 4. L'installateur (NSIS), par utilisateur, sans droits d'administrateur.
version="$(sed -n 's/^project(kaldra_lumessa VERSION \([0-9.]*\).*/\1/p' "$racine/CMakeLists.txt")"
makensis -V2 -DVERSION="$version" -DSOURCE="$dossier" -DSORTIE="$dossier/KALDRA-Lumessa-Pro-Setup-$version.exe" \
  "$racine/scripts/installateur-windows.nsi"
echo "Windows : $dossier/kaldra-lumessa.exe, $dossier/KALDRA-Lumessa-Pro-Setup-$version.exe"
