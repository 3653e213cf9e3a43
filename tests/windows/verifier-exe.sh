#!/usr/bin/env bash
# kaldra-lumessa.exe sous wine, mode navigateur : ligne KALDRA_URL, page servie (et ses
# octets gzip tels quels), pont refusé sans jeton, fichier enregistré dans le Documents du
# profil Windows avec les bons octets, serveur du réseau local qui répond sur la boucle locale.
# Usage : verifier-exe.sh <kaldra-lumessa.exe> <dossier du profil wine de l'utilisateur>
set -euo pipefail
exe="$1"
profil="$2"
source "$(dirname "$0")/commun.sh"
TRAVAIL="$(mktemp -d)"
PID_EXE=""
trap '[[ -n "$PID_EXE" ]] && kill -KILL "$PID_EXE" 2>/dev/null; rm -rf "$TRAVAIL"' EXIT

port="$(port_libre)"
lancer_exe "$exe" "$TRAVAIL/sortie" --navigateur --sans-ouvrir --port-local "$port"
attendre_url "$TRAVAIL/sortie" "$PID_EXE"
base="http://127.0.0.1:$port"
jeton="${URL##*jeton=}"
[[ "$URL" == "$base/?jeton=$jeton" && ${#jeton} -eq 64 ]] || echouer "ligne inattendue : KALDRA_URL=$URL"
[[ "$(grep -c '' "$TRAVAIL/sortie")" -eq 1 ]] || echouer "une seule ligne attendue sur la sortie standard"

# La page, avec le pont injecté.
[[ "$(curl -s -o "$TRAVAIL/page" -w '%{http_code}' "$URL")" == 200 ]] || echouer "page : statut"
grep -q '<div id="root"></div>' "$TRAVAIL/page" || echouer "page : pas de #root"
grep -q '__KALDRA_HOTE__' "$TRAVAIL/page" || echouer "page : pas de pont"

# Un script de la page : ses octets gzip rangés partent tels quels à qui accepte gzip,
# décompressés pour les autres ; les deux donnent le même fichier.
script="$(grep -o 'assets/[^"]*\.js' "$TRAVAIL/page" | head -1)"
curl -s -D "$TRAVAIL/tetes" -H 'Accept-Encoding: gzip' -o "$TRAVAIL/script.gz" "$base/$script"
curl -s -o "$TRAVAIL/script" "$base/$script"
grep -qi '^content-encoding: gzip' "$TRAVAIL/tetes" || echouer "$script : pas de Content-Encoding: gzip"
gzip -dc "$TRAVAIL/script.gz" | cmp -s - "$TRAVAIL/script" || echouer "$script : gzip et clair diffèrent"

# Le pont sans le jeton : refusé, rien n'est écrit.
documents="$profil/Documents/KALDRA Lumessa Pro"
rm -rf "$documents"
octets="$(python3 -c 'import base64; print(base64.b64encode(bytes(range(256))).decode())')"
corps="{\"dossierApp\":\"KALDRA Lumessa Pro\",\"nomFichier\":\"essai-é.bin\",\"contenuBase64\":\"$octets\",\"ouvrirApres\":false}"
reponse="$(pont "$base" enregistrer_fichier_local "$corps")"
[[ "$reponse" == 403* ]] || echouer "pont sans jeton : $reponse"
reponse="$(pont "$base" enregistrer_fichier_local "$corps" "0$jeton")"
[[ "$reponse" == 403* ]] || echouer "pont avec un faux jeton : $reponse"
[[ ! -e "$documents" ]] || echouer "pont refusé mais dossier créé"

# Avec le jeton : chemin Windows rendu, octets exacts dans le profil.
reponse="$(pont "$base" enregistrer_fichier_local "$corps" "$jeton")"
chemin="$(python3 -c 'import json,sys; r = json.loads(sys.argv[1].split(" ", 1)[1]); print(r["valeur"] if r["ok"] else "ERREUR " + r["erreur"])' "$reponse")"
[[ "$chemin" == "C:\\users\\$(id -un)\\Documents\\KALDRA Lumessa Pro\\essai-_.bin" ]] || echouer "chemin rendu : $chemin"
python3 -c 'import sys; sys.exit(open(sys.argv[1], "rb").read() != bytes(range(256)))' "$documents/essai-_.bin" ||
  echouer "octets du fichier enregistré"

# Le serveur du réseau local, démarré par le pont, répond sur la boucle locale.
port_wifi="$(port_libre)"
reponse="$(pont "$base" demarrer_serveur_wifi "{\"port\":$port_wifi,\"snapshotJson\":\"{}\"}" "$jeton")"
port_lu="$(python3 -c 'import json,sys; r = json.loads(sys.argv[1].split(" ", 1)[1]); e = json.loads(r["valeur"]); assert e["actif"]; print(e["port"])' "$reponse")" ||
  echouer "demarrer_serveur_wifi : $reponse"
info="$(curl -s --max-time 20 "http://127.0.0.1:$port_lu/api/wifi/info")"
python3 -c 'import json,sys; i = json.loads(sys.argv[1]); assert i["mode_principal"] is True and i["app_nom"] == "KALDRA"' "$info" ||
  echouer "/api/wifi/info : $info"
reponse="$(pont "$base" arreter_serveur_wifi '{}' "$jeton")"
[[ "$reponse" == 200* ]] || echouer "arreter_serveur_wifi : $reponse"

arreter_exe "$PID_EXE"
PID_EXE=""
echo "kaldra-lumessa.exe : page, gzip, pont, Documents, serveur du réseau local : bons"
