#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Twinsweep needs.
# Idempotent and non-interactive; run as root (or through sudo) on Debian 12.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev
  libicu-dev libsqlite3-dev libcsv-dev
  libdw-dev
  clang libclang-rt-14-dev llvm
  xdg-utils xvfb xdotool imagemagick xauth
  desktop-file-utils appstream librsvg2-bin
  fonts-dejavu-core
  libcurl4-openssl-dev radicale xandikos apache2-utils
  dbus dbus-x11 at-spi2-core python3-pyatspi
  linux-perf
  libphonenumber-dev libpff-dev libbfio-dev
  qtkeychain-qt6-dev gnome-keyring libsecret-tools help2man bash-completion
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
