#!/usr/bin/env bash
# sans_droits_root.sh <commande…> : lance la commande telle quelle ; sous root, sous l'utilisateur
# nobody (uid, gid et groupes abandonnés par setpriv), pour que les essais qui exigent des droits
# ordinaires (un dossier en lecture seule refuse l'écriture) tournent aussi dans la commande des
# tests, lancée en root par l'intégration continue.
set -euo pipefail
if [[ "$(id -u)" != 0 ]]; then exec "$@"; fi
exec setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups -- "$@"
