#!/usr/bin/env bash
# La fenêtre Windows sous wine, avec un faux msedge.exe inscrit sous « App Paths » :
# Edge lancé en mode application sur la page du mode navigateur (jeton compris), profil
# %LOCALAPPDATA%\KALDRA\navigateur ; la fenêtre fermée, l'hôte s'arrête seul (code 0).
# Usage : verifier-fenetre.sh <kaldra-lumessa.exe> <faux_edge.exe> <dossier du profil wine>
set -euo pipefail
exe="$1"
faux_edge="$2"
profil="$3"
source "$(dirname "$0")/commun.sh"
TRAVAIL="$(mktemp -d)"
PID_EXE=""
cle='HKCU\Software\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'
trap '[[ -n "$PID_EXE" ]] && kill -KILL "$PID_EXE" 2>/dev/null; wine_borne reg delete "$cle" /f >/dev/null 2>&1; rm -rf "$TRAVAIL"' EXIT

wine_borne reg add "$cle" /ve /d "$(timeout 60 winepath -w "$faux_edge")" /f >/dev/null
journal="$TRAVAIL/edge.txt"
port="$(port_libre)"
KALDRA_FAUX_EDGE="$(timeout 60 winepath -w "$journal")" lancer_exe "$exe" "$TRAVAIL/sortie" --port-local "$port"
for _ in $(seq 900); do
  [[ -s "$journal" ]] && break
  kill -0 "$PID_EXE" 2>/dev/null || echouer "hôte arrêté avant Edge : $(cat "$TRAVAIL/sortie.err")"
  sleep 0.1
done
[[ -s "$journal" ]] || echouer "Edge jamais lancé : $(cat "$TRAVAIL/sortie.err")"
ligne="$(cat "$journal")"
app="$(grep -o -- '--app=http://127\.0\.0\.1:'"$port"'/?jeton=[0-9a-f]\{64\}' <<<"$ligne")" || echouer "--app : $ligne"
grep -qF -- "--user-data-dir=C:\\users\\$(id -un)\\AppData\\Local\\KALDRA\\navigateur" <<<"$ligne" ||
  echouer "--user-data-dir : $ligne"
grep -qF -- "--no-first-run" <<<"$ligne" || echouer "--no-first-run : $ligne"
[[ "$(curl -s -o "$TRAVAIL/page" -w '%{http_code}' "${app#--app=}")" == 200 ]] || echouer "page de la fenêtre"
grep -q '__KALDRA_HOTE__' "$TRAVAIL/page" || echouer "page de la fenêtre sans pont"

# L'utilisatrice ferme la fenêtre : l'hôte finit de lui-même, proprement.
touch "$journal.fermer"
for _ in $(seq 150); do
  kill -0 "$PID_EXE" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$PID_EXE" 2>/dev/null && echouer "hôte encore vivant 15 s après la fermeture de la fenêtre"
wait "$PID_EXE" || echouer "code de sortie $? après la fermeture de la fenêtre"
PID_EXE=""
echo "Fenêtre Windows : Edge en mode application, profil dédié, arrêt à la fermeture : bons"
