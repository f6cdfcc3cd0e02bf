#!/usr/bin/env bash
# Installs what a fresh Debian machine is missing to build and test Tarnwell.
# Safe to run again: it only installs packages that are not there yet.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # page build and browser tests
  nodejs npm chromium
  # host build
  build-essential cmake pkg-config libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libgtest-dev
  # host tests: a real window under Xvfb, WebDriver for the web view, PDF checks
  xvfb xauth webkit2gtk-driver poppler-utils
  # host tests: answering the real save dialog under Xvfb
  xdotool
  # host unit tests: every thread's stack when one hangs
  gdb
  # host tests: new files on FAT and exFAT images through FUSE, on tmpfs and
  # bind mounts; the system calls of a write, watched
  fuse3 fusefat exfat-fuse dosfstools exfatprogs strace
  # emoji in captions and screenshots
  fonts-noto-color-emoji
  # benchmarks: a busy machine for the page-process bench
  stress
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  # node and npm may come from outside Debian's packages; accept them when on PATH
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm ci only when node_modules was not installed from this exact lock file
lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ "$(cat node_modules/.lock-hash 2>/dev/null)" != "$lock_hash" ]; then
  npm ci --no-audit --no-fund
  echo "$lock_hash" > node_modules/.lock-hash
fi
