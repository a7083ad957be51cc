#!/usr/bin/env bash
# Starts the real program on a virtual display with a temporary home that holds a
# sample store and a store file that is not a store, waits for its window, saves a
# screenshot, then ends it with SIGTERM (which closes the window the normal way) and
# checks that it ended cleanly, wrote its settings, and logged the broken store's
# exception, raised inside the messaging library, with its place in the source.
# Usage: smoke.sh TWINSWEEP SCREENSHOT [TWSP_STORE]
set -euo pipefail
program=$1
screenshot=$2
store_tool=${3:-}
# shellcheck source=../../scripts/virtual-display.sh
. "$(dirname "$0")/../../scripts/virtual-display.sh"

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing"; exit 77; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill -KILL "$app_pid" 2>/dev/null || true
  stop_virtual_display
  rm -rf "$work"
}
trap cleanup EXIT

use_private_home

broken_store=""
if [ -n "$store_tool" ] && [ -x "$store_tool" ]; then
  "$store_tool" sample --store "Sample Contacts" --folder Contacts \
      --contacts 200 --duplicate-share 0.1 --seed 1 >/dev/null
  # A personal store whose file is not a store: opening it at start-up throws.
  "$store_tool" add-store "Broken Store" >/dev/null
  broken_store="$XDG_DATA_HOME/Corvane/Profiles/Default/Broken Store.sqlite"
  [ -f "$broken_store" ] || { echo "smoke: no store file $broken_store"; exit 1; }
  printf 'not a message store\n' >"$broken_store"
fi

start_virtual_display || { echo "smoke: Xvfb did not start"; exit 1; }

"$program" 2>"$work/stderr" &
app_pid=$!

if ! wait_for_window "$app_pid"; then
  echo "smoke: no window titled Twinsweep appeared"
  cat "$work/stderr"
  exit 1
fi
echo "smoke: window $window on $DISPLAY"
sleep 1.5
import -window root "$screenshot"
echo "smoke: screenshot $screenshot"

kill -TERM "$app_pid"
status=0
wait "$app_pid" || status=$?
app_pid=""
echo "smoke: exit code $status"
[ "$status" -eq 0 ] || { cat "$work/stderr"; exit 1; }

settings="$XDG_CONFIG_HOME/Corvane/Twinsweep/config.xml"
if ! grep -q "<FoldersPanel_Width>" "$settings" 2>/dev/null; then
  echo "smoke: the settings were not written on close ($settings)"
  exit 1
fi
echo "smoke: settings written on close"

[ -n "$broken_store" ] || { echo "smoke: no store tool, the error log is not checked"; exit 0; }
log="$XDG_STATE_HOME/Corvane/Twinsweep/error.log"
[ -f "$log" ] || { echo "smoke: no error log ($log)"; exit 1; }
# The four lines of the exception: an empty entry, the class and message, the place
# (a real address, module, procedure, source file and line), an empty entry.
empty='^\[[^]]*\]Error>>$'
class='^\[[^]]*\]Error>Exception outlook::Error: the file ".*Broken Store.sqlite" is not a message store>$'
place='^\[[^]]*\]Error>  Exception occured at \$[0-9A-F]{16} \(Module "[^"]+", Procedure "[^"]+", Unit "[^"]+\.cpp", Line [1-9][0-9]*\)>$'
if [ -n "${TWSP_SANITIZED_BUILD:-}" ]; then
  # A sanitizer build takes over __cxa_throw: the place line is there, but empty.
  place='^\[[^]]*\]Error>  Exception occured at \$[0-9A-F]{16} \(Module "[^"]*", Procedure "[^"]*", Unit "[^"]*", Line [0-9]+\)>$'
fi
if grep -q $'[^\r]$' "$log"; then
  echo "smoke: a line of the error log does not end in CR LF"
  exit 1
fi
mapfile -t lines < <(tr -d '\r' <"$log")
found=""
for ((i = 1; i + 2 < ${#lines[@]}; i++)); do
  if [[ ${lines[i]} =~ $class ]]; then
    if [[ ${lines[i - 1]} =~ $empty && ${lines[i + 2]} =~ $empty ]] &&
       [[ ${lines[i + 1]} =~ $place ]] &&
       { [ -n "${TWSP_SANITIZED_BUILD:-}" ] || [[ ${lines[i + 1]} != *'$0000000000000000'* ]]; }; then
      found=${lines[i + 1]}
      break
    fi
  fi
done
if [ -z "$found" ]; then
  echo "smoke: the broken store's exception is not in the error log as four lines:"
  cat "$log"
  exit 1
fi
echo "smoke: logged at ${found#*Error>}"
