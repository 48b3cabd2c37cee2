#!/usr/bin/env bash
# Builds the host and the embedded page into build/: the program is
# build/tavuro2, with its resource folder build/rsrc beside it. The page is
# rebuilt (npm run build in page/) whenever its sources change. Arguments
# name the CMake targets to build (tavuro2: the program and its resources
# only); without any, everything is built, tests included.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -d page/node_modules ]; then
  echo "page/node_modules is missing: installing what the build needs first"
  scripts/install-deps.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build "${targets[@]}"
