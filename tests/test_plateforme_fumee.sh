#!/usr/bin/env bash
# Test de fumée de la fenêtre de bureau sous Xvfb : la vraie fenêtre WebKitGTK
# charge la page du magasin embarqué, sous la politique de contenu, avec
# crypto.subtle, IndexedDB et le pont ; deux lancements sur le même profil
# montrent que les données persistent. Sans xvfb-run : échec, ou code 77 (ignoré) avec
# KALDRA_ESSAIS_SANS_OUTILS=1.
set -euo pipefail
binaire="${1:?usage : $0 <kaldra-lumessa>}"
script="$(cd "$(dirname "$0")" && pwd)/test_plateforme_fumee.js"
source "$(dirname "$0")/outil_absent.sh"
command -v xvfb-run >/dev/null || outil_absent xvfb-run "test de la fenêtre"

dossier="$(mktemp -d)"
# Les processus de WebKit peuvent écrire leur cache un instant après la sortie.
trap 'rm -rf "$dossier" 2>/dev/null || { sleep 1; rm -rf "$dossier" || true; }' EXIT
unset USERPROFILE LOCALAPPDATA
export HOME="$dossier" XDG_DATA_HOME="$dossier/donnees" XDG_CACHE_HOME="$dossier/cache"
export XDG_CONFIG_HOME="$dossier/config" XDG_RUNTIME_DIR="$dossier/run"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"

for passage in 1 2; do
  code=0
  xvfb-run -a -s "-screen 0 1280x900x24" "$binaire" --test-fumee "$script" \
    >"$dossier/sortie$passage" 2>"$dossier/erreurs$passage" || code=$?
  resultat="$(sed -n 's/^KALDRA_FUMEE=//p' "$dossier/sortie$passage")"
  echo "passage $passage (code $code) : $resultat"
  if [[ $code -ne 0 || -z "$resultat" ]]; then
    echo "--- sortie"; cat "$dossier/sortie$passage"; echo "--- erreurs"; tail -n 30 "$dossier/erreurs$passage"
    exit 1
  fi
  # Les compteurs écrits au passage précédent doivent être relus.
  node -e '
    const r = JSON.parse(process.argv[1]); const n = Number(process.argv[2]);
    if (r.etapes.passagesIndexedDB !== n || r.etapes.passagesLocalStorage !== n) {
      console.error(`données non persistées : attendu ${n}, lu ${r.etapes.passagesIndexedDB}/${r.etapes.passagesLocalStorage}`);
      process.exit(1);
    }' "$resultat" "$passage"
  # Enregistrement lancé juste avant la fermeture : complet (12 000 000 octets).
  gros="$HOME/Documents/KALDRA Lumessa Pro/fermeture.bin"
  taille="$(stat -c %s "$gros" 2>/dev/null || echo absent)"
  if [[ "$taille" != 12000000 ]]; then
    echo "enregistrement interrompu par la fermeture de la fenêtre : taille $taille au lieu de 12000000"
    exit 1
  fi
  rm -f "$gros"
done

fichier="$HOME/Documents/KALDRA Lumessa Pro/fum_e.txt"
if [[ "$(cat "$fichier")" != "KALDRA" ]]; then
  echo "fichier écrit par le pont absent ou faux : $fichier"
  exit 1
fi
test -d "$XDG_DATA_HOME/kaldra-lumessa" || { echo "profil absent de \$XDG_DATA_HOME/kaldra-lumessa"; exit 1; }
echo "fenêtre de bureau : 2 passages réussis, données persistées"
