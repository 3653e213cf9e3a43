#!/usr/bin/env bash
# Débit de /api/wifi/info (wrk, 2 fils × 50 connexions, 20 s, Connection: close)
# comparé à nginx servant un fichier statique, les deux sur 127.0.0.1 dans la même exécution.
# Usage : bench/wifi_info_nginx.sh [dossier de construction]   (défaut : build-wifi)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
construction="${1:-$racine/build-wifi}"
duree="${DUREE:-20}"
tmp="$(mktemp -d)"
trap 'kill "$pid_serveur" "$(cat "$tmp/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$tmp"' EXIT

printf '{"app_nom":"KALDRA","app_version":"1.2.0","mode_principal":true,"revision":2,"structure_nom":"Banc"}' > "$tmp/info.json"
cat > "$tmp/nginx.conf" <<CONF
worker_processes auto;
pid $tmp/nginx.pid;
error_log $tmp/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $tmp; proxy_temp_path $tmp; fastcgi_temp_path $tmp; uwsgi_temp_path $tmp; scgi_temp_path $tmp;
  server { listen 127.0.0.1:47931; root $tmp; keepalive_timeout 0; }
}
CONF
nginx -p "$tmp" -c "$tmp/nginx.conf"
"$construction/banc_wifi_serveur" 47930 $((duree * 2 + 30)) > "$tmp/serveur.log" &
pid_serveur=$!
sleep 1
port=$(sed -n 's/^PORT=//p' "$tmp/serveur.log")

mesurer() { wrk -t2 -c50 -d"${duree}s" -H "Connection: close" "$1" | tee /dev/stderr | awk '/Requests\/sec/ {print $2}'; }
echo "== nginx, fichier statique"
ref=$(mesurer "http://127.0.0.1:47931/info.json")
echo "== serveur local, /api/wifi/info"
nous=$(mesurer "http://127.0.0.1:$port/api/wifi/info")
echo "nginx: $ref req/s ; /api/wifi/info: $nous req/s ; rapport: $(awk -v a="$nous" -v b="$ref" 'BEGIN {printf "%.0f %%", 100*a/b}')"
