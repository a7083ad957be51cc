#!/usr/bin/env bash
# Makes the README's screenshot again: the built program on a virtual display with a
# profile of sample contacts, their folder ticked and searched, the window saved as
# docs/twinsweep-search-results.png.
# Usage: scripts/screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build}
program="$build_dir/bin/twinsweep"
store_tool="$build_dir/bin/twsp-store"
output=docs/twinsweep-search-results.png
# shellcheck source=virtual-display.sh
. scripts/virtual-display.sh

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done
for file in "$program" "$store_tool"; do
  [ -x "$file" ] || { echo "screenshot: $file is not built"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -TERM "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

use_private_home
export LANG=C.UTF-8

"$store_tool" sample --store "Sample Contacts" --folder Contacts \
    --contacts 200 --duplicate-share 0.1 --seed 1 >/dev/null

start_virtual_display || { echo "screenshot: Xvfb did not start"; exit 1; }

"$program" 2>"$work/stderr" &
app_pid=$!
wait_for_window "$app_pid" || { echo "screenshot: no window"; cat "$work/stderr"; exit 1; }
sleep 1

# Places in the window's built-in layout (800 x 600): the check box of the
# "Sample Contacts" store (the second store) in "Search in Folders", the Search
# button, then the first group's row and the key Down, which focuses its first item
# and shows its preview.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.5
}
click 31 148
click 38 40
sleep 2
click 380 129
xdotool key --window "$window" Down
sleep 0.5
xdotool mousemove --window "$window" 790 590
sleep 0.5

mkdir -p docs
import -window "$window" "$output"
echo "screenshot: $output"
