# Sourcé par les scripts d'essai : un outil d'essai absent fait échouer l'essai (la commande des
# tests les installe), sauf si KALDRA_ESSAIS_SANS_OUTILS=1 le permet : l'essai est alors ignoré (77).
# Usage : outil_absent <outil> <ce qui n'est pas essayé>
outil_absent() {
  if [[ "${KALDRA_ESSAIS_SANS_OUTILS:-}" == 1 ]]; then
    echo "$1 absent : $2 ignoré (KALDRA_ESSAIS_SANS_OUTILS=1)"
    exit 77
  fi
  echo "$1 absent : $2 impossible (bash scripts/dependances.sh --essais l'installe ; KALDRA_ESSAIS_SANS_OUTILS=1 pour l'ignorer)" >&2
  exit 1
}
