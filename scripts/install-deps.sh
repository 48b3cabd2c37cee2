#!/usr/bin/env bash
# Installs what building and testing tavuro2 needs on Debian 12: the Debian
# packages that are missing, then the npm packages from the committed lock files.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates clang-format
  libgtk-3-dev libwebkit2gtk-4.1-dev nlohmann-json3-dev libcurl4-openssl-dev
  libicu-dev libfontconfig-dev libbrotli-dev brotli libgtest-dev libbenchmark-dev libssl-dev
  nodejs npm
  xvfb xauth dbus-x11 webkit2gtk-driver chromium iproute2 openssl imagemagick x11-apps
  python3-gi gir1.2-gtk-3.0
  fonts-noto-cjk fonts-thai-tlwg
  librsvg2-bin desktop-file-utils appstream dpkg-dev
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
