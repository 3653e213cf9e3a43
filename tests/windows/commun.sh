# Aides communes des contrôles Windows (sourcées). WINEPREFIX est déjà exporté.

echouer() {
  echo "ÉCHEC : $*" >&2
  exit 1
}

port_libre() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# wine_borne <arguments de wine…> : wine au premier plan, tué s'il dépasse DELAI_WINE secondes (120).
wine_borne() {
  timeout -k 5 "${DELAI_WINE:-120}" wine "$@"
}

# lancer_exe <exe> <sortie> [arguments…] : lance sous wine en arrière-plan (tué au bout de 10 min
# au plus) ; PID_EXE reçoit son numéro (celui de timeout, qui transmet SIGTERM et rend le code).
lancer_exe() {
  local exe="$1" sortie="$2"
  shift 2
  timeout -k 5 600 wine "$exe" "$@" >"$sortie" 2>"$sortie.err" &
  PID_EXE=$!
}

# attendre_url <sortie> <pid> : attend la ligne KALDRA_URL= (90 s au plus) ; URL la reçoit.
attendre_url() {
  local sortie="$1" pid="$2"
  for _ in $(seq 900); do
    URL="$(sed -n 's/^KALDRA_URL=\(.*\)\r\{0,1\}$/\1/p' "$sortie" | tr -d '\r')"
    [[ -n "$URL" ]] && return 0
    kill -0 "$pid" 2>/dev/null || echouer "arrêté avant KALDRA_URL : $(cat "$sortie.err")"
    sleep 0.1
  done
  echouer "pas de KALDRA_URL en 90 s : $(cat "$sortie.err")"
}

# arreter_exe <pid> : SIGTERM, puis attend la fin (15 s au plus).
arreter_exe() {
  local pid="$1"
  kill -TERM "$pid" 2>/dev/null || return 0
  for _ in $(seq 150); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  echouer "le programme ne s'est pas arrêté sur SIGTERM"
}

# pont <base> <commande> <json> [jeton] : POST <base>/__hote/<commande> ; affiche "statut corps".
pont() {
  local base="$1" commande="$2" corps="$3" jeton="${4:-}"
  curl -s --max-time 60 -o "$TRAVAIL/reponse" -w '%{http_code}' -X POST -H 'Content-Type: application/json' \
    ${jeton:+-H "X-Kaldra-Jeton: $jeton"} --data-binary "$corps" "$base/__hote/$commande"
  echo " $(cat "$TRAVAIL/reponse")"
}
