#!/usr/bin/env bash
# Builds the program and its files, then the Debian package of them:
# build/tavuro2_<version>_<arch>.deb, installed with
# `sudo apt install ./build/tavuro2_<version>_<arch>.deb`. Its dependencies
# are the libraries the program links and the fonts the window needs.
#
# The package's program is built in a folder of its own, build/package,
# with Debian's hardening flags (what dpkg-buildflags gives with every
# hardening feature: fortified functions, stack protector, read-only
# relocations bound at start, position-independent executable); the
# developer's build in build/ keeps its own flags.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -d page/node_modules ]; then
  echo "page/node_modules is missing: installing what the build needs first"
  scripts/install-deps.sh
fi
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
dir=build/package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" >/dev/null
cmake --build "$dir" --target tavuro2
# An earlier version's package would be taken for this one.
rm -f build/tavuro2_*.deb "$dir"/tavuro2_*.deb
(cd "$dir" && cpack -G DEB)
mv "$dir"/tavuro2_*.deb build/
ls build/tavuro2_*.deb
