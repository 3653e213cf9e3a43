#!/usr/bin/env bash
# kaldra-lumessa.exe sous wine, appelé comme le binaire Linux (KALDRA_BINAIRE des essais
# de bout en bout). Le dossier Documents du profil wine suit le HOME donné par l'essai,
# comme $HOME/Documents pour le binaire Linux ; les essais passent un à un.
set -euo pipefail
: "${WINEPREFIX:?WINEPREFIX attendu}" "${KALDRA_EXE:?KALDRA_EXE attendu}"
documents="$WINEPREFIX/drive_c/users/$(id -un)/Documents"
mkdir -p "$HOME/Documents"
rm -rf "$documents"
ln -sfn "$HOME/Documents" "$documents"
export WINEDEBUG=-all
exec wine "$KALDRA_EXE" "$@"
