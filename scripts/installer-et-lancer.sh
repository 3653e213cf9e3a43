#!/usr/bin/env bash
# Installe, construit et démarre l'application : la fenêtre quand un affichage
# existe, sinon la page dans le navigateur du système (mode navigateur).
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
bash "$racine/scripts/dependances.sh"
# L'application seule : ni GoogleTest, ni outils d'essai, ni porte d'automatisation dans la page.
bash "$racine/scripts/construire.sh" "$racine/build-app" -DBUILD_TESTING=OFF
binaire="$racine/build-app/kaldra-lumessa"
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec "$binaire" "$@"
fi
echo "Pas d'affichage graphique : la page s'ouvre dans le navigateur (Ctrl+C pour arrêter)." >&2
exec "$binaire" --navigateur "$@"
