#!/usr/bin/env bash
# Construit la page (web/dist) puis l'hôte avec le magasin embarqué.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
cmake -S "$racine" -B "$racine/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$racine/build" -j"$(nproc)"
