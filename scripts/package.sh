#!/usr/bin/env bash
# Builds the program and its files, then the Debian package of them:
# build/tavuro2_<version>_<arch>.deb, installed with
# `sudo apt install ./build/tavuro2_<version>_<arch>.deb`. Its dependencies
# are the libraries the program links and the fonts the window needs.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh tavuro2
# An earlier version's package would be taken for this one.
rm -f build/tavuro2_*.deb
(cd build && cpack -G DEB)
ls build/tavuro2_*.deb
