#!/usr/bin/env bash
# Builds everything and runs every test: host (ctest), page (type check,
# vitest, browser tests) and end-to-end runs of the real program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh

echo "== host tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"

echo "== page tests"
(cd page && npm run --silent typecheck && npm run --silent lint && npm test --silent)

if [ -f e2e/package.json ]; then
  echo "== end-to-end tests"
  (cd e2e && npm test --silent)
fi
