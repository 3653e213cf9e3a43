#!/usr/bin/env bash
# Test de fumée de la fenêtre de bureau sous Xvfb : placeholder, complété plus bas.
exit 77
