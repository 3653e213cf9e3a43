#!/usr/bin/env bash
# Installe ce qu'il faut pour construire, lancer et tester (Debian 12, root ou sudo).
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"

paquets=(build-essential cmake pkg-config nlohmann-json3-dev libbrotli-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev chromium xvfb xauth xdg-utils imagemagick poppler-utils zbar-tools
  clang libclang-rt-14-dev)
# Node : on garde celui de la machine s'il est assez récent (Vite demande Node 20).
if ! command -v node >/dev/null || ! node -e 'process.exit(+process.versions.node.split(".")[0] >= 20 ? 0 : 1)'; then
  paquets+=(nodejs npm)
fi
manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
if ((${#manquants[@]})); then
  sudo_si_besoin=()
  [[ $(id -u) -ne 0 ]] && sudo_si_besoin=(sudo)
  echo "Paquets à installer : ${manquants[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_si_besoin[@]}" apt-get update -qq
  "${sudo_si_besoin[@]}" apt-get install -y -qq "${manquants[@]}"
fi

# Modules npm de la page : seulement s'ils manquent (d'autres constructions s'en servent).
if [[ ! -d "$racine/web/node_modules" ]]; then
  (cd "$racine/web" && npm ci --no-audit --no-fund)
fi
# Les tests e2e (e2e/, hors de web/) trouvent leurs modules par ce lien.
if [[ ! -e "$racine/node_modules" ]]; then
  ln -sfn web/node_modules "$racine/node_modules"
fi
