#!/usr/bin/env bash
# Charge : wrk 30 s à 200 connexions sur /api/wifi/info, plus 100 clients lents
# (tête envoyée un octet toutes les 2 s), tous depuis une seule adresse (127.0.0.1) ;
# une sonde, autre appareil (127.0.0.2), interroge /api/wifi/info toutes les 0,5 s
# pendant ce temps. Tout reste sur la boucle locale et s'arrête seul.
# Usage : bench/wifi_charge.sh [dossier de construction]   (défaut : build-wifi)
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
construction="${1:-$racine/build-wifi}"
duree="${DUREE:-30}"
tmp="$(mktemp -d)"
trap 'kill "$pid_serveur" 2>/dev/null || true; rm -rf "$tmp"' EXIT

"$construction/banc_wifi_serveur" 47940 $((duree + 30)) > "$tmp/serveur.log" &
pid_serveur=$!
sleep 1
port=$(sed -n 's/^PORT=//p' "$tmp/serveur.log")

python3 - "$port" "$duree" > "$tmp/lents.log" <<'PY' &
import socket, sys, time
port, duree = int(sys.argv[1]), float(sys.argv[2])
lents, fin = [], time.time() + duree
def ouvrir():
    s = socket.create_connection(("127.0.0.1", port), timeout=2)
    s.sendall(b"GET / HTTP/1.1\r\nX-Lent: ")
    return s
for _ in range(100):
    lents.append(ouvrir())
reouvertures = 0
while time.time() < fin:
    time.sleep(2)
    for i, s in enumerate(lents):
        try:
            s.sendall(b"a")
        except OSError:
            lents[i] = ouvrir(); reouvertures += 1
print(f"clients lents: 100, réouvertures: {reouvertures}")
PY
pid_lents=$!

python3 - "$port" "$duree" > "$tmp/sonde.log" <<'PY' &
import socket, sys, time
port, duree = int(sys.argv[1]), float(sys.argv[2])
ok = echec = 0; durees = []; fin = time.time() + duree
while time.time() < fin:
    debut = time.time()
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=3, source_address=("127.0.0.2", 0))
        s.sendall(b"GET /api/wifi/info HTTP/1.1\r\n\r\n")
        recu = b""
        while True:
            morceau = s.recv(4096)
            if not morceau: break
            recu += morceau
        s.close()
        if recu.startswith(b"HTTP/1.1 200"): ok += 1
        else: echec += 1
    except OSError:
        echec += 1
    durees.append(time.time() - debut)
    time.sleep(0.5)
durees.sort()
quantile = lambda q: durees[min(len(durees) - 1, int(q * len(durees)))] * 1000
print(f"sonde /api/wifi/info (127.0.0.2) : {ok} réponses 200, {echec} échecs ; "
      f"délai médian {quantile(0.5):.0f} ms, 95 % {quantile(0.95):.0f} ms, pire {durees[-1]*1000:.0f} ms")
PY
pid_sonde=$!

sleep 2
wrk -t2 -c200 -d"${duree}s" "http://127.0.0.1:$port/api/wifi/info" | tee "$tmp/wrk.log"
wait "$pid_lents" "$pid_sonde"
cat "$tmp/lents.log" "$tmp/sonde.log"
if kill -0 "$pid_serveur" 2>/dev/null; then echo "serveur toujours en marche"; else echo "SERVEUR ARRÊTÉ"; exit 1; fi
