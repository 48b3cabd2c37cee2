#!/usr/bin/env bash
# Installs what is missing, builds, and starts tavuro2. Arguments are passed
# to the program (settings files to load at start-up).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh tavuro2
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: starting tavuro2 on a virtual display (xvfb-run)."
  exec xvfb-run -a -s "-screen 0 1280x800x24" build/tavuro2 "$@"
fi
exec build/tavuro2 "$@"
