#!/usr/bin/env python3
"""La page embarquée d'un exécutable livré, relue dans ses octets : chaque flux gzip rangé dans le
fichier est décompressé ; il faut y trouver la page (index.html et ses scripts) et jamais la porte
d'automatisation des essais (window.__kaldraCoquille).
Usage : verifier-page-livree.py <exécutable> [<exécutable>…]"""
import sys
import zlib

PORTE = b'__kaldraCoquille'


def flux_gzip(octets: bytes):
    """Rend le contenu de chaque flux gzip entier trouvé dans les octets."""
    debut = octets.find(b'\x1f\x8b\x08')
    while debut >= 0:
        d = zlib.decompressobj(wbits=31)
        try:
            contenu = d.decompress(octets[debut:])
            if d.eof:
                yield contenu
        except zlib.error:
            pass
        debut = octets.find(b'\x1f\x8b\x08', debut + 1)


def verifier(chemin: str) -> str | None:
    octets = open(chemin, 'rb').read()
    if PORTE in octets:
        return 'nom de la porte en clair dans le fichier'
    fichiers = list(flux_gzip(octets))
    pages = [f for f in fichiers if b'<div id="root"></div>' in f]
    scripts = [f for f in fichiers if b'KALDRA Lumessa Pro' in f and not f.lstrip().startswith(b'<')]
    if len(pages) != 1 or not scripts:
        return f'page introuvable ({len(fichiers)} flux gzip, {len(pages)} index.html, {len(scripts)} scripts)'
    avec_porte = sum(PORTE in f for f in fichiers)
    if avec_porte:
        return f'porte d\'automatisation dans {avec_porte} fichier(s) de la page'
    print(f'{chemin} : {len(fichiers)} fichiers de la page relus, aucune porte d\'automatisation')
    return None


erreurs = [f'{c} : {e}' for c in sys.argv[1:] if (e := verifier(c))]
for e in erreurs:
    print('ÉCHEC :', e, file=sys.stderr)
sys.exit(1 if erreurs or len(sys.argv) < 2 else 0)
