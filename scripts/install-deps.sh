#!/usr/bin/env bash
# Installs what building and testing tavuro2 needs on Debian 12: the Debian
# packages that are missing, then the npm packages from the committed lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

# imagemagick and x11-apps are for the end-to-end tests' screenshots of the
# whole X screen, GTK's own windows included (e2e/lib/instance.mjs): xwd
# (from x11-apps) reads it from the X server, convert (ImageMagick) makes a
# PNG of it. lintian, man-db, shared-mime-info and libglib2.0-bin (gio) check
# the Debian package: lintian's verdict, its manual page, and how the desktop
# takes its settings files' type and opens them (e2e/tests/package.test.mjs).
# xkb-data and x11-xkb-utils (setxkbmap) give a test's X server the Thai
# and Russian keyboard layouts.
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libcurl4-openssl-dev
  libicu-dev libfontconfig-dev libbrotli-dev brotli libgtest-dev libssl-dev
  nodejs npm
  xvfb xauth dbus-x11 webkit2gtk-driver chromium iproute2 openssl imagemagick x11-apps
  xkb-data x11-xkb-utils
  python3-gi gir1.2-gtk-3.0
  fonts-noto-cjk fonts-thai-tlwg
  librsvg2-bin desktop-file-utils appstream dpkg-dev
  lintian man-db shared-mime-info libglib2.0-bin
)

# One query for every package; it fails when one of them is unknown to dpkg,
# which only means that one is missing.
installed=" $({ dpkg-query -W -f='${Package}:${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null || true; } |
  sed -n 's/:ii *$//p' | tr '\n' ' ') "
missing=()
for p in "${packages[@]}"; do
  case "$p" in
    # Node may come from elsewhere than Debian: its commands are enough.
    nodejs) command -v node >/dev/null 2>&1 && continue ;;
    npm) command -v npm >/dev/null 2>&1 && continue ;;
  esac
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The page's tools want the Node that page/package.json names; Debian 12's
# own nodejs is older (18), so there it has to come from elsewhere.
node_needed=$(node -p 'require("./page/package.json").engines.node.replace(/^>=\s*/, "")')
node_found=$(node -p 'process.versions.node')
if ! dpkg --compare-versions "$node_found" ge "$node_needed"; then
  cat >&2 <<EOM
tavuro2 needs Node.js $node_needed or newer; this system's node ($(command -v node)) is $node_found.
Install a newer one and run this script again, for example Node.js 22 LTS from
NodeSource's Debian packages (https://github.com/nodesource/distributions,
whose nodejs brings npm with it) or from https://nodejs.org/en/download.
EOM
  exit 1
fi

for dir in page e2e; do
  if [ -f "$dir/package-lock.json" ]; then
    # Reinstall only when the lock file changed since the last install.
    stamp="$dir/node_modules/.tavuro-lock"
    if [ ! -f "$stamp" ] || ! cmp -s "$dir/package-lock.json" "$stamp"; then
      echo "Installing npm packages in $dir/"
      (cd "$dir" && npm ci --no-audit --no-fund)
      mkdir -p "$dir/node_modules" # npm makes none for a package without dependencies
      cp "$dir/package-lock.json" "$stamp"
    fi
  fi
done
