#!/bin/bash
# Refait les images matricielles à partir des dessins SVG (à relancer après toute retouche
# de web/public/favicon.svg, web/public/medias/logos/logo.svg ou web/public/medias/editeur/*.svg).
# Les textes des dessins de l'éditeur sont rendus avec la police DejaVu Sans : le PNG fait foi.
# Outils : rsvg-convert (paquet librsvg2-bin) et ImageMagick (convert).
set -euo pipefail
racine=$(cd "$(dirname "$0")/.." && pwd)
marque="$racine/web/public/favicon.svg"
logo="$racine/web/public/medias/logos/logo.svg"
logos="$racine/web/public/medias/logos"
icones="$racine/icons"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rendre() { rsvg-convert -w "$2" -h "$2" "$1" -o "$3"; }

for t in 256 512 1024; do rendre "$logo" "$t" "$logos/logo-$t.png"; done

# Images de l'éditeur (titres de formation, aide, à propos) : tailles fixées par leur dessin.
editeur="$racine/web/public/medias/editeur"
for n in logo-editeur signature cachet; do rsvg-convert "$editeur/$n.svg" -o "$editeur/$n.png"; done

# Petites tailles : la marque plate, plus lisible ; grandes tailles : le logo complet.
rendre "$marque" 32 "$icones/32x32.png"
rendre "$logo" 128 "$icones/128x128.png"
rendre "$logo" 256 "$icones/128x128@2x.png"
for t in 16 24 32 48; do rendre "$marque" "$t" "$tmp/$t.png"; done
for t in 64 128 256; do rendre "$logo" "$t" "$tmp/$t.png"; done
# Icônes du bureau Linux (thème hicolor, installées par cmake --install et le paquet .deb).
for t in 16 24 32 48; do
  mkdir -p "$icones/hicolor/${t}x${t}/apps"
  cp "$tmp/$t.png" "$icones/hicolor/${t}x${t}/apps/kaldra-lumessa.png"
done
for t in 64 128 256 512; do
  mkdir -p "$icones/hicolor/${t}x${t}/apps"
  rendre "$logo" "$t" "$icones/hicolor/${t}x${t}/apps/kaldra-lumessa.png"
done
convert "$tmp"/16.png "$tmp"/24.png "$tmp"/32.png "$tmp"/48.png "$tmp"/64.png "$tmp"/128.png "$tmp"/256.png "$icones/icon.ico"

# Métadonnées retirées : des PNG identiques d'une génération à l'autre.
for f in "$logos"/logo-*.png "$editeur"/*.png "$icones"/*.png "$icones"/hicolor/*/apps/*.png; do
  convert "$f" -define png:exclude-chunks=date,time -strip "PNG32:$f"
done
echo "images refaites"
