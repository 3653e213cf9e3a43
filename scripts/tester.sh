#!/usr/bin/env bash
# Installe, construit et lance tous les tests : C++ (ctest, dont la fumée de la
# fenêtre sous Xvfb), unitaires de la page (vitest), bout en bout (Chromium), puis l'étape
# Windows (construction croisée du .exe et de l'installateur, essais sous wine).
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
dossier="${KALDRA_BUILD:-$racine/build}"
bash "$racine/scripts/dependances.sh" --essais
bash "$racine/scripts/construire.sh" "$dossier" -DBUILD_TESTING=ON

echo "== Types de la page (tsc)"
(cd "$racine/web" && npx tsc --noEmit -p tsconfig.json)

echo "== Graphe des imports de la page (madge : aucun cercle, flèches dans un seul sens, dossiers de l'interface compris)"
(cd "$racine/web" && node scripts/verifier-imports.mjs)

echo "== Dialecte de la page (fonctions en snake_case, noms de fichiers, aucun renvoi ni second nom, aucun export inutile)"
(cd "$racine/web" && node scripts/verifier-dialecte.mjs)

echo "== Inclusions C++ (plateforme ← http ← hote ← wifi ← main : aucune ne remonte)"
bash "$racine/scripts/verifier-inclusions.sh"

echo "== Tests C++ et fumée de la fenêtre (ctest)"
ctest --test-dir "$dossier" --output-on-failure -j2

echo "== Tests unitaires de la page (vitest)"
(cd "$racine/web" && npx vitest run)

echo "== Tests de bout en bout (vitest + Chromium + kaldra-lumessa)"
(cd "$racine/web" && KALDRA_BINAIRE="$dossier/kaldra-lumessa" npx vitest run --config vitest.e2e.config.ts)

echo "== Windows : .exe et installateur croisés, essais sous wine (Xvfb)"
KALDRA_BUILD="$dossier" timeout -k 30 3000 bash "$racine/scripts/tester-windows.sh"
