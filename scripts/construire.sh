#!/usr/bin/env bash
# Construit la page puis l'hôte avec le magasin embarqué (Release).
# Usage : construire.sh [dossier-de-construction [options CMake…]]   (par défaut : build/)
#   -DBUILD_TESTING=OFF : l'application seule (sans GoogleTest ni porte d'automatisation).
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
dossier="${1:-$racine/build}"
cmake -S "$racine" -B "$dossier" -DCMAKE_BUILD_TYPE=Release "${@:2}"
cmake --build "$dossier" -j"$(( $(nproc) < 2 ? $(nproc) : 2 ))"
