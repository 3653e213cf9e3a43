#!/usr/bin/env bash
# Installe ce qu'il faut pour construire et lancer l'application (Debian 12, root ou sudo) ;
# avec --essais, aussi ce qu'il faut pour la tester.
# Usage : dependances.sh [--essais]
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"

# ca-certificates : npm ci parle en HTTPS au registre. Polices : sans elles, WebKitGTK
# (et Chromium) n'ont aucun glyphe (on ne compte pas sur les paquets recommandés,
# qu'une installation antérieure sans eux a pu omettre).
paquets=(build-essential cmake pkg-config ca-certificates nlohmann-json3-dev zlib1g-dev libsqlite3-dev libwebkit2gtk-4.1-dev
  fonts-liberation fonts-dejavu-core xdg-utils)
# Outils des essais : GoogleTest, bancs, Chromium sans interface, Xvfb (xauth : xvfb-run s'arrête
# sans lui), lecture des PDF, PNG et QR produits, clang pour le fuzzer ; python3-cryptography et
# LibreOffice Calc relisent sauvegardes et CSV ; mingw-w64, zlib pour mingw, les sources de GoogleTest
# (googletest, compilées pour mingw), nsis, wine et curl : le .exe Windows, son installateur et leurs
# essais ; desktop-file-utils et file : le contrôle du paquet .deb valide l'entrée du menu et les icônes.
if [[ "${1:-}" == "--essais" ]]; then
  paquets+=(libgtest-dev libgmock-dev libbenchmark-dev chromium xvfb xauth
    imagemagick poppler-utils zbar-tools clang libclang-rt-14-dev desktop-file-utils file
    g++-mingw-w64-x86-64-posix libz-mingw-w64-dev googletest wine wine64 nsis curl python3 python3-cryptography libreoffice-calc-nogui)
fi

sudo_si_besoin=()
[[ $(id -u) -ne 0 ]] && sudo_si_besoin=(sudo)
export DEBIAN_FRONTEND=noninteractive
liste_a_jour=0
installer() {
  echo "Paquets à installer : $*"
  if ((!liste_a_jour)); then
    "${sudo_si_besoin[@]}" apt-get update -qq
    liste_a_jour=1
  fi
  "${sudo_si_besoin[@]}" apt-get install -y -qq "$@"
}

manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
if ((${#manquants[@]})); then
  installer "${manquants[@]}"
fi

# Node et npm : on garde ceux de la machine s'ils conviennent (Vite 8 demande
# Node ^20.19 ou >= 22.12). Paquet nodejs seul d'abord : certains paquets nodejs
# fournissent npm et refusent le paquet npm de Debian à côté.
node_convient() {
  command -v node >/dev/null &&
    node -e 'const [a, b] = process.versions.node.split(".").map(Number);
      process.exit(a > 22 || a === 21 || (a === 22 && b >= 12) || (a === 20 && b >= 19) ? 0 : 1)'
}
if ! node_convient; then
  installer nodejs
fi
if ! command -v npm >/dev/null; then
  installer npm
fi
if ! node_convient || ! command -v npm >/dev/null; then
  echo "Node.js $(node --version 2>/dev/null || echo absent), npm $(npm --version 2>/dev/null || echo absent) :" \
    "la page se construit avec Vite 8, qui demande Node.js 20.19 ou plus récent (ou 22.12+) et npm." \
    "Installez une version qui convient (paquet nodejs d'un dépôt plus récent) puis relancez." >&2
  exit 1
fi

# Modules npm de la page : seulement s'ils manquent (d'autres constructions s'en servent) ;
# un module ajouté depuis (outil d'essai) est complété par npm install.
if [[ ! -d "$racine/web/node_modules" ]]; then
  (cd "$racine/web" && npm ci --no-audit --no-fund)
elif [[ "${1:-}" == "--essais" && ! -d "$racine/web/node_modules/madge" ]]; then
  (cd "$racine/web" && npm install --no-audit --no-fund)
fi
# Les tests e2e (e2e/, hors de web/) trouvent leurs modules par ce lien.
if [[ ! -e "$racine/node_modules" ]]; then
  ln -sfn web/node_modules "$racine/node_modules"
fi
