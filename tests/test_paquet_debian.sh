#!/usr/bin/env bash
# Contrôle du paquet Debian sans l'installer : construit le .deb avec CPack depuis le dossier de
# construction, puis vérifie ses métadonnées et son contenu avec dpkg-deb, valide l'entrée du menu,
# et démarre l'exécutable du paquet (mode navigateur) pour lire sa page embarquée.
# Usage : test_paquet_debian.sh <dossier-de-construction> <version>. Outil absent : échec, ou
# code 77 (ignoré) avec KALDRA_ESSAIS_SANS_OUTILS=1.
set -euo pipefail
construction="${1:?usage : $0 <dossier-de-construction> <version>}"
version="${2:?version attendue}"
source "$(dirname "$0")/outil_absent.sh"
for outil in cpack dpkg-deb dpkg curl file desktop-file-validate; do
  command -v "$outil" >/dev/null || outil_absent "$outil" "contrôle du paquet"
done

dossier="$(mktemp -d)"
pid=""
trap '[[ -n "$pid" ]] && kill "$pid" 2>/dev/null; rm -rf "$dossier"' EXIT
echec() { echo "paquet Debian : $*" >&2; exit 1; }

cpack --config "$construction/CPackConfig.cmake" -G DEB -B "$dossier/sortie" >"$dossier/cpack.log" 2>&1 ||
  { cat "$dossier/cpack.log"; echec "cpack a échoué"; }
arch="$(dpkg --print-architecture)"
deb="$dossier/sortie/kaldra-lumessa_${version}_${arch}.deb"
[[ -f "$deb" ]] || { ls "$dossier/sortie"; echec "fichier attendu absent : $(basename "$deb")"; }

# Métadonnées : nom, version, architecture, dépendances calculées (WebKitGTK, GTK, libc).
champ() { dpkg-deb -f "$deb" "$1"; }
[[ "$(champ Package)" == kaldra-lumessa ]] || echec "Package = $(champ Package)"
[[ "$(champ Version)" == "$version" ]] || echec "Version = $(champ Version)"
[[ "$(champ Architecture)" == "$arch" ]] || echec "Architecture = $(champ Architecture)"
[[ -n "$(champ Maintainer)" && -n "$(champ Description)" ]] || echec "Maintainer ou Description vide"
depends="$(champ Depends)"
for lib in libwebkit2gtk-4.1-0 libgtk-3-0 libc6 zlib1g; do
  grep -q "\b$lib\b" <<<"$depends" || echec "Depends sans $lib : $depends"
done

# Contenu : exactement l'exécutable, l'entrée du menu et les icônes, sous /usr.
dpkg-deb -c "$deb" | awk '{print $1, $NF}' >"$dossier/contenu"
fichiers="$(awk '$1 !~ /^d/ {print $2}' "$dossier/contenu" | sort)"
attendus="$( {
  echo ./usr/bin/kaldra-lumessa
  echo ./usr/share/applications/kaldra-lumessa.desktop
  for t in 16 24 32 48 64 128 256 512; do echo "./usr/share/icons/hicolor/${t}x${t}/apps/kaldra-lumessa.png"; done
  echo ./usr/share/icons/hicolor/scalable/apps/kaldra-lumessa.svg
} | sort)"
[[ "$fichiers" == "$attendus" ]] || { diff <(echo "$attendus") <(echo "$fichiers") || true; echec "contenu inattendu"; }
grep -q '^-rwxr-xr-x ./usr/bin/kaldra-lumessa$' "$dossier/contenu" || echec "exécutable sans ses droits : $(grep bin/kaldra "$dossier/contenu")"
# Aucun script de désinstallation : les données du salon ne sont jamais touchées.
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$dossier/controle"
if grep -Eq 'prerm|postrm' "$dossier/controle"; then echec "script de désinstallation présent : $(tr '\n' ' ' <"$dossier/controle")"; fi

dpkg-deb -x "$deb" "$dossier/racine"
r="$dossier/racine"
for t in 16 24 32 48 64 128 256 512; do
  file "$r/usr/share/icons/hicolor/${t}x${t}/apps/kaldra-lumessa.png" | grep -q "PNG image data, $t x $t," || echec "icône ${t}x${t} d'une autre taille"
done
bureau="$r/usr/share/applications/kaldra-lumessa.desktop"
desktop-file-validate "$bureau" || echec "entrée du menu invalide"
[[ "$(sed -n 's/^Exec=//p' "$bureau" | head -1)" == kaldra-lumessa ]] || echec "Exec inattendu"
[[ "$(sed -n 's/^Icon=//p' "$bureau")" == kaldra-lumessa ]] || echec "Icon inattendu"

# L'exécutable du paquet (épuré) démarre et sert sa page embarquée.
export HOME="$dossier/maison" XDG_DATA_HOME="$dossier/maison/donnees"
unset USERPROFILE LOCALAPPDATA
mkdir -p "$HOME"
for essai in 1 2 3 4 5; do
  port=$((20000 + RANDOM % 40000))
  "$r/usr/bin/kaldra-lumessa" --navigateur --sans-ouvrir --port-local "$port" >"$dossier/hote.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    grep -q '^KALDRA_URL=' "$dossier/hote.log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^KALDRA_URL=' "$dossier/hote.log" && break
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
done
[[ -n "$pid" ]] || { cat "$dossier/hote.log"; echec "l'exécutable du paquet ne démarre pas"; }
page="$(curl -sf "http://127.0.0.1:$port/")" || echec "page embarquée non servie"
grep -q '<title>' <<<"$page" || echec "page embarquée sans titre"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=""
echo "paquet Debian : $(basename "$deb") ($(stat -c %s "$deb") octets), contenu et métadonnées conformes, exécutable démarré"
