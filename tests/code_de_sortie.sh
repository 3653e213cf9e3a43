#!/usr/bin/env bash
# code_de_sortie.sh <code attendu> <texte attendu> <commande…> : réussit si la commande se termine
# avec exactement ce code (un plantage donne 128 + le signal) et que sa sortie d'erreur contient ce texte.
set -u
attendu="$1"
texte="$2"
shift 2
erreurs="$("$@" 2>&1 >/dev/null)"
code=$?
echo "$erreurs"
if [[ "$code" != "$attendu" ]]; then
  echo "code de sortie $code, attendu $attendu" >&2
  exit 1
fi
if [[ "$erreurs" != *"$texte"* ]]; then
  echo "sortie d'erreur sans « $texte »" >&2
  exit 1
fi
