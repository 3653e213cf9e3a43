#!/usr/bin/env bash
# Inclusions du code C++ dans un seul sens : plateforme/ (le système) ← http/ (le front HTTP) ←
# hote/ (l'hôte) ← wifi/ (le serveur du réseau local) ← main.cpp. Un dossier n'inclut que
# lui-même et ceux qui sont sous lui ; plateforme/ n'inclut rien d'autre que lui-même.
# Sort en erreur (code 1) en nommant chaque inclusion qui remonte.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
declare -A permis=(
  [plateforme]="plateforme"
  [http]="http plateforme"
  [hote]="hote http plateforme"
  [wifi]="wifi hote http plateforme"
)
fautes=0
for dossier in "${!permis[@]}"; do
  while IFS= read -r ligne; do
    fichier="${ligne%%:*}"
    cible="$(sed -E 's/.*#include "([^"/]+)\/.*/\1/' <<<"${ligne#*:}")"
    if [[ " ${permis[$dossier]} " != *" $cible "* ]]; then
      echo "inclusion qui remonte : ${fichier#"$racine/"} inclut $cible/ (permis depuis $dossier/ : ${permis[$dossier]})"
      fautes=$((fautes + 1))
    fi
  done < <(grep -rHE '^\s*#\s*include\s+"[^"/]+/' "$racine/src/$dossier" --include='*.cpp' --include='*.hpp' --include='*.in' || true)
done
if ((fautes > 0)); then
  echo "$fautes inclusion(s) à défaire" >&2
  exit 1
fi
echo "inclusions C++ : aucune ne remonte (plateforme ← http ← hote ← wifi ← main)"
