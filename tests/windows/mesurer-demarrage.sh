#!/usr/bin/env bash
# Démarrage jusqu'à la ligne KALDRA_URL (page servie) : kaldra-lumessa.exe sous wine
# (wineserver déjà en marche) à côté du binaire Linux, mesurés dans la même exécution.
# Affiche la médiane de 3 lancements de chacun. Usage : mesurer-demarrage.sh <exe> <binaire Linux>
set -euo pipefail
exe="$1"
linux="$2"
source "$(dirname "$0")/commun.sh"
TRAVAIL="$(mktemp -d)"
PID_EXE=""
trap '[[ -n "$PID_EXE" ]] && kill -KILL "$PID_EXE" 2>/dev/null; rm -rf "$TRAVAIL"' EXIT

mesurer() { # mesurer <commande…> : millisecondes jusqu'à KALDRA_URL
  local port debut
  port="$(port_libre)"
  debut=$(date +%s%N)
  "$@" --navigateur --sans-ouvrir --port-local "$port" >"$TRAVAIL/sortie" 2>"$TRAVAIL/sortie.err" &
  PID_EXE=$!
  attendre_url "$TRAVAIL/sortie" "$PID_EXE"
  echo $((($(date +%s%N) - debut) / 1000000))
  arreter_exe "$PID_EXE"
  PID_EXE=""
}
mediane() { printf '%s\n' "$@" | sort -n | sed -n 2p; }

wine_ms=()
linux_ms=()
for _ in 1 2 3; do
  wine_ms+=("$(mesurer timeout -k 5 120 wine "$exe")")
  linux_ms+=("$(HOME="$TRAVAIL" mesurer "$linux")")
done
echo "Démarrage jusqu'à KALDRA_URL (médiane de 3) : .exe sous wine $(mediane "${wine_ms[@]}") ms" \
  "(${wine_ms[*]}), binaire Linux $(mediane "${linux_ms[@]}") ms (${linux_ms[*]})"
