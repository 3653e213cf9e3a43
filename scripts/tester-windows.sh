#!/usr/bin/env bash
# Étape Windows des essais : construction croisée (.exe + installateur), puis sous wine
# (Xvfb) : essais unitaires croisés, contrôles du .exe en mode navigateur, sous-ensemble
# des essais de bout en bout dans le Chromium de Debian, installateur silencieux.
# Usage : tester-windows.sh   (KALDRA_BUILD : construction Linux d'essai, pour comparer le démarrage ;
# KALDRA_BUILD_APP : application Linux seule, qui fournit la page livrée (par défaut build-app/) ;
# KALDRA_BUILD_WINDOWS : construction croisée, par défaut <KALDRA_BUILD>-windows ; KALDRA_WINE_PREFIXE :
# préfixe wine, par défaut <construction croisée>/wine, créé au premier passage).
# Chaque appel à wine est borné dans le temps : un wine bloqué fait échouer l'étape, jamais attendre.
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
natif="${KALDRA_BUILD:-$racine/build}"
dossier="${KALDRA_BUILD_WINDOWS:-${natif%/}-windows}"
debut=$(date +%s)
etape() { echo "== Windows ($(($(date +%s) - debut)) s) : $*"; }

etape "construction croisée"
nice -n 5 bash "$racine/scripts/construire-windows.sh" "$dossier"
version="$(sed -n 's/^project(kaldra_lumessa VERSION \([0-9.]*\).*/\1/p' "$racine/CMakeLists.txt")"
exe="$dossier/kaldra-lumessa.exe"
installateur="$dossier/KALDRA-Lumessa-Pro-Setup-$version.exe"

etape "page livrée dans le .exe : sans porte d'automatisation"
python3 "$racine/tests/windows/verifier-page-livree.py" "$exe"

# Préfixe wine propre à cette construction, préparé une fois (wineboot), sans aucune question :
# ni Mono ni Gecko (mscoree, mshtml coupés), ni entrées de menu du bureau Linux.
export WINEPREFIX="${KALDRA_WINE_PREFIXE:-$dossier/wine}" WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
utilisateur="$(id -un)"
profil="$WINEPREFIX/drive_c/users/$utilisateur"

# Un seul serveur X (Xvfb, numéro d'affichage libre choisi par lui) et un seul wineserver pour
# toute l'étape, arrêtés à la fin quoi qu'il arrive.
pids=()
arreter_tout() {
  timeout 30 wineserver -k 2>/dev/null || true
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap arreter_tout EXIT
trap 'exit 143' TERM INT
numero="$(mktemp)"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$numero" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$numero" ]] && break; sleep 0.1; done
[[ -s "$numero" ]] || { echo "Xvfb n'a pas démarré" >&2; exit 1; }
export DISPLAY=":$(head -1 "$numero")"
rm -f "$numero"

if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  etape "préparation du préfixe wine ($WINEPREFIX)"
  timeout -k 10 300 nice wineboot -i >/dev/null 2>&1 || { echo "wineboot : échec ou bloqué plus de 300 s" >&2; exit 1; }
  timeout -k 10 120 wineserver -w || { echo "wineserver : toujours occupé 120 s après wineboot" >&2; exit 1; }
fi
# Ses dossiers d'utilisateur deviennent de vrais dossiers (wine les lie sinon au HOME de Linux).
dossiers_reels() {
  for d in "$profil"/*; do
    if [[ -L "$d" ]]; then rm -f "$d" && mkdir -p "$d"; fi
  done
}
dossiers_reels
timeout 30 wineserver -p 2>/dev/null || true

etape "essais unitaires croisés sous wine"
(cd "$dossier" && timeout -k 10 300 nice wine ./tests_hote.exe --gtest_brief=1)
if [[ -f "$dossier/tests_wifi.exe" ]]; then
  (cd "$dossier" && timeout -k 10 300 nice wine ./tests_wifi.exe --gtest_brief=1)
fi

etape "kaldra-lumessa.exe en mode navigateur"
bash "$racine/tests/windows/verifier-exe.sh" "$exe" "$profil"

etape "fenêtre : Edge (faux) en mode application, arrêt à sa fermeture"
bash "$racine/tests/windows/verifier-fenetre.sh" "$exe" "$dossier/faux_edge.exe" "$profil"

etape "démarrage : kaldra-lumessa.exe sous wine et binaire Linux"
bash "$racine/tests/windows/mesurer-demarrage.sh" "$exe" "$natif/kaldra-lumessa"

etape "essais de bout en bout (Chromium de Debian, .exe sous wine)"
(cd "$racine/web" && KALDRA_WINE=1 KALDRA_EXE="$exe" \
  KALDRA_BINAIRE="$racine/tests/windows/kaldra-lumessa-wine.sh" timeout -k 10 600 nice npx vitest run \
  --config vitest.e2e.config.ts e2e/windows.e2e.ts e2e/comptes.e2e.ts e2e/formulaire.e2e.ts \
  -t "sous wine|l’assistant garde|« Awa » \+ 123456|crée un rendez-vous")

etape "installateur silencieux, programme installé, désinstallation"
# Les essais de bout en bout lient Documents à leur dossier temporaire, effacé depuis.
dossiers_reels
bash "$racine/tests/windows/verifier-installateur.sh" "$installateur" "$profil"

etape "fini ; .exe $(stat -c %s "$exe") octets, installateur $(stat -c %s "$installateur") octets"
