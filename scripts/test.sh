#!/usr/bin/env bash
# Checks the formatting (host: clang-format; page and e2e: Prettier), builds everything and runs every test: host
# (ctest), page (type check, lint, vitest, browser tests) and end-to-end runs of
# the real program, the Debian package's among them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

echo "== host formatting"
find host/src host/tests host/bench -name '*.cpp' -o -name '*.hpp' | sort |
  xargs clang-format --dry-run --Werror

echo "== page and e2e formatting"
page/node_modules/.bin/prettier --check --log-level warn "page/**/*.{ts,mjs}" "e2e/**/*.mjs"

scripts/build.sh

echo "== Debian package"
scripts/package.sh

echo "== host tests"
ctest --test-dir build --output-on-failure -j "$(nproc)"
# ctest lists the tests that skipped themselves (GTEST_SKIP), not why: each
# one's own output says it, the line after its "Skipped" mark.
awk '/^\[ RUN      \] / { name = $4 }
     /: Skipped$/ { getline why; sub(/^Skipped: /, "", why); print "skipped " name ": " why }' \
  build/Testing/Temporary/LastTest.log

echo "== page tests"
(cd page && npm run --silent typecheck && npm run --silent lint && npm test --silent)

if [ -f e2e/package.json ]; then
  echo "== end-to-end tests"
  # The type check runs the page's compiler, installed above.
  (cd e2e && npm run --silent typecheck && npm run --silent lint && npm test --silent)
fi
