#!/usr/bin/env bash
# Installe, construit et démarre l'application.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
bash "$racine/scripts/dependances.sh"
bash "$racine/scripts/construire.sh"
exec "$racine/build/kaldra-lumessa" "$@"
