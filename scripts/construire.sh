#!/usr/bin/env bash
# Construit la page puis l'hôte avec le magasin embarqué (Release).
# Usage : construire.sh [dossier-de-construction]   (par défaut : build/)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
dossier="${1:-$racine/build}"
cmake -S "$racine" -B "$dossier" -DCMAKE_BUILD_TYPE=Release
cmake --build "$dossier" -j"$(( $(nproc) < 2 ? $(nproc) : 2 ))"
