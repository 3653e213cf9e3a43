#!/usr/bin/env bash
# Refait les polices supplémentaires des PDF (écriture arabe, emoji et symboles) et leur table de
# couverture, rangées dans web/src/documents/polices/. Les fichiers produits sont versionnés : la
# construction ne dépend pas de ce script ; il ne sert qu'à les refaire à l'identique ou à changer
# de police. Debian 12 : fonts-noto-core (Noto Sans Arabic, OFL 1.1), fonts-symbola (Symbola,
# « free for any use »), python3-fonttools (pyftsubset) ; Roboto est lue dans le paquet npm pdfmake.
# Usage : bash scripts/polices-pdf.sh
set -euo pipefail
racine="$(cd "$(dirname "$0")/.." && pwd)"
sortie="$racine/web/src/documents/polices"
py=/usr/bin/python3
for p in fonts-noto-core fonts-symbola python3-fonttools; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || {
    echo "Paquet Debian manquant : $p (apt-get install fonts-noto-core fonts-symbola python3-fonttools)" >&2
    exit 1
  }
done
noto=/usr/share/fonts/truetype/noto
symbola=/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf

# Arabe : blocs arabes, formes de présentation, marques de direction et d'union, espaces ;
# toutes les fonctions de mise en forme (formes initiales, médianes, finales, ligatures, signes).
arabe="U+0020,U+00A0,U+0600-06FF,U+0750-077F,U+08A0-08FF,U+FB50-FDFF,U+FE70-FEFF,U+200C-200F,U+2066-2069"
for graisse in Regular Bold; do
  "$py" -m fontTools.subset "$noto/NotoSansArabic-$graisse.ttf" --unicodes="$arabe" \
    --layout-features='*' --no-hinting --name-IDs='*' --name-languages='*' \
    --output-file="$sortie/NotoSansArabic-$graisse.ttf"
done

# Emoji et symboles monochromes : les caractères emoji de Unicode (pictogrammes, visages, transports,
# dingbats, flèches et formes qui en sont, drapeaux régionaux), les symboles divers et dingbats
# entiers, touches, sélecteurs de variante et liant (séquences d'emoji). Les blocs sans emoji
# (mahjong, dominos, cartes, alchimie, flèches C…) sont laissés : ils doubleraient presque le morceau.
symboles="U+0020,U+00A0,U+2122,U+2139,U+2194-2199,U+21A9-21AA,U+2300-23FF,U+24C2,U+25A0-27BF,U+2934-2935"
symboles+=",U+2B05-2B07,U+2B1B-2B1C,U+2B50,U+2B55,U+3030,U+303D,U+3297,U+3299,U+1F004,U+1F0CF,U+1F170-1F1FF"
symboles+=",U+1F201-1F251,U+1F300-1F6FF,U+1F7E0-1F7EB,U+1F900-1FAFF,U+200D,U+20E3,U+FE0E-FE0F"
"$py" -m fontTools.subset "$symbola" --unicodes="$symboles" --layout-features='*' --no-hinting \
  --output-file="$sortie/Symbola.ttf"

# Hauteur de ligne de Roboto (ascendante 0,928 em, descendante 0,244 em) pour les deux polices : une
# ligne qui contient un nom arabe ou un emoji garde la hauteur d'une ligne latine (Noto Sans Arabic
# prévoit 2,11 em pour ses signes empilés), et la prévision des hauteurs de cellules reste juste. Les
# rares signes qui dépassent mordent sur la marge intérieure de la cellule ou l'interligne.
"$py" - "$sortie"/NotoSansArabic-Regular.ttf "$sortie"/NotoSansArabic-Bold.ttf "$sortie"/Symbola.ttf <<'PY'
import sys
from fontTools.ttLib import TTFont
for chemin in sys.argv[1:]:
    f = TTFont(chemin, recalcTimestamp=False)
    em = f['head'].unitsPerEm
    haut, bas = round(0.928 * em), round(0.244 * em)
    f['hhea'].ascent, f['hhea'].descent, f['hhea'].lineGap = haut, -bas, 0
    os2 = f['OS/2']
    os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = haut, -bas, 0
    os2.usWinAscent, os2.usWinDescent = haut, bas
    f.save(chemin)
PY

# Table de couverture : caractères de Roboto (la police des documents) et de Symbola réduite.
"$py" - "$racine/web/node_modules/pdfmake/build/vfs_fonts.js" "$sortie/Symbola.ttf" "$sortie/couverture.ts" <<'PY'
import base64, io, re, sys
from fontTools.ttLib import TTFont
vfs, symbola, cible = sys.argv[1:]
texte = open(vfs, encoding='utf-8').read()
b64 = re.search(r'"Roboto-Regular\.ttf"\s*:\s*"([^"]+)"', texte).group(1)
def plages(police):
    cps = sorted(police.getBestCmap().keys())
    out = []
    for c in cps:
        if out and c == out[-1][1] + 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out
roboto = plages(TTFont(io.BytesIO(base64.b64decode(b64))))
sym = plages(TTFont(symbola))
def ecrire(p):
    return ',\n  '.join(', '.join(f'0x{a:x}, 0x{b:x}' for a, b in p[i:i + 8]) for i in range(0, len(p), 8))
with open(cible, 'w', encoding='utf-8') as f:
    f.write('// Fichier produit par scripts/polices-pdf.sh : ne pas modifier à la main.\n')
    f.write('// Plages [début, fin] (incluses, à plat) des caractères que dessinent Roboto et Symbola réduite.\n')
    f.write(f'export const COUVERTURE_ROBOTO: readonly number[] = [\n  {ecrire(roboto)},\n];\n')
    f.write(f'export const COUVERTURE_SYMBOLES: readonly number[] = [\n  {ecrire(sym)},\n];\n')
PY
ls -l "$sortie"
