#!/usr/bin/env bash
# Mode navigateur : temps de démarrage jusqu'à la ligne KALDRA_URL, puis débit en
# boucle locale (wrk) sur la page et sur le plus gros script. Chiffres imprimés.
# Usage : bench/hote_navigateur.sh [chemin/vers/kaldra-lumessa]
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
binaire="${1:-$racine/build/kaldra-lumessa}"
command -v wrk >/dev/null || { echo "wrk absent (apt-get install wrk)"; exit 1; }
dossier="$(mktemp -d)"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$dossier"' EXIT

debut=$(date +%s%N)
HOME="$dossier" XDG_DATA_HOME="$dossier/d" "$binaire" --navigateur --sans-ouvrir --port-local "$port" >"$dossier/sortie" &
pid=$!
until grep -q '^KALDRA_URL=' "$dossier/sortie" 2>/dev/null; do sleep 0.005; done
fin=$(date +%s%N)
echo "démarrage jusqu'à KALDRA_URL : $(( (fin - debut) / 1000000 )) ms"

script="$(curl -s "http://127.0.0.1:$port/" | grep -o 'assets/[^"]*\.js' | head -1)"
for chemin in "/" "/$script"; do
  echo "== GET $chemin (wrk 2 fils × 20 connexions, 5 s, Connection: close)"
  wrk -t2 -c20 -d5s -H 'Connection: close' "http://127.0.0.1:$port$chemin" | grep -E 'Requests/sec|Latency|Transfer/sec'
done
