#!/usr/bin/env bash
# Installe ce qu'il faut pour construire, lancer et tester (Debian 12).
set -euo pipefail
paquets=(build-essential cmake pkg-config nlohmann-json3-dev libbrotli-dev libwebkit2gtk-4.1-dev
  libgtest-dev libgmock-dev libbenchmark-dev nodejs npm chromium xvfb xauth poppler-utils zbar-tools
  clang libclang-rt-14-dev)
manquants=()
for p in "${paquets[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || manquants+=("$p")
done
if ((${#manquants[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${manquants[@]}"
fi
# Node et npm : on garde ceux de la machine s'ils existent déjà.
(cd "$(dirname "$0")/../web" && npm ci --no-audit --no-fund)
