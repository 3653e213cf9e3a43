#!/usr/bin/env bash
# L'installateur sous wine : installation silencieuse (/S) par utilisateur, raccourcis,
# programme installé qui démarre, désinstallation qui le retire et garde les données.
# Usage : verifier-installateur.sh <installateur.exe> <dossier du profil wine de l'utilisateur>
set -euo pipefail
installateur="$1"
profil="$2"
source "$(dirname "$0")/commun.sh"
TRAVAIL="$(mktemp -d)"
PID_EXE=""
trap '[[ -n "$PID_EXE" ]] && kill -KILL "$PID_EXE" 2>/dev/null; rm -rf "$TRAVAIL"' EXIT

installe="$profil/AppData/Local/Programs/KALDRA Lumessa Pro"
menu="$profil/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KALDRA Lumessa Pro.lnk"
bureau="$profil/Desktop/KALDRA Lumessa Pro.lnk"
cle='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.kaldra.lumessa'

DELAI_WINE=180 wine_borne "$installateur" /S
for f in "$installe/kaldra-lumessa.exe" "$installe/desinstaller.exe" "$menu" "$bureau"; do
  [[ -f "$f" ]] || echouer "absent après installation : $f"
done
wine_borne reg query "$cle" /v UninstallString >/dev/null 2>&1 || echouer "clé de désinstallation absente"
# Le programme installé est bien la construction livrée : sa page n'a pas la porte d'automatisation.
python3 "$(dirname "$0")/verifier-page-livree.py" "$installe/kaldra-lumessa.exe" || echouer "page du programme installé"

# Le programme installé démarre et sert sa page.
port="$(port_libre)"
lancer_exe "$installe/kaldra-lumessa.exe" "$TRAVAIL/sortie" --navigateur --sans-ouvrir --port-local "$port"
attendre_url "$TRAVAIL/sortie" "$PID_EXE"
[[ "$(curl -s -o /dev/null -w '%{http_code}' "$URL")" == 200 ]] || echouer "programme installé : page"
arreter_exe "$PID_EXE"
PID_EXE=""

# Données du salon : le profil de la fenêtre et un document enregistré.
mkdir -p "$profil/AppData/Local/KALDRA/navigateur" "$profil/Documents/KALDRA Lumessa Pro"
echo base >"$profil/AppData/Local/KALDRA/navigateur/base-essai"
echo pdf >"$profil/Documents/KALDRA Lumessa Pro/garde.pdf"

# Le désinstallateur de NSIS se copie ailleurs et rend la main : on attend sa fin.
wine_borne "$installe/desinstaller.exe" /S
for _ in $(seq 600); do
  [[ -e "$installe" ]] || break
  sleep 0.1
done
for f in "$installe" "$menu" "$bureau"; do
  [[ ! -e "$f" ]] || echouer "reste après désinstallation : $f"
done
! wine_borne reg query "$cle" >/dev/null 2>&1 || echouer "clé de désinstallation restée"
[[ -f "$profil/AppData/Local/KALDRA/navigateur/base-essai" && -f "$profil/Documents/KALDRA Lumessa Pro/garde.pdf" ]] ||
  echouer "données du salon effacées par la désinstallation"
echo "Installateur : installation silencieuse, raccourcis, démarrage, désinstallation (données gardées) : bons"
