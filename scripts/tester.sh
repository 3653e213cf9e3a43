#!/usr/bin/env bash
# Installe, construit et lance tous les tests.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
bash "$racine/scripts/dependances.sh"
bash "$racine/scripts/construire.sh"
echo "== Tests C++ (ctest)"
ctest --test-dir "$racine/build" --output-on-failure
echo "== Tests unitaires de la page (vitest)"
(cd "$racine/web" && npx vitest run)
