#!/usr/bin/env bash
# Sets up, builds, installs and starts Twinsweep on the user's default profile.
# On a first run (no profile yet) the profile gets a "Sample Contacts" store of
# generated contacts with duplicates, to try the program on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
build_dir=${TWSP_BUILD_DIR:-build}
prefix=${TWSP_PREFIX:-$HOME/.local/opt/twinsweep}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir"
# The program finds its messaging library as <prefix>/lib/Corvane/corre64.so.
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
echo "Twinsweep installed in $prefix"
# The README's commands (twinsweep, twsp-store) work as written from any folder.
scripts/link-commands.sh "$prefix" "${TWSP_BIN_DIR:-$HOME/.local/bin}"

# The desktop lists programs whose entries are under $XDG_DATA_HOME (or the system's
# data folders): link the installed menu entry and icons there.
data_home=${XDG_DATA_HOME:-}
case "$data_home" in
  /*) ;;
  *) data_home=$HOME/.local/share ;;
esac
if [ "$prefix/share" != "$data_home" ]; then
  mkdir -p "$data_home/applications"
  for entry in "$prefix"/share/applications/*.desktop; do
    [ -e "$entry" ] && ln -sf "$entry" "$data_home/applications/"
  done
  (cd "$prefix/share/icons" && find hicolor -type f) 2>/dev/null | while read -r icon; do
    mkdir -p "$data_home/icons/$(dirname "$icon")"
    ln -sf "$prefix/share/icons/$icon" "$data_home/icons/$icon"
  done
  command -v update-desktop-database >/dev/null &&
    update-desktop-database "$data_home/applications" 2>/dev/null || true
fi

store_tool="$prefix/bin/twsp-store"
if [ ! -e "$data_home/Corvane/Profiles/Default/profile.json" ]; then
  echo "First run: creating the default profile with a \"Sample Contacts\" store"
  "$store_tool" sample --store "Sample Contacts" --folder Contacts \
      --contacts 1000 --duplicate-share 0.1 --seed 1
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to show Twinsweep on: start $prefix/bin/twinsweep from your desktop session."
  exit 0
fi
exec "$prefix/bin/twinsweep"
