#!/usr/bin/env bash
# Starts the real program on a virtual display with a private home that holds a
# sample store, on a session bus of its own with the accessibility bus, and drives it
# through AT-SPI alone (accessibility.py): ticks a folder, presses "Search", reads the
# status text and the result rows with their ticks, opens the Help menu, opens an
# item's window and ends the program with SIGTERM while it is open.
# Usage: accessibility.sh TWINSWEEP TWSP_STORE
set -euo pipefail
program=$1
store_tool=$2
here=$(dirname "$0")
# shellcheck source=../../scripts/virtual-display.sh
. "$here/../../scripts/virtual-display.sh"

# Debian's Python, which has pyatspi (the python3 on PATH may be another one).
python=/usr/bin/python3
for tool in Xvfb dbus-run-session "$python"; do
  command -v "$tool" >/dev/null || { echo "accessibility: $tool is missing"; exit 77; }
done
"$python" -c 'import pyatspi' 2>/dev/null || { echo "accessibility: pyatspi is missing"; exit 77; }
[ -x "$store_tool" ] || { echo "accessibility: no store tool"; exit 77; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

use_private_home
"$store_tool" sample --store "Sample Contacts" --folder Contacts \
    --contacts 60 --duplicate-share 0.1 --seed 1 >/dev/null

start_virtual_display || { echo "accessibility: Xvfb did not start"; exit 1; }

export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# The session bus starts the accessibility bus (at-spi2-core's launcher) on demand;
# the script starts the program on it and ends it.
dbus-run-session -- "$python" "$here/accessibility.py" "$program"
